// The record directory of one service: the files that the manager side and the service side share.
//
// Internal to platform/scm; the programs use ScmManager.h and ScmDispatcher.h. Layout of
// <root>/<service name>/:
//   config      key=value lines of the configuration (written by the manager)
//   status      key=value lines of the last reported status (written by the service, ScmStatus.h)
//   lock        held (an open-file-description write lock) by the running service for its whole life
//   control     the running service's UNIX-domain socket for controls
//   start.lock  serialises concurrent starts of one service
//   deleted     present when the service is marked for deletion
// Every file that is replaced is written to a temporary file in the same directory and renamed.
// File contents are untrusted input: a damaged file reads as missing, never as a crash.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/scm/ScmManager.h"
#include "platform/scm/ScmStatus.h"

namespace scm::internal {

inline constexpr const char* kConfigFile = "config";
inline constexpr const char* kStatusFile = "status";
inline constexpr const char* kLockFile = "lock";
inline constexpr const char* kControlSocket = "control";
inline constexpr const char* kStartLockFile = "start.lock";
inline constexpr const char* kDeletedMarker = "deleted";

// Owns one file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    int Release() noexcept;
    void Reset() noexcept;

  private:
    int fd_ = -1;
};

// $NOLIX_SCM_ROOT, or /var/lib/nolix/scm when it is unset or empty.
std::string ScmRoot();

// A name usable as a directory name: 1 to 256 bytes, no '/', no control bytes, not "." or "..".
bool IsValidServiceName(const std::string& name);

std::string RecordPath(const std::string& recordDirectory, const char* fileName);

// The UNIX-domain address of the record's control socket (sun_path holds the path). False with errno
// ENAMETOOLONG when the path does not fit.
bool ControlSocketAddress(const std::string& recordDirectory, sockaddr_un& address);

enum class WordReceipt { Received, TimedOut, Closed };
// Receives one 32-bit word of the control exchange (host byte order: both ends are on this machine),
// waiting at most timeoutMs in all, however the bytes arrive. Closed when the peer ends the connection
// or the socket fails first.
WordReceipt ReceiveWord(int socketFd, uint32_t& word, int timeoutMs);

// Writes the text to a temporary file beside `path` with the given mode and renames it over `path`.
// False with errno set on failure; the old file is then unchanged.
bool ReplaceFileAtomically(const std::string& path, const std::string& text, mode_t mode);

// The whole file (at most 64 KiB: records are small, a bigger file is damaged). False with errno set.
bool ReadSmallFile(const std::string& path, std::string& text);

std::string ConfigText(const ServiceConfig& config);
// Fills the configuration from its file text; false when a required key (binary_path) is missing.
bool ParseConfig(const std::string& text, ServiceConfig& config);

struct StatusRecord {
    ServiceStatus status{};
    pid_t pid = 0;
};
enum class StatusFile { Missing, Damaged, Read };
struct StatusReading {
    StatusFile file = StatusFile::Missing;
    StatusRecord record;  // as written, when file is Read
};
// The status file: missing, damaged (unreadable, or not a status record) or read.
StatusReading ReadStatusFile(const std::string& recordDirectory);
// The status file as written; nullopt when it is missing or damaged.
std::optional<StatusRecord> ReadStatusRecord(const std::string& recordDirectory);

// Whether a process holds the service lock of the record (the service is alive).
bool IsServiceLockHeld(const std::string& recordDirectory);
// Takes the service lock without waiting. Invalid fd with errno EAGAIN when another holder has it.
UniqueFd TryTakeServiceLock(const std::string& recordDirectory);
// Takes the start lock, waiting for another starter to finish. Invalid fd with errno set on failure.
UniqueFd TakeStartLock(const std::string& recordDirectory);

bool IsMarkedForDelete(const std::string& recordDirectory);
bool MarkForDelete(const std::string& recordDirectory);
// Removes the record directory and its files. False with errno set when it cannot.
bool RemoveRecord(const std::string& recordDirectory);

}  // namespace scm::internal
