/*
 * Deletes files and directory trees, creates directory paths, and runs the writability and
 * free-space checks that copying and moving call first. RemoveFiles and DeleteDirectoryTree
 * recurse into each other: RemoveFiles hands each matching subdirectory to DeleteDirectoryTree,
 * which empties it through RemoveFiles before removing it. CheckDiskFreeSpace and
 * CheckListFreeSpace work out the bytes needed and pass them to CheckWritableAndRoom. That
 * function probes the directory with IsPathWritable, compares against GetFreeSpace, and uses
 * FormatByteSize for the 706 arguments.
 */
#include "utils/FileOps.h"

#include <cstdio>

#include "platform/FileSys.h"
#include "platform/SysError.h"
#include "utils/FILE.h"
#include "utils/FileInfo.h"
#include "utils/NumberText.h"
#include "utils/VekPath.h"

namespace {

// Clears the read-only flag of a file or directory before it is deleted; a link is left alone, as
// changing it would change what it points to.
void ClearReadOnly(const std::string& path) {
    if (!platform::IsSymbolicLink(path))
        SetAttributes(path, vek_attr::ReadOnly, false, false);
}

// The open probe of IsPathWritable, closed when it goes.
class ProbeFile {
  public:
    // Takes the handle even when it is kInvalidFile. The destructor closes only a valid one, and
    // copying is deleted so the handle is closed at most once.
    explicit ProbeFile(platform::FileHandle handle) : handle_(handle) {}
    ~ProbeFile() {
        if (IsOpen())
            platform::CloseFile(handle_);
    }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;
    bool IsOpen() const { return handle_ != platform::kInvalidFile; }
    platform::FileHandle Get() const { return handle_; }

  private:
    platform::FileHandle handle_;
};

void CheckWritableAndRoom(const vkLongLong& needed, const std::string& directory) {
    // Writability is tested first, so an unwritable directory gives 707 even when it also lacks
    // room.
    if (!IsPathWritable(directory))
        throw VekFileExcept(vek_file_code::NotWritable, StrVector(directory));
    vkLongLong free = GetFreeSpace(directory);
    // Needing exactly the free amount passes. The 706 arguments are the directory, then the needed
    // and the free size as text.
    if (needed > free) {
        throw VekFileExcept(vek_file_code::NoSpace,
                            StrVector(directory).Add(FormatByteSize(needed)).Add(FormatByteSize(free)));
    }
}

}  // namespace

bool RemoveFile(const std::string& path, bool force, bool throwOnError) {
    std::string p = RemoveBackslash(path);
    // A path that does not exist counts as removed, so a repeated delete still gives true.
    if (!PathExists(p, false))
        return true;
    if (force)
        ClearReadOnly(p);
    if (platform::DeleteFile(p))
        return true;
    if (throwOnError)
        throw VekFileExcept(vek_file_code::CannotDeleteFile, StrVector(p));
    return false;
}

bool RemoveFiles(const std::string& directory, const std::string& mask, bool force, bool recursive) {
    CheckPathExists(directory);
    std::deque<FileInfo> list;
    // Only this directory's own entries are listed, subdirectories included. Nothing matching
    // means nothing to do, which is success.
    if (!FindFiles(directory, mask, list, false, true))
        return true;
    bool ok = true;
    for (const FileInfo& entry : list) {
        // After the first failure the loop stops, and entries already deleted stay deleted.
        if (!ok)
            break;
        if (entry.attributes & vek_attr::ReadOnly) {
            // This throw can come after earlier entries of the listing were already deleted.
            if (!force)
                throw VekFileExcept(vek_file_code::CannotDeleteFile, StrVector(entry.path));
            ClearReadOnly(entry.path);
        }
        if ((entry.attributes & vek_attr::Directory) == 0) {
            ok = platform::DeleteFile(entry.path);
        } else if (recursive) {
            // Asked to throw, so a subdirectory that cannot be removed escapes as 710 rather than
            // a false result.
            ok = DeleteDirectoryTree(entry.path, true, force, true);
        }
    }
    return ok;
}

bool MakeDirectory(const std::string& path, bool throwOnError) {
    if (platform::CreateDirectory(path))
        return true;
    if (throwOnError)
        throw VekExceptSys(platform::LastSystemError(), VEK_LOCATION, StrVector(path));
    return false;
}

bool MakeDirectoryPath(const std::string& path, bool throwOnError) {
    if (path.empty())
        return false;
    const std::string full = RemoveBackslash(path);
    if (PathExists(full, false))
        return true;
    // Tracks the level being created, so that the 709 names the directory that failed rather than
    // the full path.
    std::string creating = full;
    try {
        bool ok = true;
        size_t position = 0;
        while (ok) {
            std::string prefix = NextPathPrefix(full, position);
            if (prefix.empty())
                break;
            // Ancestors that already exist are skipped; only the missing levels are created, from
            // the top down.
            if (PathExists(prefix, false))
                continue;
            creating = prefix;
            ok = MakeDirectory(prefix, throwOnError);
        }
        // This is reached only when throwOnError is false. When it is true, a failed MakeDirectory
        // throws VekExceptSys, which the catch turns into 709.
        if (!ok)
            return false;
        creating = full;
        return MakeDirectory(full, throwOnError);
    } catch (const VekExceptSys& error) {
        throw VekFileExcept(vek_file_code::CannotCreateDirectory, StrVector(creating).Add(error.what()));
    }
}

