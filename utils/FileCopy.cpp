#include "utils/FileCopy.h"

#include <cerrno>
#include <map>
#include <vector>

#include "platform/FileSys.h"
#include "platform/SysError.h"
#include "utils/FILE.h"
#include "utils/FileInfo.h"
#include "utils/FileOps.h"
#include "utils/VekPath.h"

namespace {

bool Replaces(int mode) {
    return mode == ReplaceExisting || mode == ReplaceReadOnly;
}

std::string TargetIn(const std::string& directory, const std::string& sourcePath,
                     const std::string& extension) {
    std::string target = directory + FileNamePart(sourcePath);
    return extension.empty() ? target : ChangeExtension(target, extension);
}

// A failed single-file step: thrown with both paths when asked, else false.
bool Failed(int error, const std::string& source, const std::string& target, bool throwOnError) {
    if (throwOnError)
        throw VekExceptSys(error, VEK_LOCATION, StrVector(source).Add(target));
    return false;
}

// True when path is base itself or lies below it, as absolute paths ("/a/src2" is beside "/a/src").
bool IsSameOrInside(const std::string& base, const std::string& path) {
    const std::string b = AddBackslash(FullPath(base, true));
    const std::string p = AddBackslash(FullPath(path, true));
    return b == p || IsSubPath(b, p);
}

[[noreturn]] void RefuseIntoItself(const std::string& source, const std::string& target) {
    throw VekExceptBaseArg(vek_code::NotAllowed, VEK_LOCATION, StrVector(source).Add(target));
}

enum class Transfer { Copy, Move };

bool TransferOne(Transfer kind, const std::string& source, const std::string& target) {
    return kind == Transfer::Move ? platform::MoveFile(source, target) : platform::CopyFile(source, target);
}

// Single file into a directory: the checks, the existing target, then the copy or move.
bool FileToDirectory(Transfer kind, const std::string& source, const std::string& targetDirectory,
                     const std::string& targetName, int mode, bool throwOnError) {
    const std::string s = RemoveBackslash(source);
    const std::string d = AddBackslash(targetDirectory);
    CheckDiskFreeSpace(s, d, false);
    // A move renames anything but a directory; a copy reads regular files only (opening a FIFO would
    // wait for a writer, a device may do anything).
    if (HasDirectoryAttribute(s) || (kind == Transfer::Copy && !platform::IsRegularFile(s)))
        throw VekFileExcept(vek_file_code::NotFile, StrVector(s));
    const std::string target = d + targetName;
    if (PathExists(target, false)) {
        if (platform::SameFile(s, target))
            return Failed(EINVAL, s, target, throwOnError);
        if (!Replaces(mode))
            return false;
        RemoveFile(target, mode == ReplaceReadOnly, true);
    }
    if (kind == Transfer::Move)
        return MoveOneFile(s, target, mode, throwOnError);
    if (platform::CopyFile(s, target))
        return true;
    return Failed(platform::LastSystemError(), s, target, throwOnError);
}

// Where a listed file goes: the target directory, or with recursive its subdirectory that matches
// the file's place below the source directory.
struct SetTarget {
    std::string directory;
    std::string path;
};

SetTarget TargetOf(const FileInfo& file, const std::string& sourceDirectory,
                   const std::string& targetDirectory, const std::string& extension, bool recursive) {
    SetTarget target;
    target.directory =
        recursive ? RebasePath(sourceDirectory, targetDirectory, DirectoryOf(file.path, true, false), false)
                  : targetDirectory;
    target.path = TargetIn(target.directory, file.path, extension);
    return target;
}

// Two files of a set that would land on one target (a.log and a.txt with the new extension bak): the
// second would replace the first, and with a move one of them would be lost. Refused with 704 naming
// the target and both files, before anything is copied or moved.
void RefuseSharedTargets(const std::deque<FileInfo>& list, const std::vector<SetTarget>& targets) {
    std::map<std::string, size_t> firstFileOf;
    for (size_t i = 0; i < targets.size(); ++i) {
        auto [known, added] = firstFileOf.emplace(targets[i].path, i);
        if (!added) {
            throw VekFileExcept(vek_file_code::AlreadyExists,
                                StrVector(targets[i].path).Add(list[known->second].path).Add(list[i].path));
        }
    }
}

bool TransferFiles(Transfer kind, const std::string& sourceDirectory, const std::string& targetDirectory,
                   const std::string& mask, const std::string& extension, int mode, bool recursive) {
    const std::string d = AddBackslash(targetDirectory);
    std::deque<FileInfo> list;
    if (!FindFiles(sourceDirectory, mask, list, recursive, false))
        return false;
    if (recursive && IsSameOrInside(sourceDirectory, d))
        RefuseIntoItself(sourceDirectory, d);
    CheckListFreeSpace(list, d);
    // The targets the files will really have, subdirectories included.
    std::vector<SetTarget> targets;
    for (const FileInfo& file : list)
        targets.push_back(TargetOf(file, sourceDirectory, d, extension, recursive));
    RefuseSharedTargets(list, targets);
    if (mode == RefuseExisting) {
        for (const SetTarget& target : targets) {
            if (PathExists(target.path, false))
                throw VekFileExcept(vek_file_code::AlreadyExists, StrVector(target.path));
        }
    }
    bool allDone = true;
    for (size_t i = 0; i < list.size(); ++i) {
        const FileInfo& file = list[i];
        const SetTarget& target = targets[i];
        if (recursive)
            MakeDirectoryPath(target.directory, true);
        if (PathExists(target.path, false)) {
            if (platform::SameFile(file.path, target.path)) {
                allDone = false;
                continue;
            }
            if (!Replaces(mode))
                continue;
            if (!RemoveFile(target.path, mode == ReplaceReadOnly, kind == Transfer::Move)) {
                allDone = false;
                continue;
            }
        }
        if (!TransferOne(kind, file.path, target.path))
            allDone = false;
    }
    return allDone;
}

// Every subdirectory below source, as a path relative to it ending in '/', parents before children.
void ListSubdirectoryTree(const std::string& source, const std::string& below,
                          std::vector<std::string>& out) {
    std::deque<FileInfo> subdirectories;
    ListSubdirectories(source + below, "*.*", subdirectories);
    for (const FileInfo& sub : subdirectories) {
        const std::string relative = below + sub.name + "/";
        out.push_back(relative);
        ListSubdirectoryTree(source, relative, out);
    }
}

// Makes each listed subdirectory below target, empty ones too (the files' directories are made as
// the files go). True when all of them exist afterwards.
bool MakeSubdirectories(const std::string& target, const std::vector<std::string>& subdirectories) {
    bool allMade = true;
    for (const std::string& relative : subdirectories)
        allMade = MakeDirectoryPath(target + relative, false) && allMade;
    return allMade;
}

// Removes the source directories that are empty now and exist at the target, deepest first: files
// stay, and so do the directories that hold them or that were not made at the target. True when the
// whole source tree is gone.
bool RemoveMovedTree(const std::string& source, const std::string& target) {
    const std::string s = AddBackslash(source);
    const std::string t = AddBackslash(target);
    std::vector<platform::DirEntry> entries;
    platform::FindEntries(s, "*", entries);
    for (const platform::DirEntry& entry : entries) {
        if ((entry.attributes & platform::kAttrDirectory) && IsNotDotEntry(entry.name))
            RemoveMovedTree(s + entry.name, t + entry.name);
    }
    return IsDirectory(t, false) && platform::RemoveDirectory(RemoveBackslash(s));
}

bool TransferTree(Transfer kind, const std::string& sourceDirectory, const std::string& targetDirectory,
                  bool recursive, int mode) {
    std::string t = AddBackslash(targetDirectory);
    const std::string s = AddBackslash(sourceDirectory);
    CheckDiskFreeSpace(s, t, false);
    FileInfo info;
    if (!GetFileInfo(s, info) || (info.attributes & vek_attr::Directory) == 0) {
        throw VekFileExcept(vek_file_code::NotDirectory, StrVector(s));
    }
    t = RebasePath(DirectoryOf(RemoveBackslash(s), true, false), t, s, false);
    if (IsSameOrInside(s, t))
        RefuseIntoItself(s, t);
    // The source's subdirectories are listed before anything is made: a target that lies inside the
    // source through a link would otherwise bring the directories made there into the walk, one more
    // level with every level made.
    std::vector<std::string> subdirectories;
    if (recursive)
        ListSubdirectoryTree(s, "", subdirectories);
    MakeDirectoryPath(t, true);
    bool allDone = TransferFiles(kind, s, t, "*.*", "", mode, recursive);
    if (recursive)
        allDone = MakeSubdirectories(t, subdirectories) && allDone;
    if (kind == Transfer::Copy)
        return allDone;
    return allDone && RemoveMovedTree(s, t);
}

}  // namespace

