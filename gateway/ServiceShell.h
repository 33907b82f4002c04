// The service shell of the gateway program nolix: the command line, the service entry and its
// control handler, installing and removing the service, and the two console modes.
//
//     nolix              run as the service (only when the service manager started the program)
//     nolix -install     register the program as the service "nolix" (automatic start)
//     nolix -remove      stop the service when it runs and remove it
//     nolix -debug       run the server in this console; Ctrl+C or Ctrl+Break stops it
//     nolix -console     run the server detached from the console, until the process is killed
//     nolix -xmlgen ...  write the parameter file (ParamFileWriter.h)
// The switch may start with '-' or '/'; its word is compared whole, in any letter case.
//
// The console switches report on standard output with fixed texts; only -xmlgen also reports through
// the exit code (ParamFileWriter.h).
// Service start failures are in the log; a start that fails reports STOPPED with the Windows code
// ERROR_SERVICE_SPECIFIC_ERROR and a non-zero service-specific exit code.
//
// Threads: ServiceMain runs the server on the dispatcher's service thread; ServiceCtrlHandler runs on
// the dispatcher's control thread and ConsoleCtrlHandler on the console-event thread; both stop the
// server while the service thread is in its accept loop. A second stop (STOP, Ctrl+C) while the first
// is under way changes nothing.
#pragma once

#include <cstdint>

// The key of the service, the event-log source and the program name of the usage text.
constexpr const char* kServiceName = "nolix";
constexpr const char* kServiceDisplayName = "Trevik comm gateway";
constexpr const char* kServiceDescription =
    "Ez a szolgáltatás egy kommunikációs kapu, amely szükséges a Trevik Kft. által forgalmazott SMS és "
    "körlevél küldő termékek használatához. Amennyiben nem működik, az ezt használó termékek sem fognak "
    "működni.";

// Windows' win32 exit code for "see the service-specific exit code".
constexpr uint32_t kServiceSpecificError = 1066;
// The service-specific exit code of a start that failed (the reason is in the log).
constexpr uint32_t kStartFailedExitCode = 1;
// How long -remove waits for a stopping service before it gives up on it.
constexpr int kRemoveStopWaitSeconds = 60;

enum class ShellCommand { RunService, Install, Remove, Debug, Console, XmlGen, Usage };

// The command that argv[1] names (null: no argument).
ShellCommand ParseShellCommand(const char* argument);

// Runs the program for its command line; the body of main. Returns the exit code: -xmlgen's, else 0.
int NolixMain(int argc, char** argv);

void ServiceMain(uint32_t argc, char** argv);
void ServiceCtrlHandler(uint32_t control);
void InstallService();
void RemoveService();
void RunDebug();
void RunConsole();
bool ConsoleCtrlHandler(uint32_t event);
