#include "gateway/ServiceShell.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/GtwServer.h"
#include "gateway/Log.h"
#include "gateway/ParamFileWriter.h"
#include "gateway/SystemFunctions.h"
#include "platform/ConsoleControl.h"
#include "platform/SysError.h"
#include "platform/SystemInfo.h"
#include "platform/scm/ScmCodes.h"
#include "platform/scm/ScmDispatcher.h"
#include "platform/scm/ScmManager.h"
#include "protocol/NolixExcept.h"

namespace {

// Set by the first stop of the run; later stops find it set and change nothing.
std::atomic<bool> stopRequested{false};
// Orders the control handler's reports against the final STOPPED report, so a late control can never
// report over STOPPED.
std::mutex statusLock;

void Print(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

// Logs (level 0) and prints one failure line; the system text is taken first, before anything else
// can change the last error.
void LogAndPrintFailure(const char* what) {
    const std::string line = std::string(what) + " failed - " + LastErrorText() + "\n";
    LogWrite(kLogInfo, line);
    Print(line);
}

void PrintFailure(const char* what) {
    Print(std::string(what) + " failed - " + LastErrorText() + "\n");
}

// Collects the error messages logged while it lives: what a failed start has to say. It lives as long
// as the server runs, so it keeps only the first few kilobytes: enough for the reasons of a start.
class LoggedErrors {
  public:
    static constexpr size_t kMaxText = 4096;

    LoggedErrors() {
        SetLogObserver([this](uint32_t level, const std::string& message) {
            if (level == kLogError) {
                std::lock_guard<std::mutex> lock(mutex_);
                text_.append(message, 0, kMaxText - std::min(kMaxText, text_.size()));
            }
        });
    }
    ~LoggedErrors() { SetLogObserver(nullptr); }
    LoggedErrors(const LoggedErrors&) = delete;
    LoggedErrors& operator=(const LoggedErrors&) = delete;

    std::string Text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The line that tells the console a start failed, with the errors logged on the way.
std::string StartFailureText(const std::string& errors) {
    return std::string(kServiceDisplayName) + " could not start.\n" + errors;
}

// -console: what the detached server reports to the command that started it, through a pipe. One byte,
// kServing or kNotServing; after kNotServing, the errors of the start.
constexpr char kServing = '1';
constexpr char kNotServing = '0';

void WriteAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // the starting command has gone; nobody is left to tell
        }
        written += static_cast<size_t>(n);
    }
}

std::string ReadToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// How the detached server ended, once it has closed its end of the report unasked.
std::string DetachedEndText(pid_t server) {
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(server, &status, 0)) < 0 && errno == EINTR) {
    }
    std::string how = "The server ended before it reported its start";
    if (ended == server && WIFSIGNALED(status)) {
        how += " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    } else if (ended == server && WIFEXITED(status)) {
        how += " (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return how + ".\n";
}

// The starting command's side: waits for the detached server's report and prints what went wrong.
int AwaitDetachedStart(int reportFd, pid_t server) {
    const std::string report = ReadToEnd(reportFd);
    close(reportFd);
    if (!report.empty() && report[0] == kServing) {
        return kExitDone;
    }
    // An empty report: the detached process ended before it could say anything.
    Print(StartFailureText(report.empty() ? DetachedEndText(server) : report.substr(1)));
    return kExitFailed;
}

// The detached server's side: runs the server and reports its start to the command that started it.
int ServeDetached(int reportFd) {
    platform::FreeConsole();
    // Without a terminal the stop comes as a signal (SIGTERM from kill or a supervisor): it stops the
    // server in order, as Ctrl+C does in -debug.
    platform::SetConsoleCtrlHandler(ConsoleCtrlHandler);
    const LoggedErrors errors;
    std::thread reporter([reportFd, &errors] {
        const std::string report = ProcessServer().WaitUntilStarted()
                                       ? std::string(1, kServing)
                                       : std::string(1, kNotServing) + errors.Text();
        WriteAll(reportFd, report);
        close(reportFd);
    });
    ServiceRun();
    reporter.join();
    return ProcessServer().EndedAsAsked() ? kExitDone : kExitFailed;
}

// A descriptor the program opens must not take the number of a closed standard stream: output meant
// for the console would go into it, and -console's detach would put /dev/null in its place.
void OpenClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != fd) {
            return;  // nothing more can be done about it
        }
    }
}

// Ends the process at once with exitCode while threads of the server still run: the exit handlers
// and static destructors would tear down what those threads use (the GSM module, the log, the XML
// library) under them. The log is written line by line, so only the standard streams need flushing.
[[noreturn]] void EndLeavingThreadsRunning(int exitCode) {
    fflush(stdout);
    fflush(stderr);
    _exit(exitCode);
}

