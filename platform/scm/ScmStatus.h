// The service side's status report to the service manager.
//
// A service started by our service manager finds its record directory in the environment variable
// NOLIX_SCM_SERVICE. SetServiceStatus writes the reported status into the file "status" of that
// directory as text lines "key=value" (state, pid, checkpoint, wait_hint, win32_exit_code,
// service_exit_code, controls_accepted, service_type). The file is written to a temporary file in the
// same directory and renamed over the old one, so a reader sees either the old or the new status.
// It is readable by every local user (mode 0644): managers run by ordinary users poll it.
//
//     using namespace scm;
//     ServiceStatus status{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP};
//     if (!SetServiceStatus(status)) { ... errno tells why ... }
//
// The states, types and control flags carry the Windows service manager's names and numbers, which
// callers compare against.
// Not synchronised: callers that report from several threads serialise their reports.
#pragma once

#include <cstdint>

namespace scm {

constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;

constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 16;

constexpr uint32_t SERVICE_ACCEPT_STOP = 1;

struct ServiceStatus {
    uint32_t serviceType;
    uint32_t currentState;
    uint32_t controlsAccepted;
    uint32_t win32ExitCode;
    uint32_t serviceSpecificExitCode;
    uint32_t checkPoint;
    uint32_t waitHint;
};

// Writes the status record of the running service. False with errno set when NOLIX_SCM_SERVICE is
// missing or empty (EINVAL: the process was not started by the service manager) or when the file
// cannot be written.
bool SetServiceStatus(const ServiceStatus& status);

}  // namespace scm
