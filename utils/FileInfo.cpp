/*
 * Builds FileInfo records from platform directory entries and walks directories to list files,
 * subdirectories and names, converting each entry's Unix time stamps to the date class by way of
 * the platform FILETIME. MakeFileInfo is the only place a record is built. FindFiles is the
 * listing core that ListFiles, ListFilePaths and DirectorySize call, and it descends through
 * ListSubdirectories. Every listing appends to the caller's deque. A failed time conversion throws
 * VekExceptSys (EOVERFLOW or EINVAL) without path arguments.
 */
#include "utils/FileInfo.h"

#include <cerrno>
#include <vector>

#include "utils/VekExcept.h"
#include "utils/VekPath.h"

namespace {

// A stamp the platform cannot turn into a FILETIME throws here, so one bad time stamp aborts the
// whole listing that holds the entry.
vekDate::VekDateTime StampToDateTime(const platform::FileStamp& stamp) {
    platform::FILETIME fileTime;
    if (!platform::UnixTimeToFileTime(stamp.seconds, stamp.nanoseconds, fileTime)) {
        throw VekExceptSys(EOVERFLOW, VEK_LOCATION);
    }
    return FileTimeToDateTime(fileTime);
}

}  // namespace

FileInfo MakeFileInfo(const std::string& directory, const platform::DirEntry& entry) {
    FileInfo info;
    info.name = entry.name;
    // Plain concatenation: the directory text must already end in '/'. FindFiles and
    // ListSubdirectories pass the result of AddBackslash.
    info.path = directory + entry.name;
    info.modified = StampToDateTime(entry.modified);
    info.created = StampToDateTime(entry.created);
    info.accessed = StampToDateTime(entry.accessed);
    info.size = vkLongLong::FromULongLong(entry.size);
    // Converted from platform flags to vek_attr flags. This is why FindFiles tests
    // vek_attr::Directory on the record, while ListSubdirectories tests platform::kAttrDirectory
    // on the raw entry.
    info.attributes = ToAttributeFlags(entry.attributes);
    return info;
}

// File times are UTC and stay UTC: converting through the local clock would shift them by whatever
// daylight offset is in force today rather than on the day of the stamp.
vekDate::VekDateTime FileTimeToDateTime(const platform::FILETIME& fileTime) {
    platform::SYSTEMTIME fields;
    if (!platform::FileTimeToSystemTime(fileTime, fields))
        throw VekExceptSys(EOVERFLOW, VEK_LOCATION);
    // Only fields down to the second are read, so sub-second precision is lost, and a round trip
    // through DateTimeToFileTime gives whole seconds.
    return vekDate::VekDateTime(static_cast<int16_t>(fields.wYear), static_cast<int16_t>(fields.wMonth),
                                static_cast<int16_t>(fields.wDay), static_cast<int16_t>(fields.wHour),
                                static_cast<int16_t>(fields.wMinute), static_cast<int16_t>(fields.wSecond),
                                false);
}

uint64_t DateTimeToFileTime(const vekDate::VekDateTime& dateTime) {
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    dateTime.GetDateTime(year, month, day, hour, minute, second, false);
    platform::SYSTEMTIME fields;
    fields.wYear = static_cast<uint16_t>(year);
    fields.wMonth = static_cast<uint16_t>(month);
    fields.wDay = static_cast<uint16_t>(day);
    fields.wHour = static_cast<uint16_t>(hour);
    fields.wMinute = static_cast<uint16_t>(minute);
    fields.wSecond = static_cast<uint16_t>(second);
    platform::FILETIME fileTime;
    // Fields the platform cannot convert, such as a date outside the FILETIME range, throw EINVAL
    // rather than EOVERFLOW.
    if (!platform::SystemTimeToFileTime(fields, fileTime))
        throw VekExceptSys(EINVAL, VEK_LOCATION);
    return platform::FileTimeToU64(fileTime);
}

bool GetFileInfo(const std::string& path, FileInfo& out) {
    // The trailing '/' is dropped so that a directory path names the directory's own entry, not
    // its contents.
    std::string p = RemoveBackslash(path);
    platform::DirEntry entry;
    if (!platform::FindEntry(p, entry))
        return false;
    out = MakeFileInfo(DirectoryOf(p, true, false), entry);
    return true;
}

