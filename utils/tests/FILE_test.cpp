/*
 * Runs VekFile and VekFileExcept against a real file system. Each test makes a ScratchDir, puts
 * starting content in it, opens a VekFile with a mode text or a mode character, and checks IsOpen,
 * errno, GetPath and the bytes read back through the scratch directory. Read and write rights are
 * probed with ReadAt and WriteAt, which hand back an error code instead of throwing when told not
 * to throw. The lock tests hold a region through a second handle, in this process or in a forked
 * child, and check that every VekFile call meeting it fails at once rather than waiting. Tests
 * that lower the file size limit, or that hold a lock in another process, do that part in a forked
 * child so the test process is not affected.
 */
#include "utils/FILE.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "ScratchDir.h"
#include "platform/FileSys.h"

namespace {

// ---- VekFileExcept ----

TEST(VekFileExcept, EveryCodeNamesItsPath) {
    // Entry k belongs to code 700 + k. The nullptr at index 6 skips code 706, whose text needs
    // three arguments and is checked in the next test. Each text embeds the single argument "/x".
    const char* expected[] = {
        "A /x megnyitása sikertelen!",
        "A /x fájl olvasás sikertelen!",
        "A /x fájl írása sikertelen!",
        "A /x fájl módosítása sikertelen!",
        "A /x fájl már létezik!",
        "A /x fájl vagy könyvtár nem létezik!",
        nullptr,  // 706 takes three arguments: below
        "A /x útvonalra nem lehet írni!",
        "A /x fájl nem törölhető!",
        "A /x könyvtár nem hozható létre!",
        "A /x könyvtár nem törölhető!",
        "A /x nem könyvtár!",
        "A /x nem fájl!",
        "A /x nem fájlnév!",
        "A /x nem könyvtárnév!",
    };
    // The 15 codes from 700 to 714 match the 15 entries, so code - 700 always indexes inside the
    // array.
    for (int code = 700; code <= 714; ++code) {
        if (!expected[code - 700])
            continue;
        // Appending the code makes a failure message say which entry differed.
        EXPECT_STREQ(VekFileExcept(code, StrVector("/x")).what(), expected[code - 700]) << code;
    }
}

TEST(VekFileExcept, SpaceTextTakesThreeArgumentsInOrderAndAppendsTheRest) {
    // NoSpace fills its text with the path, the needed size and the available size, in that order:
    // "/t/", "1 Kb" and "0 Kb" appear in that order in the expected text.
    VekFileExcept noRoom(vek_file_code::NoSpace, StrVector("/t/").Add("1 Kb").Add("0 Kb"));
    EXPECT_STREQ(noRoom.what(), "A /t/ útvonalon nincs elég hely!\nSzükséges: 1 Kb; Rendelkezésre áll: 0 Kb");
    // This code's text takes one argument, so the surplus "ok" is appended on a new line in
    // parentheses. The VEK_LOCATION overload records a source location, which makes
    // GetLocationText non-empty.
    VekFileExcept extra(vek_file_code::CannotCreateDirectory, VEK_LOCATION, StrVector("/d").Add("ok"));
    EXPECT_STREQ(extra.what(), "A /d könyvtár nem hozható létre!\n (ok)");
    EXPECT_FALSE(extra.GetLocationText(false).empty());
}

TEST(VekFileExcept, CodesOutsideTheTableHaveNoTextOfTheirOwn) {
    // 699 and 715 lie just outside 700..714; 0 and -1 are far from the range.
    for (int code : {699, 715, 0, -1}) {
        VekFileExcept outside(code, StrVector("/x"));
        EXPECT_STREQ(outside.GetCodeText(), "") << code;
        // what() still says something: the generic table's text.
        EXPECT_STRNE(outside.what(), "") << code;
    }
}

// ---- Opening ----

enum class Target { Missing, Existing };

// One row per mode text and starting state. error is the errno expected after a failed open.
// readable and writable are probed only when the open succeeds. contentAfterOpen is the file's
// expected content, checked before any probe.
struct ModeCase {
    const char* mode;
    Target target;
    int error;  // 0: opens
    bool readable;
    bool writable;
    const char* contentAfterOpen;  // nullptr: no file afterwards
};

// Reading and writing are probed through the region calls: a handle without the right gives EBADF.
// The probe write puts back the byte that is already there ("old" starts with 'o').
bool CanRead(VekFile& file) {
    char byte;
    // Success is a return of 0. The rows for W+ and w+ leave an empty file yet expect readable, so
    // a one-byte read at offset 0 of an empty file must also count as success on a handle with
    // read access.
    return file.ReadAt(&byte, 1, 0, nullptr, false) == 0;
}
bool CanWrite(VekFile& file) {
    // The throw flag is false, so a handle without write access shows up as a non-zero code rather
    // than an exception.
    return file.WriteAt("o", 0, 1, nullptr, false) == 0;
}

TEST(VekFileOpen, ModeTexts) {
    // Reading the rows: "rs" opens an existing file read-only and fails with ENOENT on a missing
    // one. "r+" and "R+" keep the content and allow both rights. "Ws" and "W+" create or empty the
    // file. "w" and "w+" create a file and refuse an existing one with EEXIST. "R" creates an
    // empty file opened read-only. "s" alone and "" fail with EINVAL and leave the file as it was.
    const ModeCase cases[] = {
        {"rs", Target::Missing, ENOENT, false, false, nullptr},
        {"rs", Target::Existing, 0, true, false, "old"},
        {"r+", Target::Existing, 0, true, true, "old"},
        {"Ws", Target::Missing, 0, false, true, ""},
        {"Ws", Target::Existing, 0, false, true, ""},
        {"W+", Target::Existing, 0, true, true, ""},
        {"w", Target::Existing, EEXIST, false, false, "old"},
        {"w", Target::Missing, 0, false, true, ""},
        {"w+", Target::Missing, 0, true, true, ""},
        {"R", Target::Missing, 0, true, false, ""},
        {"R+", Target::Existing, 0, true, true, "old"},
        // A later letter that does not apply is ignored; w and W drop the read access r gave.
        {"Wr", Target::Existing, 0, false, true, ""},
        {"wr", Target::Missing, 0, false, true, ""},
        {"rw", Target::Missing, 0, false, true, ""},
        {"rw", Target::Existing, EEXIST, false, false, "old"},
        {"W+s+x?", Target::Existing, 0, true, true, ""},
        {"s", Target::Existing, EINVAL, false, false, "old"},
        {"", Target::Existing, EINVAL, false, false, "old"},
    };
    for (const ModeCase& c : cases) {
        // A fresh directory per row, so one row never sees a file left by another.
        ScratchDir dir;
        std::string path = dir.Path("f");
        if (c.target == Target::Existing)
            dir.WriteFile("f", "old");
        // Labels every failure in this iteration with the mode and the starting state.
        SCOPED_TRACE(std::string("mode \"") + c.mode +
                     (c.target == Target::Existing ? "\" on existing" : "\" on missing"));

        VekFile file(path.c_str(), c.mode, false, false);
        // errno is read right after the constructor, before any other call can change it. The
        // throw flag is false, so errno is the only report of a failure.
        int error = file.IsOpen() ? 0 : errno;
        EXPECT_EQ(error, c.error);
        // With a mode text, a failed open leaves GetPath empty. Compare the character 'r' further
        // down, which keeps the path.
        EXPECT_EQ(file.GetPath(), c.error == 0 ? path : std::string());
        if (c.contentAfterOpen) {
            EXPECT_TRUE(platform::NameExists(path));
            EXPECT_EQ(dir.ReadFile("f"), c.contentAfterOpen);
        } else {
            EXPECT_FALSE(platform::NameExists(path));
        }
        if (file.IsOpen()) {
            EXPECT_EQ(CanRead(file), c.readable);
            EXPECT_EQ(CanWrite(file), c.writable);
        }
        // Close(true) also returns true for an object that never opened.
        EXPECT_TRUE(file.Close(true));
    }
}

TEST(VekFileOpen, FailedModeTextOpenThrowsWithThePathWhenAsked) {
    ScratchDir dir;
    dir.WriteFile("f", "old");
    std::string path = dir.Path("f");
    try {
        // The last argument true turns a failure into a VekExceptSys carrying errno as its code
        // and the path as its only argument.
        VekFile file(path.c_str(), "w", false, true);
        FAIL() << "opened an existing file with w";
    } catch (const VekExceptSys& e) {
        EXPECT_EQ(e.GetCode(), EEXIST);
        ASSERT_EQ(e.GetArgs().size(), 1u);
        EXPECT_EQ(e.GetArgs()[0], path);
    }
}

TEST(VekFileOpen, ModeCharacterWOpensAnExistingFileUnchangedAndAppendsAfterIt) {
    ScratchDir dir;
    std::string path = dir.Path("log");
    {
        // The character 'w' creates the missing file. Append returns the offset the data went to:
        // 0 for the first bytes.
        VekFile created(path.c_str(), 'w', false);
        ASSERT_TRUE(created.IsOpen());
        EXPECT_EQ(created.Append("abc", 3), 0);
    }
    // Unlike the mode text "w", the character 'w' on an existing file neither fails with EEXIST
    // nor empties it. The size stays 3, and the next Append lands at offset 3, giving 5 bytes in
    // all.
    VekFile again(path.c_str(), 'w', false);
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(again.GetSize(true), 3u);
    EXPECT_EQ(again.Append("de", 2), 3);
    EXPECT_EQ(again.GetSize(true), 5u);
    EXPECT_EQ(dir.ReadFile("log"), "abcde");
}

TEST(VekFileOpen, ReadModeOnAMissingFileKeepsThePathAndThrowsNotFoundWhenAsked) {
    ScratchDir dir;
    std::string path = dir.Path("missing");
    // Opening a missing file with 'r' fails, yet the object keeps the path it was given.
    VekFile quiet(path.c_str(), 'r', false);
    EXPECT_FALSE(quiet.IsOpen());
    EXPECT_EQ(quiet.GetPath(), path);
    try {
        // With the throw flag set, 'x' on a missing file throws ENOENT with the path as its one
        // argument.
        VekFile loud(path.c_str(), 'x', true);
        FAIL() << "opened a missing file";
    } catch (const VekExceptSys& e) {
        EXPECT_EQ(e.GetCode(), ENOENT);
        ASSERT_EQ(e.GetArgs().size(), 1u);
        EXPECT_EQ(e.GetArgs()[0], path);
    }
}

TEST(VekFileOpen, ReadOnlyFileIsNotOpenedForWritingEvenByRoot) {
    ScratchDir dir;
    dir.WriteFile("ro", "keep");
    // The file is made read-only, so each write mode below must fail with EACCES. Afterwards a
    // read-only open still works and the content "keep" is untouched.
    dir.MakeReadOnly("ro");
    std::string path = dir.Path("ro");
    for (const char* mode : {"W+", "r+", "Ws"}) {
        VekFile file(path.c_str(), mode, false, false);
        EXPECT_FALSE(file.IsOpen()) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    VekFile byChar(path.c_str(), 'w', false);
    EXPECT_FALSE(byChar.IsOpen());
    VekFile reader(path.c_str(), "rs", false, false);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(dir.ReadFile("ro"), "keep");
}

TEST(VekFileOpen, ADirectoryIsNotAFile) {
    ScratchDir dir;
    // The scratch root is a directory: opening it with 'r' fails with EISDIR.
    VekFile file(dir.Root().c_str(), 'r', false);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(errno, EISDIR);
}

TEST(VekFileOpen, CreatesMissingDirectoriesForWritingOnly) {
    ScratchDir dir;
    std::string path = dir.Path("a/b/c/f.txt");
    // The third argument asks for missing directories. Read access alone creates none, so this
    // open fails and a/b/c does not appear.
    VekFile reader(path.c_str(), "R", true, false);
    EXPECT_FALSE(reader.IsOpen());  // read access alone creates no directories
    // "Ws" writes, so a, a/b and a/b/c are made before the file is opened.
    VekFile writer(path.c_str(), "Ws", true, true);
    EXPECT_TRUE(writer.IsOpen());

    // An empty path has no directory part to create. The last argument false means the failure
    // comes without a throw.
    VekFile unnamed("", "W", true, false);  // no directory to make, and no throw
    EXPECT_FALSE(unnamed.IsOpen());

    dir.WriteFile("plain", "x");
    // "plain" is a regular file, so "plain/sub" cannot be made below it. The exception names that
    // level, not the full file path.
    std::string blocked = dir.Path("plain/sub/f.txt");
    try {
        VekFile file(blocked.c_str(), "W", true, true);
        FAIL() << "created a directory below a file";
    } catch (const VekFileExcept& e) {
        EXPECT_EQ(e.GetCode(), vek_file_code::CannotCreateDirectory);
        EXPECT_EQ(e.GetArgs().At(0), dir.Path("plain/sub"));  // the level that could not be made
    }
}

TEST(VekFileOpen, ReopenClosesTheFormerFile) {
    ScratchDir dir;
    dir.WriteFile("a", "A");
    dir.WriteFile("b", "BB");
    // The file is first opened on "a". Open on "b" closes "a" before opening "b", so size and path
    // are those of "b".
    VekFile file(dir.Path("a").c_str(), 'r', true);
    ASSERT_TRUE(file.Open(dir.Path("b").c_str(), "rs", false, true));
    EXPECT_EQ(file.GetPath(), dir.Path("b"));
    EXPECT_EQ(file.GetSize(true), 2u);
    // A reopen that fails leaves the object closed with an empty path; the former file is not
    // kept.
    EXPECT_FALSE(file.Open(dir.Path("none").c_str(), "r", false, false));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), "");
}

