#include "platform/SysError.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string SystemErrorText(int errorNumber) {
    char buffer[256] = {};
    // glibc's strerror_r returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(errorNumber);
}

int LastSystemError() {
    return errno;
}

}  // namespace platform
