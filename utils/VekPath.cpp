/*
 * Works on paths as plain text with '/' as the only separator, and asks the platform layer only
 * where the answer depends on the file system: full paths, the current directory, existence and
 * attributes. Name functions cut at the last '/' or at the extension dot found by ExtensionStart.
 * Directory functions build on DirectoryOf, which makes a relative path absolute through FullPath
 * unless told to keep it relative. Attribute functions translate between the platform's attribute
 * word and the library's flag word through one table used in both directions. Failures either
 * throw or return a neutral value, as each throwOnError argument decides.
 */
#include "utils/VekPath.h"

#include "platform/FileSys.h"
#include "platform/SysError.h"
#include "utils/FILE.h"

namespace {

constexpr char kSeparator = '/';

// Index of the dot that starts the extension, or npos. Dots at the start of the name do not count:
// they make a name hidden, not an extension.
size_t ExtensionStart(const std::string& path) {
    // Example: "/a/.b.txt" has nameStart 3, last dot 5 and first non-dot 4, so the extension
    // starts at 5. In ".bashrc" the only dot precedes the first non-dot, so there is none. A dot
    // inside a directory name lies before nameStart and is ignored.
    size_t slash = path.rfind(kSeparator);
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return std::string::npos;
    size_t firstNonDot = path.find_first_not_of('.', nameStart);
    if (firstNonDot == std::string::npos || firstNonDot > dot)
        return std::string::npos;
    return dot;
}

std::string WithDot(const std::string& extension) {
    // ChangeExtension calls this only when the extension is neither "" nor ".", so index 0 exists.
    return extension[0] == '.' ? extension : "." + extension;
}

std::string Absolute(const std::string& path) {
    // A relative path is completed through FullPath with throwing on, so an empty path throws 705
    // here.
    return IsRelativePath(path, true) ? FullPath(path, true) : path;
}

// The exception carries the path as its only argument and no source location.
[[noreturn]] void ThrowNotFound(const std::string& path) {
    throw VekFileExcept(vek_file_code::NotFound, StrVector(path));
}

struct AttributeBit {
    unsigned flag;
    uint32_t system;
};
// Each row pairs a library flag with a platform attribute bit. ToAttributeFlags and
// FromAttributeFlags walk the same rows, so a bit absent from the table is dropped in both
// directions.
constexpr AttributeBit kAttributeBits[] = {
    {vek_attr::Directory, platform::kAttrDirectory}, {vek_attr::Hidden, platform::kAttrHidden},
    {vek_attr::ReadOnly, platform::kAttrReadOnly},   {vek_attr::System, platform::kAttrSystem},
    {vek_attr::Archive, platform::kAttrArchive},
};

}  // namespace

// ---- Separators and names ----

std::string AddBackslash(const std::string& path) {
    // Example: "" stays "", "/a" becomes "/a/" and "/a/" is unchanged.
    if (path.empty() || path.back() == kSeparator)
        return path;
    return path + kSeparator;
}

// The size check keeps "/" as it is. Only one separator goes, so "/a//" becomes "/a/".
std::string RemoveBackslash(const std::string& path) {
    if (path.size() > 1 && path.back() == kSeparator)
        return path.substr(0, path.size() - 1);
    return path;
}

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && path.back() == kSeparator;
}

