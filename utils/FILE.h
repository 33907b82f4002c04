// VekFile, the owner of one open file together with the path it was opened with, and VekFileExcept,
// the exception of the file module (codes 700-714, the affected path or paths as arguments).
//
//     VekFile log(path.c_str(), 'w', false);       // create or open without truncating, never throw
//     if (log.IsOpen() && log.Append(line.data(), line.size()) < 0) { /* another writer holds the end */ }
//
// Ownership: a VekFile owns its descriptor and closes it in Close, Truncate, a re-Open or the
// destructor. It can be moved but not copied. One object is used by one thread at a time.
//
// Errors: every call that takes `throwOnError` throws VekExceptSys (the errno value, the path as the
// one argument when there is a path) when it is true, and otherwise reports the failure only through
// its result. Append, Read, Truncate, IsOpen, GetPath and the destructor never throw.
//
// Locking: Append, Read, ReadAt, WriteAt, WriteAtEnd and Rewind lock their region without waiting
// and give up when another VekFile (in this process or another) holds an overlapping lock: Append
// then returns -1, Read 0, the others the lock error. A zero-length region is not locked.
//
// Paths come from callers and are used as given; nothing here resolves or checks them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileSys.h"
#include "utils/VekExcept.h"

// Codes of VekFileExcept; the text of each names the path given as the first argument.
namespace vek_file_code {
constexpr int OpenFailed = 700;
constexpr int ReadFailed = 701;
constexpr int WriteFailed = 702;
constexpr int ModifyFailed = 703;
constexpr int AlreadyExists = 704;
constexpr int NotFound = 705;
constexpr int NoSpace = 706;  // arguments: path, needed size text, available size text
constexpr int NotWritable = 707;
constexpr int CannotDeleteFile = 708;
constexpr int CannotCreateDirectory = 709;
constexpr int CannotDeleteDirectory = 710;
constexpr int NotDirectory = 711;
constexpr int NotFile = 712;
constexpr int NotFileName = 713;
constexpr int NotDirectoryName = 714;
}  // namespace vek_file_code

class VekFileExcept : public VekExceptBaseArg {
  public:
    VekFileExcept(int code, const StrVector& args);
    VekFileExcept(int code, const SourceLocation& location, const StrVector& args);
    VekFileExcept(const VekFileExcept&) = default;
    ~VekFileExcept() override;

    // The table text of codes 700-714; empty for any other code (what() then uses the generic table).
    const char* GetCodeText() const override;
};

class VekFile {
  public:
    // Value of GetSize when the size cannot be read.
    static constexpr uint64_t kSizeFailed = platform::kInvalidSize;

    VekFile() = default;
    // Opens as Open by mode character; the path is stored whether or not the open succeeds.
    VekFile(const char* path, char mode, bool throwOnError = true);
    // Opens as Open by mode text.
    VekFile(const char* path, const char* modeText, bool createDirectories = false, bool throwOnError = true);
    // Closes an open file; a failing close is ignored.
    ~VekFile() noexcept;

    VekFile(const VekFile&) = delete;
    VekFile& operator=(const VekFile&) = delete;
    VekFile(VekFile&& other) noexcept;
    VekFile& operator=(VekFile&& other) noexcept;

    // Mode 'w': read and write, created when missing, an existing file opened unchanged. Any other
    // character: read only, the file must exist. Closes whatever was open first; the requested path is
    // stored in both outcomes. True when the file is open.
    bool Open(const char* path, char mode, bool throwOnError = true);

    // A mode text of letters, each optionally followed by '+':
    //   r  open an existing file for reading ('+': also writing); ignored after w, W or R
    //   R  open or create for reading ('+': also writing); ignored after W
    //   w  create a new file for writing, failing with EEXIST when it exists ('+': also reading);
    //      ignored after W
    //   W  create or truncate for writing ('+': also reading)
    //   s  others may read ('+': and write) - kept for the callers' sake; nothing is excluded here
    // Other characters are ignored; a text without r, R, w or W fails. With createDirectories and
    // write access the missing directories of the path are made first (VekFileExcept 709 when that
    // fails and throwOnError is set). On failure the stored path is cleared.
    bool Open(const char* path, const char* modeText, bool createDirectories = false,
              bool throwOnError = true);

    // Closes the file. The object is closed afterwards and its path empty even when the system
    // reports an error on the close (the descriptor is released either way); that error is returned
    // as false or thrown. True also when it was not open.
    bool Close(bool throwOnError = true);

    bool IsOpen() const noexcept { return handle_ != platform::kInvalidFile; }
    std::string GetPath() const { return path_; }

    // The size in bytes; 0 when the file is not open; kSizeFailed when the size cannot be read.
    uint64_t GetSize(bool throwOnError = true);

    // Writes the data at the end of the file under a lock of exactly that region. Returns the offset
    // written at (the size before writing), or -1 when the file is not open, the lock is held through
    // another handle, another handle appended between the size query and the lock, or the write
    // fails. A failed write leaves the file at its former size as far as the system allows. Never
    // throws. Two objects appending at once: one of them gets -1 and has written nothing. After -1
    // errno tells why: EAGAIN or EACCES for the end taken by another handle (worth another try),
    // anything else for a failure that another try will not cure.
    int64_t Append(const void* data, uint32_t length) noexcept;

    // WriteAt at the current size. Returns 0 or the errno value; EAGAIN when another handle extended
    // the file before the lock was held (nothing is written then).
    uint32_t WriteAtEnd(const void* data, uint32_t length, uint32_t* written, bool throwOnError = true);
    // Writes length bytes at offset under a lock of that region; *written (when given) receives the
    // count that reached the file. Returns 0 or the errno value of the first failure.
    uint32_t WriteAt(const void* data, uint64_t offset, uint32_t length, uint32_t* written,
                     bool throwOnError = true);
    // Reads up to length bytes at offset under a lock; returns the count (0 on any failure). Never throws.
    uint32_t Read(void* buffer, uint32_t length, uint64_t offset) noexcept;
    // As Read, with the count through *read (when given) and 0 or the errno value as result.
    uint32_t ReadAt(void* buffer, uint32_t length, uint64_t offset, uint32_t* read, bool throwOnError = true);

    // Sets the file position to 0 under a lock over the whole file. 0 on success, -1 otherwise
    // (always -1 and never a throw on a closed object).
    int32_t Rewind(bool throwOnError = true);

    // Closes and re-creates the stored path empty for reading and writing. True when it is open
    // afterwards. Never throws.
    bool Truncate() noexcept;

  private:
    [[noreturn]] void ThrowSystemError(int error, const SourceLocation& where) const;
    void CloseQuietly() noexcept;
    // The locked write of WriteAt; atEnd also requires offset to be the size once the lock is held.
    int WriteRegion(const void* data, uint64_t offset, uint32_t length, uint32_t* written,
                    bool atEnd) noexcept;
    // The error of a failed call, as the system left it.
    static int LastError() noexcept;

    platform::FileHandle handle_ = platform::kInvalidFile;
    std::string path_;
};