bool DeleteDirectoryTree(const std::string& directory, bool recursive, bool force, bool throwOnError) {
    const std::string d = RemoveBackslash(directory);
    bool ok = true;
    // A link to a directory is not a directory to delete: listing it would reach into its target.
    if (platform::IsSymbolicLink(d)) {
        ok = false;
    } else {
        std::deque<FileInfo> content;
        // True when the directory holds anything besides "." and "..". A non-empty directory is
        // then removed only when recursive and RemoveFiles succeeds.
        if (FindFiles(d, "*.*", content, false, true))
            ok = recursive && RemoveFiles(d, "*.*", force, true);
        if (ok) {
            // The directory's own read-only flag is cleared last, after its content is gone.
            if (force)
                ClearReadOnly(d);
            ok = platform::RemoveDirectory(d);
        }
    }
    if (!ok && throwOnError)
        throw VekFileExcept(vek_file_code::CannotDeleteDirectory, StrVector(d));
    return ok;
}

bool DeleteDirectory(const std::string& directory, bool recursive, bool force, bool throwOnError) {
    const std::string d = RemoveBackslash(directory);
    // Throws 705 for a missing directory whatever throwOnError says.
    CheckPathExists(d);
    bool ok = DeleteDirectoryTree(d, recursive, force, throwOnError);
    if (!ok && throwOnError)
        throw VekFileExcept(vek_file_code::CannotDeleteDirectory, StrVector(d));
    return ok;
}

bool IsPathWritable(const std::string& directory) {
    std::string probe;
    ProbeFile file(platform::CreateUniqueFile(AddBackslash(directory), kWritableProbePrefix,
                                              kWritableProbeSuffix, probe));
    // Any failure to create the probe, such as a missing directory or no permission, reads as not
    // writable.
    if (!file.IsOpen())
        return false;
    // Only the file made here is deleted, even if someone put something else under its name meanwhile.
    if (!platform::DeleteOpenFile(file.Get(), probe))
        throw VekFileExcept(vek_file_code::CannotDeleteFile, StrVector(probe));
    return true;
}

void GetDiskSpace(const std::string& path, unsigned long long* available, unsigned long long* total,
                  unsigned long long* free) {
    uint64_t a = 0, t = 0, f = 0;
    // When the platform call fails, every output is 0, so callers see no room rather than an
    // error.
    if (!platform::DiskSpace(AddBackslash(path), a, t, f))
        a = t = f = 0;
    if (available)
        *available = a;
    if (total)
        *total = t;
    if (free)
        *free = f;
}

vkLongLong GetFreeSpace(const std::string& path) {
    // What a writer without privileges can use: the blocks kept back for root are no room for us.
    unsigned long long available = 0;
    GetDiskSpace(path, &available);
    return vkLongLong::FromULongLong(available);
}

std::string FormatByteSize(const vkLongLong& size) {
    const uint32_t high = size.GetHigh();
    const uint32_t low = size.GetLow();
    // Gigabytes are counted in 32 bits.
    if (high > 0xFFFFFFFFu / 4) {
        throw VekExceptBaseArg(vek_code::ValueNotAllowed, VEK_LOCATION,
                               StrVector(UIntToText(high)).Add(UIntToText(low)));
    }
    // Each unit of high is 2^32 bytes, which is 4 Gb. For 3*2^30 + 5*2^20 + 100 bytes: high 0, low
    // 0xC0500064, so 3 Gb and (0x500064 >> 10) = 5120 Kb. The 100 leftover bytes are dropped.
    const uint32_t gigabytes = high * 4 + (low >> 30);
    const uint32_t kilobytes = (low & 0x3FFFFFFFu) >> 10;
    std::string text;
    if (gigabytes != 0)
        text = UIntToText(gigabytes) + " Gb + ";
    return text + UIntToText(kilobytes) + " Kb";
}

void CheckDiskFreeSpace(const std::string& source, const std::string& target, bool recursive) {
    if (!PathExists(source, false))
        throw VekFileExcept(vek_file_code::NotFound, StrVector(source));
    FileInfo info;
    vkLongLong needed;
    // When no entry is found, needed stays default-constructed and only writability and the
    // volume's free space are tested.
    if (GetFileInfo(source, info)) {
        needed = (info.attributes & vek_attr::Directory) ? DirectorySize(info.path, recursive) : info.size;
    }
    // The check runs on the directory part of the target's full path, not on the target itself.
    CheckWritableAndRoom(needed, DirectoryOf(FullPath(target, true), true, false));
}

void CheckListFreeSpace(const std::deque<FileInfo>& list, const std::string& target) {
    // The target is not made full here, unlike in CheckDiskFreeSpace. Its directory part is taken
    // as given.
    CheckWritableAndRoom(SumSizes(list), DirectoryOf(target, true, false));
}
