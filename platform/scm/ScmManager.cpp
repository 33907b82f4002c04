#include "platform/scm/ScmManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/scm/ScmRecord.h"

extern char** environ;

namespace scm {

using namespace internal;

namespace {

// How often Start looks for the started program's first status report while it waits.
constexpr int kConnectPollMs = 10;

uint32_t Fail(uint32_t error) {
    errno = static_cast<int>(error);
    return error;
}

uint32_t FailWithErrno() {
    const int error = errno != 0 ? errno : EIO;
    errno = error;
    return static_cast<uint32_t>(error);
}

bool ConfigExists(const std::string& recordDirectory) {
    return access(RecordPath(recordDirectory, kConfigFile).c_str(), F_OK) == 0;
}

// 0 when the record holds a configuration, ENOENT when it holds none (or is no directory), another
// errno value when the record cannot be looked into.
int LookUpConfig(const std::string& recordDirectory) {
    if (ConfigExists(recordDirectory)) {
        return 0;
    }
    return errno == ENOTDIR ? ENOENT : errno;
}

bool MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// A record left marked for deletion by a service that has ended since is removed on the next look.
void PurgeIfDeletedAndStopped(const std::string& recordDirectory) {
    if (IsMarkedForDelete(recordDirectory) && !IsServiceLockHeld(recordDirectory)) {
        RemoveRecord(recordDirectory);
    }
}

ServiceStatus StoppedStatus(uint32_t win32ExitCode, uint32_t serviceExitCode) {
    ServiceStatus status{};
    status.serviceType = SERVICE_WIN32_OWN_PROCESS;
    status.currentState = SERVICE_STOPPED;
    status.win32ExitCode = win32ExitCode;
    status.serviceSpecificExitCode = serviceExitCode;
    return status;
}

// The status with the process id of a live service (0 for one that is not alive); nullopt for a live
// service whose status file is damaged, whose state nobody can tell.
std::optional<StatusRecord> CurrentRecord(const std::string& recordDirectory) {
    StatusReading reading = ReadStatusFile(recordDirectory);
    const bool alive = IsServiceLockHeld(recordDirectory);
    if (!alive) {
        // The service may have reported STOPPED and ended between the two reads: read again.
        reading = ReadStatusFile(recordDirectory);
        if (reading.file != StatusFile::Read) {
            return StatusRecord{StoppedStatus(0, 0), 0};
        }
        if (reading.record.status.currentState != SERVICE_STOPPED) {
            // Ended without saying so: crashed or killed.
            return StatusRecord{StoppedStatus(ERROR_PROCESS_ABORTED, 0), 0};
        }
        return StatusRecord{reading.record.status, 0};
    }
    if (reading.file == StatusFile::Damaged) {
        return std::nullopt;
    }
    if (reading.file == StatusFile::Missing) {
        // Locked but not yet reported: the dispatcher is connecting.
        ServiceStatus status = StoppedStatus(0, 0);
        status.currentState = SERVICE_START_PENDING;
        return StatusRecord{status, 0};
    }
    return reading.record;
}

// The status of CurrentRecord; all zero when it cannot be told.
ServiceStatus StatusOf(const std::optional<StatusRecord>& record) {
    return record ? record->status : ServiceStatus{};
}

// ---- Starting the program detached

struct SpawnMessage {
    int32_t kind;  // kSpawnPid or kSpawnError
    int32_t value;
};
constexpr int32_t kSpawnPid = 1;
constexpr int32_t kSpawnError = 2;

void WriteMessage(int fd, int32_t kind, int32_t value) {
    const SpawnMessage message{kind, value};
    while (write(fd, &message, sizeof message) < 0 && errno == EINTR) {
    }
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void DetachAndExec(int reportFd, const char* path, char* const argv[], char* const envp[]) {
    if (setsid() < 0) {
        WriteMessage(reportFd, kSpawnError, errno);
        _exit(127);
    }
    const pid_t service = fork();
    if (service < 0) {
        WriteMessage(reportFd, kSpawnError, errno);
        _exit(127);
    }
    if (service > 0) {
        // The session leader goes at once, so the service can never reacquire a terminal.
        WriteMessage(reportFd, kSpawnPid, service);
        _exit(0);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        sigaction(signalNumber, &defaultAction, nullptr);
    }
    if (chdir("/") != 0) {
        WriteMessage(reportFd, kSpawnError, errno);
        _exit(127);
    }
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(devNull, 2) < 0) {
        WriteMessage(reportFd, kSpawnError, errno);
        _exit(127);
    }
    // Nothing of the manager's process leaks into the service.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(path, argv, envp);
    WriteMessage(reportFd, kSpawnError, errno);
    _exit(127);
}

// Starts the program; its pid, or an errno value through `error`.
pid_t SpawnDetached(const std::string& binaryPath, const std::string& recordDirectory, uint32_t& error) {
    // Everything the child needs is built before the fork.
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "NOLIX_SCM_SERVICE=", 18) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("NOLIX_SCM_SERVICE=" + recordDirectory);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = binaryPath;
    char* const argv[] = {program.data(), nullptr};

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = FailWithErrno();
        return -1;
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    const pid_t leader = fork();
    if (leader < 0) {
        error = FailWithErrno();
        return -1;
    }
    if (leader == 0) {
        DetachAndExec(writeEnd.Get(), program.c_str(), argv, envp.data());
    }
    writeEnd.Reset();
    pid_t service = -1;
    int spawnError = 0;
    SpawnMessage message{};
    for (;;) {
        const ssize_t n = read(readEnd.Get(), &message, sizeof message);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != static_cast<ssize_t>(sizeof message)) {
            break;  // end of file: the leader has gone and the service has executed its program
        }
        if (message.kind == kSpawnPid) {
            service = message.value;
        } else {
            spawnError = message.value;
        }
    }
    while (waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (spawnError != 0 || service <= 0) {
        error = Fail(spawnError != 0 ? static_cast<uint32_t>(spawnError) : EIO);
        return -1;
    }
    return service;
}

bool HasConnected(const std::string& recordDirectory, pid_t service) {
    const auto record = ReadStatusRecord(recordDirectory);
    return record && record->pid == service;
}

// Waits until the started program's dispatcher has made its first report, the program has ended, or
// the time is up.
uint32_t WaitForDispatcher(const std::string& recordDirectory, pid_t service) {
    // The process is not our child (the session leader has gone): a pidfd tells when it ends.
    UniqueFd processFd(static_cast<int>(syscall(SYS_pidfd_open, service, 0)));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kServiceResponseTimeoutMs);
    for (;;) {
        if (HasConnected(recordDirectory, service)) {
            return 0;
        }
        bool ended = !processFd.Valid();
        if (!ended) {
            pollfd waiter{processFd.Get(), POLLIN, 0};
            ended = poll(&waiter, 1, kConnectPollMs) > 0;
        }
        if (ended) {
            return HasConnected(recordDirectory, service) ? 0 : Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
        }
    }
}