// Without a switch: runs the service for the service manager. Started by hand, the dispatcher cannot
// connect; the person at the console is told how to run the server instead.
int RunAsService() {
    platform::SetConsoleCtrlHandler(ServiceSignalHandler);
    const scm::ServiceTableEntry table[] = {{kServiceName, ServiceMain}, {nullptr, nullptr}};
    if (scm::StartServiceCtrlDispatcher(table)) {
        return kExitDone;
    }
    const int error = platform::LastSystemError();
    const std::string errorText = LastErrorText();
    ReportEventError("StartServiceCtrlDispatcher failed.");
    if (error == static_cast<int>(scm::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)) {
        Print(kNotStartedByServiceManagerText);
    } else {
        Print("StartServiceCtrlDispatcher failed - " + errorText + "\n");
    }
    return kExitFailed;
}

}  // namespace

ShellCommand ParseShellCommand(const char* argument) {
    if (argument == nullptr) {
        return ShellCommand::RunService;
    }
    if (argument[0] == '\0' || argument[1] == '\0' || (argument[0] != '-' && argument[0] != '/')) {
        return ShellCommand::Usage;
    }
    static const struct {
        const char* word;
        ShellCommand command;
    } kSwitches[] = {
        {"install", ShellCommand::Install}, {"remove", ShellCommand::Remove}, {"debug", ShellCommand::Debug},
        {"console", ShellCommand::Console}, {"xmlgen", ShellCommand::XmlGen},
    };
    for (const auto& entry : kSwitches) {
        if (strcasecmp(argument + 1, entry.word) == 0) {
            return entry.command;
        }
    }
    return ShellCommand::Usage;
}

int NolixMain(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits it: a log line past the file-size
    // limit fails with EFBIG and is lost, as any other line that cannot be written.
    signal(SIGXFSZ, SIG_IGN);
    OpenClosedStandardStreams();
    int exitCode = kExitDone;
    try {
        SetBaseDirectory();
        LogWrite(kLogInfo, "\n   ------------------------------------------------\n        starting...\n");
        switch (ParseShellCommand(argc > 1 ? argv[1] : nullptr)) {
            case ShellCommand::RunService:
                exitCode = RunAsService();
                break;
            case ShellCommand::Install:
                exitCode = InstallService();
                break;
            case ShellCommand::Remove:
                exitCode = RemoveService();
                break;
            case ShellCommand::Debug:
                exitCode = RunDebug();
                break;
            case ShellCommand::Console:
                exitCode = RunConsole();
                break;
            case ShellCommand::XmlGen:
                exitCode = GenerateParamFile(argc, argv);
                break;
            case ShellCommand::Usage:
                PrintUsage();
                exitCode = kExitUsage;
                break;
        }
    } catch (...) {
        LogWrite(kLogError, std::string(GtwErrorText(ErrUnhandled)) + "\n");
        exitCode = kExitFailed;
    }
    if (ProcessServer().ThreadsLeftRunning()) {
        EndLeavingThreadsRunning(exitCode);
    }
    return exitCode;
}

void ServiceMain(uint32_t argc, char** argv) {
    if (!scm::RegisterServiceCtrlHandler(kServiceName, ServiceCtrlHandler)) {
        return;
    }
    bool started = false;
    if (ReportServiceStatus(scm::SERVICE_START_PENDING, 0, 3000)) {
        ServiceRun();
        // After the run: true when the service served, or a stop ended its start.
        started = ProcessServer().EndedAsAsked();
    }
    std::lock_guard<std::mutex> lock(statusLock);
    if (started) {
        ReportServiceStatus(scm::SERVICE_STOPPED, 0, 0);
    } else {
        ReportServiceStatus(scm::SERVICE_STOPPED, kServiceSpecificError, 0, kStartFailedExitCode);
    }
}

void ServiceCtrlHandler(uint32_t control) {
    {
        std::lock_guard<std::mutex> lock(statusLock);
        const bool stopping = control == scm::SERVICE_CONTROL_STOP &&
                              ReportedServiceState() != scm::SERVICE_STOPPED && !stopRequested.exchange(true);
        if (!stopping) {
            RepeatServiceStatus();
            return;
        }
        ReportServiceStatus(scm::SERVICE_STOP_PENDING, 0, 0);
    }
    ServiceStop();
}

bool ServiceSignalHandler(uint32_t event) {
    if (event != platform::kCtrlCEvent) {
        return false;
    }
    ServiceCtrlHandler(scm::SERVICE_CONTROL_STOP);
    return true;
}

