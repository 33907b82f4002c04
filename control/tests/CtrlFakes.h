// Stand-ins for the control program's tests: a scripted service manager and a client library whose
// gateway answers from a table of parameters.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/CtrlService.h"
#include "platform/scm/ScmStatus.h"

// QueryState answers from `states` front to back (the last one stays), or `queryError`.
class ScriptedService : public CtrlService {
  public:
    uint32_t QueryState(uint32_t& state) override;
    uint32_t Start() override;
    uint32_t Stop() override;

    uint32_t queryError = 0;
    std::deque<uint32_t> states{scm::SERVICE_STOPPED};
    // Start answers from the front of this list (the last one stays).
    std::deque<uint32_t> startErrors{0};
    uint32_t stopError = 0;
    // What a successful start and stop leave the states at.
    std::deque<uint32_t> afterStart{scm::SERVICE_RUNNING};
    std::deque<uint32_t> afterStop{scm::SERVICE_STOPPED};
    std::vector<std::string> calls;
};

// The gateway behind the stand-in client library: parameters by key (a missing key is refused with
// 11010), the answer to connect-gsm, and a hook run inside every parameter query.
struct FakeGateway {
    std::map<std::string, std::string> params;
    int32_t ctrlResult = 0;
    int32_t connectResult = 0;
    std::function<void()> onGetParam;
    int getParamCalls = 0;
    std::vector<std::string> commands;
};

// Installs the stand-in library into the connection module's slots; its gateway starts empty.
FakeGateway& InstallFakeGateway();

// A gateway with a phone and mail that answers every key the status text reads.
std::map<std::string, std::string> TypicalParams();