// A service that has reported STOPPED holds its lock until its process is gone, a moment later. A
// start in that moment waits for the end rather than finding the stopped service "already running".
// True once nobody holds the lock.
bool WaitForStoppedServiceToEnd(const std::string& recordDirectory) {
    const auto record = ReadStatusRecord(recordDirectory);
    if (record && record->status.currentState == SERVICE_STOPPED && record->pid > 0) {
        UniqueFd processFd(static_cast<int>(syscall(SYS_pidfd_open, record->pid, 0)));
        if (processFd.Valid()) {
            pollfd waiter{processFd.Get(), POLLIN, 0};
            while (poll(&waiter, 1, kServiceResponseTimeoutMs) < 0 && errno == EINTR) {
            }
        }
    }
    return !IsServiceLockHeld(recordDirectory);
}

// ---- Controls

UniqueFd ConnectControlSocket(const std::string& recordDirectory) {
    sockaddr_un address;
    if (!ControlSocketAddress(recordDirectory, address)) {
        return UniqueFd();
    }
    UniqueFd socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketFd.Valid()) {
        return socketFd;
    }
    if (connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        socketFd.Reset();
    }
    return socketFd;
}

// Sends the control and waits for the handler's answer: 0 or an error number; nullopt when the
// service closed the connection without an answer, ERROR_SERVICE_REQUEST_TIMEOUT when it is silent.
std::optional<uint32_t> ExchangeControl(int socketFd, uint32_t control) {
    if (send(socketFd, &control, sizeof control, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof control)) {
        return std::nullopt;
    }
    uint32_t answer = 0;
    switch (ReceiveWord(socketFd, answer, kServiceResponseTimeoutMs)) {
        case WordReceipt::Received:
            return answer;
        case WordReceipt::TimedOut:
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        default:
            return std::nullopt;
    }
}

}  // namespace

