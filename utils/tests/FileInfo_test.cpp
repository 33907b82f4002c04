/*
 * Tests file listing and file information against temporary trees made by ScratchDir. FindFiles,
 * FindNames and the List helpers are checked for sorted order, mask matching, recursion, directory
 * inclusion and the boolean each returns. GetFileInfo and DirectorySize are checked for name,
 * path, size and attribute records. SumSizes is checked for its overflow guard. File times are
 * read under a fixed daylight-saving zone set during static initialisation, so the UTC and local
 * hours can be pinned whatever the season when the tests run.
 */
#include "utils/FileInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "ScratchDir.h"
#include "utils/VekExcept.h"
#include "utils/VekPath.h"

namespace {

// A zone with daylight saving, set before any date object loads the zone: file times must come
// out the same whatever offset is in force today.
const bool kZoneSet = [] {
    // Overwrite flag 1 replaces any TZ the test run inherited, and tzset makes the C library
    // reread it. With this zone the test below expects local hours one ahead of UTC in winter and
    // two ahead in summer.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return true;
}();

// The listed paths, relative to the scratch directory.
std::vector<std::string> Relative(const ScratchDir& dir, const std::deque<FileInfo>& list) {
    // Strips the scratch root and its separator from each path. A path outside the root is kept
    // whole, so a wrong location shows up in the failure output.
    std::vector<std::string> paths;
    for (const FileInfo& info : list) {
        std::string prefix = dir.Root() + "/";
        paths.push_back(info.path.compare(0, prefix.size(), prefix) == 0 ? info.path.substr(prefix.size())
                                                                         : info.path);
    }
    return paths;
}

using Paths = std::vector<std::string>;

// Table-driven: each row gives the mask, the recursive and directory flags, the expected return
// value and the sorted relative paths. "?" matches only one-character names, so it finds "a" and
// "sub/d". Masks without a dot, such as "*", match dotless names the same way "*.*" does.
TEST(FindFiles, SortedListingsOfTheSampleTree) {
    ScratchDir dir;
    dir.BuildSampleTree();
    struct Case {
        const char* mask;
        bool recursive;
        bool includeDirectories;
        bool result;
        Paths expected;
    } cases[] = {
        {"*.*", false, false, true, {".hidden", "a", "b.txt", "loop", "ro.txt"}},
        {"*", false, false, true, {".hidden", "a", "b.txt", "loop", "ro.txt"}},
        {"*.*", false, true, true, {".hidden", "a", "b.txt", "emptydir", "loop", "ro.txt", "sub"}},
        // The link to the root is listed as a file and never entered.
        {"*.*",
         true,
         false,
         true,
         {".hidden", "a", "b.txt", "loop", "ro.txt", "sub/c.txt", "sub/d", "sub/deeper/e.txt"}},
        {"*.*",
         true,
         true,
         true,
         {".hidden", "a", "b.txt", "emptydir", "loop", "ro.txt", "sub", "sub/c.txt", "sub/d", "sub/deeper",
          "sub/deeper/e.txt"}},
        {"*.txt", true, false, true, {"b.txt", "ro.txt", "sub/c.txt", "sub/deeper/e.txt"}},
        {"?", true, false, true, {"a", "sub/d"}},
        {"*.log", true, false, false, {}},
        {"sub", false, false, false, {}},  // matched only a directory, which is not appended
        {"sub", false, true, true, {"sub"}},
    };
    for (const auto& c : cases) {
        // Labels any failure with the row's mask and flags, since the rows share one loop.
        SCOPED_TRACE(std::string(c.mask) + (c.recursive ? " recursive" : "") +
                     (c.includeDirectories ? " with directories" : ""));
        std::deque<FileInfo> list;
        EXPECT_EQ(FindFiles(dir.Root(), c.mask, list, c.recursive, c.includeDirectories), c.result);
        EXPECT_EQ(Relative(dir, list), c.expected);
    }
}

TEST(FindFiles, ResultRules) {
    ScratchDir dir;
    dir.MakeDir("only/x");
    dir.MakeDir("only/y");
    dir.WriteFile("deep/sub/f.txt", "f");
    std::deque<FileInfo> list;
    // "only" holds nothing but directories, so without includeDirectories nothing is appended and
    // the call returns false.
    EXPECT_FALSE(FindFiles(dir.Path("only"), "*.*", list, false, false));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(FindFiles(dir.Path("only"), "*.*", list, false, true));
    EXPECT_EQ(Relative(dir, list), (Paths{"only/x", "only/y"}));

    // A text file below finds the recursive search true although the top has none.
    std::deque<FileInfo> deep;
    // The recursive search returns true because of the match one level down.
    EXPECT_TRUE(FindFiles(dir.Path("deep"), "*.txt", deep, true, false));
    EXPECT_EQ(Relative(dir, deep), (Paths{"deep/sub/f.txt"}));

    // A list that held records before: true when the search matched anything, even "." alone.
    std::deque<FileInfo> held(1);
    EXPECT_TRUE(FindFiles(dir.Path("only"), "*.*", held, false, false));
    EXPECT_EQ(held.size(), 1u);
    EXPECT_FALSE(FindFiles(dir.Path("only"), "*.log", held, false, false));

    std::deque<FileInfo> none;
    // Both a missing directory and an empty path return false and add nothing, even with every
    // flag on.
    EXPECT_FALSE(FindFiles(dir.Path("missing"), "*.*", none, true, true));
    EXPECT_FALSE(FindFiles("", "*.*", none, true, true));
    EXPECT_TRUE(none.empty());
}

TEST(FindFiles, RecordsCarryNameSizeAndAttributes) {
    ScratchDir dir;
    dir.BuildSampleTree();
    std::deque<FileInfo> list;
    ASSERT_TRUE(FindFiles(dir.Root() + "/", "*.*", list, false, true));
    struct Expected {
        const char* name;
        unsigned long long size;
        unsigned attributes;
    } expected[] = {
        {".hidden", 1, vek_attr::Hidden},     {"a", 2, 0},    {"b.txt", 5, 0},
        {"emptydir", 0, vek_attr::Directory}, {"loop", 1, 0}, {"ro.txt", 1, vek_attr::ReadOnly},
        {"sub", 0, vek_attr::Directory},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(list[i].name, expected[i].name);
        EXPECT_EQ(list[i].path, dir.Root() + "/" + expected[i].name);
        // Directory sizes are not compared; only attributes are.
        if (!(expected[i].attributes & vek_attr::Directory)) {
            EXPECT_EQ(list[i].size.ToULongLong(), expected[i].size);
        }
        EXPECT_EQ(list[i].attributes, expected[i].attributes);
    }
    // The recursive total is three bytes more than the flat one, because it includes the file
    // under "deeper". A missing directory gives zero rather than an error.
    EXPECT_EQ(DirectorySize(dir.Path("sub"), true).ToULongLong(), 6u);
    EXPECT_EQ(DirectorySize(dir.Path("sub"), false).ToULongLong(), 3u);
    EXPECT_EQ(DirectorySize(dir.Path("missing"), true).ToULongLong(), 0u);
}

TEST(FindFiles, SumSizesRefusesToOverflow) {
    std::deque<FileInfo> list(2);
    list[0].size = vkLongLong(0xFFFFFFFFu, 0xFFFFFFFFu);
    list[1].size = vkLongLong(1u);
    EXPECT_THROW(SumSizes(list), VekExceptBaseArg);
    list.pop_back();
    EXPECT_EQ(SumSizes(list).ToULongLong(), 0xFFFFFFFFFFFFFFFFull);
}

TEST(FileTimes, StayUtcWhateverTheDaylightOffsetToday) {
    ASSERT_TRUE(kZoneSet);
    ScratchDir dir;
    dir.WriteFile("winter", "w");
    dir.WriteFile("summer", "s");
    // Same clock time in both seasons, so only the daylight offset changes the expected local
    // hour: 11 in winter and 12 in summer.
    const long long winter = 1610704800;  // 2021-01-15 10:00:00 UTC
    const long long summer = 1626343200;  // 2021-07-15 10:00:00 UTC
    dir.SetTimes("winter", winter);
    dir.SetTimes("summer", summer);

    for (const auto& [name, seconds, localHour] :
         {std::tuple{"winter", winter, 11}, std::tuple{"summer", summer, 12}}) {
        SCOPED_TRACE(name);
        FileInfo info;
        ASSERT_TRUE(GetFileInfo(dir.Path(name), info));
        EXPECT_EQ(info.modified.ToTimeT(false), seconds);
        // With false the hour is read in UTC, and with true in the zone set above.
        EXPECT_EQ(info.modified.GetHour(false), 10);
        EXPECT_EQ(info.modified.GetHour(true), localHour);
        EXPECT_EQ(info.accessed.ToTimeT(false), seconds);
        platform::FILETIME expected;
        // Round trip: the DateTime converts to the same 64-bit FILETIME value the platform
        // computes from the seconds, and that FILETIME converts back to an equal DateTime.
        ASSERT_TRUE(platform::UnixTimeToFileTime(seconds, 0, expected));
        EXPECT_EQ(DateTimeToFileTime(info.modified), platform::FileTimeToU64(expected));
        EXPECT_EQ(FileTimeToDateTime(expected), info.modified);
    }
}

TEST(GetFileInfo, ADirectoryWithOrWithoutTrailingSeparator) {
    ScratchDir dir;
    dir.BuildSampleTree();
    FileInfo plain, trailing;
    ASSERT_TRUE(GetFileInfo(dir.Path("sub"), plain));
    // A trailing separator yields the same path and name, and the entry is still marked a
    // directory.
    ASSERT_TRUE(GetFileInfo(dir.Path("sub/"), trailing));
    EXPECT_EQ(plain.name, "sub");
    EXPECT_EQ(plain.path, dir.Path("sub"));
    EXPECT_EQ(trailing.path, plain.path);
    EXPECT_EQ(trailing.attributes, vek_attr::Directory);

    FileInfo pattern;
    // A wildcard path resolves to the first match, and the record carries that file's full path.
    ASSERT_TRUE(GetFileInfo(dir.Path("sub/*.txt"), pattern));
    EXPECT_EQ(pattern.path, dir.Path("sub/c.txt"));

    FileInfo untouched;
    untouched.name = "keep";
    // On failure, for a missing path or an empty one, the record passed in is left as it was.
    EXPECT_FALSE(GetFileInfo(dir.Path("missing"), untouched));
    EXPECT_FALSE(GetFileInfo("", untouched));
    EXPECT_EQ(untouched.name, "keep");
}

TEST(Listings, NamesPathsAndSubdirectories) {
    ScratchDir dir;
    dir.BuildSampleTree();
    std::deque<std::string> names;
    // FindNames takes the directory and mask as one C string and gives bare names, sorted. With
    // "*", "." and ".." come first.
    EXPECT_TRUE(FindNames((dir.Root() + "/*.txt").c_str(), names));
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), (Paths{"b.txt", "ro.txt"}));
    names.clear();
    EXPECT_TRUE(FindNames((dir.Root() + "/sub/*").c_str(), names));
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (Paths{".", "..", "c.txt", "d", "deeper"}));
    names.clear();
    // A path without wildcards finds the one name it names.
    EXPECT_TRUE(FindNames(dir.Path("sub/d").c_str(), names));
    // No match returns false. Names are appended without clearing, so the earlier "d" remains.
    EXPECT_FALSE(FindNames(dir.Path("*.log").c_str(), names));
    EXPECT_EQ(names.size(), 1u);

    std::deque<std::string> paths{"kept"};
    // ListFilePaths appends full paths after what the deque already held and, recursive, reaches
    // "deeper".
    EXPECT_TRUE(ListFilePaths(dir.Path("sub"), "*.txt", paths, true));
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()),
              (Paths{"kept", dir.Path("sub/c.txt"), dir.Path("sub/deeper/e.txt")}));

    std::deque<std::string> subdirectories;
    // Only real subdirectories are given. The "loop" link to the root is not among them.
    EXPECT_TRUE(ListSubdirectoryPaths(dir.Root(), "*.*", subdirectories));
    EXPECT_EQ(std::vector<std::string>(subdirectories.begin(), subdirectories.end()),
              (Paths{dir.Path("emptydir"), dir.Path("sub")}));
    std::deque<FileInfo> none;
    // Returns true because "." and ".." matched, yet nothing is added.
    EXPECT_TRUE(ListSubdirectories(dir.Path("emptydir"), "*.*", none));  // "." and ".." matched
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(ListSubdirectories(dir.Path("missing"), "*.*", none));

    std::deque<FileInfo> files;
    // Not recursive, so "deeper" and its file are skipped, and the directory itself is not listed.
    EXPECT_TRUE(ListFiles(dir.Path("sub"), "*", files, false));
    EXPECT_EQ(Relative(dir, files), (Paths{"sub/c.txt", "sub/d"}));
}

}  // namespace
