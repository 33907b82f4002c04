#include "platform/scm/ScmCommand.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/SysError.h"
#include "platform/scm/ScmManager.h"
#include "platform/scm/ScmRecord.h"

namespace scm {

namespace {

// How often a wait reads the status again when its record watch has reported nothing: the watch cannot
// see every change (a record removed and made again, a watch that could not be set up).
constexpr int kRecheckMs = 200;

const char* const kUsage =
    "usage: nolixsc start NAME   start the service and wait until it runs\n"
    "       nolixsc stop NAME    stop the service and wait until it has stopped\n"
    "       nolixsc query NAME   show the service's state, process id, exit codes and binary path\n"
    "       nolixsc boot         start every automatic-start service that is not running\n"
    "       nolixsc shutdown     stop every running service and wait until they have stopped\n"
    "The services are recorded under $NOLIX_SCM_ROOT (default /var/lib/nolix/scm).\n";

// The manager's text for an error number and the number: "text (number)".
std::string ErrorText(uint32_t error) {
    return platform::SystemErrorWithNumber(static_cast<int>(error));
}

// An exit code, followed by its text when it is not 0: "number (text)".
std::string ExitCodeText(uint32_t code) {
    return code == 0 ? std::string("0")
                     : std::to_string(code) + " (" + platform::SystemErrorText(static_cast<int>(code)) + ")";
}

std::string StateName(uint32_t state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "STOPPED";
        case SERVICE_START_PENDING:
            return "START_PENDING";
        case SERVICE_STOP_PENDING:
            return "STOP_PENDING";
        case SERVICE_RUNNING:
            return "RUNNING";
        default:
            return std::to_string(state);
    }
}

std::string StartTypeName(uint32_t startType) {
    switch (startType) {
        case SERVICE_AUTO_START:
            return "AUTO_START";
        case SERVICE_DEMAND_START:
            return "DEMAND_START";
        case SERVICE_DISABLED:
            return "DISABLED";
        default:
            return std::to_string(startType);
    }
}

bool Failed(std::ostream& out, const std::string& name, const char* action, uint32_t error) {
    out << name << ": " << action << " failed - ";
    if (error == ERROR_FILE_CORRUPT) {
        out << "its status record is damaged: ";
    }
    out << ErrorText(error) << "\n";
    return false;
}

// A status and the id of the service's process, read together.
struct Observed {
    ServiceStatus status{};
    pid_t processId = 0;
};

uint32_t Observe(const ServiceHandle& service, Observed& observed) {
    return service.QueryStatus(observed.status, observed.processId);
}

// Watches the service's record directory for the changes that come with a new status: a status file
// renamed into place, the lock file closed by an ending service.
internal::UniqueFd WatchRecord(const ServiceHandle& service) {
    internal::UniqueFd watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (watch.Valid() && inotify_add_watch(watch.Get(), service.RecordDirectory().c_str(),
                                           IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0) {
        watch.Reset();
    }
    return watch;
}

// Waits at most timeoutMs for a change in the watched record; an invalid watch just waits.
void WaitForRecordChange(const internal::UniqueFd& watch, int timeoutMs) {
    pollfd waiter{watch.Get(), POLLIN, 0};
    if (poll(&waiter, 1, timeoutMs) > 0) {
        char events[4096];
        while (read(watch.Get(), events, sizeof events) > 0) {
        }
    }
}

using Clock = std::chrono::steady_clock;

// Waits until the service's state satisfies `done`. A service is given times.response from its last
// sign of progress (a new state or checkpoint; a record rewritten with neither is none), so a long but
// advancing start is waited for while one that hangs is not; and never beyond `until`.
// Errors: those of QueryStatus, ERROR_SERVICE_REQUEST_TIMEOUT.
uint32_t WaitForState(const ServiceHandle& service, const std::function<bool(uint32_t)>& done,
                      const CommandTimes& times, Clock::time_point until, Observed& observed) {
    const internal::UniqueFd watch = WatchRecord(service);
    auto deadline = Clock::now();
    Observed last;
    for (bool first = true;; first = false) {
        if (const uint32_t error = Observe(service, observed)) {
            return error;
        }
        if (done(observed.status.currentState)) {
            return 0;
        }
        if (first || observed.status.currentState != last.status.currentState ||
            observed.status.checkPoint != last.status.checkPoint) {
            deadline = std::min(until, Clock::now() + times.response);
        }
        last = observed;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        }
        WaitForRecordChange(watch, static_cast<int>(std::min<long long>(left.count(), kRecheckMs)));
    }
}

// The time beyond every wait: the waits of one command are bounded by their progress alone.
Clock::time_point NoLimit() {
    return Clock::time_point::max();
}

bool IsStopped(uint32_t state) {
    return state == SERVICE_STOPPED;
}

bool HasLeftStartPending(uint32_t state) {
    return state != SERVICE_START_PENDING;
}

bool OpenNamedService(const std::string& name, ServiceHandle& service, const char* action,
                      std::ostream& out) {
    ServiceManager manager;
    uint32_t error = ServiceManager::Open(ManagerAccess::Read, manager);
    if (error == 0) {
        error = manager.OpenService(name, service);
    }
    return error == 0 || Failed(out, name, action, error);
}

// Reports a start that has left START_PENDING. True when the service runs: a service that stops
// during its start (a start that failed inside the program) is a failure.
bool ReportStarted(const std::string& name, const Observed& observed, std::ostream& out) {
    const ServiceStatus& status = observed.status;
    if (status.currentState == SERVICE_RUNNING) {
        out << name << ": RUNNING (process id " << observed.processId << ")\n";
        return true;
    }
    out << name << ": start failed - " << StateName(status.currentState) << ", exit code "
        << ExitCodeText(status.win32ExitCode) << ", service exit code " << status.serviceSpecificExitCode
        << "\n";
    return false;
}

void ReportAlreadyRunning(const std::string& name, const Observed& observed, std::ostream& out) {
    out << name << ": already " << StateName(observed.status.currentState) << " (process id "
        << observed.processId << ")\n";
}

// How a start that finds the service running counts.
enum class AlreadyRunning { Fails, Succeeds };

// Starts the service and waits until it runs or has stopped again; prints the outcome.
bool StartAndReport(const std::string& name, const ServiceHandle& service, AlreadyRunning alreadyRunning,
                    const CommandTimes& times, std::ostream& out) {
    // The start forks: lines still buffered would be copied into the child, which may write them again.
    out.flush();
    if (const uint32_t error = service.Start()) {
        Observed observed;
        // Another starter got there first (a second boot at the same time): the service runs.
        if (error == ERROR_SERVICE_ALREADY_RUNNING && alreadyRunning == AlreadyRunning::Succeeds &&
            Observe(service, observed) == 0) {
            ReportAlreadyRunning(name, observed, out);
            return true;
        }
        return Failed(out, name, "start", error);
    }
    Observed observed;
    if (const uint32_t error = WaitForState(service, HasLeftStartPending, times, NoLimit(), observed)) {
        return Failed(out, name, "start", error);
    }
    return ReportStarted(name, observed, out);
}

bool StartCommand(const std::string& name, const CommandTimes& times, std::ostream& out) {
    ServiceHandle service;
    return OpenNamedService(name, service, "start", out) &&
           StartAndReport(name, service, AlreadyRunning::Fails, times, out);
}

// Sends the stop control. A service still starting cannot take it yet: it is waited for (within the
// bounds) and asked once more.
uint32_t SendStop(const ServiceHandle& service, const CommandTimes& times, Clock::time_point until) {
    ServiceStatus status{};
    const uint32_t error = service.Control(SERVICE_CONTROL_STOP, status);
    if (error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL || status.currentState != SERVICE_START_PENDING) {
        return error;
    }
    Observed observed;
    if (const uint32_t waitError = WaitForState(service, HasLeftStartPending, times, until, observed)) {
        return waitError;
    }
    return service.Control(SERVICE_CONTROL_STOP, status);
}

bool WaitUntilStopped(const std::string& name, const ServiceHandle& service, const CommandTimes& times,
                      Clock::time_point until, std::ostream& out) {
    Observed observed;
    if (const uint32_t error = WaitForState(service, IsStopped, times, until, observed)) {
        return Failed(out, name, "stop", error);
    }
    out << name << ": " << StateName(observed.status.currentState) << "\n";
    return true;
}

bool StopCommand(const std::string& name, const CommandTimes& times, std::ostream& out) {
    ServiceHandle service;
    if (!OpenNamedService(name, service, "stop", out)) {
        return false;
    }
    ServiceStatus status{};
    if (const uint32_t error = service.Control(SERVICE_CONTROL_STOP, status)) {
        return Failed(out, name, "stop", error);
    }
    return WaitUntilStopped(name, service, times, NoLimit(), out);
}

bool QueryCommand(const std::string& name, const CommandTimes&, std::ostream& out) {
    ServiceHandle service;
    if (!OpenNamedService(name, service, "query", out)) {
        return false;
    }
    ServiceConfig config;
    Observed observed;
    uint32_t error = service.QueryConfig(config);
    if (error == 0) {
        error = Observe(service, observed);
    }
    if (error != 0) {
        return Failed(out, name, "query", error);
    }
    out << name << "\n"
        << "  state:             " << StateName(observed.status.currentState) << "\n"
        << "  process id:        " << observed.processId << "\n"
        << "  exit code:         " << ExitCodeText(observed.status.win32ExitCode) << "\n"
        << "  service exit code: " << observed.status.serviceSpecificExitCode << "\n"
        << "  binary path:       " << config.binaryPath << "\n"
        << "  start type:        " << StartTypeName(config.startType) << "\n";
    return true;
}

// Starts one service at boot if it is an automatic-start service that is not running. False when it
// should run and does not.
bool BootService(const ServiceManager& manager, const std::string& name, const CommandTimes& times,
                 std::ostream& out) {
    ServiceHandle service;
    ServiceConfig config;
    uint32_t error = manager.OpenService(name, service);
    if (error == 0) {
        error = service.QueryConfig(config);
    }
    if (error != 0) {
        return Failed(out, name, "start", error);
    }
    if (config.startType != SERVICE_AUTO_START) {
        return true;
    }
    Observed observed;
    if (const uint32_t error = Observe(service, observed)) {
        return Failed(out, name, "start", error);
    }
    if (observed.status.currentState != SERVICE_STOPPED) {
        ReportAlreadyRunning(name, observed, out);
        return true;
    }
    return StartAndReport(name, service, AlreadyRunning::Succeeds, times, out);
}

// The names of the installed services; false (with the line) when the manager cannot list them.
bool ListInstalled(const char* command, std::vector<std::string>& names, ServiceManager& manager,
                   std::ostream& out) {
    uint32_t error = ServiceManager::Open(ManagerAccess::Read, manager);
    if (error == 0) {
        error = manager.ListServices(names);
    }
    if (error != 0) {
        out << command << " failed - " << ErrorText(error) << "\n";
        return false;
    }
    return true;
}

bool BootCommand(const CommandTimes& times, std::ostream& out) {
    ServiceManager manager;
    std::vector<std::string> names;
    if (!ListInstalled("boot", names, manager, out)) {
        return false;
    }
    // One service that cannot start does not keep the others from starting.
    bool allRunning = true;
    for (const std::string& name : names) {
        allRunning = BootService(manager, name, times, out) && allRunning;
    }
    return allRunning;
}

// Every running service gets its stop first, in name order, so they stop side by side; then each is
// waited for, all within times.shutdown. A service that is not running is left alone.
bool ShutdownCommand(const CommandTimes& times, std::ostream& out) {
    ServiceManager manager;
    std::vector<std::string> names;
    if (!ListInstalled("shutdown", names, manager, out)) {
        return false;
    }
    const Clock::time_point until = Clock::now() + times.shutdown;
    bool allStopped = true;
    std::vector<std::pair<std::string, ServiceHandle>> stopping;
    for (const std::string& name : names) {
        ServiceHandle service;
        uint32_t error = manager.OpenService(name, service);
        if (error == 0) {
            error = SendStop(service, times, until);
        }
        if (error == 0) {
            stopping.emplace_back(name, service);
        } else if (error != ERROR_SERVICE_NOT_ACTIVE) {
            allStopped = Failed(out, name, "stop", error) && allStopped;
        }
    }
    for (const auto& [name, service] : stopping) {
        allStopped = WaitUntilStopped(name, service, times, until, out) && allStopped;
    }
    return allStopped;
}

}  // namespace

int RunScmCommand(const std::vector<std::string>& arguments, std::ostream& out, const CommandTimes& times) {
    using NamedCommand = bool (*)(const std::string& name, const CommandTimes& times, std::ostream& out);
    using ManagerCommand = bool (*)(const CommandTimes& times, std::ostream& out);
    NamedCommand named = nullptr;
    ManagerCommand whole = nullptr;
    if (arguments.size() == 2) {
        const std::string& command = arguments[0];
        named = command == "start"   ? StartCommand
                : command == "stop"  ? StopCommand
                : command == "query" ? QueryCommand
                                     : nullptr;
    } else if (arguments.size() == 1) {
        whole = arguments[0] == "boot" ? BootCommand : arguments[0] == "shutdown" ? ShutdownCommand : nullptr;
    }
    if (named != nullptr) {
        return named(arguments[1], times, out) ? 0 : kCommandFailed;
    }
    if (whole != nullptr) {
        return whole(times, out) ? 0 : kCommandFailed;
    }
    out << kUsage;
    return kCommandUsage;
}

}  // namespace scm