// ---- ServiceManager

uint32_t ServiceManager::Open(ManagerAccess access, ServiceManager& manager) {
    manager.Close();
    const std::string root = ScmRoot();
    if (access == ManagerAccess::Change && !MakeDirectories(root)) {
        return FailWithErrno();
    }
    manager.root_ = root;
    return 0;
}

uint32_t ServiceManager::CreateService(const ServiceConfig& config, ServiceHandle& service) const {
    service.Close();
    if (!IsOpen() || !IsValidServiceName(config.serviceName) || config.binaryPath.empty() ||
        config.binaryPath.front() != '/') {
        return Fail(EINVAL);
    }
    const std::string recordDirectory = root_ + "/" + config.serviceName;
    if (mkdir(recordDirectory.c_str(), 0755) != 0) {
        if (errno != EEXIST) {
            return FailWithErrno();
        }
        PurgeIfDeletedAndStopped(recordDirectory);
        if (IsMarkedForDelete(recordDirectory)) {
            return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
        }
        if (ConfigExists(recordDirectory)) {
            return Fail(ERROR_SERVICE_EXISTS);
        }
        // A directory without configuration is what an interrupted create or delete leaves behind.
        if (mkdir(recordDirectory.c_str(), 0755) != 0 && errno != EEXIST) {
            return FailWithErrno();
        }
    }
    if (!ReplaceFileAtomically(RecordPath(recordDirectory, kConfigFile), ConfigText(config), 0644)) {
        const uint32_t error = FailWithErrno();
        RemoveRecord(recordDirectory);
        return Fail(error);
    }
    service.recordDirectory_ = recordDirectory;
    return 0;
}

uint32_t ServiceManager::OpenService(const std::string& serviceName, ServiceHandle& service) const {
    service.Close();
    if (!IsOpen() || !IsValidServiceName(serviceName)) {
        return Fail(EINVAL);
    }
    const std::string recordDirectory = root_ + "/" + serviceName;
    PurgeIfDeletedAndStopped(recordDirectory);
    if (const int lookup = LookUpConfig(recordDirectory)) {
        return Fail(lookup == ENOENT ? ERROR_SERVICE_DOES_NOT_EXIST : static_cast<uint32_t>(lookup));
    }
    service.recordDirectory_ = recordDirectory;
    return 0;
}

uint32_t ServiceManager::ListServices(std::vector<std::string>& serviceNames) const {
    serviceNames.clear();
    if (!IsOpen()) {
        return Fail(EINVAL);
    }
    DIR* directory = opendir(root_.c_str());
    if (directory == nullptr) {
        return errno == ENOENT ? 0 : FailWithErrno();
    }
    // A root whose names can be read but not looked into would list nothing: that is a failure, not
    // an empty manager.
    if (access(root_.c_str(), X_OK) != 0) {
        const uint32_t error = FailWithErrno();
        closedir(directory);
        return Fail(error);
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        const std::string recordDirectory = root_ + "/" + name;
        // A record that cannot be looked into is listed: opening it tells why it cannot be used.
        if (IsValidServiceName(name) && LookUpConfig(recordDirectory) != ENOENT &&
            !IsMarkedForDelete(recordDirectory)) {
            serviceNames.push_back(name);
        }
    }
    closedir(directory);
    std::sort(serviceNames.begin(), serviceNames.end());
    return 0;
}

// ---- ServiceHandle

