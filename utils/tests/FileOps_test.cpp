/*
 * Tests the file operations that remove, probe and measure, all on temporary trees from
 * ScratchDir. RemoveFiles and DeleteDirectoryTree are checked for the force and recursive flags,
 * for returning false or throwing VekFileExcept, and for leaving symbolic-link targets outside the
 * tree untouched. The IsPathWritable tests plant links and files at probe names, and through
 * platform::ScopedUniqueNameSource feed the probe known names, to show it neither follows nor
 * removes what it finds. Further tests cover DeleteOpenFile's refusal to remove a file renamed
 * over its name, FormatByteSize's output, and the disk-space queries behind CheckDiskFreeSpace and
 * CheckListFreeSpace.
 */
#include "utils/FileOps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "platform/FileSys.h"
#include "utils/FILE.h"
#include "utils/FileInfo.h"
#include "utils/VekPath.h"

namespace {

TEST(RemoveFiles, MaskSelectsTheDirectorysOwnEntries) {
    ScratchDir dir;
    dir.WriteFile("x.txt", "x");
    dir.WriteFile("y.log", "y");
    dir.WriteFile("sub.txt/inner.txt", "i");  // a directory that matches the mask
    dir.WriteFile("sub/z.txt", "z");

    // Arguments after the mask are force, then recursive. Without recursive, a directory whose
    // name matches the mask is left standing.
    EXPECT_TRUE(RemoveFiles(dir.Root(), "*.txt", false, false));
    EXPECT_FALSE(dir.Exists("x.txt"));
    EXPECT_TRUE(dir.Exists("y.log"));
    EXPECT_TRUE(dir.Exists("sub.txt/inner.txt"));  // left alone without recursive
    EXPECT_TRUE(dir.Exists("sub/z.txt"));          // the mask does not reach below

    // Recursive removes the matching directory "sub.txt" with its contents. "sub" does not match,
    // so its file stays.
    EXPECT_TRUE(RemoveFiles(dir.Root(), "*.txt", false, true));
    EXPECT_FALSE(dir.Exists("sub.txt"));
    EXPECT_TRUE(dir.Exists("sub/z.txt"));
    // A mask that matches nothing still counts as success.
    EXPECT_TRUE(RemoveFiles(dir.Root(), "*.none", false, true));  // nothing matched
    // A missing directory throws rather than returning false.
    EXPECT_THROW(RemoveFiles(dir.Path("missing"), "*.*", false, true), VekFileExcept);
}

TEST(RemoveFiles, ReadOnlyNeedsForce) {
    ScratchDir dir;
    dir.WriteFile("a.txt", "a");
    dir.WriteFile("ro.txt", "r");
    dir.MakeReadOnly("ro.txt");
    try {
        // Without force, the read-only file makes the call throw CannotDeleteFile, and the
        // exception's first argument is that file's full path.
        RemoveFiles(dir.Root(), "*.*", false, false);
        FAIL() << "a read-only file was deleted without force";
    } catch (const VekFileExcept& e) {
        EXPECT_EQ(e.GetCode(), vek_file_code::CannotDeleteFile);
        EXPECT_EQ(e.GetArgs().At(0), dir.Path("ro.txt"));
    }
    EXPECT_TRUE(dir.Exists("ro.txt"));
    // With force the read-only file goes too.
    EXPECT_TRUE(RemoveFiles(dir.Root(), "*.*", true, false));
    EXPECT_FALSE(dir.Exists("ro.txt"));
    EXPECT_FALSE(dir.Exists("a.txt"));
}

TEST(DeleteDirectoryTree, NonEmptyNeedsRecursive) {
    ScratchDir dir;
    dir.BuildSampleTree();
    // Flags are recursive, force and throw-on-failure. A non-empty tree without recursive returns
    // false when the last flag is off and throws when it is on.
    EXPECT_FALSE(DeleteDirectoryTree(dir.Path("sub"), false, false, false));
    EXPECT_THROW(DeleteDirectoryTree(dir.Path("sub"), false, false, true), VekFileExcept);
    EXPECT_TRUE(dir.Exists("sub/deeper/e.txt"));
    // An empty directory needs no flags, and a trailing separator is accepted.
    EXPECT_TRUE(DeleteDirectoryTree(dir.Path("emptydir/"), false, false, true));
    EXPECT_FALSE(dir.Exists("emptydir"));
}

TEST(DeleteDirectoryTree, ForceVersusNoForceAndLinksAreNeverFollowed) {
    ScratchDir outside;
    outside.WriteFile("precious.txt", "keep");
    outside.WriteFile("folder/inner.txt", "keep too");

    ScratchDir dir;
    dir.BuildSampleTree();  // holds a read-only file and a link to itself
    dir.Symlink(outside.Path("precious.txt"), "sub/to-file");
    dir.Symlink(outside.Path("folder"), "sub/to-folder");

    // Recursive but without force, the read-only file stops the deletion with an exception.
    EXPECT_THROW(DeleteDirectoryTree(dir.Root(), true, false, true), VekFileExcept);  // ro.txt, no force
    EXPECT_TRUE(dir.Exists("ro.txt"));

    const std::string tree = dir.Root();
    // The whole tree goes, including the read-only file and the links. Their targets outside keep
    // their contents and their writable mode.
    EXPECT_TRUE(DeleteDirectory(tree, true, true, true));
    EXPECT_FALSE(PathExists(tree, false));
    EXPECT_EQ(outside.ReadFile("precious.txt"), "keep");
    EXPECT_EQ(outside.ReadFile("folder/inner.txt"), "keep too");
    EXPECT_FALSE(IsReadOnly(outside.Path("precious.txt")));
}

TEST(DeleteDirectoryTree, ALinkToADirectoryIsNotDeletedThrough) {
    ScratchDir outside;
    outside.WriteFile("inner.txt", "keep");
    ScratchDir dir;
    dir.Symlink(outside.Root(), "link");
    // A link to a directory is refused with false, and the directory it points to keeps its file.
    EXPECT_FALSE(DeleteDirectoryTree(dir.Path("link"), true, true, false));
    EXPECT_EQ(outside.ReadFile("inner.txt"), "keep");
    // DeleteDirectory throws for a missing directory even with its last flag false.
    EXPECT_THROW(DeleteDirectory(dir.Path("missing"), true, true, false), VekFileExcept);  // 705 always
}

// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::string& directory) {
    // Compared as a sorted list, it shows that no probe or stray file was left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IsPathWritable, ProbesWithANewFileAndTouchesNothingElse) {
    ScratchDir outside;
    outside.WriteFile("precious", "keep me");
    // What someone may have put under the old fixed probe name: a link to another file, a link to a
    // file not there yet, a file of their own. None of them is followed, created, emptied or removed.
    struct Planted {
        const char* what;
        // Each case plants its entry in a fresh directory before the probe runs.
        std::function<void(const ScratchDir&)> plant;
    } cases[] = {
        {"link to a file", [&](const ScratchDir& d) { d.Symlink(outside.Path("precious"), "vekWTest.tmp"); }},
        {"dangling link", [&](const ScratchDir& d) { d.Symlink(outside.Path("created"), "vekWTest.tmp"); }},
        {"own file", [](const ScratchDir& d) { d.WriteFile("vekWTest.tmp", "mine"); }},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        c.plant(dir);
        // Writable both with and without a trailing separator. Afterwards only the planted entry
        // remains, the dangling link's target was not created, and the outside file is unchanged.
        EXPECT_TRUE(IsPathWritable(dir.Root()));
        EXPECT_TRUE(IsPathWritable(dir.Root() + "/"));
        EXPECT_EQ(NamesIn(dir.Root()), std::vector<std::string>{"vekWTest.tmp"});  // no probe left
        EXPECT_EQ(NamesIn(outside.Root()), std::vector<std::string>{"precious"});
        EXPECT_EQ(outside.ReadFile("precious"), "keep me");
    }
    ScratchDir dir;
    // A missing directory and a regular file are both reported not writable.
    EXPECT_FALSE(IsPathWritable(dir.Path("missing")));
    dir.WriteFile("file", "x");
    EXPECT_FALSE(IsPathWritable(dir.Path("file")));
}

