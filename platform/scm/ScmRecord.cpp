/*
 * Keeps the on-disk record of one service: a key=value configuration file, a status file, two lock
 * files and a deletion marker, all inside a record directory under the root. Text values are
 * escaped so each stays on one line. Files are replaced through a temporary file and a rename, so
 * a reader sees either the old content or the new. Reads are capped in size, and a file with
 * missing or malformed fields reads as damaged. Liveness rests on open-file-description write
 * locks: the running service holds the lock file, others test it with F_OFD_GETLK, and a separate
 * start lock serializes starts.
 */
#include "platform/scm/ScmRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

namespace scm::internal {

namespace {

// A record file is a few hundred bytes; anything beyond this is not ours.
constexpr size_t kMaxRecordFileSize = 64 * 1024;
// Checked by IsValidServiceName, because the name also becomes the record directory's name.
constexpr size_t kMaxServiceNameLength = 256;

// Doubles backslashes and turns newline and carriage return into a backslash plus n or r, so
// ParseKeyValueLines, which splits on '\n', sees one line per value; "a\nb" becomes a, backslash,
// n, b.
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses Escape: backslash-n and backslash-r become control characters, a backslash before any
// other character yields that character, and a lone trailing backslash is kept as it is.
std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The key ends at the first '=', so values may themselves contain '='. Lines without '=' are
// skipped, and a repeated key keeps its last value; "x=1=2\ny" gives only x mapped to "1=2".
std::map<std::string, std::string> ParseKeyValueLines(const std::string& text) {
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end + 1;
    }
    return values;
}

bool ParseUnsigned(const std::string& text, uint32_t& value) {
    // Digits only, so there is no sign or space, and at most 10 of them so strtoull cannot
    // overflow; a 10-digit value such as 4294967296 can still exceed 32 bits, hence the check
    // below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (parsed > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

// Loops over short writes and retries EINTR; any other failure returns false with write's errno.
bool WriteAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

struct flock WholeFileWriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Length 0 makes the lock cover the whole file, including bytes past its current end.
    lock.l_len = 0;  // to the end of the file, however long
    return lock;
}

UniqueFd OpenLockFile(const std::string& recordDirectory, const char* name) {
    // O_CREAT lets the lock be taken even in a record that has no lock file yet.
    return UniqueFd(open(RecordPath(recordDirectory, name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this guard a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int UniqueFd::Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset() noexcept {
    if (fd_ >= 0) {
        // Keeps errno intact, so a caller closing after a failed call still reports that call's
        // error.
        const int savedErrno = errno;
        close(fd_);
        errno = savedErrno;
        fd_ = -1;
    }
}

std::string ScmRoot() {
    const char* root = std::getenv("NOLIX_SCM_ROOT");
    // An empty variable falls back to the default like an unset one.
    std::string path = (root != nullptr && *root != '\0') ? root : "/var/lib/nolix/scm";
    // Strips trailing slashes but keeps a lone "/", so "/srv/scm//" gives "/srv/scm".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool IsValidServiceName(const std::string& name) {
    // "." and ".." would name the root or its parent rather than a record of their own.
    if (name.empty() || name.size() > kMaxServiceNameLength || name == "." || name == "..") {
        return false;
    }
    for (unsigned char c : name) {
        // '/' would reach outside the record directory, and control characters, newline among
        // them, would break the line-based files; bytes from 0x80 upward are allowed.
        if (c == '/' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string RecordPath(const std::string& recordDirectory, const char* fileName) {
    return recordDirectory + "/" + fileName;
}

bool ControlSocketAddress(const std::string& recordDirectory, sockaddr_un& address) {
    const std::string path = RecordPath(recordDirectory, kControlSocket);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, which the memcpy below copies along.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Gathers the four bytes across partial recv calls. The deadline is fixed once, so retries after
// EINTR do not lengthen the total wait. The remainder is truncated to whole milliseconds, so less
// than 1 ms left counts as timed out, and a timeout of 0 times out without reading. The peer
// closing (recv returns 0) or an error gives Closed, and the word keeps the byte order the peer
// sent.
WordReceipt ReceiveWord(int socketFd, uint32_t& word, int timeoutMs) {
    size_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received < sizeof word) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return WordReceipt::TimedOut;
        }
        pollfd waiter{socketFd, POLLIN, 0};
        const int ready = poll(&waiter, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return WordReceipt::Closed;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n =
            recv(socketFd, reinterpret_cast<char*>(&word) + received, sizeof word - received, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return WordReceipt::Closed;
        }
        received += static_cast<size_t>(n);
    }
    return WordReceipt::Received;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary file sits next to the target, so rename replaces the target in one step on the
    // same file system.
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly.
    bool ok = fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), text);
    int savedErrno = errno;
    // A failing close counts as a write failure; errno keeps the first error seen.
    if (close(fd.Release()) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        // On any failure the temporary file is removed and the target is left untouched.
        unlink(temporary.c_str());
        errno = savedErrno;
    }
    return ok;
}

// Fails with open's errno, which ReadStatusFile uses to tell a missing file from a damaged one,
// and with EFBIG once more than kMaxRecordFileSize bytes have been read.
bool ReadSmallFile(const std::string& path, std::string& text) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxRecordFileSize) {
            errno = EFBIG;
            return false;
        }
    }
}

// Writes a fixed key order with numbers in decimal; ParseConfig reads it back in any order.
std::string ConfigText(const ServiceConfig& config) {
    std::string text;
    auto line = [&text](const char* key, const std::string& value) {
        text += key;
        text += '=';
        text += Escape(value);
        text += '\n';
    };
    line("service_name", config.serviceName);
    line("display_name", config.displayName);
    line("description", config.description);
    line("binary_path", config.binaryPath);
    line("service_type", std::to_string(config.serviceType));
    line("start_type", std::to_string(config.startType));
    return text;
}

// Only binary_path is required. Missing text fields become empty, and a missing or non-numeric
// type falls back to its default instead of failing the parse.
bool ParseConfig(const std::string& text, ServiceConfig& config) {
    const auto values = ParseKeyValueLines(text);
    const auto binaryPath = values.find("binary_path");
    if (binaryPath == values.end()) {
        return false;
    }
    auto textOf = [&values](const char* key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : Unescape(found->second);
    };
    auto numberOf = [&values](const char* key, uint32_t fallback) {
        const auto found = values.find(key);
        uint32_t value = fallback;
        if (found != values.end() && !ParseUnsigned(found->second, value)) {
            value = fallback;
        }
        return value;
    };
    config.serviceName = textOf("service_name");
    config.displayName = textOf("display_name");
    config.description = textOf("description");
    config.binaryPath = Unescape(binaryPath->second);
    config.serviceType = numberOf("service_type", SERVICE_WIN32_OWN_PROCESS);
    config.startType = numberOf("start_type", SERVICE_DEMAND_START);
    return true;
}

// Folds Missing and Damaged into nullopt for callers that need no distinction.
std::optional<StatusRecord> ReadStatusRecord(const std::string& recordDirectory) {
    const StatusReading reading = ReadStatusFile(recordDirectory);
    if (reading.file != StatusFile::Read) {
        return std::nullopt;
    }
    return reading.record;
}

// state and pid are required. Other fields left absent keep zero, except serviceType, which is set
// beforehand so a missing field keeps SERVICE_WIN32_OWN_PROCESS. A present but non-numeric field,
// or a state outside SERVICE_STOPPED through 7, makes the whole file read as damaged.
StatusReading ReadStatusFile(const std::string& recordDirectory) {
    std::string text;
    if (!ReadSmallFile(RecordPath(recordDirectory, kStatusFile), text)) {
        return {errno == ENOENT ? StatusFile::Missing : StatusFile::Damaged, {}};
    }
    const StatusReading damaged{StatusFile::Damaged, {}};
    const auto values = ParseKeyValueLines(text);
    StatusRecord record;
    struct Field {
        const char* key;
        uint32_t* target;
        bool required;
    };
    uint32_t pid = 0;
    const Field fields[] = {
        {"state", &record.status.currentState, true},
        {"pid", &pid, true},
        {"checkpoint", &record.status.checkPoint, false},
        {"wait_hint", &record.status.waitHint, false},
        {"win32_exit_code", &record.status.win32ExitCode, false},
        {"service_exit_code", &record.status.serviceSpecificExitCode, false},
        {"controls_accepted", &record.status.controlsAccepted, false},
        {"service_type", &record.status.serviceType, false},
    };
    record.status.serviceType = SERVICE_WIN32_OWN_PROCESS;
    for (const Field& field : fields) {
        const auto found = values.find(field.key);
        if (found == values.end()) {
            if (field.required) {
                return damaged;
            }
            continue;
        }
        if (!ParseUnsigned(found->second, *field.target)) {
            return damaged;
        }
    }
    if (record.status.currentState < SERVICE_STOPPED || record.status.currentState > 7) {
        return damaged;
    }
    record.pid = static_cast<pid_t>(pid);
    return {StatusFile::Read, record};
}

// Opens without O_CREAT, so a missing lock file, like any open or fcntl failure, reads as not
// held. F_OFD_GETLK leaves l_type at F_UNLCK only when no conflicting lock exists.
bool IsServiceLockHeld(const std::string& recordDirectory) {
    UniqueFd fd(open(RecordPath(recordDirectory, kLockFile).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    struct flock lock = WholeFileWriteLock();
    if (fcntl(fd.Get(), F_OFD_GETLK, &lock) != 0) {
        return false;
    }
    return lock.l_type != F_UNLCK;
}

// Does not wait. EACCES is reported as EAGAIN, so callers get a single value for "held elsewhere".
// The lock belongs to this open file description and lasts until the returned descriptor is
// closed.
UniqueFd TryTakeServiceLock(const std::string& recordDirectory) {
    UniqueFd fd = OpenLockFile(recordDirectory, kLockFile);
    if (!fd.Valid()) {
        return fd;
    }
    struct flock lock = WholeFileWriteLock();
    if (fcntl(fd.Get(), F_OFD_SETLK, &lock) != 0) {
        const int savedErrno = (errno == EACCES) ? EAGAIN : errno;
        fd.Reset();
        errno = savedErrno;
    }
    return fd;
}

// Blocks until the lock is granted, retrying EINTR; on another error it returns an invalid
// descriptor with errno set.
UniqueFd TakeStartLock(const std::string& recordDirectory) {
    UniqueFd fd = OpenLockFile(recordDirectory, kStartLockFile);
    if (!fd.Valid()) {
        return fd;
    }
    struct flock lock = WholeFileWriteLock();
    while (fcntl(fd.Get(), F_OFD_SETLKW, &lock) != 0) {
        if (errno != EINTR) {
            const int savedErrno = errno;
            fd.Reset();
            errno = savedErrno;
            break;
        }
    }
    return fd;
}

bool IsMarkedForDelete(const std::string& recordDirectory) {
    return access(RecordPath(recordDirectory, kDeletedMarker).c_str(), F_OK) == 0;
}

// The marker is an empty file; only its presence is ever checked.
bool MarkForDelete(const std::string& recordDirectory) {
    return ReplaceFileAtomically(RecordPath(recordDirectory, kDeletedMarker), "", 0644);
}

// A directory that is already gone counts as removed. Failures to unlink single entries are
// ignored, and the final rmdir decides the result. unlinkat with flags 0 does not remove
// subdirectories, so a record holding one fails at rmdir.
bool RemoveRecord(const std::string& recordDirectory) {
    DIR* directory = opendir(recordDirectory.c_str());
    if (directory == nullptr) {
        return errno == ENOENT;
    }
    // The configuration goes first, so a half-removed record already reads as no service.
    unlink(RecordPath(recordDirectory, kConfigFile).c_str());
    while (const dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            unlinkat(dirfd(directory), entry->d_name, 0);
        }
    }
    closedir(directory);
    return rmdir(recordDirectory.c_str()) == 0 || errno == ENOENT;
}

}  // namespace scm::internal
