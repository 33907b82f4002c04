/*
 * Reports the running program's path and the machine's host name, and splits a path into its
 * directory and name parts. It also makes writes to dead sockets fail with EPIPE instead of ending
 * the process.
 */
#include "platform/SystemInfo.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string ProgramPath() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink does not terminate its result, so the returned length bounds the string; one byte
    // of the buffer is held back.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return std::string();
    }
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string DirectoryOf(const std::string& programPath) {
    const std::string::size_type slash = programPath.rfind('/');
    if (slash == std::string::npos) {
        return "./";
    }
    std::string directory = programPath.substr(0, slash + 1);
    // "//nolix" and "/opt//nolix" keep one separator at the end, and the root stays "/".
    while (directory.size() > 1 && directory[directory.size() - 2] == '/') {
        directory.pop_back();
    }
    return directory;
}

std::string FileNameOf(const std::string& programPath) {
    const std::string::size_type slash = programPath.rfind('/');
    return slash == std::string::npos ? programPath : programPath.substr(slash + 1);
}

std::string HostName() {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        return std::string();
    }
    return std::string(buffer);
}

bool StartNetwork() {
    // SIG_IGN is process-wide: it covers every thread and every later write.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

}  // namespace platform