bool MoveOneFile(const std::string& source, const std::string& target, int mode, bool throwOnError) {
    if (PathExists(target, false)) {
        if (platform::SameFile(source, target))
            return Failed(EINVAL, source, target, throwOnError);
        if (!Replaces(mode))
            return false;
        if (!RemoveFile(target, mode == ReplaceReadOnly, throwOnError))
            return false;
    }
    if (platform::MoveFile(source, target))
        return true;
    return Failed(platform::LastSystemError(), source, target, throwOnError);
}

bool MoveFileWithCheck(const std::string& source, const std::string& target, int mode, bool throwOnError) {
    CheckDiskFreeSpace(source, target, false);
    return MoveOneFile(source, target, mode, throwOnError);
}

bool MoveFileToDirectory(const std::string& source, const std::string& targetDirectory,
                         const std::string& newExtension, int mode, bool throwOnError) {
    std::string name = TargetIn("", RemoveBackslash(source), newExtension);
    return FileToDirectory(Transfer::Move, source, targetDirectory, name, mode, throwOnError);
}

bool CopyFileToDirectory(const std::string& source, const std::string& targetDirectory,
                         const std::string& newExtension, int mode, bool throwOnError) {
    std::string name = TargetIn("", RemoveBackslash(source), newExtension);
    return FileToDirectory(Transfer::Copy, source, targetDirectory, name, mode, throwOnError);
}

