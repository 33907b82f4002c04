// Copying and moving files, selected sets of files and directory trees.
//
//     CopyFiles("/var/spool/in/", "/var/spool/done", "*.xml", "", ReplaceExisting, true);
//     MoveDirectoryTree("/tmp/batch", "/var/archive", true, SkipExisting);   // -> /var/archive/batch/
//
// Every operation but MoveOneFile first checks that the target directory can be written and has
// room (see CheckDiskFreeSpace). An existing target is treated by the overwrite mode. A copy keeps
// the source's mode and times; a failed copy leaves no partial target. No operation ever copies or
// moves a file onto itself, or a tree into itself: such a request is refused before anything changes.
//
// Errors, thrown before anything is copied or moved: VekFileExcept 705 (source missing), 707 (target
// not writable), 706 (no room), 704 (RefuseExisting and a target exists; in any mode, two files of a
// set that would get the same target, with the target and both files as arguments), 711 (a tree
// operation on a file), 712 (a file operation on a directory, or a copy of something that is not a
// regular file: a FIFO, socket or device), 708 (a target that must be replaced cannot be deleted,
// where told); VekExceptBaseArg 4 (source, target) for a set or tree whose target lies inside the
// source tree. Only regular files are copied: in a set, a FIFO, socket or device fails its item. A failed
// single copy or move throws VekExceptSys (errno, source, target) when asked, else gives false; set
// operations never throw for a single failed file and give false when any file failed. Paths are caller data
// and used as given.
#pragma once

#include <deque>
#include <string>

class FileInfo;

// How an existing target is treated.
enum OverwriteMode : int {
    RefuseExisting = 0,   // not touched; set operations throw 704 naming the first one, before anything
    SkipExisting = 1,     // not touched; single-file operations give false, sets go on with the next file
    ReplaceExisting = 2,  // deleted first (not when read-only), then copied or moved onto
    ReplaceReadOnly = 3,  // deleted first even when read-only
};

bool MoveOneFile(const std::string& source, const std::string& target, int mode, bool throwOnError = true);
// CheckDiskFreeSpace, then MoveOneFile.
bool MoveFileWithCheck(const std::string& source, const std::string& target, int mode,
                       bool throwOnError = true);
// To targetDirectory/<name of source>, with the extension changed when newExtension is not empty.
bool MoveFileToDirectory(const std::string& source, const std::string& targetDirectory,
                         const std::string& newExtension, int mode, bool throwOnError = true);
bool CopyFileToDirectory(const std::string& source, const std::string& targetDirectory,
                         const std::string& newExtension, int mode, bool throwOnError = true);
// To targetDirectory/newName.
bool CopyFileAs(const std::string& source, const std::string& targetDirectory, const std::string& newName,
                int mode, bool throwOnError = true);

// The files of sourceDirectory matching mask (with recursive, also below it, recreating the
// subdirectories under the target; a source directory given without trailing '/' brings its own
// name along). True when every file was copied or moved, or skipped by SkipExisting.
bool CopyFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const std::string& mask, const std::string& newExtension, int mode, bool recursive);
bool MoveFiles(const std::string& sourceDirectory, const std::string& targetDirectory,
               const std::string& mask, const std::string& newExtension, int mode, bool recursive);

// The source directory as targetDirectory/<its name>/ (its files, and when recursive its subtree,
// empty directories included).
bool CopyDirectoryTree(const std::string& sourceDirectory, const std::string& targetDirectory, bool recursive,
                       int mode);
// As CopyDirectoryTree; then the source directories that were emptied and exist at the target are
// removed. Files that were not moved (skipped, failed, or below it without recursive) stay where they
// were, and so do their directories and the directories not made at the target: the result is true
// only when the whole source tree is gone.
bool MoveDirectoryTree(const std::string& sourceDirectory, const std::string& targetDirectory, bool recursive,
                       int mode);

// Whether any (all false) or every (all true) targetDirectory/<file name> exists for the listed
// files; with all false the first existing target is stored in *firstExisting (when given).
bool FindExistingTarget(const std::deque<FileInfo>& list, const std::string& targetDirectory,
                        const std::string& newExtension, bool all, std::string* firstExisting);
bool TargetsExist(const std::deque<std::string>& paths, const std::string& targetDirectory,
                  const std::string& newExtension, bool all, std::string* firstExisting);
