// Path texts, existence tests and file attributes of the file module.
//
//     std::string dir = DirectoryOf("/var/log/nolix.log", true, false);   // "/var/log/"
//     std::string bak = ChangeExtension("/var/log/nolix.log", "bak");      // "/var/log/nolix.bak"
//
// Conventions: '/' is the only separator; '\' and ':' are ordinary characters of a name. A path is
// absolute when it starts with '/'. The root "/" stays "/" wherever a trailing separator is removed.
// Comparisons are exact and case-sensitive. No function changes its argument; paths are caller data
// and are never trusted to be well formed.
//
// Errors:
// - VekFileExcept 705 (the path) from PathExists and IsDirectory when asked to throw, from FullPath
//   when asked and the path is empty, and from CheckPathExists always;
// - VekFileExcept 714 (old base directory, path directory) from RebasePath when the path does not
//   lie under the old base;
// - VekExceptSys (errno value, no arguments) from the current-directory and attribute functions
//   when asked;
// - DirectoryOf without keepRelative, DirectoryOrSelf, IsSubPath and JoinPath complete relative paths
//   with FullPath throwing, so an empty path throws 705 whatever the caller asked.
#pragma once

#include <cstddef>
#include <string>

// The library's attribute flag word.
namespace vek_attr {
constexpr unsigned Directory = 1;
constexpr unsigned Hidden = 2;    // the name starts with '.'
constexpr unsigned ReadOnly = 4;  // the owner may not write
constexpr unsigned System = 8;    // never set here
constexpr unsigned Archive = 16;  // never set here
constexpr unsigned NoFile = 0xFFFF;
}  // namespace vek_attr

// ---- Separators and names ----

// The path with one '/' appended, unless it is empty or ends with '/' already.
std::string AddBackslash(const std::string& path);
// The path without one trailing '/'; the root "/" is kept.
std::string RemoveBackslash(const std::string& path);
// True when the path is non-empty and ends with '/'.
bool EndsWithSeparator(const std::string& path);
// The text after the last '/', or the whole path without one.
std::string FileNamePart(const std::string& path);
// From the last '.' of the file name to its end, dot included; empty when the name has no dot or
// only leading dots before it (".bashrc" and ".." have no extension).
std::string ExtensionOf(const std::string& path);
// Replaces, adds (extension given, with or without its dot) or removes (extension "" or ".") the
// extension of the path, after removing one trailing '/'.
std::string ChangeExtension(const std::string& path, const std::string& extension);
// False when the file name part is "." or "..".
bool IsNotDotEntry(const std::string& name);

// ---- Directories and full paths ----

// The directory part: up to the last '/' (kept with withTrailingBackslash; "/" for a file in the
// root). Without a '/' it is "." when keepRelative, else the current directory. Unless keepRelative, a
// relative path is made absolute first.
std::string DirectoryOf(const std::string& path, bool withTrailingBackslash, bool keepRelative);
// The path itself when it ends with '/' or is an existing directory; otherwise its directory part
// when that exists; otherwise "". Unless keepRelative the path is made absolute first.
std::string DirectoryOrSelf(const std::string& path, bool withTrailingBackslash, bool keepRelative);
bool IsAbsolutePath(const std::string& path, bool throwOnError = true);
bool IsRelativePath(const std::string& path, bool throwOnError = true);
// True when path lies below base: base is a proper beginning of path and ends there at a separator
// ("/a/b" is below "/a" but not below "/a/b" or "/a/bc"). A relative argument is replaced by its
// absolute directory.
bool IsSubPath(const std::string& base, const std::string& path);
// base '/' name for a relative name (base taken as its directory when it is not one); else name.
std::string JoinPath(const std::string& base, const std::string& name);
// The absolute form of the path, worked out from the text (nothing needs to exist). An empty path
// throws 705 when asked, otherwise it is returned unchanged.
std::string FullPath(const std::string& path, bool throwOnError = true);
std::string GetCurrentDir(bool throwOnError = true);
// Changes the current directory and returns the previous one.
std::string SetCurrentDir(const std::string& path, bool throwOnError = true);
// The next leading directory of the path from position on ("/a/b/c": "/a", then "/a/b", then "");
// position moves past the separator found and is unchanged when none is left. The root alone is
// never a prefix.
std::string NextPathPrefix(const std::string& path, size_t& position);
// The directory of path moved from below oldBase to below newBase: the directories of the three
// (DirectoryOf with trailing separator, so a base without one means its parent) give
// newDir + (pathDir minus oldDir). A path outside the old base throws 714.
std::string RebasePath(const std::string& oldBase, const std::string& newBase, const std::string& path,
                       bool keepRelative);
// RebasePath after AddBackslash of both bases.
std::string RebaseDirPath(const std::string& oldBase, const std::string& newBase, const std::string& path,
                          bool keepRelative);

// ---- Existence and attributes ----

// True when a file, directory or link of that name exists (one trailing '/' ignored). '*' and '?'
// are ordinary name characters: "f?.txt" is that one name, never a pattern.
bool PathExists(const std::string& path, bool throwOnError = true);
// Throws 705 (the path) when PathExists is false.
void CheckPathExists(const std::string& path);
// True when the path names an existing directory (one trailing '/' ignored); 705 when asked.
bool IsDirectory(const std::string& path, bool throwOnError = true);
// "" when the path ends with '/' or is a directory; else FileNamePart.
std::string FileNameOf(const std::string& path);

// The flag word, or vek_attr::NoFile.
unsigned GetAttributes(const std::string& path, bool throwOnError = true);
// Sets or clears the given flags (only ReadOnly can change here) and returns the word before the
// change, or vek_attr::NoFile.
unsigned SetAttributes(const std::string& path, unsigned flags, bool set, bool throwOnError = true);
bool HasAttribute(const std::string& path, unsigned flags);
bool IsReadOnly(const std::string& path);
bool HasDirectoryAttribute(const std::string& path);

// Between the classic attribute word (platform/FileSys.h) and the flag word.
unsigned ToAttributeFlags(unsigned systemAttributes);
unsigned FromAttributeFlags(unsigned flags);
