#include "platform/SysError.h"

#include <cerrno>
#include <cstring>

#include "platform/scm/ScmCodes.h"

namespace platform {

std::string SystemErrorText(int errorNumber) {
    // The service manager's Windows numbers lie above every errno value.
    if (errorNumber > 0) {
        if (const char* scmText = scm::ScmErrorText(static_cast<uint32_t>(errorNumber))) {
            return scmText;
        }
    }
    char buffer[256] = {};
    // glibc's strerror_r returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(errorNumber);
}

std::string SystemErrorWithNumber(int errorNumber) {
    return SystemErrorText(errorNumber) + " (" + std::to_string(errorNumber) + ")";
}

int LastSystemError() {
    return errno;
}

}  // namespace platform