bool FindFiles(const std::string& directory, const std::string& mask, std::deque<FileInfo>& out,
               bool recursive, bool includeDirectories) {
    // An empty directory gives false at once and is never searched as the current directory.
    if (directory.empty())
        return false;
    const std::string d = AddBackslash(directory);
    bool result = false;
    std::vector<platform::DirEntry> entries;
    if (platform::FindEntries(d, mask, entries)) {
        for (const platform::DirEntry& entry : entries) {
            FileInfo info = MakeFileInfo(d, entry);
            const bool isDirectory = (info.attributes & vek_attr::Directory) != 0;
            if (!isDirectory || (includeDirectories && IsNotDotEntry(info.name)))
                out.push_back(std::move(info));
        }
        // Computed over all of out, including entries the caller had already put there. With a
        // pre-filled out, a directory whose matches were all filtered-out subdirectories still
        // gives true; a failed search gives false however full out is.
        result = !out.empty();
    }
    if (recursive) {
        std::deque<FileInfo> subdirectories;
        // Descent uses "*.*", not mask, so a mask such as "*.log" still walks every subdirectory.
        ListSubdirectories(d, "*.*", subdirectories);
        for (const FileInfo& sub : subdirectories) {
            // Subdirectory entries are appended after this directory's own, which gives the
            // depth-first order. The "/" is added because sub.name is a bare name.
            const bool found = FindFiles(d + sub.name + "/", mask, out, true, includeDirectories);
            // The search is held in found before the OR, so a true result never short-circuits the
            // descent into the remaining subdirectories.
            result = result || found;
        }
    }
    return result;
}

bool ListFiles(const std::string& directory, const std::string& mask, std::deque<FileInfo>& out,
               bool recursive) {
    return FindFiles(directory, mask, out, recursive, false);
}

bool ListSubdirectories(const std::string& directory, const std::string& mask, std::deque<FileInfo>& out) {
    if (directory.empty())
        return false;
    const std::string d = AddBackslash(directory);
    std::vector<platform::DirEntry> entries;
    if (!platform::FindEntries(d, mask, entries))
        return false;
    for (const platform::DirEntry& entry : entries) {
        if ((entry.attributes & platform::kAttrDirectory) != 0 && IsNotDotEntry(entry.name)) {
            out.push_back(MakeFileInfo(d, entry));
        }
    }
    // True once the search succeeded, even when every match was a file or a dot entry and nothing
    // was appended.
    return true;
}

bool ListFilePaths(const std::string& directory, const std::string& mask, std::deque<std::string>& out,
                   bool recursive) {
    std::deque<FileInfo> list;
    bool result = FindFiles(directory, mask, list, recursive, false);
    for (const FileInfo& info : list)
        out.push_back(info.path);
    return result;
}

bool ListSubdirectoryPaths(const std::string& directory, const std::string& mask,
                           std::deque<std::string>& out) {
    std::deque<FileInfo> list;
    bool result = ListSubdirectories(directory, mask, list);
    for (const FileInfo& info : list)
        out.push_back(info.path);
    return result;
}

bool FindNames(const char* pattern, std::deque<std::string>& out) {
    const std::string text = pattern ? pattern : "";
    const std::string name = FileNamePart(text);
    // Only the last component is tested for wildcards. Without them, the single entry is looked up
    // and only its bare name is returned.
    if (name.find_first_of("*?") == std::string::npos) {
        platform::DirEntry entry;
        if (!platform::FindEntry(RemoveBackslash(text), entry))
            return false;
        out.push_back(entry.name);
        return true;
    }
    std::vector<platform::DirEntry> entries;
    if (!platform::FindEntries(text.substr(0, text.size() - name.size()), name, entries))
        return false;
    for (const platform::DirEntry& entry : entries)
        out.push_back(entry.name);
    return true;
}

vkLongLong DirectorySize(const std::string& directory, bool recursive) {
    std::deque<FileInfo> list;
    // The listing's result is ignored: a missing or empty directory sums to 0 instead of failing.
    FindFiles(directory, "*.*", list, recursive, false);
    return SumSizes(list);
}

vkLongLong SumSizes(const std::deque<FileInfo>& list) {
    vkLongLong total;
    for (const FileInfo& info : list)
        total += info.size;
    return total;
}
