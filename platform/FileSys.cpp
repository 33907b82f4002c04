/*
 * Maps a classic file API onto POSIX calls: open handles with checks on what was actually opened,
 * open-file-description byte-range locks, positioned reads and writes, an attribute word derived
 * from stat, textual full paths, sorted directory listings, and copying and moving. Failures
 * return a sentinel or false with the reason left in errno, and ErrnoKeeper and Descriptor keep
 * that errno intact across clean-up calls. CreateUniqueFile takes its random name part from a
 * replaceable atomic source. MoveFile falls back on CopyFile, which uses CopyContent and
 * RefuseNonRegular.
 */
#include "platform/FileSys.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace platform {

namespace {

// Keeps errno across clean-up calls that may overwrite it.
class ErrnoKeeper {
  public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

  private:
    int saved_;
};

// Access 0 or the read bit gives read; both bits give O_RDWR. For example, kFileWrite with
// CreateNew gives O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC. OpenExisting adds nothing, so a missing file
// fails with ENOENT. CreateAlways adds no O_TRUNC: OpenFile truncates later.
int OpenFlags(uint32_t access, FileDisposition disposition) {
    int flags = O_CLOEXEC;
    const bool read = (access & kFileRead) != 0 || access == 0;
    const bool write = (access & kFileWrite) != 0;
    flags |= (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    switch (disposition) {
        case FileDisposition::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case FileDisposition::CreateAlways:
        case FileDisposition::OpenAlways:
            flags |= O_CREAT;
            break;
        default:
            break;
    }
    return flags;
}

// Returns false so that callers can write return FailWith(E) or cond || FailWith(E).
bool FailWith(int error) {
    errno = error;
    return false;
}

// The name part of a path, trailing separators ignored.
std::string LastElement(const std::string& path) {
    // For "a/b//", end is index 2 and the slash before it is at index 1, giving "b"; a path of
    // only slashes, or an empty one, gives "".
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return std::string();
    size_t start = path.find_last_of('/', end);
    start = (start == std::string::npos) ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// '*' any run, '?' one character; everything else literal.
bool MatchesPattern(const char* pattern, const char* name) {
    // Backtracking match: remembers the pattern position after the last '*' and the name position
    // where it began. On a mismatch, that star absorbs one more name character and matching
    // retries. For "a*c" against "abc": 'a' matches, the star is recorded, 'c' fails on 'b', the
    // star takes 'b', and 'c' then matches 'c'.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the name.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

FileHandle OpenFile(const std::string& path, uint32_t access, FileDisposition disposition) {
    if (disposition == FileDisposition::None) {
        errno = EINVAL;
        return kInvalidFile;
    }
    const bool write = (access & kFileWrite) != 0;
    // The mode 0666 applies only when the file is created, reduced by the process umask.
    int fd = ::open(path.c_str(), OpenFlags(access, disposition), 0666);
    if (fd < 0)
        return kInvalidFile;

    struct stat status {};
    // Checks run on the opened descriptor, so they concern exactly that file. refusal holds the
    // first reason to reject. A directory opens read-only without error, so it is caught here.
    // CreateAlways truncation comes last, so a refused file is never emptied.
    int refusal = 0;
    if (::fstat(fd, &status) != 0) {
        refusal = errno;
    } else if (S_ISDIR(status.st_mode)) {
        refusal = EISDIR;
    } else if (write && (status.st_mode & S_IWUSR) == 0) {
        // Read-only by its owner bit: refused for everyone, root included.
        refusal = EACCES;
    } else if (disposition == FileDisposition::CreateAlways && ::ftruncate(fd, 0) != 0) {
        refusal = errno;
    }
    if (refusal != 0) {
        ::close(fd);
        // Set after close, which could overwrite errno.
        errno = refusal;
        return kInvalidFile;
    }
    return fd;
}

bool CloseFile(FileHandle handle) {
    return ::close(handle) == 0;
}

uint64_t FileSize(FileHandle handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0)
        return kInvalidSize;
    return static_cast<uint64_t>(status.st_size);
}

namespace {

bool SetLock(FileHandle handle, short type, uint64_t offset, uint64_t length) {
    // In struct flock a zero l_len means up to end of file, so zero is handled here as locking
    // nothing.
    if (length == 0)
        return true;
    // off_t is signed, so offset + length must fit in LLONG_MAX; for example, offset 2^63-10 with
    // length 20 fails with EINVAL.
    if (offset > static_cast<uint64_t>(LLONG_MAX) || length > static_cast<uint64_t>(LLONG_MAX) - offset) {
        return FailWith(EINVAL);
    }
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0;  // required for open-file-description locks
    // F_OFD_SETLK never waits: a conflicting lock fails at once with EAGAIN or EACCES.
    return ::fcntl(handle, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

bool LockRegion(FileHandle handle, uint64_t offset, uint64_t length) {
    // The handle's access mode, read from its status flags, decides between a shared and an
    // exclusive lock.
    int mode = ::fcntl(handle, F_GETFL);
    if (mode < 0)
        return false;
    // An exclusive lock needs write access; a read-only handle takes a shared one.
    short type = (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    return SetLock(handle, type, offset, length);
}

bool UnlockRegion(FileHandle handle, uint64_t offset, uint64_t length) {
    return SetLock(handle, F_UNLCK, offset, length);
}

// pread may return fewer bytes than asked for, so the loop continues from offset + done and
// retries EINTR. A zero return is end of file: the call succeeds with done below length.
bool ReadAt(FileHandle handle, void* buffer, uint32_t length, uint64_t offset, uint32_t& done) {
    done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < length) {
        ssize_t got = ::pread(handle, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return true;
}

bool WriteAt(FileHandle handle, const void* data, uint32_t length, uint64_t offset, uint32_t& done) {
    done = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (done < length) {
        ssize_t put = ::pwrite(handle, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A zero return with no error would loop forever, so it fails as EIO with done counting
        // what was written.
        if (put == 0)
            return FailWith(EIO);
        done += static_cast<uint32_t>(put);
    }
    return true;
}

bool SeekTo(FileHandle handle, uint64_t offset) {
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool TruncateTo(FileHandle handle, uint64_t size) {
    return ::ftruncate(handle, static_cast<off_t>(size)) == 0;
}

// stat follows links; when it fails (for example a dangling link), lstat describes the link
// itself. The keeper hands the caller the errno from stat whether lstat succeeds or not.
uint32_t GetFileAttributes(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        ErrnoKeeper keep;
        if (::lstat(path.c_str(), &status) != 0)
            return kInvalidAttributes;
    }
    uint32_t attributes = 0;
    if (S_ISDIR(status.st_mode))
        attributes |= kAttrDirectory;
    if ((status.st_mode & S_IWUSR) == 0)
        attributes |= kAttrReadOnly;
    std::string name = LastElement(path);
    // "." is excluded by the size test and ".." by name; ".profile" is hidden.
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= kAttrHidden;
    return attributes;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    // Permission bits plus setuid, setgid and sticky. Read-only turns 0664 into 0444; clearing it
    // turns 0444 into 0644 (owner bit only).
    mode_t mode = status.st_mode & 07777;
    if (attributes & kAttrReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    // An unchanged mode returns true without calling chmod.
    if (mode == (status.st_mode & 07777))
        return true;
    return ::chmod(path.c_str(), mode) == 0;
}

bool NameExists(const std::string& path) {
    struct stat status {};
    // lstat, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

namespace {

// Random characters for a name nobody can guess beforehand.
std::string RandomNameCharacters() {
    // sizeof includes the terminating NUL, so the last usable index is sizeof - 2 (35 of 36
    // characters). Twelve characters are drawn.
    static constexpr char kCharacters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, sizeof kCharacters - 2);
    std::string text(12, '0');
    for (char& c : text)
        c = kCharacters[pick(source)];
    return text;
}

// Holds a function pointer; atomic so the exchange in ScopedUniqueNameSource and the load in
// CreateUniqueFile do not tear. Nested scopes restore in reverse order.
std::atomic<ScopedUniqueNameSource::Source> uniqueNameSource{RandomNameCharacters};

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

ScopedUniqueNameSource::ScopedUniqueNameSource(Source source)
    : previous_(uniqueNameSource.exchange(source)) {}

ScopedUniqueNameSource::~ScopedUniqueNameSource() {
    uniqueNameSource.store(previous_);
}

FileHandle CreateUniqueFile(const std::string& directory, const std::string& prefix,
                            const std::string& suffix, std::string& path) {
    // A clash with an existing name is all but impossible; a few tries cover it all the same.
    constexpr int kTries = 16;
    // Only EEXIST leads to another candidate; any other error returns at once with its errno.
    // After 16 clashes the result is kInvalidFile with EEXIST from the last try. path is written
    // only on success.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::string candidate = directory + prefix + uniqueNameSource.load()() + suffix;
        // O_EXCL never opens an existing name, a symbolic link included; O_NOFOLLOW says so twice.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            path = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return kInvalidFile;
    }
    return kInvalidFile;
}

// Compares device and inode of the open file with those of the name (lstat, so a link put in its
// place differs) before unlinking.
bool DeleteOpenFile(FileHandle handle, const std::string& path) {
    struct stat opened {
    }, named{};
    if (::fstat(handle, &opened) != 0)
        return false;
    if (::lstat(path.c_str(), &named) != 0)
        return false;
    if (!SameInode(opened, named))
        return FailWith(ENOENT);
    return ::unlink(path.c_str()) == 0;
}

// Purely textual apart from getcwd; symbolic links are not resolved, and ".." at the root stays at
// the root. With current "/home/u", "a/../b/./c/" gives elements home, u, b, c and the result
// "/home/u/b/c/".
bool FullPathName(const std::string& path, std::string& fullPath) {
    if (path.empty())
        return FailWith(ENOENT);
    std::string whole = path;
    if (path[0] != '/') {
        std::string current;
        if (!GetCurrentDirectory(current))
            return false;
        whole = current + "/" + path;
    }
    std::vector<std::string> elements;
    size_t pos = 0;
    // The <= bound lets the element after the last slash be read; when the text ends in '/' that
    // element is empty and skipped.
    while (pos <= whole.size()) {
        size_t next = whole.find('/', pos);
        if (next == std::string::npos)
            next = whole.size();
        std::string element = whole.substr(pos, next - pos);
        if (element == "..") {
            if (!elements.empty())
                elements.pop_back();
        } else if (!element.empty() && element != ".") {
            elements.push_back(std::move(element));
        }
        pos = next + 1;
    }
    std::string result;
    for (const std::string& element : elements)
        result += "/" + element;
    if (result.empty()) {
        result = "/";
    } else if (path.back() == '/') {
        result += '/';
    }
    fullPath = std::move(result);
    return true;
}

bool GetCurrentDirectory(std::string& directory) {
    // Starts at 256 bytes and doubles on each ERANGE until the directory fits.
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return false;
        buffer.resize(buffer.size() * 2);
    }
    directory = buffer.data();
    return true;
}

bool SetCurrentDirectory(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

bool CreateDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// lstat, so a symbolic link is removed itself. The owner-write-bit refusal applies only to regular
// files, so a link to a read-only file can still be deleted.
bool DeleteFile(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    if (S_ISDIR(status.st_mode))
        return FailWith(EISDIR);
    if (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0)
        return FailWith(EACCES);
    return ::unlink(path.c_str()) == 0;
}

bool RemoveDirectory(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        return FailWith(ENOTDIR);
    return ::rmdir(path.c_str()) == 0;
}

// ---- Directory entries ----

namespace {

FileStamp StampOf(const struct statx_timestamp& time) {
    return FileStamp{time.tv_sec, time.tv_nsec};
}

bool IsHiddenName(const std::string& name) {
    return name.size() > 1 && name[0] == '.' && name != "..";
}

// The entry itself, read relative to an open directory (or AT_FDCWD) without following a link.
bool ReadEntry(int directoryFd, const std::string& pathInDirectory, const std::string& name, DirEntry& out) {
    struct statx status {};
    if (::statx(directoryFd, pathInDirectory.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &status) != 0) {
        return false;
    }
    DirEntry entry;
    entry.name = name;
    const bool link = S_ISLNK(status.stx_mode);
    if (S_ISDIR(status.stx_mode))
        entry.attributes |= kAttrDirectory;
    if (!link && (status.stx_mode & S_IWUSR) == 0)
        entry.attributes |= kAttrReadOnly;
    if (IsHiddenName(name))
        entry.attributes |= kAttrHidden;
    entry.size = status.stx_size;
    entry.modified = StampOf(status.stx_mtime);
    entry.accessed = StampOf(status.stx_atime);
    entry.created = (status.stx_mask & STATX_BTIME) ? StampOf(status.stx_btime) : entry.modified;
    out = std::move(entry);
    return true;
}

}  // namespace

bool MaskMatches(const std::string& mask, const std::string& name) {
    // Handled apart because MatchesPattern would need a '.' in the name.
    if (mask == "*.*")
        return true;
    return MatchesPattern(mask.c_str(), name.c_str());
}

bool FindEntries(const std::string& directory, const std::string& mask, std::vector<DirEntry>& out) {
    // An empty directory string means the current directory.
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (MaskMatches(mask, entry->d_name))
            names.emplace_back(entry->d_name);
    }
    // Names are collected first, then sorted by byte order, then each is stat'ed relative to the
    // open directory's descriptor.
    std::sort(names.begin(), names.end());
    size_t before = out.size();
    for (const std::string& name : names) {
        DirEntry entry;
        // An entry removed since the directory was read is simply not listed.
        if (ReadEntry(::dirfd(dir.get()), name, name, entry))
            out.push_back(std::move(entry));
    }
    // out may already hold entries; only entries appended here count, and none means ENOENT.
    return out.size() > before || FailWith(ENOENT);
}

bool FindEntry(const std::string& pathOrPattern, DirEntry& out) {
    if (pathOrPattern.empty())
        return FailWith(ENOENT);
    std::string name = LastElement(pathOrPattern);
    // The literal path is tried first, so an existing name containing '*' is returned as it is.
    // Only when that fails and the last element has wildcards is its directory searched, and the
    // first match in sorted order is returned. Wildcards in the directory part are literal.
    if (ReadEntry(AT_FDCWD, pathOrPattern, name, out))
        return true;
    if (name.find_first_of("*?") == std::string::npos)
        return false;
    size_t slash = pathOrPattern.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : pathOrPattern.substr(0, slash + 1);
    std::vector<DirEntry> matches;
    if (!FindEntries(directory, name, matches))
        return false;
    out = std::move(matches.front());
    return true;
}

// ---- Volumes ----

bool DiskSpace(const std::string& path, uint64_t& available, uint64_t& total, uint64_t& free) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0)
        return false;
    // Block counts times the fragment size; f_bavail leaves out blocks reserved for privileged
    // users, f_bfree does not.
    available = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
    total = static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize;
    free = static_cast<uint64_t>(volume.f_bfree) * volume.f_frsize;
    return true;
}

// ---- Copying and moving ----

namespace {

// Owns one descriptor and closes it on destruction while keeping errno. Close gives up ownership
// first, so the destructor never closes it again, and reports close's own result.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ErrnoKeeper keep;
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool CopyContent(int from, int to) {
    // Reads 64 KiB chunks until end of file. The inner loop writes until the whole chunk is out,
    // retries EINTR, and turns a zero-byte write into EIO.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t put = 0; put < got;) {
            ssize_t n = ::write(to, buffer.data() + put, static_cast<size_t>(got - put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0 ? FailWith(EIO) : false;
            put += n;
        }
    }
}

}  // namespace

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a {
    }, b{};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && SameInode(a, b);
}

namespace {

// Only a regular file is copied: opening a FIFO waits for a writer, a device may do anything.
bool RefuseNonRegular(const struct stat& status) {
    if (S_ISDIR(status.st_mode))
        return FailWith(EISDIR);
    // True only for a regular file: a directory fails with EISDIR, anything else with EINVAL.
    return S_ISREG(status.st_mode) || FailWith(EINVAL);
}

}  // namespace

bool CopyFile(const std::string& source, const std::string& target) {
    struct stat sourceStatus {};
    if (::stat(source.c_str(), &sourceStatus) != 0 || !RefuseNonRegular(sourceStatus))
        return false;
    // Non-blocking, in case a FIFO took the name since: the open returns at once, and the type is
    // checked again on what was opened.
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (from.Get() < 0)
        return false;
    // The type is checked again on the descriptor actually opened; the target checks below compare
    // against this status.
    if (::fstat(from.Get(), &sourceStatus) != 0 || !RefuseNonRegular(sourceStatus))
        return false;

    struct stat targetStatus {};
    if (::stat(target.c_str(), &targetStatus) == 0) {
        // Truncating the target would destroy the source before it is read.
        if (SameInode(targetStatus, sourceStatus)) {
            return FailWith(EINVAL);
        }
        if (S_ISDIR(targetStatus.st_mode))
            return FailWith(EISDIR);
        if ((targetStatus.st_mode & S_IWUSR) == 0)
            return FailWith(EACCES);
    }
    // The target is created with mode 0600; the source's permission bits and times are applied
    // only after the content is written, times last because writing changes the modification time.
    Descriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (to.Get() < 0)
        return false;
    const struct timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
    bool ok = CopyContent(from.Get(), to.Get()) && ::fchmod(to.Get(), sourceStatus.st_mode & 07777) == 0 &&
              ::futimens(to.Get(), times) == 0;
    // Close runs first, so the target is always closed even after an earlier failure, and a close
    // error also fails the copy.
    ok = to.Close() && ok;
    if (!ok) {
        // On any failure the target name is removed, whether or not it existed before, and the
        // errno of the failure is kept.
        ErrnoKeeper keep;
        ::unlink(target.c_str());
    }
    return ok;
}

bool MoveFile(const std::string& source, const std::string& target) {
    // RENAME_NOREPLACE makes the existence check and the rename one step.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace flag: check, then rename.
        struct stat status {};
        if (::lstat(target.c_str(), &status) == 0)
            return FailWith(EEXIST);
        return ::rename(source.c_str(), target.c_str()) == 0;
    }
    // Only a cross-volume failure goes on to copying; anything else keeps rename's errno.
    if (errno != EXDEV)
        return false;
    struct stat status {};
    // lstat: a symbolic link is not a regular file here, so it cannot cross volumes (EXDEV).
    if (::lstat(source.c_str(), &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode))
        return FailWith(EXDEV);
    if (::lstat(target.c_str(), &status) == 0)
        return FailWith(EEXIST);
    if (!CopyFile(source, target))
        return false;
    // The copy succeeded; if the source cannot be removed, the target is removed and errno from
    // the failed unlink is kept.
    if (::unlink(source.c_str()) == 0)
        return true;
    // Keep the one whole file rather than two.
    ErrnoKeeper keep;
    ::unlink(target.c_str());
    return false;
}

}  // namespace platform
