// Changing the directory tree without copying: deleting files, creating directories.
//
//     MakeDirectoryPath("/var/lib/nolix/spool", true);   // every missing level, 709 on failure
//     RemoveFile(tmp, /*force=*/true, /*throwOnError=*/false);
//
// force clears the read-only flag (owner write bit) before a delete; without it a read-only file
// is not deleted, for root as for anyone. Nothing here follows a symbolic link when deleting.
//
// Errors: VekExceptSys (errno value, the path) from MakeDirectory; VekFileExcept 709 (directory,
// system text) from MakeDirectoryPath; 708 (path) from RemoveFile; each only when asked to throw.
// Paths are caller data and used as given.
#pragma once

#include <string>

// True when the file is gone afterwards, also when it never existed.
bool RemoveFile(const std::string& path, bool force, bool throwOnError = true);
// Creates one directory; its parent must exist.
bool MakeDirectory(const std::string& path, bool throwOnError = true);
// Creates the directory and all missing parents; true when it exists afterwards. An empty path is false.
bool MakeDirectoryPath(const std::string& path, bool throwOnError = true);