// ---- A closed object ----

TEST(VekFileClosed, AnswersWithoutTouchingTheSystem) {
    // A default-constructed object holds no file and no path.
    VekFile file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), "");
    EXPECT_EQ(file.GetSize(true), 0u);
    EXPECT_TRUE(file.Close(true));
    // On a closed object: Rewind and Append give -1, Read gives 0 bytes, WriteAt returns EBADF as
    // a code, ReadAt with the throw flag throws VekExceptSys, and Truncate returns false.
    EXPECT_EQ(file.Rewind(true), -1);
    EXPECT_EQ(file.Append("x", 1), -1);
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4, 0), 0u);
    EXPECT_EQ(file.WriteAt("x", 0, 1, nullptr, false), static_cast<uint32_t>(EBADF));
    EXPECT_THROW(file.ReadAt(buffer, 4, 0, nullptr, true), VekExceptSys);
    EXPECT_FALSE(file.Truncate());
}

// The descriptor number the object holds, found through /proc (the object does not show it).
int DescriptorOf(const std::string& path) {
    // Each entry of /proc/self/fd is a link to the open file's path. readlink does not add a
    // terminating zero, so target starts zeroed and at most size - 1 bytes are read. When several
    // descriptors point at the path, the last one listed wins.
    DIR* fds = opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = readdir(fds)) {
        char target[PATH_MAX] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && path == target)
            found = atoi(entry->d_name);
    }
    closedir(fds);
    return found;
}

