/*
 * Gives the control program its view of the gateway's service, built on the scm wrapper. Each call
 * opens the manager for reading and the service named kServiceName afresh, then does one query or
 * control, so no handle is kept between calls. Errors pass through as the manager's numbers, and
 * the first failing step's number is the one returned. ProgramDirectory turns any failure into an
 * empty string.
 */
#include "control/CtrlService.h"

#include "platform/scm/ScmManager.h"

namespace {

// Opens the manager and the gateway's service; 0 or the first error.
uint32_t OpenNolix(scm::ServiceHandle& service) {
    scm::ServiceManager manager;
    uint32_t error = scm::ServiceManager::Open(scm::ManagerAccess::Read, manager);
    if (error == 0)
        error = manager.OpenService(ScmNolixService::kServiceName, service);
    return error;
}

}  // namespace

// The five fields are copied only on success, so after a failure the caller's `status` keeps
// whatever it held.
uint32_t ScmNolixService::QueryStatus(CtrlServiceStatus& status) {
    scm::ServiceHandle service;
    uint32_t error = OpenNolix(service);
    scm::ServiceStatus read{};
    pid_t processId = 0;
    if (error == 0)
        error = service.QueryStatus(read, processId);
    if (error == 0) {
        status.state = read.currentState;
        status.processId = processId;
        status.exitCode = read.win32ExitCode;
        status.serviceExitCode = read.serviceSpecificExitCode;
        status.checkPoint = read.checkPoint;
    }
    return error;
}

uint32_t ScmNolixService::Start() {
    scm::ServiceHandle service;
    const uint32_t error = OpenNolix(service);
    return error != 0 ? error : service.Start();
}

uint32_t ScmNolixService::Stop() {
    scm::ServiceHandle service;
    const uint32_t error = OpenNolix(service);
    scm::ServiceStatus status{};
    // The status filled by the stop control is discarded and only its error number is returned, so
    // callers learn how the stop went by querying again.
    return error != 0 ? error : service.Control(scm::SERVICE_CONTROL_STOP, status);
}

std::string ScmNolixService::ProgramDirectory() {
    scm::ServiceHandle service;
    scm::ServiceConfig config;
    if (OpenNolix(service) != 0 || service.QueryConfig(config) != 0)
        return "";
    // The binary path is cut after its last '/', keeping the slash: "/opt/nolix/nolixd" gives
    // "/opt/nolix/". A path without any slash gives "", the same as a failure.
    const size_t slash = config.binaryPath.rfind('/');
    return slash == std::string::npos ? "" : config.binaryPath.substr(0, slash + 1);
}
