// The file system as the utility library's file module sees it: file handles with non-blocking
// byte-range locks, positioned reads and writes, file attributes in the classic attribute word,
// full paths and the current directory.
//
// Every call reports failure through its result (kInvalidFile, kInvalidSize, kInvalidAttributes or
// false) and leaves the reason in LastSystemError() (an errno value: ENOENT for a missing file,
// EEXIST for a file that must not exist yet, EAGAIN or EACCES for a region locked through another
// handle). Nothing here throws except on allocation failure. Paths come from callers and may name
// anything; they are never interpreted beyond what each call says.
//
// Semantics kept from the original design:
// - A file whose owner write bit is clear is read-only: opening it for writing fails with EACCES
//   even for root, who the kernel would let through.
// - Directories cannot be opened as files (EISDIR).
// - Byte-range locks are exclusive open-file-description locks (F_OFD_SETLK): they conflict between
//   two handles of one process as well as between processes, are never waited for, and stay with
//   the handle until unlocked or closed. A handle open for reading only takes a shared lock, which
//   still conflicts with any writer's lock. A zero-length region is not locked at all.
// - Share modes of the original open calls have no counterpart: other openers are not excluded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Access rights of an open handle (may be combined).
constexpr uint32_t kFileRead = 1;
constexpr uint32_t kFileWrite = 2;

// What an open does when the file exists or not.
enum class FileDisposition {
    None,          // rejected (EINVAL)
    CreateNew,     // create; fail with EEXIST when it exists
    CreateAlways,  // create or truncate
    OpenExisting,  // fail with ENOENT when it does not exist
    OpenAlways,    // open, creating it when missing
};

// Opens a regular file. access 0 is taken as read access. Close-on-exec.
FileHandle OpenFile(const std::string& path, uint32_t access, FileDisposition disposition);
bool CloseFile(FileHandle handle);

constexpr uint64_t kInvalidSize = UINT64_MAX;
uint64_t FileSize(FileHandle handle);

// Non-blocking lock of [offset, offset + length); false with EAGAIN/EACCES when another handle holds
// an overlapping lock. A zero length locks nothing and succeeds.
bool LockRegion(FileHandle handle, uint64_t offset, uint64_t length);
bool UnlockRegion(FileHandle handle, uint64_t offset, uint64_t length);

// Reads up to length bytes at offset (fewer only at the end of the file); done receives the count.
bool ReadAt(FileHandle handle, void* buffer, uint32_t length, uint64_t offset, uint32_t& done);
// Writes all length bytes at offset; done receives how many reached the file, also on failure.
bool WriteAt(FileHandle handle, const void* data, uint32_t length, uint64_t offset, uint32_t& done);
// Moves the handle's file position (used by reads and writes without an offset).
bool SeekTo(FileHandle handle, uint64_t offset);
bool TruncateTo(FileHandle handle, uint64_t size);

// The classic attribute word, computed from the file's status.
constexpr uint32_t kAttrReadOnly = 0x01;   // owner write bit clear
constexpr uint32_t kAttrHidden = 0x02;     // the name starts with '.' (not "." or "..")
constexpr uint32_t kAttrSystem = 0x04;     // never set
constexpr uint32_t kAttrDirectory = 0x10;  // a directory, also behind a symbolic link
constexpr uint32_t kAttrArchive = 0x20;    // never set
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// Attributes of the file the path names (a dangling symbolic link gives the link's own).
uint32_t GetFileAttributes(const std::string& path);
// Applies the read-only bit of the word: set removes every write bit, clear gives back the owner's
// write bit. The other bits cannot be changed here and are ignored.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

// True when a file, directory or link of exactly that name exists ('*' and '?' are ordinary name
// characters here).
bool NameExists(const std::string& path);
// True when the path names a regular file, also through a symbolic link.
bool IsRegularFile(const std::string& path);