// The random part of the probe's names, known beforehand: "first", "second", "third" in turn.
int knownNamesTaken = 0;
std::string NextKnownName() {
    static const char* const kNames[] = {"first", "second", "third"};
    // Cycles through the three names by taking the count modulo 3.
    return kNames[knownNamesTaken++ % 3];
}

std::string LinkTarget(const std::string& link) {
    std::error_code error;
    // The error_code overload gives an empty string instead of throwing when the link cannot be
    // read.
    return std::filesystem::read_symlink(link, error).string();
}

TEST(IsPathWritable, NeitherFollowsNorRemovesALinkPlantedAtItsCandidateName) {
    ScratchDir outside;
    outside.WriteFile("precious", "keep me");
    for (const std::string& target : {outside.Path("precious"), outside.Path("created")}) {
        SCOPED_TRACE(target);
        ScratchDir dir;
        dir.Symlink(target, "vekWTest.first.tmp");
        knownNamesTaken = 0;
        // Makes the probe draw its names from NextKnownName, so its first candidate is exactly the
        // planted link's name.
        const platform::ScopedUniqueNameSource knownNames(NextKnownName);
        EXPECT_TRUE(IsPathWritable(dir.Root()));
        // Two names taken: "first" collided with the link and was skipped, and "second" was
        // created and removed.
        EXPECT_EQ(knownNamesTaken, 2);  // the planted name was tried and passed over
        EXPECT_EQ(NamesIn(dir.Root()), std::vector<std::string>{"vekWTest.first.tmp"});
        EXPECT_EQ(LinkTarget(dir.Path("vekWTest.first.tmp")), target);
        EXPECT_EQ(NamesIn(outside.Root()), std::vector<std::string>{"precious"});
        EXPECT_EQ(outside.ReadFile("precious"), "keep me");
    }
}

