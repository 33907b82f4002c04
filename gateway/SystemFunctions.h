// The small operating-system functions of the gateway service.
//
// Program directory and name, computer name, version, network start-up, named mutexes, error texts,
// and the status and error reports to the service manager and the event log. All are free functions;
// none throws beyond allocation failure. Functions that can fail return 0 or a code of their own
// (10016 for creating and closing a named mutex, 10054 for waiting and releasing), or a bool.
//
//     MutexHandle gsmMutex;
//     if (CreateNamedMutex("nolix_gsm_mutex_name", gsmMutex) != 0) { ... }
//     if (MutexWait(gsmMutex, 10000) == 0) { ...; MutexRelease(gsmMutex); }
//
// Run without the service manager (-debug, -console) the no-service-manager flag is set: status
// reports then succeed without being sent and event-log reports are skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/NamedMutex.h"

// Result codes of the named-mutex wrappers.
constexpr int32_t ErrMutexHandle = 10016;  // creating failed, or closing without a handle
constexpr int32_t ErrMutexWait = 10054;    // the wait did not give the mutex, or releasing failed

// A handle to a named mutex; copies are further handles to the same mutex. Empty = no handle.
using MutexHandle = std::shared_ptr<platform::NamedMutex>;

// A wait time that never runs out.
constexpr uint32_t kMutexWaitForever = platform::kWaitForever;

// Sets the program directory in GlobalServerSettings(): the directory of the running program, ending
// in '/' ("./" when the program's path cannot be read).
void SetBaseDirectory();

// File name of the running program; "<unknown>" when its path cannot be read.
std::string ProgramFileName();

// The machine's name; "UNKNOWN" when the system does not give one.
std::string ComputerName();

// The program's four version numbers (major, minor, build, revision), from the build's project
// version; each is -1 until read.
struct FileVersion {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t build = -1;
    int32_t revision = -1;
};
FileVersion FileVersionInfo();

// The network start-up of the process: one object, constructed before main. Ok() tells whether the
// network layer is ready for sockets.
class NetStartup {
  public:
    NetStartup();
    bool Ok() const { return ok_; }

  private:
    bool ok_ = false;
};
const NetStartup& ProcessNetStartup();

// Named mutexes. CreateNamedMutex opens the mutex of that name (shared with every other handle to the
// name) without taking it: 0 and the handle. CloseMutex drops the handle: 0, or 10016 when there is
// none. MutexWait waits at most `milliseconds`: 0 when the caller then owns the mutex (also when its
// last owner thread ended holding it), else 10054. MutexRelease: 0, or 10054 when the caller does not
// own it or there is no handle.
int32_t CreateNamedMutex(const std::string& name, MutexHandle& handle);
int32_t CloseMutex(MutexHandle& handle);
int32_t MutexWait(const MutexHandle& handle, uint32_t milliseconds);
int32_t MutexRelease(const MutexHandle& handle);

// The calling thread's last socket error number.
int LastSocketError();

// The system's text for the calling thread's last error, as "text (number)" (as nolixsc prints it).
std::string LastErrorText();

// Reports the service's state (scm::SERVICE_RUNNING ...) with the exit code and the wait hint in
// milliseconds to the service manager. True when the report went through or no service manager is
// used; on failure the error goes to the event log and the result is false. Safe from several threads.
// serviceExitCode is the service-specific exit code (0 but for a failed start, whose exitCode is then
// Windows' ERROR_SERVICE_SPECIFIC_ERROR).
bool ReportServiceStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint, uint32_t serviceExitCode = 0);

// The state of the last report (0 before the first).
uint32_t ReportedServiceState();
// Sends the last report again, unchanged (the answer to an interrogation). True without the service
// manager.
bool RepeatServiceStatus();

// Reports an error event "nolix error: <last error number>" with the text to the event log; nothing
// without the service manager.
void ReportEventError(const std::string& text);

// The no-service-manager flag (false at program start).
void SetNoServiceManager(bool noServiceManager);
bool NoServiceManager();

// Puts the status record and its checkpoint counter back to their program-start values.
void ResetServiceStatus();
