// Numbers shared by both sides of the service manager: controls, start types and the Windows error
// numbers that the service manager's calls give and that callers compare against.
//
// The states, the service type and the accepted-control flags live with the status record in
// platform/scm/ScmStatus.h. Error numbers below 1000 given by the service manager are errno values of
// a failed system call; the numbers here (all above 1000) never collide with them.
#pragma once

#include <cstdint>

namespace scm {

// Controls that a manager sends to a running service.
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;

// Start types of the configuration.
constexpr uint32_t SERVICE_AUTO_START = 2;
constexpr uint32_t SERVICE_DEMAND_START = 3;
constexpr uint32_t SERVICE_DISABLED = 4;

// Windows error numbers.
constexpr uint32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr uint32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr uint32_t ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr uint32_t ERROR_PROCESS_ABORTED = 1067;
constexpr uint32_t ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr uint32_t ERROR_SERVICE_EXISTS = 1073;
constexpr uint32_t ERROR_SERVICE_NOT_IN_EXE = 1083;
constexpr uint32_t ERROR_FILE_CORRUPT = 1392;

// The Windows text of one of the numbers above; null for any other number.
const char* ScmErrorText(uint32_t errorNumber) noexcept;

}  // namespace scm
