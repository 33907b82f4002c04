// Stand-ins for the control program's tests: a scripted service manager and a client library whose
// gateway answers from a table of parameters.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "control/CtrlService.h"
#include "platform/TcpSocket.h"
#include "platform/scm/ScmStatus.h"

// QueryStatus answers from `states` front to back (the last one stays), or `queryError`. Its calls
// are serialised, since the window's poll and its service worker call it from two threads; tests
// change its fields only while no command is under way.
class ScriptedService : public CtrlService {
  public:
    uint32_t QueryStatus(CtrlServiceStatus& status) override;
    uint32_t Start() override;
    uint32_t Stop() override;
    std::string ProgramDirectory() override;
    // The calls so far, read under the lock.
    std::vector<std::string> Calls();

    uint32_t queryError = 0;
    std::deque<uint32_t> states{scm::SERVICE_STOPPED};
    // Start answers from the front of this list (the last one stays).
    std::deque<uint32_t> startErrors{0};
    uint32_t stopError = 0;
    // What a successful start and stop leave the states at.
    std::deque<uint32_t> afterStart{scm::SERVICE_RUNNING};
    std::deque<uint32_t> afterStop{scm::SERVICE_STOPPED};
    std::vector<std::string> calls;
    // What a query reports besides the state: the process id (each successful start gives a new
    // one), how the last run ended, and where the program lives.
    pid_t processId = 100;
    uint32_t exitCode = 0;
    uint32_t serviceExitCode = 0;
    std::string programDirectory = "/opt/nolix/";
    // When set, every query of a pending service reports the next checkpoint.
    bool checkPointAdvances = false;
    // Runs inside Start, outside the lock: a test can hold a start there.
    std::function<void()> onStart;

  private:
    std::mutex mutex_;
    uint32_t checkPoint_ = 0;
};

// The gateway behind the stand-in client library: parameters by key (a missing key is refused with
// 11010), the answer to connect-gsm, and a hook run inside every parameter query.
struct FakeGateway {
    std::map<std::string, std::string> params;
    int32_t ctrlResult = 0;
    int32_t connectResult = 0;
    std::function<void()> onGetParam;
    // Run inside every control command, before it answers.
    std::function<void()> onCtrlGateway;
    int getParamCalls = 0;
    std::vector<std::string> commands;
};

// Installs the stand-in library into the connection module's slots; its gateway starts empty.
FakeGateway& InstallFakeGateway();

// A gateway that takes connections and never answers, reached through the real client library
// (loaded again on construction): the kernel takes each connection into the listen queue and nothing
// ever reads or answers it, so the library waits for its whole answer time. GoAway closes the
// listener, which resets the waiting connections.
class SilentGateway {
  public:
    SilentGateway();
    // "127.0.0.1:port".
    const std::string& Address() const { return address_; }
    void GoAway() { listener_.Reset(); }

  private:
    platform::SocketHandle listener_;
    std::string address_;
};

// A gateway with a phone and mail that answers every key the status text reads.
std::map<std::string, std::string> TypicalParams();
