// What the control program asks of the service manager about the gateway's service.
//
// CtrlController talks to this interface; ScmNolixService is the real one (our service manager,
// $NOLIX_SCM_ROOT, service "nolix"); tests put a scripted one in its place. Every call returns 0 or
// the manager's error number (ServiceErrorText in CtrlTexts.h gives its text). Implementations are
// called from more than one thread (the poll on the user-interface thread, the commands on a worker).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// The service's status as the control program reads it.
struct CtrlServiceStatus {
    // scm::SERVICE_STOPPED ... SERVICE_RUNNING.
    uint32_t state = 0;
    // The service's process; 0 while none runs.
    pid_t processId = 0;
    // How the last run ended: the exit code (a Windows or errno number) and the service's own code.
    uint32_t exitCode = 0;
    uint32_t serviceExitCode = 0;
    // Grows while a pending service makes progress.
    uint32_t checkPoint = 0;
};

class CtrlService {
  public:
    virtual ~CtrlService() = default;
    virtual uint32_t QueryStatus(CtrlServiceStatus& status) = 0;
    // Starts the service; returns once its process has reached the manager.
    virtual uint32_t Start() = 0;
    // Sends the stop control; returns once the service has taken it.
    virtual uint32_t Stop() = 0;
    // The directory of the service's program, ending in '/', where the gateway keeps its log; empty
    // when it cannot be read.
    virtual std::string ProgramDirectory() = 0;
};

class ScmNolixService : public CtrlService {
  public:
    static constexpr const char* kServiceName = "nolix";

    uint32_t QueryStatus(CtrlServiceStatus& status) override;
    uint32_t Start() override;
    uint32_t Stop() override;
    std::string ProgramDirectory() override;
};
