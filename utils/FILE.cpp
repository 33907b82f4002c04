/*
 * Supplies the message texts of the file exception codes and implements VekFile, which keeps one
 * platform file handle together with the path it was opened with. Opening runs either a single
 * mode character or a mode text; the text is reduced by ParseModeText to access bits and a
 * disposition before the platform open. All locked writes go through WriteRegion, which locks
 * exactly the written region and, for writes at the end, first checks that the file has not grown
 * meanwhile. handle_ and path_ are the only state; CloseQuietly resets both, and every Open calls
 * it first, so a re-open never leaks the old handle.
 */
#include "utils/FILE.h"

#include <cerrno>
#include <utility>

#include "platform/SysError.h"
#include "utils/FileOps.h"
#include "utils/VekPath.h"

// ---- VekFileExcept ----

namespace {

// GetCodeText indexes the table by code minus this value, so entry 0 is code 700 and entry 6 is
// code 706. The order of the texts must match vek_file_code.
constexpr int kFirstFileCode = 700;
constexpr const char* kFileTexts[] = {
    "A %1 megnyitása sikertelen!",
    "A %1 fájl olvasás sikertelen!",
    "A %1 fájl írása sikertelen!",
    "A %1 fájl módosítása sikertelen!",
    "A %1 fájl már létezik!",
    "A %1 fájl vagy könyvtár nem létezik!",
    "A %1 útvonalon nincs elég hely!\nSzükséges: %2; Rendelkezésre áll: %3",
    "A %1 útvonalra nem lehet írni!",
    "A %1 fájl nem törölhető!",
    "A %1 könyvtár nem hozható létre!",
    "A %1 könyvtár nem törölhető!",
    "A %1 nem könyvtár!",
    "A %1 nem fájl!",
    "A %1 nem fájlnév!",
    "A %1 nem könyvtárnév!",
};
// The count is derived from the table itself, so the 15 texts accept codes 700 to 714.
constexpr int kFileTextCount = static_cast<int>(sizeof kFileTexts / sizeof kFileTexts[0]);

}  // namespace

VekFileExcept::VekFileExcept(int code, const StrVector& args) : VekExceptBaseArg(code, args) {}
VekFileExcept::VekFileExcept(int code, const SourceLocation& location, const StrVector& args)
    : VekExceptBaseArg(code, location, args) {}
VekFileExcept::~VekFileExcept() = default;

const char* VekFileExcept::GetCodeText() const {
    // Code 706 gives index 6; code 715 gives 15, and 699 gives -1. Both of those fall outside the
    // table and get the empty text.
    int index = GetCode() - kFirstFileCode;
    if (index < 0 || index >= kFileTextCount)
        return "";
    return kFileTexts[index];
}

// ---- VekFile ----