TEST(VekFileClose, AFailedCloseStillLeavesTheObjectClosed) {
    ScratchDir dir;
    std::string path = dir.Path("f");
    {
        // The object's descriptor is closed behind its back, so the object's own close then fails
        // with EBADF.
        VekFile quiet(path.c_str(), 'w', true);
        int fd = DescriptorOf(path);
        ASSERT_GE(fd, 0);
        ::close(fd);  // the system will now refuse to close it again
        // Close(false) reports the failure as false, yet still clears the open state and the path.
        // A second Close(true) therefore finds nothing to close and returns true.
        EXPECT_FALSE(quiet.Close(false));
        EXPECT_FALSE(quiet.IsOpen());
        EXPECT_EQ(quiet.GetPath(), "");
        EXPECT_TRUE(quiet.Close(true));
    }
    {
        VekFile loud(path.c_str(), 'w', true);
        ::close(DescriptorOf(path));
        try {
            // With the throw flag set, the same failure throws EBADF with the path as argument,
            // and the object is closed even after the throw.
            loud.Close(true);
            FAIL() << "a failed close was reported as success";
        } catch (const VekExceptSys& e) {
            EXPECT_EQ(e.GetCode(), EBADF);
            EXPECT_EQ(e.GetArgs().At(0), path);
        }
        EXPECT_FALSE(loud.IsOpen());
    }
    {
        // The destructor meets the same failure and keeps quiet.
        VekFile dying(path.c_str(), 'w', true);
        ::close(DescriptorOf(path));
    }
    // The destructor is noexcept, so the failing close in the block above cannot propagate out of
    // it.
    static_assert(noexcept(std::declval<VekFile&>().~VekFile()));
}

