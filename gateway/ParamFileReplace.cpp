// The safe replacement of the parameter file by the -xmlgen writer (ParamFileReplace.h): the writers'
// lock, the temporary file and the signals that end a writer while it exists, the clean-up of the
// temporary files that killed runs left, and the write, read back and rename of the new file.
#include "gateway/ParamFileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "gateway/Log.h"
#include "gateway/ParamFile.h"
#include "gateway/ParamFileWriter.h"
#include "gateway/SchemaFetch.h"
#include "platform/SysError.h"
#include "protocol/NolixExcept.h"

namespace param_writer {

namespace {

// The temporary files are "nolix.xml." and six characters of mkostemp's. A writer holds an flock on
// its own from creation to rename, so one that can be locked was left by a run that died mid-write.
constexpr const char* kTemporarySuffix = ".XXXXXX";
// A writer whose new temporary file was taken by others' clean-up this often in a row gives up.
constexpr int kTemporaryFileTries = 100;

bool IsTemporaryName(const std::string& name, const std::string& paramFileName) {
    const size_t stem = paramFileName.size() + 1;
    return name.size() == stem + 6 && name.compare(0, stem, paramFileName + ".") == 0 &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", stem) ==
               std::string::npos;
}

// Whether `path` still names the open file: another run's clean-up may have removed the name (or a
// rename moved it) between our open and our lock.
bool StillNamed(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

[[noreturn]] void ThrowWriteFailure(const std::string& path, int error) {
    throw NolixExcept(
        ErrXmlParse, VEK_LOCATION,
        StrVector("Could not write file: " + path + " (" + platform::SystemErrorText(error) + ")"));
}

// ---- What a signal that ends the writer leaves behind

// SIGTERM, SIGINT, SIGHUP and SIGQUIT end a writer at any point before its new file is in place (the window
// that started it closed, Ctrl+C or Ctrl+\, the terminal gone), also while it reads its new file back, which
// can wait for a schema server. The temporary file then holds the new settings, the SMTP password among
// them, until some later run cleans up. A handler removes it and ends the process by the same signal with
// its default action, so that whoever started the writer still sees how it ended. A handler may only do
// what is safe in one: it unlinks a name stored before, while the signals were blocked, and raises the
// signal again. Once the new file has been renamed into place the save has happened, and a signal must no
// longer make it look failed: the signals stay blocked from the rename to the end of the process, which
// discards one that came meanwhile (TemporaryParamFile::RenameTo).
constexpr std::array<int, 4> kEndingSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The name the handler removes, valid while removalArmed is set; written only while the signals are
// blocked, and cleared again as soon as the file is renamed or removed.
char removalPath[PATH_MAX];
volatile sig_atomic_t removalArmed = 0;

void RemoveTemporaryFileAndEnd(int signalNumber) {
    if (removalArmed) {
        unlink(removalPath);
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    // Blocked while the handler runs: delivered, with its default action, once the handler returns.
    raise(signalNumber);
}

sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kEndingSignals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

// The ending signals held back while it lives: a file is not created, renamed or removed without the
// handler's name being set or cleared with it.
class EndingSignalsBlocked {
  public:
    EndingSignalsBlocked() {
        const sigset_t set = EndingSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~EndingSignalsBlocked() {
        if (!kept_) {
            pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        }
    }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

    // The signals stay blocked after it ends, for the rest of the process.
    void Keep() { kept_ = true; }

  private:
    sigset_t previous_;
    bool kept_ = false;
};

// Installs the handler for the ending signals while it lives; a signal that the writer was started with
// ignored stays ignored (it cannot end the run). The former actions come back at its end.
class RemovalOnEndingSignals {
  public:
    RemovalOnEndingSignals() {
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryFileAndEnd;
        action.sa_mask = EndingSignalSet();  // one removal at a time
        for (size_t i = 0; i < kEndingSignals.size(); ++i) {
            installed_[i] = sigaction(kEndingSignals[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler != SIG_IGN &&
                            sigaction(kEndingSignals[i], &action, nullptr) == 0;
        }
    }
    ~RemovalOnEndingSignals() {
        Disarm();
        for (size_t i = 0; i < kEndingSignals.size(); ++i) {
            if (installed_[i]) {
                sigaction(kEndingSignals[i], &previous_[i], nullptr);
            }
        }
    }
    RemovalOnEndingSignals(const RemovalOnEndingSignals&) = delete;
    RemovalOnEndingSignals& operator=(const RemovalOnEndingSignals&) = delete;

    // Call with the signals blocked.
    void Arm(const std::string& path) {
        if (path.size() < sizeof removalPath) {
            path.copy(removalPath, path.size());
            removalPath[path.size()] = '\0';
            removalArmed = 1;
        }
    }
    void Disarm() { removalArmed = 0; }

  private:
    std::array<struct sigaction, kEndingSignals.size()> previous_{};
    std::array<bool, kEndingSignals.size()> installed_{};
};

// A new temporary file beside the parameter file, locked from before anyone else can take it for a dead
// run's until it has been renamed into place or removed. Removed when it ends without the rename, and
// when one of the ending signals ends the process.
class TemporaryParamFile {
  public:
    explicit TemporaryParamFile(const std::string& path) {
        // Another run's clean-up can open the new file between mkostemp and flock, find it unlocked, and
        // remove it; the file that lost its name is given up and another made.
        for (int tries = 0; tries < kTemporaryFileTries; ++tries) {
            path_ = path + kTemporarySuffix;
            {
                const EndingSignalsBlocked blocked;
                fd_ = mkostemp(path_.data(), O_CLOEXEC);
                if (fd_ >= 0) {
                    removal_.Arm(path_);
                }
            }
            if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
                const int error = errno;
                Discard();
                ThrowWriteFailure(path, error);
            }
            if (StillNamed(fd_, path_)) {
                return;
            }
            removal_.Disarm();
            close(fd_);
            fd_ = -1;
        }
        ThrowWriteFailure(path, EAGAIN);
    }
    ~TemporaryParamFile() { Discard(); }
    TemporaryParamFile(const TemporaryParamFile&) = delete;
    TemporaryParamFile& operator=(const TemporaryParamFile&) = delete;

    const std::string& Path() const { return path_; }

    // Writes the bytes owner-only and durably; false with errno.
    bool Write(const std::string& bytes) {
        for (size_t written = 0; written < bytes.size();) {
            const ssize_t n = write(fd_, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            written += static_cast<size_t>(n);
        }
        return fchmod(fd_, S_IRUSR | S_IWUSR) == 0 && fsync(fd_) == 0;
    }

    // Renamed while still open and locked: closing first would free the lock, and another run's
    // clean-up could take the finished file for a dead writer's and remove it before the rename. Once
    // renamed, the ending signals stay blocked in the calling thread for the rest of the process: the
    // run ends with its exit code, and a signal that comes meanwhile is discarded when the process ends.
    bool RenameTo(const std::string& path) {
        EndingSignalsBlocked blocked;
        if (rename(path_.c_str(), path.c_str()) != 0) {
            return false;
        }
        removal_.Disarm();
        path_.clear();
        blocked.Keep();
        return true;
    }

  private:
    void Discard() {
        if (fd_ >= 0) {
            if (!path_.empty()) {
                const EndingSignalsBlocked blocked;
                unlink(path_.c_str());
                removal_.Disarm();
            }
            close(fd_);  // the data was synced before any rename: a close error says nothing more
            fd_ = -1;
        }
    }

    // First: its handlers are in place before the file exists and stay until it is gone.
    RemovalOnEndingSignals removal_;
    std::string path_;
    int fd_ = -1;
};

// Why a new file that did not read back was not put in place, its cause first. A schema that could not be
// fetched is named by the first report, "Error: Could not fetch <address>: <why>" (SchemaFetch.h), and is
// no fault of the new file: "Could not fetch <address>: <why>; nothing was written to <path>". Any other
// report is the new file's own: "The new file does not read back; nothing was written to <path>: <report>".
std::string ReadBackFailure(const std::string& reports, const std::string& path) {
    constexpr std::string_view kErrorLabel = "Error: ";
    constexpr std::string_view kFetchFailure = "Error: Could not fetch ";
    const std::string first = FirstReport(reports);
    if (first.compare(0, kFetchFailure.size(), kFetchFailure) == 0) {
        return first.substr(kErrorLabel.size()) + "; nothing was written to " + path;
    }
    return "The new file does not read back; nothing was written to " + path + ": " + first;
}

// The lock file's name is the parameter file's and this.
constexpr const char* kLockSuffix = ".lock";
// flock has no time limit of its own, and a timer signal to cut a blocking one short would be the whole
// process's: the lock is tried, and tried again after a pause that grows to this.
constexpr std::chrono::milliseconds kLockRetryPause{10};

// The processes holding an flock on the open file, as the system's lock list shows them, one line a lock:
// "1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF" (the pid, then the file's device major:minor in hex and
// its inode); a line with "->" before the type is a request waiting for the lock and holds nothing.
// Sorted; empty when none can be seen: no /proc, holders outside the waiter's pid namespace (left out of
// the list, or shown without a pid), or a file system whose list names the file by another device than
// stat gives (overlayfs, btrfs subvolumes).
std::vector<pid_t> FlockHolders(int fd) {
    std::vector<pid_t> holders;
    struct stat file {};
    std::ifstream locks("/proc/locks");
    if (fstat(fd, &file) != 0 || !locks) {
        return holders;
    }
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, type, mode, access, device;
        long pid = 0;
        if (!(fields >> number >> type >> mode >> access >> pid >> device) || type != "FLOCK" || pid <= 0) {
            continue;
        }
        unsigned int deviceMajor = 0;
        unsigned int deviceMinor = 0;
        unsigned long long inode = 0;
        char after = 0;
        if (sscanf(device.c_str(), "%x:%x:%llu%c", &deviceMajor, &deviceMinor, &inode, &after) == 3 &&
            deviceMajor == major(file.st_dev) && deviceMinor == minor(file.st_dev) && inode == file.st_ino) {
            holders.push_back(static_cast<pid_t>(pid));
        }
    }
    std::sort(holders.begin(), holders.end());
    return holders;
}

// When a writer stops waiting for the lock. Writers queue: each holds the lock for its two readings and
// its work, which ParamFileLockWait() bounds, and a writer behind several of them must not give up because
// they took longer together. So the bound is one holder's: it starts when the wait starts, and again
// whenever the waiter sees the lock's holders change (FlockHolders). flock tells a waiter nothing about
// the holder, and the lock list is the one place that does; the writers need no protocol of their own
// for it, and a holder that is no writer (a script, the tests) counts the same. A holder that never lets
// go (a process that keeps the lock, a writer stopped with SIGSTOP) keeps the same pid, so the wait still
// ends one bound after the waiter started or last saw the holders change. Where the holders cannot be
// seen, the bound counts from the start of the wait, one bound for the whole queue as before.
class LockWaitBound {
  public:
    LockWaitBound() : end_(std::chrono::steady_clock::now() + wait_) {}

    // After a try that found the lock held.
    void SeeHolders(std::vector<pid_t> holders) {
        if (holders.empty() || holders == seen_) {
            return;
        }
        if (!seen_.empty()) {
            end_ = std::chrono::steady_clock::now() + wait_;
        }
        seen_ = std::move(holders);
    }
    std::chrono::steady_clock::time_point End() const { return end_; }

  private:
    const std::chrono::milliseconds wait_ = ParamFileLockWait();
    std::chrono::steady_clock::time_point end_;
    std::vector<pid_t> seen_;
};

// True once locked; false with errno, EWOULDBLOCK when the lock was still held at the end of the bound.
bool LockWithin(int fd, LockWaitBound& bound) {
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        bound.SeeHolders(FlockHolders(fd));
        const auto now = std::chrono::steady_clock::now();
        if (now >= bound.End()) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, bound.End() - now));
        pause = std::min(pause * 2, kLockRetryPause);
    }
}

}  // namespace

// Removes the temporary files that killed runs left beside nolix.xml (they may hold the SMTP password);
// those of a run still writing are locked and stay.
void RemoveStaleTemporaryFiles(const std::string& directory) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name, kParamFileName)) {
            continue;
        }
        const std::string path = directory + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(fd, path)) {
            unlink(path.c_str());
        }
        close(fd);
    }
    closedir(listing);
}