uint32_t ServiceHandle::Start() const {
    ServiceConfig config;
    if (const uint32_t error = QueryConfig(config)) {
        return error;
    }
    if (IsMarkedForDelete(recordDirectory_)) {
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    // Two starters at once would both spawn; the second one waits and then finds the first running.
    const UniqueFd startLock = TakeStartLock(recordDirectory_);
    if (!startLock.Valid()) {
        return FailWithErrno();
    }
    if (IsServiceLockHeld(recordDirectory_) && !WaitForStoppedServiceToEnd(recordDirectory_)) {
        return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    }
    // The old report goes, so only the new process's first report counts as its connection.
    unlink(RecordPath(recordDirectory_, kStatusFile).c_str());
    uint32_t error = 0;
    const pid_t service = SpawnDetached(config.binaryPath, recordDirectory_, error);
    if (service < 0) {
        return Fail(error);
    }
    return WaitForDispatcher(recordDirectory_, service);
}

uint32_t ServiceHandle::Control(uint32_t control, ServiceStatus& status) const {
    if (!IsOpen() || !ConfigExists(recordDirectory_)) {
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    const std::optional<StatusRecord> current = CurrentRecord(recordDirectory_);
    status = StatusOf(current);
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE) {
        return Fail(ERROR_INVALID_SERVICE_CONTROL);
    }
    // A live service whose status file is damaged may be in any state: the control goes to its socket,
    // and its handler answers it (and reports a fresh status).
    if (current && status.currentState == SERVICE_STOPPED) {
        return Fail(ERROR_SERVICE_NOT_ACTIVE);
    }
    if (current && control == SERVICE_CONTROL_STOP && (status.controlsAccepted & SERVICE_ACCEPT_STOP) == 0) {
        return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    }
    const UniqueFd connection = ConnectControlSocket(recordDirectory_);
    if (!connection.Valid()) {
        // Only the service's own user (and root) may connect: the socket is the service's to guard.
        if (errno == EACCES || errno == EPERM) {
            return Fail(EACCES);
        }
        // The dispatcher closes its socket once the service has ended, just before the process goes.
        status = StatusOf(CurrentRecord(recordDirectory_));
        return Fail(status.currentState == SERVICE_STOPPED ? ERROR_SERVICE_NOT_ACTIVE
                                                           : ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    }
    const std::optional<uint32_t> answer = ExchangeControl(connection.Get(), control);
    status = StatusOf(CurrentRecord(recordDirectory_));
    if (!answer) {
        // Closed without an answer: fine when the service has ended meanwhile.
        return status.currentState == SERVICE_STOPPED ? 0 : Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
    }
    return *answer == 0 ? 0 : Fail(*answer);
}

uint32_t ServiceHandle::QueryStatus(ServiceStatus& status) const {
    pid_t ignored = 0;
    return QueryStatus(status, ignored);
}

uint32_t ServiceHandle::QueryStatus(ServiceStatus& status, pid_t& processId) const {
    if (!IsOpen() || !ConfigExists(recordDirectory_)) {
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    const std::optional<StatusRecord> record = CurrentRecord(recordDirectory_);
    status = StatusOf(record);
    processId = record ? record->pid : 0;
    return record ? 0 : Fail(ERROR_FILE_CORRUPT);
}

uint32_t ServiceHandle::QueryConfig(ServiceConfig& config) const {
    std::string text;
    if (!IsOpen() || !ReadSmallFile(RecordPath(recordDirectory_, kConfigFile), text)) {
        return errno == ENOENT || !IsOpen() ? Fail(ERROR_SERVICE_DOES_NOT_EXIST) : FailWithErrno();
    }
    ServiceConfig read;
    if (!ParseConfig(text, read)) {
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    config = read;
    return 0;
}

uint32_t ServiceHandle::ChangeDescription(const std::string& description) const {
    ServiceConfig config;
    if (const uint32_t error = QueryConfig(config)) {
        return error;
    }
    if (IsMarkedForDelete(recordDirectory_)) {
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    config.description = description;
    if (!ReplaceFileAtomically(RecordPath(recordDirectory_, kConfigFile), ConfigText(config), 0644)) {
        return FailWithErrno();
    }
    return 0;
}

uint32_t ServiceHandle::Delete() const {
    if (!IsOpen() || !ConfigExists(recordDirectory_)) {
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    if (IsMarkedForDelete(recordDirectory_)) {
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    if (IsServiceLockHeld(recordDirectory_)) {
        // The service removes its record when it ends (or the next look after a crash does).
        return MarkForDelete(recordDirectory_) ? 0 : FailWithErrno();
    }
    return RemoveRecord(recordDirectory_) ? 0 : FailWithErrno();
}

}  // namespace scm