// Creates a new file named prefix + random characters + suffix in the directory (a text ending in '/',
// or "" for the current directory), open for writing, mode 0600: never an existing file and never
// through a symbolic link, with a name no other process can predict. path receives the name.
FileHandle CreateUniqueFile(const std::string& directory, const std::string& prefix,
                            const std::string& suffix, std::string& path);
// The random characters of CreateUniqueFile's names come from this source. Tests replace it while an
// object of this type lives, to know the candidate names beforehand; the previous source comes back
// when it goes. Not for use while other threads create unique files.
class ScopedUniqueNameSource {
  public:
    using Source = std::string (*)();
    explicit ScopedUniqueNameSource(Source source);
    ~ScopedUniqueNameSource();
    ScopedUniqueNameSource(const ScopedUniqueNameSource&) = delete;
    ScopedUniqueNameSource& operator=(const ScopedUniqueNameSource&) = delete;

  private:
    Source previous_;
};
// Deletes path only while it still names the file open on handle; a name that now stands for
// something else is left alone (ENOENT: the file is no longer there to delete).
bool DeleteOpenFile(FileHandle handle, const std::string& path);

// The absolute form of the path, worked out from the text alone: the current directory is put in
// front of a relative path, "." and ".." elements and repeated separators are resolved; a trailing
// separator is kept. Fails with ENOENT for an empty path.
bool FullPathName(const std::string& path, std::string& fullPath);
bool GetCurrentDirectory(std::string& directory);
bool SetCurrentDirectory(const std::string& path);

// Directories and deletion. DeleteFile removes a name without following a symbolic link and refuses
// (EACCES) a regular file whose owner write bit is clear. RemoveDirectory removes an empty directory
// (never the target of a link: a link is not a directory to it).
bool CreateDirectory(const std::string& path);
// True when the path itself (not what it points to) is a symbolic link.
bool IsSymbolicLink(const std::string& path);
bool DeleteFile(const std::string& path);
bool RemoveDirectory(const std::string& path);

// ---- Directory entries ----

// A UTC time as the system keeps it.
struct FileStamp {
    int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
    int64_t nanoseconds = 0;
};

// One directory entry, as the entry itself is (a symbolic link is a file here, never a directory,
// so that walking a tree never leaves it).
struct DirEntry {
    std::string name;
    uint32_t attributes = 0;  // the classic attribute word
    uint64_t size = 0;
    FileStamp created;  // birth time where the file system keeps one, else the modification time
    FileStamp modified;
    FileStamp accessed;
};

// True when the name matches the search mask: '*' any run, '?' one character, the rest literal;
// "*.*" matches every name, with an extension or not.
bool MaskMatches(const std::string& mask, const std::string& name);

// Appends the entries of the directory whose names match the mask, sorted by name ("." and ".."
// included when they match). False when the directory cannot be read or nothing matches (ENOENT).
bool FindEntries(const std::string& directory, const std::string& mask, std::vector<DirEntry>& out);

// The entry the path names; a last element holding '*' or '?' gives the first match by name.
bool FindEntry(const std::string& pathOrPattern, DirEntry& out);

// ---- Volumes ----

// Bytes of the volume that holds the path: available to an unprivileged writer, total, free.
bool DiskSpace(const std::string& path, uint64_t& available, uint64_t& total, uint64_t& free);

// ---- Copying and moving ----

// True when both paths name the same file (after following links).
bool SameFile(const std::string& first, const std::string& second);

// Copies the content of a file onto target, replacing an existing target's content, and gives the
// copy the source's mode and times. Refused: a source that is not a regular file (EISDIR for a
// directory, EINVAL for a FIFO, socket or device, refused without opening it, so a copy never blocks
// on one), a target that is the source itself (EINVAL) or read-only (EACCES). A copy that fails
// half-way removes the partial target.
bool CopyFile(const std::string& source, const std::string& target);

// Renames source to target, which must not exist (EEXIST). A file on another volume is copied and
// then deleted; a directory cannot change volume (EXDEV).
bool MoveFile(const std::string& source, const std::string& target);

}  // namespace platform
