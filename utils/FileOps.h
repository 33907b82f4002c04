// Changing the directory tree without copying - deleting files and trees, creating directories -
// and the checks that copying and moving run first: writability, free space, the size text.
//
//     MakeDirectoryPath("/var/lib/nolix/spool", true);   // every missing level, 709 on failure
//     CheckDiskFreeSpace(source, "/backup/", true);      // 705, 707 or 706 before anything is copied
//
// force clears the read-only flag (owner write bit) before a delete; without it a read-only file is
// not deleted, for root as for anyone. Deleting never follows a symbolic link: a link is removed as a
// name and whatever it points to stays.
//
// Errors (VekFileExcept codes with the paths named, see utils/FILE.h):
// - RemoveFile 708; MakeDirectory VekExceptSys (errno, path); MakeDirectoryPath 709 (directory,
//   system text); DeleteDirectoryTree and DeleteDirectory 710 - each only when asked to throw;
//   DeleteDirectory 705 always for a missing directory.
// - RemoveFiles has no flag: 705 missing directory, 708 read-only entry without force, 710 a
//   subdirectory that cannot be removed.
// - IsPathWritable 708 when its probe file was created but cannot be deleted.
// - FormatByteSize VekExceptBaseArg 12 for a size of 2^62 bytes or more.
// - CheckDiskFreeSpace 705, 707, 706; CheckListFreeSpace 707, 706.
// Paths are caller data and used as given.
#pragma once

#include <deque>
#include <string>

#include "utils/vkLongLong.h"

class FileInfo;

// The probe file IsPathWritable creates and deletes in the directory it tests is named
// "vekWTest." + random characters + ".tmp"; an existing file of any name is never touched.
constexpr const char* kWritableProbePrefix = "vekWTest.";
constexpr const char* kWritableProbeSuffix = ".tmp";

// True when the file is gone afterwards, also when it never existed.
bool RemoveFile(const std::string& path, bool force, bool throwOnError = true);
// Deletes the entries of directory matching mask (its own entries only); a matching subdirectory is
// removed with all its content when recursive and left alone otherwise. Stops at the first failure.
bool RemoveFiles(const std::string& directory, const std::string& mask, bool force, bool recursive);

// Creates one directory; its parent must exist.
bool MakeDirectory(const std::string& path, bool throwOnError = true);
// Creates the directory and all missing parents; true when it exists afterwards. An empty path is false.
bool MakeDirectoryPath(const std::string& path, bool throwOnError = true);

// Removes the directory; a non-empty one only when recursive (with everything in it).
bool DeleteDirectoryTree(const std::string& directory, bool recursive, bool force, bool throwOnError = true);
// As DeleteDirectoryTree, after checking that the directory exists (705).
bool DeleteDirectory(const std::string& directory, bool recursive, bool force, bool throwOnError = true);

// True when a file can be created in the directory: a probe file of a new, unpredictable name is
// created exclusively (never through a link, never over an existing file) and deleted again.
bool IsPathWritable(const std::string& directory);

// Bytes of the volume holding the path: available to an unprivileged writer, total, free (also to
// root). Each given output receives 0 when the volume cannot be asked. Never throws.
void GetDiskSpace(const std::string& path, unsigned long long* available, unsigned long long* total = nullptr,
                  unsigned long long* free = nullptr);
// The space a writer of this program can use on the path's volume; 0 when it cannot be asked.
vkLongLong GetFreeSpace(const std::string& path);
// "3 Gb + 5120 Kb", "0 Kb": whole gigabytes (only when not 0) and the kilobytes beyond them.
std::string FormatByteSize(const vkLongLong& size);

// Checks that the source (a file, or a directory's files, with subdirectories when recursive) fits
// on the target's directory volume and that the directory can be written.
void CheckDiskFreeSpace(const std::string& source, const std::string& target, bool recursive);
// The same for the files of a listing and a target directory.
void CheckListFreeSpace(const std::deque<FileInfo>& list, const std::string& target);
