// The manager side of the service manager: install, start, control, query and delete services.
//
//     scm::ServiceManager manager;
//     scm::ServiceHandle service;
//     if (scm::ServiceManager::Open(scm::ManagerAccess::Change, manager) == 0 &&
//         manager.OpenService("nolix", service) == 0) {
//         scm::ServiceStatus status{};
//         service.Control(scm::SERVICE_CONTROL_STOP, status);
//     }
//
// Each service is a record directory under $NOLIX_SCM_ROOT (default /var/lib/nolix/scm), see
// ScmRecord.h. Nothing here needs a daemon: the running service itself holds the lock of its record
// and answers controls on its socket, so any process may manage it and a crashed service reads as
// STOPPED.
//
// Results: every call returns 0 on success or an error number, and leaves the same number in errno so
// that code written against the Windows calls can read it as the last error. Numbers above 1000 are
// the Windows numbers of ScmCodes.h (text: ScmErrorText); smaller ones are errno values of a failed
// system call. Handles own nothing but names: they are plain values, and closing them is optional.
// The record files are untrusted: damaged files read as a missing service or a stopped one, or, while
// the service is alive, as ERROR_FILE_CORRUPT.
// Thread-safe: calls share no state inside the process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scm/ScmCodes.h"
#include "platform/scm/ScmStatus.h"

namespace scm {

// The configuration of one service.
struct ServiceConfig {
    std::string serviceName;
    std::string displayName;
    std::string description;
    // Absolute path of the program; it is started without arguments.
    std::string binaryPath;
    uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
    uint32_t startType = SERVICE_DEMAND_START;
};

// How long Start waits for the started program to connect, and Control for the service's answer,
// before giving ERROR_SERVICE_REQUEST_TIMEOUT.
constexpr int kServiceResponseTimeoutMs = 30000;

enum class ManagerAccess {
    Read,    // query only; a missing root means no service is installed
    Change,  // also create; the root is created when missing
};

class ServiceHandle;

class ServiceManager {
  public:
    // Opens the manager of $NOLIX_SCM_ROOT. Errors: errno of creating the root (with Change access).
    static uint32_t Open(ManagerAccess access, ServiceManager& manager);

    // Registers a new service. Errors: EINVAL (bad name or a binary path that is not absolute),
    // ERROR_SERVICE_EXISTS, ERROR_SERVICE_MARKED_FOR_DELETE (an older record still runs), errno.
    uint32_t CreateService(const ServiceConfig& config, ServiceHandle& service) const;
    // Errors: EINVAL (bad name), ERROR_SERVICE_DOES_NOT_EXIST, errno of a record that cannot be looked
    // into (EACCES).
    uint32_t OpenService(const std::string& serviceName, ServiceHandle& service) const;
    // The names of the installed services, sorted. Services marked for deletion are left out, as is
    // anything in the root that is not a service's record; a record that cannot be looked into is
    // listed. A missing root lists none. Errors: EINVAL (manager not open), errno of reading the root or
    // looking into it (ENOTDIR, EACCES).
    uint32_t ListServices(std::vector<std::string>& serviceNames) const;

    bool IsOpen() const noexcept { return !root_.empty(); }
    void Close() noexcept { root_.clear(); }
    const std::string& Root() const noexcept { return root_; }

  private:
    std::string root_;
};

class ServiceHandle {
  public:
    bool IsOpen() const noexcept { return !recordDirectory_.empty(); }
    void Close() noexcept { recordDirectory_.clear(); }
    const std::string& RecordDirectory() const noexcept { return recordDirectory_; }

    // Starts the registered program detached and returns once its dispatcher has connected. A service
    // that has reported STOPPED but whose process is still ending is waited for first.
    // Errors: ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_SERVICE_DOES_NOT_EXIST,
    // ERROR_SERVICE_REQUEST_TIMEOUT (the program ended or did not connect in time), errno of the
    // program's start (ENOENT, EACCES ...).
    uint32_t Start() const;

    // Sends a control and waits until the service's handler has run; `status` then holds the status
    // the service reports. Errors: ERROR_SERVICE_NOT_ACTIVE, ERROR_INVALID_SERVICE_CONTROL,
    // ERROR_SERVICE_CANNOT_ACCEPT_CTRL (the control is not accepted in this state),
    // ERROR_SERVICE_REQUEST_TIMEOUT, ERROR_SERVICE_DOES_NOT_EXIST, EACCES (the caller may not control the
    // service: only its own user and root may). A live service whose status file is damaged still gets
    // the control. On an error `status` holds the current status when it could be read (else zeros).
    uint32_t Control(uint32_t control, ServiceStatus& status) const;

    // The current status; a service whose process is gone reads as STOPPED (win32 exit code
    // ERROR_PROCESS_ABORTED when it had not reported STOPPED itself). Errors: ERROR_SERVICE_DOES_NOT_EXIST,
    // ERROR_FILE_CORRUPT (the service is alive but its status file is damaged; Control still reaches it).
    uint32_t QueryStatus(ServiceStatus& status) const;
    // The same, with the id of the service's process: 0 while it is not alive or has not reported yet.
    uint32_t QueryStatus(ServiceStatus& status, pid_t& processId) const;

    // Errors: ERROR_SERVICE_DOES_NOT_EXIST (also for a damaged configuration), errno.
    uint32_t QueryConfig(ServiceConfig& config) const;
    uint32_t ChangeDescription(const std::string& description) const;

    // Removes the record; a running service is only marked and its record goes when it ends.
    // Errors: ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_SERVICE_DOES_NOT_EXIST, errno.
    uint32_t Delete() const;

  private:
    friend class ServiceManager;
    std::string recordDirectory_;
};

}  // namespace scm
