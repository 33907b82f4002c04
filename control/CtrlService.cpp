#include "control/CtrlService.h"

#include "platform/scm/ScmManager.h"

namespace {

// Opens the manager and the gateway's service; 0 or the first error.
uint32_t OpenNolix(scm::ManagerAccess access, scm::ServiceHandle& service) {
    scm::ServiceManager manager;
    uint32_t error = scm::ServiceManager::Open(access, manager);
    if (error == 0)
        error = manager.OpenService(ScmNolixService::kServiceName, service);
    return error;
}

}  // namespace

uint32_t ScmNolixService::QueryState(uint32_t& state) {
    scm::ServiceHandle service;
    uint32_t error = OpenNolix(scm::ManagerAccess::Read, service);
    scm::ServiceStatus status{};
    if (error == 0)
        error = service.QueryStatus(status);
    if (error == 0)
        state = status.currentState;
    return error;
}

uint32_t ScmNolixService::Start() {
    scm::ServiceHandle service;
    const uint32_t error = OpenNolix(scm::ManagerAccess::Read, service);
    return error != 0 ? error : service.Start();
}

uint32_t ScmNolixService::Stop() {
    scm::ServiceHandle service;
    const uint32_t error = OpenNolix(scm::ManagerAccess::Read, service);
    scm::ServiceStatus status{};
    return error != 0 ? error : service.Control(scm::SERVICE_CONTROL_STOP, status);
}