TEST(DeleteOpenFile, DeletesItsOwnFileButNotOneRenamedOverItsName) {
    ScratchDir dir;
    std::string path;
    // CreateUniqueFile returns an open descriptor and fills path with the name it made.
    const int replaced = platform::CreateUniqueFile(dir.Root() + "/", "probe.", ".tmp", path);
    ASSERT_GE(replaced, 0);
    dir.WriteFile("other", "someone else's");
    // Another file now holds the name, so the open descriptor no longer matches the file at that
    // path.
    ASSERT_EQ(0, std::rename(dir.Path("other").c_str(), path.c_str()));
    // Cleared so that ENOENT can only come from DeleteOpenFile.
    errno = 0;
    // It refuses and leaves the renamed file with its contents.
    EXPECT_FALSE(platform::DeleteOpenFile(replaced, path));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(NamesIn(dir.Root()), std::vector<std::string>{path.substr(dir.Root().size() + 1)});
    EXPECT_EQ(dir.ReadFile(path.substr(dir.Root().size() + 1)), "someone else's");
    // The descriptor stays the caller's to close, whether or not the delete succeeded.
    close(replaced);

    std::string ownPath;
    const int own = platform::CreateUniqueFile(dir.Root() + "/", "own.", ".tmp", ownPath);
    ASSERT_GE(own, 0);
    // Its own file is removed while still open.
    EXPECT_TRUE(platform::DeleteOpenFile(own, ownPath));
    EXPECT_FALSE(std::filesystem::exists(ownPath));
    close(own);
}

// Below 1 GiB only whole kilobytes are shown, with the remainder dropped: 1536 gives 1 Kb and 1023
// gives 0 Kb. From 1 GiB up it shows gigabytes plus the leftover kilobytes: 3 GiB + 5 MiB is 3 Gb
// + 5120 Kb. The largest accepted size, 2^62 - 1, gives 2^32 - 1 Gb.
TEST(FormatByteSize, GigabytesAndKilobytes) {
    struct Case {
        unsigned long long bytes;
        const char* text;
    } cases[] = {
        {0, "0 Kb"},
        {1023, "0 Kb"},
        {1536, "1 Kb"},
        {(1ull << 30) - 1, "1048575 Kb"},
        {1ull << 30, "1 Gb + 0 Kb"},
        {3ull * (1ull << 30) + 5 * (1ull << 20), "3 Gb + 5120 Kb"},
        {1ull << 31, "2 Gb + 0 Kb"},
        {(1ull << 62) - 1, "4294967295 Gb + 1048575 Kb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatByteSize(vkLongLong::FromULongLong(c.bytes)), c.text) << c.bytes;
    }
    try {
        // 2^62 bytes would need 2^32 gigabytes, one past the largest count, so FormatByteSize
        // throws ValueNotAllowed with the arguments checked below.
        FormatByteSize(vkLongLong::FromULongLong(1ull << 62));
        FAIL() << "a size beyond the gigabyte counter was printed";
    } catch (const VekExceptBaseArg& e) {
        EXPECT_EQ(e.GetCode(), vek_code::ValueNotAllowed);
        EXPECT_EQ(e.GetArgs(), StrVector("1073741824").Add("0"));
    }
}

TEST(DiskSpace, AnsweredForAnExistingPathAndZeroOtherwise) {
    ScratchDir dir;
    // Outputs start at 1 so that the zeros expected for a missing path prove they were written.
    unsigned long long available = 1, total = 1, free = 1;
    GetDiskSpace(dir.Root(), &available, &total, &free);
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, free);
    EXPECT_LE(free, total);
    // What a plain writer can use. Other processes write while the test runs, so the second reading
    // is compared with a margin rather than to the byte.
    const unsigned long long margin = 256ull << 20;
    const unsigned long long writable = GetFreeSpace(dir.Root()).ToULongLong();
    EXPECT_LE(writable, available + margin);
    EXPECT_GE(writable + margin, available);
    // A path that does not exist sets all three outputs to zero.
    GetDiskSpace(dir.Path("missing/x"), &available, &total, &free);
    EXPECT_EQ(available + total + free, 0u);
    GetDiskSpace(dir.Root(), nullptr);  // outputs are optional
    EXPECT_EQ(GetFreeSpace(dir.Path("missing")).ToULongLong(), 0u);
}

