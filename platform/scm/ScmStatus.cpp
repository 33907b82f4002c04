#include "platform/scm/ScmStatus.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/scm/ScmRecord.h"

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

}  // namespace

bool SetServiceStatus(const ServiceStatus& status) {
    const char* recordDirectory = getenv("NOLIX_SCM_SERVICE");
    if (recordDirectory == nullptr || *recordDirectory == '\0') {
        errno = EINVAL;
        return false;
    }
    // Readable by every local user, as the state of a service is: a manager run by an ordinary user
    // (the control program) polls it.
    return internal::ReplaceFileAtomically(internal::RecordPath(recordDirectory, internal::kStatusFile),
                                           StatusText(status), 0644);
}

}  // namespace scm