std::string FileNamePart(const std::string& path) {
    size_t slash = path.rfind(kSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    size_t dot = ExtensionStart(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeExtension(const std::string& path, const std::string& extension) {
    // The trailing separator is removed first, so "dir/" is treated as the name "dir". Example:
    // "/var/a.tar.gz" with "zip" loses only ".gz" and gives "/var/a.tar.zip".
    std::string result = RemoveBackslash(path);
    const bool remove = extension.empty() || extension == ".";
    size_t dot = ExtensionStart(result);
    if (dot != std::string::npos)
        result.erase(dot);
    if (!remove)
        result += WithDot(extension);
    return result;
}

bool IsNotDotEntry(const std::string& name) {
    std::string last = FileNamePart(name);
    return last != "." && last != "..";
}

// ---- Directories and full paths ----

std::string DirectoryOf(const std::string& path, bool withTrailingBackslash, bool keepRelative) {
    std::string full = keepRelative ? path : Absolute(path);
    size_t slash = full.rfind(kSeparator);
    if (slash == std::string::npos) {
        // A bare name has no directory text, so the current directory, or "." when relative paths
        // are kept, stands in. Its trailing separator is adjusted like in the other branch.
        std::string directory = keepRelative ? std::string(".") : GetCurrentDir(true);
        return withTrailingBackslash ? AddBackslash(directory) : RemoveBackslash(directory);
    }
    if (withTrailingBackslash)
        return full.substr(0, slash + 1);
    // Example: "/var/log/x" gives "/var/log/" with the trailing separator and "/var/log" without;
    // "/x" gives "/" either way.
    return slash == 0 ? std::string(1, kSeparator) : full.substr(0, slash);
}

std::string DirectoryOrSelf(const std::string& path, bool withTrailingBackslash, bool keepRelative) {
    std::string full = keepRelative ? path : Absolute(path);
    // A trailing separator counts as a directory without asking the file system; any other path is
    // checked on disk.
    if (EndsWithSeparator(full) || IsDirectory(full, false)) {
        return withTrailingBackslash ? AddBackslash(full) : RemoveBackslash(full);
    }
    std::string directory = DirectoryOf(full, withTrailingBackslash, keepRelative);
    // The parent must exist as well; otherwise "" tells the caller that no usable directory was
    // found.
    return IsDirectory(directory, false) ? directory : std::string();
}

bool IsAbsolutePath(const std::string& path, bool /*throwOnError*/) {
    // No drive letters here, so no path is malformed enough to throw.
    return !path.empty() && path[0] == kSeparator;
}

bool IsRelativePath(const std::string& path, bool throwOnError) {
    return !IsAbsolutePath(path, throwOnError);
}

bool IsSubPath(const std::string& base, const std::string& path) {
    // A relative argument becomes its absolute directory, while an absolute one is compared as
    // given.
    std::string b = IsRelativePath(base, true) ? DirectoryOf(base, true, false) : base;
    std::string p = IsRelativePath(path, true) ? DirectoryOf(path, true, false) : path;
    if (b.size() >= p.size() || p.compare(0, b.size(), b) != 0)
        return false;
    // "/a/b" begins "/a/bc" as text but is not its directory.
    return EndsWithSeparator(b) || p[b.size()] == kSeparator;
}

std::string JoinPath(const std::string& base, const std::string& name) {
    // An existing directory serves as the base itself. Anything else, existing file or not,
    // contributes its directory part.
    std::string directory = HasDirectoryAttribute(base) ? base : DirectoryOf(base, true, false);
    // Example: base "/etc/" (an existing directory) and "x.conf" give "/etc/x.conf". An absolute
    // name such as "/tmp/y" comes back unchanged.
    if (!IsRelativePath(name, true) || directory.empty())
        return name;
    return AddBackslash(RemoveBackslash(directory)) + name;
}

std::string FullPath(const std::string& path, bool throwOnError) {
    std::string full;
    // The platform call reports success. On failure the caller chooses between 705 and getting the
    // text back unchanged.
    if (platform::FullPathName(path, full))
        return full;
    if (throwOnError)
        ThrowNotFound(path);
    return path;
}

std::string GetCurrentDir(bool throwOnError) {
    std::string directory;
    if (!platform::GetCurrentDirectory(directory) && throwOnError) {
        // The exception takes the error number the platform recorded for the failed call.
        throw VekExceptSys(platform::LastSystemError(), VEK_LOCATION);
    }
    return directory;
}

std::string SetCurrentDir(const std::string& path, bool throwOnError) {
    // The previous directory is read before the change so that the caller can restore it.
    std::string previous = GetCurrentDir(throwOnError);
    if (!platform::SetCurrentDirectory(path) && throwOnError) {
        throw VekExceptSys(platform::LastSystemError(), VEK_LOCATION);
    }
    return previous;
}

std::string NextPathPrefix(const std::string& path, size_t& position) {
    // Example: the relative "a/b" from position 0 gives "a" and moves position to 2.
    size_t slash = path.find(kSeparator, position);
    // The root alone is no directory to create: go on to the first directory below it.
    if (slash == 0)
        slash = path.find(kSeparator, 1);
    if (slash == std::string::npos)
        return std::string();
    position = slash + 1;
    return path.substr(0, slash);
}

std::string RebasePath(const std::string& oldBase, const std::string& newBase, const std::string& path,
                       bool keepRelative) {
    // All three are reduced to directories ending in '/', so the prefix test below compares whole
    // directory names: "/src/" is no prefix of "/srcx/".
    std::string oldDir = DirectoryOf(oldBase, true, keepRelative);
    std::string newDir = DirectoryOf(newBase, true, keepRelative);
    std::string pathDir = DirectoryOf(path, true, keepRelative);
    if (pathDir == oldDir)
        return newDir;
    // Above the old base or beside it: there is no part below the old base to carry over.
    if (pathDir.size() < oldDir.size() || pathDir.compare(0, oldDir.size(), oldDir) != 0) {
        throw VekFileExcept(vek_file_code::NotDirectoryName, VEK_LOCATION, StrVector(oldDir).Add(pathDir));
    }
    // Example: old "/src/", new "/dst/" and path "/src/x/y.txt" give pathDir "/src/x/", its part
    // below the base "x/", and the result "/dst/x/".
    return AddBackslash(newDir + pathDir.substr(oldDir.size()));
}

std::string RebaseDirPath(const std::string& oldBase, const std::string& newBase, const std::string& path,
                          bool keepRelative) {
    // Without the added separator DirectoryOf would read a base such as "/src" as a file and use
    // its parent "/".
    return RebasePath(AddBackslash(oldBase), AddBackslash(newBase), path, keepRelative);
}

// ---- Existence and attributes ----

bool PathExists(const std::string& path, bool throwOnError) {
    // Example: "/tmp/" is tested as "/tmp", and "/" stays "/". An empty path never exists.
    std::string p = RemoveBackslash(path);
    if (!p.empty() && platform::NameExists(p))
        return true;
    if (throwOnError)
        ThrowNotFound(p);
    return false;
}

void CheckPathExists(const std::string& path) {
    if (!PathExists(path, false))
        ThrowNotFound(path);
}

bool IsDirectory(const std::string& path, bool throwOnError) {
    std::string p = RemoveBackslash(path);
    // An empty name gets the invalid word without a platform call, so it counts as no directory.
    uint32_t attributes = p.empty() ? platform::kInvalidAttributes : platform::GetFileAttributes(p);
    if (attributes != platform::kInvalidAttributes && (attributes & platform::kAttrDirectory) != 0)
        return true;
    // Unlike PathExists, the exception carries the path as given, trailing separator included.
    if (throwOnError)
        ThrowNotFound(path);
    return false;
}

std::string FileNameOf(const std::string& path) {
    // Returning "" for a directory keeps a directory name from being taken as a file name.
    if (EndsWithSeparator(path) || IsDirectory(path, false))
        return std::string();
    return FileNamePart(path);
}

unsigned GetAttributes(const std::string& path, bool throwOnError) {
    uint32_t attributes = platform::GetFileAttributes(path);
    // Without throwing, a missing path gives NoFile, a value that no combination of the five table
    // flags reaches.
    if (attributes == platform::kInvalidAttributes) {
        if (throwOnError)
            throw VekExceptSys(platform::LastSystemError(), VEK_LOCATION);
        return vek_attr::NoFile;
    }
    return ToAttributeFlags(attributes);
}

unsigned SetAttributes(const std::string& path, unsigned flags, bool set, bool throwOnError) {
    uint32_t attributes = platform::GetFileAttributes(path);
    if (attributes == platform::kInvalidAttributes) {
        if (throwOnError)
            throw VekExceptSys(platform::LastSystemError(), VEK_LOCATION);
        return vek_attr::NoFile;
    }
    unsigned old = ToAttributeFlags(attributes);
    // Example: old word ReadOnly|Archive (20), flags ReadOnly and set false give 20 & ~4 = 16.
    unsigned changed = set ? (old | flags) : (old & ~flags);
    if (!platform::SetFileAttributes(path, FromAttributeFlags(changed))) {
        if (throwOnError)
            throw VekExceptSys(platform::LastSystemError(), VEK_LOCATION);
        return vek_attr::NoFile;
    }
    // The word from before the change is returned, so passing it back can restore the earlier
    // state.
    return old;
}

bool HasAttribute(const std::string& path, unsigned flags) {
    unsigned attributes = GetAttributes(path, false);
    // NoFile has all low bits set, so it is excluded before the mask test; otherwise a missing
    // path would seem to have every attribute.
    return attributes != vek_attr::NoFile && (attributes & flags) != 0;
}

bool IsReadOnly(const std::string& path) {
    return HasAttribute(path, vek_attr::ReadOnly);
}

bool HasDirectoryAttribute(const std::string& path) {
    return HasAttribute(path, vek_attr::Directory);
}

unsigned ToAttributeFlags(unsigned systemAttributes) {
    // The platform's invalid word maps to NoFile instead of being read bit by bit.
    if (systemAttributes == platform::kInvalidAttributes)
        return vek_attr::NoFile;
    unsigned flags = 0;
    for (const AttributeBit& bit : kAttributeBits) {
        if (systemAttributes & bit.system)
            flags |= bit.flag;
    }
    return flags;
}

unsigned FromAttributeFlags(unsigned flags) {
    unsigned systemAttributes = 0;
    for (const AttributeBit& bit : kAttributeBits) {
        if (flags & bit.flag)
            systemAttributes |= bit.system;
    }
    return systemAttributes;
}
