#include "utils/FileOps.h"

#include "platform/FileSys.h"
#include "platform/SysError.h"
#include "utils/FILE.h"
#include "utils/VekPath.h"

bool RemoveFile(const std::string& path, bool force, bool throwOnError) {
    std::string p = RemoveBackslash(path);
    if (!PathExists(p, false))
        return true;
    // A link is deleted as a name: its target's mode is none of our business.
    if (force && !platform::IsSymbolicLink(p))
        SetAttributes(p, vek_attr::ReadOnly, false, false);
    if (platform::DeleteFile(p))
        return true;
    if (throwOnError)
        throw VekFileExcept(vek_file_code::CannotDeleteFile, StrVector(p));
    return false;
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
    std::string creating = full;
    try {
        bool ok = true;
        size_t position = 0;
        while (ok) {
            std::string prefix = NextPathPrefix(full, position);
            if (prefix.empty())
                break;
            if (PathExists(prefix, false))
                continue;
            creating = prefix;
            ok = MakeDirectory(prefix, throwOnError);
        }
        if (!ok)
            return false;
        creating = full;
        return MakeDirectory(full, throwOnError);
    } catch (const VekExceptSys& error) {
        throw VekFileExcept(vek_file_code::CannotCreateDirectory, StrVector(creating).Add(error.what()));
    }
}