namespace {

// These defaults are what a null text or a text without r, R, w or W yields. Open passes them to
// the platform open unchanged.
struct OpenRequest {
    uint32_t access = 0;
    platform::FileDisposition disposition = platform::FileDisposition::None;
};

// Reads a mode text letter by letter; a '+' modifies the letter before it and is otherwise skipped.
OpenRequest ParseModeText(const char* modeText) {
    using platform::FileDisposition;
    OpenRequest request;
    if (!modeText)
        return request;
    for (const char* c = modeText; *c; ++c) {
        // Reading c[1] stays in bounds because *c is not the terminator. The '+' itself then
        // reaches the default case and is skipped.
        const bool plus = c[1] == '+';
        switch (*c) {
            case 'r':
                // 'r' applies only when no disposition has been chosen yet or it is already
                // OpenExisting. In "wr" the 'r' is skipped, so the result stays CreateNew with
                // write access only.
                if (request.disposition != FileDisposition::None &&
                    request.disposition != FileDisposition::OpenExisting) {
                    break;
                }
                request.disposition = FileDisposition::OpenExisting;
                request.access |= platform::kFileRead;
                if (plus)
                    request.access |= platform::kFileWrite;
                break;
            case 'R':
                // 'R' yields only to an earlier 'W'. "rR" ends as OpenAlways with read access.
                if (request.disposition == FileDisposition::CreateAlways)
                    break;
                request.disposition = FileDisposition::OpenAlways;
                request.access |= platform::kFileRead;
                if (plus)
                    request.access |= platform::kFileWrite;
                break;
            case 'w':
            case 'W':
                // A later 'W' overrides 'w', but a later 'w' never downgrades 'W'.
                if (*c == 'w' && request.disposition == FileDisposition::CreateAlways)
                    break;
                request.disposition = *c == 'w' ? FileDisposition::CreateNew : FileDisposition::CreateAlways;
                request.access |= platform::kFileWrite;
                if (plus) {
                    request.access |= platform::kFileRead;
                } else {
                    // A plain w or W removes read access that an earlier letter granted. "rw"
                    // traces to OpenExisting with read, then to CreateNew with read cleared,
                    // leaving write only.
                    request.access &= ~platform::kFileRead;
                }
                break;
            default:
                // 's' (sharing) has nothing to exclude here; every other character is ignored.
                break;
        }
    }
    return request;
}

// Building a std::string from a null pointer is undefined, so a null path becomes an empty string
// here.
std::string PathText(const char* path) {
    return path ? std::string(path) : std::string();
}

// Creates the missing directories of a file path before the file is opened for writing.
void MakeDirectoriesFor(const std::string& path, bool throwOnError) {
    // The result of MakeDirectoryPath is not checked when throwOnError is false.
    std::string directory = DirectoryOf(path, false, false);
    if (!IsDirectory(directory, false))
        MakeDirectoryPath(directory, throwOnError);
}

}  // namespace

VekFile::VekFile(const char* path, char mode, bool throwOnError) {
    Open(path, mode, throwOnError);
}

VekFile::VekFile(const char* path, const char* modeText, bool createDirectories, bool throwOnError) {
    Open(path, modeText, createDirectories, throwOnError);
}

VekFile::~VekFile() noexcept {
    CloseQuietly();
}

// Exchanging leaves other holding kInvalidFile, so its destructor does not close the moved handle.
// The path is cleared because a moved-from string has no specified content.
VekFile::VekFile(VekFile&& other) noexcept
    : handle_(std::exchange(other.handle_, platform::kInvalidFile)), path_(std::move(other.path_)) {
    other.path_.clear();
}

