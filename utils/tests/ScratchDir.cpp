/*
 * Creates a uniquely named directory under the system temporary path for each instance, lets tests
 * write, read, chmod, symlink, timestamp and probe entries named relative to it, and removes the
 * whole tree when the instance is destroyed. Helpers that fail throw std::runtime_error, except
 * MakeReadOnly and ReadFile.
 */
#include "ScratchDir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // mkdtemp rewrites the XXXXXX suffix in place, so it needs the string's writable buffer and
    // root_ takes the rewritten name.
    std::string pattern = (fs::temp_directory_path() / "nolix-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Errors are collected and dropped because a destructor must not throw.
    std::error_code ignored;
    // Give every entry its write bits back so that nothing stays behind.
    for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Symlinks are skipped so that chmod does not follow one, such as "loop", to its target.
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(root_, ignored);
}

void ScratchDir::WriteFile(const std::string& relative, const std::string& content) const {
    fs::path path = Path(relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string ScratchDir::ReadFile(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream content;
    // A missing file opens nothing, so the copy inserts no characters and the result is an empty
    // string.
    content << in.rdbuf();
    return content.str();
}

void ScratchDir::MakeDir(const std::string& relative) const {
    fs::create_directories(Path(relative));
}

void ScratchDir::MakeReadOnly(const std::string& relative) const {
    ::chmod(Path(relative).c_str(), 0444);
}

void ScratchDir::Symlink(const std::string& target, const std::string& relative) const {
    // The target is stored as given and resolves against the link's own directory.
    if (::symlink(target.c_str(), Path(relative).c_str()) != 0)
        throw std::runtime_error("symlink failed");
}

void ScratchDir::SetTimes(const std::string& relative, long long seconds) const {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    // Access and modification times both get the same second, and AT_SYMLINK_NOFOLLOW stamps a
    // link itself rather than its target.
    if (::utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed");
    }
}

bool ScratchDir::Exists(const std::string& relative) const {
    struct stat status {};
    // lstat makes a symlink count as existing even when its target does not.
    return ::lstat(Path(relative).c_str(), &status) == 0;
}

void ScratchDir::BuildSampleTree() const {
    WriteFile(".hidden", "h");
    WriteFile("a", "aa");
    WriteFile("b.txt", "bbbbb");
    WriteFile("ro.txt", "r");
    MakeReadOnly("ro.txt");
    // A link back to its own directory, giving walkers a cycle to avoid.
    Symlink(".", "loop");
    MakeDir("emptydir");
    WriteFile("sub/c.txt", "cc");
    WriteFile("sub/d", "d");
    WriteFile("sub/deeper/e.txt", "eee");
}
