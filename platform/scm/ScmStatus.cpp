#include "platform/scm/ScmStatus.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace scm {

namespace {

std::string StatusText(const ServiceStatus& status) {
    std::string text;
    auto line = [&text](const char* key, unsigned long value) {
        text += key;
        text += '=';
        text += std::to_string(value);
        text += '\n';
    };
    line("state", status.currentState);
    line("pid", static_cast<unsigned long>(getpid()));
    line("checkpoint", status.checkPoint);
    line("wait_hint", status.waitHint);
    line("win32_exit_code", status.win32ExitCode);
    line("service_exit_code", status.serviceSpecificExitCode);
    line("controls_accepted", status.controlsAccepted);
    line("service_type", status.serviceType);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// Writes the text into a fresh temporary file beside `target` and renames it over `target`.
bool ReplaceFile(const std::string& target, const std::string& text) {
    std::string temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Readable by every local user, as the state of a service is: a manager run by an ordinary user
    // (the control program) polls it. mkostemp makes the file owner-only.
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, text);
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        errno = savedErrno;
    }
    return ok;
}

}  // namespace

bool SetServiceStatus(const ServiceStatus& status) {
    const char* recordDirectory = getenv("NOLIX_SCM_SERVICE");
    if (recordDirectory == nullptr || *recordDirectory == '\0') {
        errno = EINVAL;
        return false;
    }
    return ReplaceFile(std::string(recordDirectory) + "/status", StatusText(status));
}

}  // namespace scm