ParamFileLock::ParamFileLock(const std::string& paramFilePath) : path_(paramFilePath + kLockSuffix) {
    LockWaitBound bound;
    for (int tries = 0; tries < kTemporaryFileTries; ++tries) {
        // Readable by all and opened for reading only: an flock needs no more, so a lock file made
        // by one user (root, say) does not keep another who may write nolix.xml from saving.
        fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                   S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
        if (fd_ < 0) {
            const int error = errno;
            ThrowWriteFailure(paramFilePath, error);
        }
        if (!LockWithin(fd_, bound)) {
            const int error = errno;
            Release();
            if (error == EWOULDBLOCK) {
                ThrowLockHeld(paramFilePath);
            }
            ThrowWriteFailure(paramFilePath, error);
        }
        if (StillNamed(fd_, path_)) {
            return;
        }
        Release();
    }
    ThrowWriteFailure(paramFilePath, EAGAIN);
}

ParamFileLock::~ParamFileLock() {
    Release();
}

void ParamFileLock::ThrowLockHeld(const std::string& paramFilePath) const {
    const std::string reason = "The lock file " + path_ + " was held by another process for longer than " +
                               DurationText(ParamFileLockWait()) + "; nothing was written to " +
                               paramFilePath;
    LogWrite(kLogError, reason + "\n");
    throw NolixExcept(ErrTimeout, VEK_LOCATION, StrVector(reason));
}
void ParamFileLock::Release() {
    if (fd_ >= 0) {
        close(fd_);  // ends the lock
        fd_ = -1;
    }
}

std::string FirstReport(const std::string& reports) {
    const size_t start = reports.find_first_not_of('\t');
    if (start == std::string::npos) {
        return std::string();
    }
    return reports.substr(start, reports.find('\n', start) - start);
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
    TemporaryParamFile temporary(path);
    if (!temporary.Write(bytes)) {
        ThrowWriteFailure(path, errno);
    }
    const std::string problems = ParamFileProblems(temporary.Path());
    if (!problems.empty()) {
        const std::string reason = ReadBackFailure(problems, path);
        LogWrite(kLogError, reason + "\nThe reports of reading the new file back:\n" + problems);
        throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(reason));
    }
    if (!temporary.RenameTo(path)) {
        ThrowWriteFailure(path, errno);
    }
}

}  // namespace param_writer

std::chrono::milliseconds ParamFileLockWait() {
    return kLockWaitFetchLimits * SchemaFetchTimeLimit();
}
