// The service side of the service manager: the dispatcher that runs a service started by the manager,
// and the registration of its control handler. Status reports go through SetServiceStatus
// (platform/scm/ScmStatus.h).
//
//     void ServiceMain(uint32_t argc, char** argv) {
//         scm::RegisterServiceCtrlHandler("nolix", OnControl);
//         ... scm::SetServiceStatus(...) ...
//     }
//     const scm::ServiceTableEntry table[] = {{"nolix", ServiceMain}, {nullptr, nullptr}};
//     if (!scm::StartServiceCtrlDispatcher(table)) { ... errno ... }
//
// StartServiceCtrlDispatcher runs only in a process that the service manager started: it finds the
// service's record directory in NOLIX_SCM_SERVICE. It takes the record's lock (held until it returns,
// and by the kernel until the process ends, so a crash reads as STOPPED), reports START_PENDING,
// listens for controls on the record's socket, runs the entry's ServiceMain on a thread of its own and
// calls the registered handler on the calling thread for each control (STOP, INTERROGATE), one at a
// time. It returns when ServiceMain has returned. Control requests come from other local processes and
// are untrusted: a request that is not one 32-bit number within a second is dropped.
#pragma once

#include <cstdint>

namespace scm {

using ServiceMainFunction = void (*)(uint32_t argc, char** argv);
using HandlerFunction = void (*)(uint32_t control);

struct ServiceTableEntry {
    const char* serviceName;
    ServiceMainFunction serviceMain;
};

// `table` ends with an entry whose name is null; the entry named like the record directory runs.
// True once the service has run; false with errno:
//   ERROR_FAILED_SERVICE_CONTROLLER_CONNECT  not started by the service manager
//   ERROR_SERVICE_NOT_IN_EXE                 no entry for the record's service name
//   ERROR_SERVICE_ALREADY_RUNNING            another process holds the record's lock
//   errno of the socket or the status file
bool StartServiceCtrlDispatcher(const ServiceTableEntry* table);

// Registers the handler that receives the controls, called from the entry's ServiceMain.
// False with errno ERROR_FAILED_SERVICE_CONTROLLER_CONNECT outside a dispatcher, or
// ERROR_SERVICE_DOES_NOT_EXIST for another service's name.
bool RegisterServiceCtrlHandler(const char* serviceName, HandlerFunction handler);

}  // namespace scm
