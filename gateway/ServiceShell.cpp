#include "gateway/ServiceShell.h"

#include <stdio.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/GtwServer.h"
#include "gateway/Log.h"
#include "gateway/ParamFileWriter.h"
#include "gateway/SystemFunctions.h"
#include "platform/ConsoleControl.h"
#include "platform/SystemInfo.h"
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
    int exitCode = 0;
    try {
        SetBaseDirectory();
        LogWrite(kLogInfo, "\n   ------------------------------------------------\n        starting...\n");
        switch (ParseShellCommand(argc > 1 ? argv[1] : nullptr)) {
            case ShellCommand::RunService: {
                const scm::ServiceTableEntry table[] = {{kServiceName, ServiceMain}, {nullptr, nullptr}};
                if (!scm::StartServiceCtrlDispatcher(table)) {
                    ReportEventError("StartServiceCtrlDispatcher failed.");
                }
                break;
            }
            case ShellCommand::Install:
                InstallService();
                break;
            case ShellCommand::Remove:
                RemoveService();
                break;
            case ShellCommand::Debug:
                RunDebug();
                break;
            case ShellCommand::Console:
                RunConsole();
                break;
            case ShellCommand::XmlGen:
                exitCode = GenerateParamFile(argc, argv);
                break;
            case ShellCommand::Usage:
                PrintUsage();
                break;
        }
    } catch (...) {
        LogWrite(kLogError, std::string(GtwErrorText(ErrUnhandled)) + "\n");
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
        // After the run: true only when the start had succeeded.
        started = ProcessServer().WaitUntilStarted();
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

void InstallService() {
    LogWrite(kLogInfo, "Installation begin as service\n");
    const std::string programPath = platform::ProgramPath();
    if (programPath.empty()) {
        Print(std::string("Unable to install ") + kServiceDisplayName + " - " + LastErrorText() + "\n");
        return;
    }
    scm::ServiceManager manager;
    if (scm::ServiceManager::Open(scm::ManagerAccess::Change, manager) != 0) {
        LogAndPrintFailure("OpenSCManager");
        return;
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
        return;
    }
    if (service.ChangeDescription(kServiceDescription) != 0) {
        LogWrite(kLogInfo, "ChangeServiceConfig2 failed - " + LastErrorText() + "\n");
    }
    Print(std::string(kServiceDisplayName) + " installed.\n");
    LogWrite(kLogInfo, "Registered as service.\n");
}

void RemoveService() {
    LogWrite(kLogInfo, "Removing from SCM\n");
    scm::ServiceManager manager;
    if (scm::ServiceManager::Open(scm::ManagerAccess::Change, manager) != 0) {
        PrintFailure("OpenSCManager");
        return;
    }
    scm::ServiceHandle service;
    if (manager.OpenService(kServiceName, service) != 0) {
        PrintFailure("OpenService");
        return;
    }
    scm::ServiceStatus status{};
    if (service.Control(scm::SERVICE_CONTROL_STOP, status) == 0) {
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
    }
    if (service.Delete() == 0) {
        LogWrite(kLogInfo, "Remove service.\n");
        Print(std::string(kServiceDisplayName) + " removed.\n");
    } else {
        PrintFailure("DeleteService");
    }
}

void RunDebug() {
    SetNoServiceManager(true);
    Print(std::string("Debugging ") + kServiceDisplayName + ".\n");
    platform::SetConsoleCtrlHandler(ConsoleCtrlHandler);
    LogWrite(kLogInfo, "Starting DEBUG in console mode.\n");
    ServiceRun();
}

void RunConsole() {
    LogWrite(kLogInfo, "Running consol mode\n");
    SetNoServiceManager(true);
    platform::FreeConsole();
    // Without a terminal the stop comes as a signal (SIGTERM from kill or a supervisor): it stops the
    // server in order, as Ctrl+C does in -debug.
    platform::SetConsoleCtrlHandler(ConsoleCtrlHandler);
    ServiceRun();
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
