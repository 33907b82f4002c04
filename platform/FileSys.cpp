#include "platform/FileSys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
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

bool FailWith(int error) {
    errno = error;
    return false;
}

// The name part of a path, trailing separators ignored.
std::string LastElement(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return std::string();
    size_t start = path.find_last_of('/', end);
    start = (start == std::string::npos) ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// '*' any run, '?' one character; everything else literal.
bool MatchesPattern(const char* pattern, const char* name) {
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
    int fd = ::open(path.c_str(), OpenFlags(access, disposition), 0666);
    if (fd < 0)
        return kInvalidFile;

    struct stat status {};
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
    if (length == 0)
        return true;
    if (offset > static_cast<uint64_t>(LLONG_MAX) || length > static_cast<uint64_t>(LLONG_MAX) - offset) {
        return FailWith(EINVAL);
    }
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0;  // required for open-file-description locks
    return ::fcntl(handle, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

bool LockRegion(FileHandle handle, uint64_t offset, uint64_t length) {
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
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= kAttrHidden;
    return attributes;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    mode_t mode = status.st_mode & 07777;
    if (attributes & kAttrReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    if (mode == (status.st_mode & 07777))
        return true;
    return ::chmod(path.c_str(), mode) == 0;
}

bool AnyFileMatches(const std::string& pathOrPattern) {
    struct stat status {};
    if (::lstat(pathOrPattern.c_str(), &status) == 0)
        return true;
    const int notFound = errno;
    size_t slash = pathOrPattern.find_last_of('/');
    std::string name = slash == std::string::npos ? pathOrPattern : pathOrPattern.substr(slash + 1);
    if (name.find_first_of("*?") == std::string::npos)
        return FailWith(notFound);
    std::string directory = slash == std::string::npos ? "." : pathOrPattern.substr(0, slash + 1);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (MatchesPattern(name.c_str(), entry->d_name))
            return true;
    }
    return FailWith(ENOENT);
}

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

}  // namespace platform
