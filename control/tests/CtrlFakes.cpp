#include "control/tests/CtrlFakes.h"

#include <stdexcept>

#include "clientconn/GtwConn.h"
#include "tests/support/LoopbackSocket.h"

namespace {

// The only gateway any slot reads or writes; InstallFakeGateway resets it and hands out a
// reference to it.
FakeGateway gGateway;

// Pops only while more than one value remains, so the last value repeats: {START_PENDING, RUNNING}
// yields pending, running, running, and so on. The deque must not be empty.
uint32_t Next(std::deque<uint32_t>& states) {
    const uint32_t state = states.front();
    if (states.size() > 1)
        states.pop_front();
    return state;
}

// Every object gets handle 1; the other slots ignore the handle.
int32_t GetObject(int32_t* handle) {
    *handle = 1;
    return 0;
}
int32_t Release(int32_t) {
    return 0;
}
int32_t Connect(int32_t, const char*) {
    return gGateway.connectResult;
}
int32_t Close(int32_t) {
    return 0;
}
// The call is counted and the hook run before the connect result is checked, so failing queries
// are seen too. The value points into the map and stays valid only while that entry does.
int32_t GetParam(int32_t, const char* key, const char** value) {
    ++gGateway.getParamCalls;
    if (gGateway.onGetParam)
        gGateway.onGetParam();
    if (gGateway.connectResult != 0)
        return 11008;
    const auto found = gGateway.params.find(key);
    if (found == gGateway.params.end())
        return 11010;
    *value = found->second.c_str();
    return 0;
}
// The command is recorded before the hook runs, so a hook already sees it in commands.
int32_t CtrlGateway(int32_t, const char* command) {
    gGateway.commands.push_back(command);
    if (gGateway.onCtrlGateway)
        gGateway.onCtrlGateway();
    return gGateway.ctrlResult;
}

}  // namespace

uint32_t ScriptedService::QueryStatus(CtrlServiceStatus& status) {
    std::lock_guard lock(mutex_);
    calls.push_back("query");
    if (queryError != 0)
        return queryError;
    status.state = Next(states);
    // A stopped service reports process id 0 whatever processId holds.
    status.processId = status.state == scm::SERVICE_STOPPED ? 0 : processId;
    status.exitCode = exitCode;
    status.serviceExitCode = serviceExitCode;
    // Each query moves the checkpoint one step: 1, 2, 3, and so on.
    if (checkPointAdvances)
        status.checkPoint = ++checkPoint_;
    return 0;
}

uint32_t ScriptedService::Start() {
    // The hook runs before the lock is taken, so a start held here does not block queries from the
    // other thread.
    if (onStart)
        onStart();
    std::lock_guard lock(mutex_);
    calls.push_back("start");
    const uint32_t error = Next(startErrors);
    // A successful start replaces the states and moves processId on, for example from 100 to 101.
    if (error == 0) {
        states = afterStart;
        ++processId;
    }
    return error;
}

uint32_t ScriptedService::Stop() {
    std::lock_guard lock(mutex_);
    calls.push_back("stop");
    // A failing stop leaves the states as they were.
    if (stopError == 0)
        states = afterStop;
    return stopError;
}

std::string ScriptedService::ProgramDirectory() {
    std::lock_guard lock(mutex_);
    return programDirectory;
}

std::vector<std::string> ScriptedService::Calls() {
    std::lock_guard lock(mutex_);
    return calls;
}

FakeGateway& InstallFakeGateway() {
    // Clears the hooks, counters and commands left by an earlier test.
    gGateway = FakeGateway();
    GtwLibSlots slots;
    slots.getObject = GetObject;
    slots.releaseObject = Release;
    slots.connect = Connect;
    slots.close = Close;
    slots.getParam = GetParam;
    slots.ctrlGateway = CtrlGateway;
    GtwLib::Install(slots);
    return gGateway;
}

std::map<std::string, std::string> TypicalParams() {
    return {{"sms_support", "1"},       {"mail_support", "1"}, {"gtw_location", "/opt/nolix/"},
            {"gtw_version", "1.0.0.0"}, {"gtw_port", "39422"}, {"xsd_location", "/opt/nolix/"}};
}

// Throws, so a test cannot run against a library that failed to load.
SilentGateway::SilentGateway() {
    GtwLib::Load();
    if (!GtwLib::IsLoaded())
        throw std::runtime_error("the client library cannot be loaded");
    uint16_t port = 0;
    listener_ = test_support::BindLoopback(SOCK_STREAM, 8, port);
    // The port is read back after the call to build the address.
    address_ = "127.0.0.1:" + std::to_string(port);
}