// ---- Regions, size, rewind, truncate ----

TEST(VekFileRegions, WriteAndReadAtOffsets) {
    ScratchDir dir;
    VekFile file(dir.Path("f").c_str(), "W+", false, true);
    // Preset to 99, so reading back 5 proves that WriteAt stored the byte count.
    uint32_t count = 99;
    EXPECT_EQ(file.WriteAt("hello", 0, 5, &count, true), 0u);
    EXPECT_EQ(count, 5u);
    // " world" goes after "hello": 5 + 6 = 11 bytes. The later "J" at offset 0 overwrites 'h' and
    // leaves the size at 11.
    EXPECT_EQ(file.WriteAtEnd(" world", 6, &count, true), 0u);
    EXPECT_EQ(file.WriteAt("J", 0, 1, nullptr, true), 0u);
    EXPECT_EQ(file.GetSize(true), 11u);

    char buffer[16] = {};
    // Five bytes from offset 6 of "Jello world" are "world".
    EXPECT_EQ(file.ReadAt(buffer, 5, 6, &count, true), 0u);
    EXPECT_EQ(count, 5u);
    EXPECT_STREQ(buffer, "world");
    // A read beyond the end gives what there is.
    std::memset(buffer, 0, sizeof buffer);
    // Read returns the count actually read: 16 were asked for and only 11 exist. An offset of 100,
    // past the end, gives 0.
    EXPECT_EQ(file.Read(buffer, 16, 0), 11u);
    EXPECT_STREQ(buffer, "Jello world");
    EXPECT_EQ(file.Read(buffer, 4, 100), 0u);
}

