// The service shell of the gateway program nolix: the command line, the service entry and its
// control handler, installing and removing the service, and the two console modes.
//
//     nolix              run as the service (only when the service manager started the program;
//                        started otherwise it says so, naming -debug and -console, and fails);
//                        SIGTERM stops it as the manager's STOP does
//     nolix -install     register the program as the service "nolix" (automatic start)
//     nolix -remove      stop the service when it runs and remove it; fails when the service did not
//                        take the stop or did not reach STOPPED within kRemoveStopWaitSeconds
//     nolix -debug       run the server in this console; Ctrl+C, Ctrl+Break or SIGTERM stops it
//     nolix -console     run the server detached from the terminal, in a session of its own; the
//                        command returns once the server accepts connections; SIGTERM (or SIGINT)
//                        stops the detached server
//     nolix -xmlgen ...  write the parameter file (ParamFileWriter.h)
// The switch may start with '-' or '/'; its word is compared whole, in any letter case.
//
// The console switches report on standard output with fixed texts, and through the exit code
// (kExit*; -xmlgen has its own, ParamFileWriter.h). A start that fails in -debug or -console prints
// the errors it logged. Service start failures are in the log; a start that fails reports STOPPED with
// the Windows code ERROR_SERVICE_SPECIFIC_ERROR and a non-zero service-specific exit code. A stop
// during the start is no failure: it ends the run as a stop of the running server does.
//
// A run whose server left threads running (a session or the start-up's reader that no stop could
// reach) ends the process with _exit once its command is done: the exit handlers and static
// destructors would tear down what those threads still use.
//
// SIGXFSZ is ignored in every mode: a log that has reached the file-size limit loses its lines (the
// write fails with EFBIG) instead of ending the program.
//
// Threads: ServiceMain runs the server on the dispatcher's service thread; ServiceCtrlHandler runs on
// the dispatcher's control thread (and on the signal thread for SIGTERM) and ConsoleCtrlHandler on the
// signal thread; both stop the server while the service thread is in its accept loop. A second stop
// (STOP, Ctrl+C, SIGTERM) while the first is under way changes nothing.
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
// Exit codes of the program.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // the switch's work failed, or the server did not start; it says why
constexpr int kExitUsage = 2;   // an unknown switch: the usage text was printed

// What the program says when it is run without a switch by anything but the service manager.
constexpr const char* kNotStartedByServiceManagerText =
    "nolix runs as a service only when the service manager starts it; to run it by hand, use "
    "nolix -debug or nolix -console.\n";

// How long -remove waits for a stopping service before it gives up on it.
constexpr int kRemoveStopWaitSeconds = 60;

enum class ShellCommand { RunService, Install, Remove, Debug, Console, XmlGen, Usage };

// The command that argv[1] names (null: no argument).
ShellCommand ParseShellCommand(const char* argument);

// Runs the program for its command line; the body of main. Returns the exit code.
int NolixMain(int argc, char** argv);

void ServiceMain(uint32_t argc, char** argv);
void ServiceCtrlHandler(uint32_t control);
// SIGTERM and SIGINT in service mode: a STOP from the system (its shutdown, a supervisor).
bool ServiceSignalHandler(uint32_t event);
// These return the exit code.
int InstallService();
int RemoveService();
int RunDebug();
int RunConsole();
bool ConsoleCtrlHandler(uint32_t event);
