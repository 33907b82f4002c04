// What the control program asks of the service manager about the gateway's service.
//
// CtrlController talks to this interface; ScmNolixService is the real one (our service manager,
// $NOLIX_SCM_ROOT, service "nolix"); tests put a scripted one in its place. Every call returns 0 or
// the manager's error number (platform::SystemErrorText gives its text).
#pragma once

#include <cstdint>
#include <string>

class CtrlService {
  public:
    virtual ~CtrlService() = default;
    // The current state (scm::SERVICE_STOPPED ... SERVICE_RUNNING).
    virtual uint32_t QueryState(uint32_t& state) = 0;
    virtual uint32_t Start() = 0;
    // Sends the stop control; returns once the service has taken it.
    virtual uint32_t Stop() = 0;
};

class ScmNolixService : public CtrlService {
  public:
    static constexpr const char* kServiceName = "nolix";

    uint32_t QueryState(uint32_t& state) override;
    uint32_t Start() override;
    uint32_t Stop() override;
};