TEST(VekFileRegions, RewindAndTruncate) {
    ScratchDir dir;
    std::string path = dir.Path("f");
    dir.WriteFile("f", "content");
    // 'w' opens the existing "content" without emptying it. Truncate then empties the file while
    // keeping it open under the same path, so the next Append lands at offset 0.
    VekFile file(path.c_str(), 'w', true);
    EXPECT_EQ(file.Rewind(true), 0);
    EXPECT_TRUE(file.Truncate());
    EXPECT_EQ(file.GetSize(true), 0u);
    EXPECT_EQ(file.GetPath(), path);
    EXPECT_EQ(file.Append("n", 1), 0);
    EXPECT_EQ(dir.ReadFile("f"), "n");
}

TEST(VekFileRegions, MovedObjectOwnsTheFile) {
    ScratchDir dir;
    VekFile first(dir.Path("f").c_str(), 'w', true);
    // Moving leaves the source closed with an empty path, and the new object owns the descriptor.
    VekFile second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.GetPath(), "");
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(second.Append("x", 1), 0);
}

// ---- Locks ----

// Another open handle on the same file holding a lock on a region, as a second writer would.
class RegionHolder {
  public:
    // Opens the existing file read-write through the platform layer. locked_ is true only when
    // both the open and the lock succeed.
    RegionHolder(const std::string& path, uint64_t offset, uint64_t length)
        : offset_(offset), length_(length) {
        handle_ = platform::OpenFile(path, platform::kFileRead | platform::kFileWrite,
                                     platform::FileDisposition::OpenExisting);
        locked_ = handle_ != platform::kInvalidFile && platform::LockRegion(handle_, offset, length);
    }
    ~RegionHolder() {
        if (handle_ != platform::kInvalidFile)
            platform::CloseFile(handle_);
    }
    bool Locked() const { return locked_; }
    // Unlocks without closing; the handle stays open until the destructor.
    void Release() { platform::UnlockRegion(handle_, offset_, length_); }

  private:
    platform::FileHandle handle_;
    uint64_t offset_, length_;
    bool locked_;
};

// What a VekFile on an empty file can still do while bytes 0..99 are locked through another handle.
void ExpectLockedOut(VekFile& file) {
    // Reset, so the check below sees only what Append set.
    errno = 0;
    // The file is empty, so Append's region starts at offset 0, inside the locked bytes 0..99. It
    // fails at once with -1.
    EXPECT_EQ(file.Append("line\n", 5), -1);
    // Either value means a lock conflict, after which another try can succeed.
    EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;  // a conflict, worth another try
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4, 0), 0u);
    EXPECT_NE(file.WriteAt("x", 0, 1, nullptr, false), 0u);
    EXPECT_NE(file.ReadAt(buffer, 4, 0, nullptr, false), 0u);
    EXPECT_NE(file.WriteAtEnd("x", 1, nullptr, false), 0u);
    EXPECT_THROW(file.WriteAt("x", 0, 1, nullptr, true), VekExceptSys);
    // Size queries still work while the region is locked.
    EXPECT_EQ(file.GetSize(true), 0u);
    // Outside the locked region work goes on.
    EXPECT_EQ(file.WriteAt("y", 200, 1, nullptr, false), 0u);
    // Rewinding locks the whole file, which now reaches into the locked region.
    EXPECT_EQ(file.Rewind(false), -1);
    // An empty region takes no lock.
    EXPECT_EQ(file.Append("", 0), 201);
}