TEST(CheckDiskFreeSpace, RefusesMissingSourceUnwritableTargetAndTooLittleRoom) {
    ScratchDir dir;
    dir.WriteFile("src/small.txt", "0123456789");
    dir.MakeDir("dst");
    EXPECT_NO_THROW(CheckDiskFreeSpace(dir.Path("src/small.txt"), dir.Path("dst/"), false));
    // A directory source is accepted when the third argument is true.
    EXPECT_NO_THROW(CheckDiskFreeSpace(dir.Path("src"), dir.Path("dst/"), true));

    // Gives the code of any VekFileExcept thrown, or 0 when the call returns normally.
    auto codeOf = [](auto call) {
        try {
            call();
        } catch (const VekFileExcept& e) {
            return e.GetCode();
        }
        return 0;
    };
    EXPECT_EQ(codeOf([&] { CheckDiskFreeSpace(dir.Path("src/none"), dir.Path("dst/"), false); }),
              vek_file_code::NotFound);
    EXPECT_EQ(codeOf([&] { CheckDiskFreeSpace(dir.Path("src/small.txt"), dir.Path("nodir/"), false); }),
              vek_file_code::NotWritable);

    // A sparse file larger than the room left on the volume.
    const unsigned long long room = GetFreeSpace(dir.Root()).ToULongLong();
    const std::string huge = dir.Path("src/huge");
    // ftruncate makes a sparse file that reports a size 1 GiB above the free space without taking
    // those blocks.
    int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    bool grown = ::ftruncate(fd, static_cast<off_t>(room + (1ull << 30))) == 0;
    ::close(fd);
    if (!grown)
        GTEST_SKIP() << "the file system does not take a sparse file that large";
    try {
        CheckDiskFreeSpace(huge, dir.Path("dst/"), false);
        FAIL() << "a file larger than the free space passed";
    } catch (const VekFileExcept& e) {
        EXPECT_EQ(e.GetCode(), vek_file_code::NoSpace);
        // The arguments are the target and the source size as FormatByteSize writes it. The third
        // is not checked here.
        ASSERT_EQ(e.GetArgs().size(), 3u);
        EXPECT_EQ(e.GetArgs()[0], dir.Path("dst/"));
        EXPECT_EQ(e.GetArgs()[1], FormatByteSize(vkLongLong::FromULongLong(room + (1ull << 30))));
    }

    std::deque<FileInfo> list;
    ASSERT_TRUE(ListFiles(dir.Path("src"), "huge", list, false));
    // CheckListFreeSpace judges the listed records as CheckDiskFreeSpace judges a path: too big
    // for the target gives NoSpace, and an unwritable target gives NotWritable.
    EXPECT_EQ(codeOf([&] { CheckListFreeSpace(list, dir.Path("dst/")); }), vek_file_code::NoSpace);
    EXPECT_EQ(codeOf([&] { CheckListFreeSpace(list, dir.Path("nodir/")); }), vek_file_code::NotWritable);
}

}  // namespace