int InstallService() {
    LogWrite(kLogInfo, "Installation begin as service\n");
    const std::string programPath = platform::ProgramPath();
    if (programPath.empty()) {
        Print(std::string("Unable to install ") + kServiceDisplayName + " - " + LastErrorText() + "\n");
        return kExitFailed;
    }
    scm::ServiceManager manager;
    if (scm::ServiceManager::Open(scm::ManagerAccess::Change, manager) != 0) {
        LogAndPrintFailure("OpenSCManager");
        return kExitFailed;
    }
    scm::ServiceConfig config;
    config.serviceName = kServiceName;
    config.displayName = kServiceDisplayName;
    config.binaryPath = programPath;
    config.serviceType = scm::SERVICE_WIN32_OWN_PROCESS;
    config.startType = scm::SERVICE_AUTO_START;
    scm::ServiceHandle service;
    if (manager.CreateService(config, service) != 0) {
        LogAndPrintFailure("CreateService");
        return kExitFailed;
    }
    if (service.ChangeDescription(kServiceDescription) != 0) {
        LogWrite(kLogInfo, "ChangeServiceConfig2 failed - " + LastErrorText() + "\n");
    }
    Print(std::string(kServiceDisplayName) + " installed.\n");
    LogWrite(kLogInfo, "Registered as service.\n");
    return kExitDone;
}

int RemoveService() {
    LogWrite(kLogInfo, "Removing from SCM\n");
    scm::ServiceManager manager;
    if (scm::ServiceManager::Open(scm::ManagerAccess::Change, manager) != 0) {
        PrintFailure("OpenSCManager");
        return kExitFailed;
    }
    scm::ServiceHandle service;
    if (manager.OpenService(kServiceName, service) != 0) {
        PrintFailure("OpenService");
        return kExitFailed;
    }
    int exitCode = kExitDone;
    scm::ServiceStatus status{};
    const uint32_t stopError = service.Control(scm::SERVICE_CONTROL_STOP, status);
    if (stopError != 0 && stopError != scm::ERROR_SERVICE_NOT_ACTIVE) {
        // A service that did not take the stop (one still starting, one that does not answer) runs on;
        // it is removed once it ends.
        PrintFailure("ControlService");
        exitCode = kExitFailed;
    }
    if (stopError == 0) {
        Print(std::string("Stopping ") + kServiceDisplayName + ".");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Bounded: a service that hangs in its stop must not hang the removal with it.
        for (int waited = 1; waited < kRemoveStopWaitSeconds && service.QueryStatus(status) == 0 &&
                             status.currentState == scm::SERVICE_STOP_PENDING;
             ++waited) {
            Print(".");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const bool stopped = service.QueryStatus(status) == 0 && status.currentState == scm::SERVICE_STOPPED;
        Print(std::string("\n") + kServiceDisplayName + (stopped ? " stopped.\n" : " failed to stop.\n"));
        if (!stopped) {
            exitCode = kExitFailed;
        }
    }
    if (service.Delete() == 0) {
        LogWrite(kLogInfo, "Remove service.\n");
        Print(std::string(kServiceDisplayName) + " removed.\n");
    } else {
        PrintFailure("DeleteService");
        exitCode = kExitFailed;
    }
    return exitCode;
}

int RunDebug() {
    SetNoServiceManager(true);
    Print(std::string("Debugging ") + kServiceDisplayName + ".\n");
    platform::SetConsoleCtrlHandler(ConsoleCtrlHandler);
    LogWrite(kLogInfo, "Starting DEBUG in console mode.\n");
    const LoggedErrors errors;
    ServiceRun();
    if (ProcessServer().EndedAsAsked()) {
        return kExitDone;
    }
    Print(StartFailureText(errors.Text()));
    return kExitFailed;
}

int RunConsole() {
    LogWrite(kLogInfo, "Running consol mode\n");
    SetNoServiceManager(true);
    // The server runs in a child: the program as started may lead its process group (a shell's job
    // does), and a group leader cannot start a session of its own; it would stay in the terminal's
    // session and end with it. The starting process waits only for the child's start.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        PrintFailure("pipe");
        return kExitFailed;
    }
    const pid_t child = fork();
    if (child < 0) {
        PrintFailure("fork");
        close(report[0]);
        close(report[1]);
        return kExitFailed;
    }
    if (child > 0) {
        close(report[1]);
        return AwaitDetachedStart(report[0], child);
    }
    close(report[0]);
    return ServeDetached(report[1]);
}

bool ConsoleCtrlHandler(uint32_t event) {
    if (event != platform::kCtrlCEvent && event != platform::kCtrlBreakEvent) {
        return false;
    }
    Print(std::string("Stopping ") + kServiceDisplayName + ".\n");
    if (!stopRequested.exchange(true)) {
        ServiceStop();
    }
    return true;
}