TEST(VekFileLocks, ARegionLockedThroughAnotherHandleOfThisProcessIsNotWaitedFor) {
    ScratchDir dir;
    std::string path = dir.Path("shared.log");
    // The third argument of the character constructor is the throw flag.
    VekFile file(path.c_str(), 'w', true);
    RegionHolder holder(path, 0, 100);
    ASSERT_TRUE(holder.Locked());
    ExpectLockedOut(file);
    // 201 bytes: the 'y' written at offset 200 plus the 200-byte gap before it.
    EXPECT_EQ(dir.ReadFile("shared.log").size(), 201u);

    holder.Release();
    // Once the lock is released, Append writes at the current end, offset 201.
    EXPECT_EQ(file.Append("line\n", 5), 201);
}

TEST(VekFileLocks, TwoObjectsOnOneFileCompeteForTheSameEnd) {
    ScratchDir dir;
    std::string path = dir.Path("shared.log");
    // Two independent objects on one file. Each Append finds the end as it is at the call, so the
    // second writes "bb" at 2, after the first's "aa".
    VekFile first(path.c_str(), 'w', true);
    VekFile second(path.c_str(), 'w', true);
    EXPECT_EQ(first.Append("aa", 2), 0);
    EXPECT_EQ(second.Append("bb", 2), 2);  // sees the first one's line and writes after it
    {
        // Locks bytes 4..13, which covers the current end at 4, so both appends fail. When the
        // holder goes out of scope the file is still "aabb".
        RegionHolder end(path, 4, 10);  // a third writer holds the end now
        ASSERT_TRUE(end.Locked());
        EXPECT_EQ(first.Append("cc", 2), -1);
        EXPECT_EQ(second.Append("cc", 2), -1);
    }
    EXPECT_EQ(dir.ReadFile("shared.log"), "aabb");
}

TEST(VekFileLocks, ARegionLockedByAnotherProcessIsNotWaitedFor) {
    ScratchDir dir;
    std::string path = dir.Path("shared.log");
    dir.WriteFile("shared.log", "");
    // ready carries the child's lock result to the parent; done tells the child when to release.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RegionHolder holder(path, 0, 100);
        // 'L' means the lock was taken and 'F' that it was not; the parent insists on 'L'.
        char signal = holder.Locked() ? 'L' : 'F';
        (void)!write(ready[1], &signal, 1);
        (void)!read(done[0], &signal, 1);  // hold the lock until the parent is through
        _exit(0);
    }
    char signal = 0;
    // Blocks until the child holds the lock, so the checks below never run before it.
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    ASSERT_EQ(signal, 'L');
    {
        VekFile file(path.c_str(), 'w', true);
        ExpectLockedOut(file);
    }
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);

    VekFile file(path.c_str(), 'w', true);
    // The file still holds the 201 bytes left by ExpectLockedOut, so the line goes to offset 201.
    EXPECT_EQ(file.Append("line\n", 5), 201);
}

TEST(VekFileLocks, AppendReportsAFailedWriteAndLeavesNoTornLine) {
    ScratchDir dir;
    std::string path = dir.Path("small.log");
    dir.WriteFile("small.log", "0123456789");
    // In a child, because the file size limit belongs to the whole process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // A 16-byte limit on a 10-byte file. The 22-byte line would end at 32 and fails. "abc"
        // ends at 13 and fits, landing at 10 only because the failed Append left nothing behind.
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        VekFile file(path.c_str(), 'w', false);
        int64_t tooLong = file.Append("this line does not fit", 22);
        const bool toldWhy = errno == EFBIG;  // not a conflict: another try will not help
        int64_t fits = file.Append("abc", 3);
        // The exit status is 0 only when all three checks hold; the parent checks both the status
        // and the final content.
        _exit(tooLong == -1 && toldWhy && fits == 10 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.ReadFile("small.log"), "0123456789abc");
}

}  // namespace