bool CopyFileAs(const std::string& source, const std::string& targetDirectory, const std::string& newName,
                int mode, bool throwOnError) {
    return FileToDirectory(Transfer::Copy, source, targetDirectory, newName, mode, throwOnError);
}

bool CopyFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const std::string& mask, const std::string& newExtension, int mode, bool recursive) {
    return TransferFiles(Transfer::Copy, sourceDirectory, targetDirectory, mask, newExtension, mode,
                         recursive);
}

bool MoveFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const std::string& mask, const std::string& newExtension, int mode, bool recursive) {
    return TransferFiles(Transfer::Move, sourceDirectory, targetDirectory, mask, newExtension, mode,
                         recursive);
}

bool CopyDirectoryTree(const std::string& sourceDirectory, const std::string& targetDirectory, bool recursive,
                       int mode) {
    return TransferTree(Transfer::Copy, sourceDirectory, targetDirectory, recursive, mode);
}

bool MoveDirectoryTree(const std::string& sourceDirectory, const std::string& targetDirectory, bool recursive,
                       int mode) {
    return TransferTree(Transfer::Move, sourceDirectory, targetDirectory, recursive, mode);
}

bool FindExistingTarget(const std::deque<FileInfo>& list, const std::string& targetDirectory,
                        const std::string& newExtension, bool all, std::string* firstExisting) {
    std::deque<std::string> paths;
    for (const FileInfo& file : list)
        paths.push_back(file.path);
    return TargetsExist(paths, targetDirectory, newExtension, all, firstExisting);
}

bool TargetsExist(const std::deque<std::string>& paths, const std::string& targetDirectory,
                  const std::string& newExtension, bool all, std::string* firstExisting) {
    const std::string b = AddBackslash(targetDirectory);
    for (const std::string& path : paths) {
        const std::string target = TargetIn(b, path, newExtension);
        const bool exists = PathExists(target, false);
        if (exists && !all) {
            if (firstExisting)
                *firstExisting = target;
            return true;
        }
        if (!exists && all)
            return false;
    }
    return all;
}
