/*
 * Wraps the operating-system calls the gateway needs: program directory and name, host name,
 * version, network start-up, named mutexes, error texts, and status reports to the service
 * manager. One process-wide status record, guarded by its own mutex, holds the last report.
 * ReportServiceStatus changes that record and sends it whole, RepeatServiceStatus sends it again
 * unchanged, and ReportedServiceState reads its state. Set before a run, the no-service-manager
 * flag makes status sends succeed without sending and skips event-log reports.
 */
#include "gateway/SystemFunctions.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "gateway/ServiceSettings.h"
#include "nolix_version.h"
#include "platform/EventLog.h"
#include "platform/SysError.h"
#include "platform/SystemInfo.h"
#include "platform/scm/ScmStatus.h"

namespace {

// A namespace-scope object, so the network is started during static initialisation;
// ProcessNetStartup hands out this one instance.
const NetStartup processNetStartup;

std::atomic<bool> noServiceManager{false};

// What the service last reported, sent again in full with every report.
struct StatusRecord {
    std::mutex lock;
    // State 0 until the first report, which is what ReportedServiceState returns before then.
    scm::ServiceStatus status{scm::SERVICE_WIN32_OWN_PROCESS, 0, 0, 0, 0, 0, 0};
    // Pending states take 1, 2, 3 in turn; RUNNING and STOPPED send 0 and leave the counter as it
    // is.
    uint32_t nextCheckPoint = 1;

    void Reset() {
        status = scm::ServiceStatus{scm::SERVICE_WIN32_OWN_PROCESS, 0, 0, 0, 0, 0, 0};
        nextCheckPoint = 1;
    }
};

// A function-local static, so the record is built on its first use, whichever thread or
// initialiser asks first.
StatusRecord& ServiceStatusRecord() {
    static StatusRecord record;
    return record;
}

}  // namespace

void SetBaseDirectory() {
    const std::string path = platform::ProgramPath();
    // An unreadable program path falls back to the working directory.
    GlobalServerSettings().baseDirectory = path.empty() ? std::string("./") : platform::DirectoryOf(path);
}

std::string ProgramFileName() {
    const std::string path = platform::ProgramPath();
    return path.empty() ? std::string("<unknown>") : platform::FileNameOf(path);
}

std::string ComputerName() {
    const std::string name = platform::HostName();
    return name.empty() ? std::string("UNKNOWN") : name;
}

FileVersion FileVersionInfo() {
    // The build stamps the project version into the program; a three-part version has revision 0.
    return FileVersion{NOLIX_VERSION_MAJOR, NOLIX_VERSION_MINOR, NOLIX_VERSION_PATCH, 0};
}

NetStartup::NetStartup() : ok_(platform::StartNetwork()) {}

const NetStartup& ProcessNetStartup() {
    return processNetStartup;
}

int32_t CreateNamedMutex(const std::string& name, MutexHandle& handle) {
    handle = platform::OpenNamedMutex(name);
    return handle ? 0 : ErrMutexHandle;
}

int32_t CloseMutex(MutexHandle& handle) {
    if (!handle) {
        return ErrMutexHandle;
    }
    handle.reset();
    return 0;
}

int32_t MutexWait(const MutexHandle& handle, uint32_t milliseconds) {
    if (!handle) {
        return ErrMutexWait;
    }
    // Any wait result other than TimedOut counts as owning the mutex, including one whose last
    // owner ended while holding it.
    return handle->Wait(milliseconds) == platform::MutexWaitResult::TimedOut ? ErrMutexWait : 0;
}

int32_t MutexRelease(const MutexHandle& handle) {
    if (!handle) {
        return ErrMutexWait;
    }
    return handle->Release() ? 0 : ErrMutexWait;
}

int LastSocketError() {
    return platform::LastSystemError();
}

std::string LastErrorText() {
    return platform::SystemErrorWithNumber(platform::LastSystemError());
}

bool ReportServiceStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint, uint32_t serviceExitCode) {
    if (NoServiceManager()) {
        return true;
    }
    bool sent = false;
    int failure = 0;
    {
        StatusRecord& record = ServiceStatusRecord();
        std::lock_guard<std::mutex> guard(record.lock);
        scm::ServiceStatus& status = record.status;
        status.currentState = state;
        // While starting, the service takes no controls; in every other reported state, STOPPED
        // included, it accepts STOP.
        status.controlsAccepted = state == scm::SERVICE_START_PENDING ? 0 : scm::SERVICE_ACCEPT_STOP;
        status.win32ExitCode = exitCode;
        status.serviceSpecificExitCode = serviceExitCode;
        status.waitHint = waitHint;
        const bool settled = state == scm::SERVICE_RUNNING || state == scm::SERVICE_STOPPED;
        // For example, START_PENDING sends 1, STOP_PENDING sends 2, and the final STOPPED sends 0.
        status.checkPoint = settled ? 0 : record.nextCheckPoint++;
        sent = scm::SetServiceStatus(status);
        // The send's errno is taken while still under the lock and set again before the event
        // report, so that report names the send's failure.
        failure = errno;
    }
    if (sent) {
        return true;
    }
    errno = failure;
    // Made after the lock is released, so the event-log call never holds up other status reports.
    ReportEventError("SetServiceStatus");
    return false;
}

uint32_t ReportedServiceState() {
    StatusRecord& record = ServiceStatusRecord();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.status.currentState;
}

bool RepeatServiceStatus() {
    if (NoServiceManager()) {
        return true;
    }
    StatusRecord& record = ServiceStatusRecord();
    std::lock_guard<std::mutex> guard(record.lock);
    return scm::SetServiceStatus(record.status);
}

void ReportEventError(const std::string& text) {
    if (NoServiceManager()) {
        return;
    }
    const int error = platform::LastSystemError();
    platform::ReportErrorEvent(
        platform::EventRecord{"nolix", {"nolix error: " + std::to_string(error), text}});
}

void SetNoServiceManager(bool value) {
    noServiceManager = value;
}

bool NoServiceManager() {
    return noServiceManager;
}

void ResetServiceStatus() {
    StatusRecord& record = ServiceStatusRecord();
    std::lock_guard<std::mutex> guard(record.lock);
    record.Reset();
}
