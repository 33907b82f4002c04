// File information records and directory listings.
//
//     std::deque<FileInfo> logs;
//     if (ListFiles("/var/log/nolix", "*.log", logs, true)) { ... }   // sorted by name, depth first
//
// A FileInfo describes one directory entry: its name, directory + name, three UTC time stamps, its
// size and the attribute flag word of utils/VekPath.h. A symbolic link is listed as a file (with the
// link's own data): walking a tree never enters a linked directory and deleting never reaches
// through a link.
//
// Listings append to the container they are given and never clear it; entries of one directory come
// sorted by name, then the subdirectories' entries, depth first. The mask is a search pattern with
// '*' and '?'; "*.*" matches every name. No listing throws for a missing directory (false, nothing
// appended). Errors: a time stamp the date class cannot hold throws (VekExceptSys without
// arguments, or the date exception); DirectorySize and SumSizes throw the vkLongLong overflow.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/FileSys.h"
#include "platform/WinTime.h"
#include "utils/VekDateTime.h"
#include "utils/vkLongLong.h"

class FileInfo {
  public:
    std::string name;
    std::string path;  // the directory text the record was built with, followed by the name
    vekDate::VekDateTime modified;
    vekDate::VekDateTime created;
    vekDate::VekDateTime accessed;
    vkLongLong size;
    unsigned attributes = 0;
};

// The record of one entry; directory is used as given (callers pass it with a trailing '/').
FileInfo MakeFileInfo(const std::string& directory, const platform::DirEntry& entry);

// Between the UTC file time and the date class, to the second.
vekDate::VekDateTime FileTimeToDateTime(const platform::FILETIME& fileTime);
uint64_t DateTimeToFileTime(const vekDate::VekDateTime& dateTime);

// The entry the path names (one trailing '/' ignored; a pattern gives its first match), with its
// absolute directory. False, out unchanged, when there is none.
bool GetFileInfo(const std::string& path, FileInfo& out);

// The entries of directory matching mask: files always, directories (not "." or "..") when
// includeDirectories. With recursive, the same for every subdirectory whatever the mask. True when
// out is non-empty after a directory's search matched something, or any subdirectory's search said
// true.
bool FindFiles(const std::string& directory, const std::string& mask, std::deque<FileInfo>& out,
               bool recursive, bool includeDirectories);
bool ListFiles(const std::string& directory, const std::string& mask, std::deque<FileInfo>& out,
               bool recursive);
// The subdirectories matching mask (not "." or ".."); true when the search matched anything.
bool ListSubdirectories(const std::string& directory, const std::string& mask, std::deque<FileInfo>& out);
bool ListFilePaths(const std::string& directory, const std::string& mask, std::deque<std::string>& out,
                   bool recursive);
bool ListSubdirectoryPaths(const std::string& directory, const std::string& mask,
                           std::deque<std::string>& out);
// The names matching a path pattern, "." and ".." included; false when none.
bool FindNames(const char* pattern, std::deque<std::string>& out);

// The bytes of the directory's files (with its subdirectories' when recursive).
vkLongLong DirectorySize(const std::string& directory, bool recursive);
vkLongLong SumSizes(const std::deque<FileInfo>& list);