VekFile& VekFile::operator=(VekFile&& other) noexcept {
    // Without this guard a self-move would close the handle and then take back kInvalidFile.
    if (this != &other) {
        CloseQuietly();
        handle_ = std::exchange(other.handle_, platform::kInvalidFile);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

int VekFile::LastError() noexcept {
    return platform::LastSystemError();
}

void VekFile::ThrowSystemError(int error, const SourceLocation& where) const {
    // The exception gets the path as an argument only when one is stored.
    throw VekExceptSys(error, where, path_.empty() ? StrVector() : StrVector(path_));
}

void VekFile::CloseQuietly() noexcept {
    if (IsOpen())
        platform::CloseFile(handle_);
    handle_ = platform::kInvalidFile;
    path_.clear();
}

bool VekFile::Open(const char* path, char mode, bool throwOnError) {
    CloseQuietly();
    // The path is stored before the open, so it stays set even when the open fails.
    path_ = PathText(path);
    // 'w' uses OpenAlways with read and write access, so an existing file keeps its content.
    if (mode == 'w') {
        handle_ = platform::OpenFile(path_, platform::kFileRead | platform::kFileWrite,
                                     platform::FileDisposition::OpenAlways);
    } else {
        handle_ = platform::OpenFile(path_, platform::kFileRead, platform::FileDisposition::OpenExisting);
    }
    if (!IsOpen() && throwOnError)
        ThrowSystemError(LastError(), VEK_LOCATION);
    return IsOpen();
}

bool VekFile::Open(const char* path, const char* modeText, bool createDirectories, bool throwOnError) {
    CloseQuietly();
    // The path is held locally so that path_ stays empty unless the open succeeds.
    std::string requested = PathText(path);
    OpenRequest request = ParseModeText(modeText);
    // Directories are made only for write access; a pure read text never creates them.
    if (createDirectories && !requested.empty() && (request.access & platform::kFileWrite) != 0) {
        MakeDirectoriesFor(requested, throwOnError);
    }
    handle_ = platform::OpenFile(requested, request.access, request.disposition);
    if (!IsOpen()) {
        // The error is captured before the exception's strings are built, since that work could
        // change the system error.
        int error = LastError();
        if (throwOnError)
            throw VekExceptSys(error, VEK_LOCATION, StrVector(requested));
        return false;
    }
    path_ = std::move(requested);
    return true;
}

bool VekFile::Close(bool throwOnError) {
    if (!IsOpen())
        return true;
    // The descriptor is released even when close reports an error, so the object is closed either way.
    const bool closed = platform::CloseFile(handle_);
    const int error = closed ? 0 : LastError();
    handle_ = platform::kInvalidFile;
    // The path is moved out so the exception can still name it after path_ is emptied.
    std::string closedPath = std::move(path_);
    path_.clear();
    if (closed)
        return true;
    if (throwOnError) {
        throw VekExceptSys(error, VEK_LOCATION, closedPath.empty() ? StrVector() : StrVector(closedPath));
    }
    return false;
}

uint64_t VekFile::GetSize(bool throwOnError) {
    if (!IsOpen())
        return 0;
    uint64_t size = platform::FileSize(handle_);
    // With throwOnError false, kSizeFailed is returned as is. A closed file returns 0, which looks
    // the same as an empty file.
    if (size == kSizeFailed && throwOnError)
        ThrowSystemError(LastError(), VEK_LOCATION);
    return size;
}

// Another handle may have appended between reading the size and taking the lock; the end is then
// no longer where the lock is, and writing there would overwrite that handle's data. Such a write
// counts as losing the race for the end.
int VekFile::WriteRegion(const void* data, uint64_t offset, uint32_t length, uint32_t* written,
                         bool atEnd) noexcept {
    // *written is zeroed first so that every early return reports 0 bytes.
    if (written)
        *written = 0;
    if (!IsOpen())
        return EBADF;
    // The lock covers exactly offset to offset+length. Appending 10 bytes to a 100-byte file locks
    // bytes 100 to 109.
    if (!platform::LockRegion(handle_, offset, length))
        return LastError();
    int error = 0;
    uint32_t done = 0;
    // Suppose the size read earlier was 100 and another handle has since appended 20 bytes. The
    // size is now 120, so the result is EAGAIN and nothing is written.
    if (atEnd && platform::FileSize(handle_) != offset) {
        error = EAGAIN;
    } else if (!platform::WriteAt(handle_, data, length, offset, done)) {
        error = LastError();
        // A torn record is worse than none: take back what the failed write left. The lock on the
        // region keeps other writers from having written behind it meanwhile.
        if (atEnd && done > 0)
            platform::TruncateTo(handle_, offset);
    }
    if (written)
        *written = done;
    // An unlock failure is reported only when nothing failed earlier, so the first error wins.
    if (!platform::UnlockRegion(handle_, offset, length) && error == 0)
        error = LastError();
    return error;
}

int64_t VekFile::Append(const void* data, uint32_t length) noexcept {
    if (!IsOpen()) {
        errno = EBADF;
        return -1;
    }
    const uint64_t size = platform::FileSize(handle_);
    // errno is left as the failed size query set it.
    if (size == kSizeFailed)
        return -1;
    const int error = WriteRegion(data, size, length, nullptr, true);
    if (error != 0) {
        // Callers tell a lock conflict (worth another try) from a real failure by this.
        errno = error;
        return -1;
    }
    // The result is the size before writing. For a 100-byte file that is 100, and the file grows
    // to 100 plus length.
    return static_cast<int64_t>(size);
}

uint32_t VekFile::WriteAtEnd(const void* data, uint32_t length, uint32_t* written, bool throwOnError) {
    if (written)
        *written = 0;
    // A closed object gets EBADF, not whatever system error happens to be pending.
    uint64_t size = IsOpen() ? platform::FileSize(handle_) : kSizeFailed;
    int error = size == kSizeFailed ? (IsOpen() ? LastError() : EBADF)
                                    : WriteRegion(data, size, length, written, true);
    if (error != 0 && throwOnError)
        ThrowSystemError(error, VEK_LOCATION);
    // The errno value is returned as unsigned, and 0 means success.
    return static_cast<uint32_t>(error);
}

uint32_t VekFile::WriteAt(const void* data, uint64_t offset, uint32_t length, uint32_t* written,
                          bool throwOnError) {
    int error = WriteRegion(data, offset, length, written, false);
    if (error != 0 && throwOnError)
        ThrowSystemError(error, VEK_LOCATION);
    return static_cast<uint32_t>(error);
}

uint32_t VekFile::Read(void* buffer, uint32_t length, uint64_t offset) noexcept {
    if (!IsOpen() || !platform::LockRegion(handle_, offset, length))
        return 0;
    uint32_t done = 0;
    // A failed read reports 0 even when some bytes arrived.
    if (!platform::ReadAt(handle_, buffer, length, offset, done))
        done = 0;
    // An unlock failure is not reported by Read.
    platform::UnlockRegion(handle_, offset, length);
    return done;
}

uint32_t VekFile::ReadAt(void* buffer, uint32_t length, uint64_t offset, uint32_t* read, bool throwOnError) {
    if (read)
        *read = 0;
    int error = 0;
    if (!IsOpen()) {
        error = EBADF;
    } else if (!platform::LockRegion(handle_, offset, length)) {
        error = LastError();
    } else {
        uint32_t done = 0;
        // *read is set only when the read succeeds and stays 0 otherwise.
        if (platform::ReadAt(handle_, buffer, length, offset, done)) {
            if (read)
                *read = done;
        } else {
            error = LastError();
        }
        if (!platform::UnlockRegion(handle_, offset, length) && error == 0)
            error = LastError();
    }
    if (error != 0 && throwOnError)
        ThrowSystemError(error, VEK_LOCATION);
    return static_cast<uint32_t>(error);
}

int32_t VekFile::Rewind(bool throwOnError) {
    if (!IsOpen())
        return -1;
    int32_t result = -1;
    int error = 0;
    const uint64_t size = platform::FileSize(handle_);
    if (size == kSizeFailed) {
        error = LastError();
    } else if (!platform::LockRegion(handle_, 0, size)) {
        error = LastError();
    } else {
        // result becomes 0 only on a successful seek; error is tracked separately so that an
        // unlock failure can still throw.
        if (platform::SeekTo(handle_, 0)) {
            result = 0;
        } else {
            error = LastError();
        }
        if (!platform::UnlockRegion(handle_, 0, size) && error == 0)
            error = LastError();
    }
    if (error != 0 && throwOnError)
        ThrowSystemError(error, VEK_LOCATION);
    return result;
}

bool VekFile::Truncate() noexcept {
    // A failed close is ignored. path_ is kept, so the same path is re-created; if that fails, the
    // object stays closed.
    if (IsOpen())
        platform::CloseFile(handle_);
    handle_ = platform::OpenFile(path_, platform::kFileRead | platform::kFileWrite,
                                 platform::FileDisposition::CreateAlways);
    return IsOpen();
}
