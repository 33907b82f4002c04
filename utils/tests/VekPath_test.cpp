/*
 * Tests path helpers in two groups: pure text functions on '/'-separated names, where backslash,
 * colon, '*' and '?' are ordinary characters, and functions that read the current directory or the
 * disk. The second group runs in the InScratchDir fixture. Its SetUp makes a fresh ScratchDir the
 * process's current directory, and its TearDown switches back, so relative paths in those tests
 * resolve under the scratch root. Failures are checked by exception type, VekFileExcept or
 * VekExceptSys, and where it matters by code and argument list.
 */
#include "utils/VekPath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ScratchDir.h"
#include "utils/FILE.h"
#include "utils/FileOps.h"

namespace {

// Runs a test body inside a scratch directory as the current directory, and goes back afterwards.
class InScratchDir : public ::testing::Test {
  protected:
    // SetCurrentDir returns the directory that was current before the switch, and this value is
    // kept for TearDown. The true argument makes a failed switch throw instead of quietly staying
    // put.
    void SetUp() override { previous_ = SetCurrentDir(dir_.Root(), true); }
    // TearDown runs before the fixture and its dir_ are destroyed, so the process has left the
    // scratch directory by then.
    void TearDown() override { SetCurrentDir(previous_, true); }
    // Constructed before SetUp runs, so Root() already exists when it is made current.
    ScratchDir dir_;
    std::string previous_;
};

// ---- Pure text functions ----

TEST(VekPathNames, SeparatorsAndNameParts) {
    // Each row gives one input and the expected results of five functions. AddBackslash appends
    // '/' unless the path already ends in one, and empty stays empty. RemoveBackslash drops one
    // trailing '/' but keeps a lone root, so "//" gives "/". ExtensionOf starts at the last '.' of
    // the name part and keeps the dot. A leading dot alone is no extension (".bashrc", ".."), and
    // "name." gives ".".
    struct Case {
        const char* path;
        const char* added;
        const char* removed;
        bool endsWithSeparator;
        const char* fileName;
        const char* extension;
    } cases[] = {
        {"", "", "", false, "", ""},
        {"/", "/", "/", true, "", ""},
        {"//", "//", "/", true, "", ""},
        {"a/", "a/", "a", true, "", ""},
        {"a", "a/", "a", false, "a", ""},
        {".bashrc", ".bashrc/", ".bashrc", false, ".bashrc", ""},
        {"/home/u/.bashrc.old", "/home/u/.bashrc.old/", "/home/u/.bashrc.old", false, ".bashrc.old", ".old"},
        {"..", "../", "..", false, "..", ""},
        {"/x/y.tar.gz", "/x/y.tar.gz/", "/x/y.tar.gz", false, "y.tar.gz", ".gz"},
        {"/dir.d/file", "/dir.d/file/", "/dir.d/file", false, "file", ""},
        {"name.", "name./", "name.", false, "name.", "."},
        // Backslash and colon are ordinary characters of a name.
        {"C:\\dir\\f.txt", "C:\\dir\\f.txt/", "C:\\dir\\f.txt", false, "C:\\dir\\f.txt", ".txt"},
        {"C:x.txt", "C:x.txt/", "C:x.txt", false, "C:x.txt", ".txt"},
        {"/a\\b/c:d", "/a\\b/c:d/", "/a\\b/c:d", false, "c:d", ""},
        {"dir\\", "dir\\/", "dir\\", false, "dir\\", ""},
    };
    for (const auto& c : cases) {
        // Tags every failure in this iteration with the input path.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AddBackslash(c.path), c.added);
        EXPECT_EQ(RemoveBackslash(c.path), c.removed);
        EXPECT_EQ(EndsWithSeparator(c.path), c.endsWithSeparator);
        EXPECT_EQ(FileNamePart(c.path), c.fileName);
        EXPECT_EQ(ExtensionOf(c.path), c.extension);
    }
}

// The leading dot of the new extension is optional, and "." or "" removes the extension. A
// trailing '/' is dropped before the name is looked at. A dot in a directory name is not an
// extension. In "a\\b.c:d" the extension is ".c:d", so it becomes "a\\b.e".
TEST(VekPathNames, ChangeExtension) {
    struct Case {
        const char* path;
        const char* extension;
        const char* result;
    } cases[] = {
        {"/a/file.txt", "log", "/a/file.log"},
        {"/a/file.txt", ".log", "/a/file.log"},
        {"/a/file.txt", ".", "/a/file"},
        {"/a/file.txt", "", "/a/file"},
        {"/a.b/file", "txt", "/a.b/file.txt"},
        {"/a.b/file", "", "/a.b/file"},
        {"/a/file.txt/", "bak", "/a/file.bak"},
        {".bashrc", "bak", ".bashrc.bak"},
        {".bashrc", "", ".bashrc"},
        {"/", "txt", "/.txt"},
        {"", "txt", ".txt"},
        {"a\\b.c:d", "e", "a\\b.e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangeExtension(c.path, c.extension), c.result) << c.path << " + " << c.extension;
    }
}

// Only the last name part is looked at, so "/a/.." is a dot entry, while "...", ".bashrc" and the
// empty string are not.
TEST(VekPathNames, DotEntries) {
    EXPECT_FALSE(IsNotDotEntry("."));
    EXPECT_FALSE(IsNotDotEntry(".."));
    EXPECT_FALSE(IsNotDotEntry("/a/.."));
    EXPECT_TRUE(IsNotDotEntry("..."));
    EXPECT_TRUE(IsNotDotEntry(".bashrc"));
    EXPECT_TRUE(IsNotDotEntry(""));
}

TEST(VekPathNames, AbsoluteMeansALeadingSlash) {
    EXPECT_TRUE(IsAbsolutePath("/x", true));
    EXPECT_TRUE(IsAbsolutePath("/", true));
    EXPECT_TRUE(IsAbsolutePath("//server/share", true));
    // Drive letters, backslash forms and "./" are all relative. IsRelativePath is the opposite of
    // IsAbsolutePath for each of these inputs.
    for (const char* relative : {"", "x", "C:\\x", "\\\\server\\share", "ab:c", "./x"}) {
        EXPECT_FALSE(IsAbsolutePath(relative, true)) << relative;
        EXPECT_TRUE(IsRelativePath(relative, true)) << relative;
    }
}

// Each call returns the text before the next '/' after position, skipping the bare root. The whole
// path comes back only when it ends in '/': "a/b/c/" also gives "a/b/c", "/a/b/c" stops at "/a/b".
// Backslashes never split.
TEST(VekPathNames, NextPathPrefixWalksTheLevels) {
    struct Case {
        const char* path;
        std::vector<std::string> prefixes;
    } cases[] = {
        {"/a/b/c", {"/a", "/a/b"}}, {"a/b/c/", {"a", "a/b", "a/b/c"}}, {"/a", {}}, {"/", {}}, {"", {}},
        {"C:\\a\\b", {}},
    };
    for (const auto& c : cases) {
        // position must start at 0 and is shared across the calls, since it carries the scan
        // state. An empty result ends the walk.
        size_t position = 0;
        std::vector<std::string> found;
        for (std::string prefix = NextPathPrefix(c.path, position); !prefix.empty();
             prefix = NextPathPrefix(c.path, position)) {
            found.push_back(prefix);
        }
        EXPECT_EQ(found, c.prefixes) << c.path;
    }
}

// DirectoryOf cuts at the last '/'. trailing chooses whether the result ends in '/', and the root
// stays "/" either way. For "/a/" the path itself is the directory. With keepRelative, a bare name
// gives "." or "./". "." and ".." parts are not resolved.
TEST(VekPathNames, DirectoryOfAnAbsoluteOrKeptRelativePath) {
    struct Case {
        const char* path;
        bool trailing;
        bool keepRelative;
        const char* result;
    } cases[] = {
        {"/a/b.txt", true, false, "/a/"},
        {"/a/b.txt", false, false, "/a"},
        {"/a/", false, false, "/a"},
        {"/a/", true, false, "/a/"},
        {"/b.txt", false, false, "/"},  // the root does not shrink
        {"/b.txt", true, false, "/"},
        {"/", false, false, "/"},
        {"b.txt", false, true, "."},
        {"b.txt", true, true, "./"},
        {"x/b.txt", false, true, "x"},
        {"a\\b.txt", true, true, "./"},
        {"/a/./b/../c.txt", true, false, "/a/./b/../"},  // an absolute path is taken as written
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirectoryOf(c.path, c.trailing, c.keepRelative), c.result)
            << c.path << " trailing " << c.trailing << " keepRelative " << c.keepRelative;
    }
}

// path must go on past base at a '/' boundary: "/a/bc" does not. Equal paths are not sub paths,
// but "/a/b/" counts as below "/a/b" because of its extra separator.
TEST(VekPathNames, SubPathNeedsASeparatorBoundary) {
    struct Case {
        const char* base;
        const char* path;
        bool sub;
    } cases[] = {
        {"/a/b", "/a/b/c", true}, {"/a/b/", "/a/b/c", true}, {"/a/b", "/a/bc", false},
        {"/a/b", "/a/b", false},  {"/a/b/", "/a/b/", false}, {"/a/b/c", "/a/b", false},
        {"/", "/x", true},        {"/a/b", "/a/b/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSubPath(c.base, c.path), c.sub) << c.base << " / " << c.path;
    }
}

TEST(VekPathNames, RebasePath) {
    // The part of the path's directory after oldBase ("sub/") is appended to newBase, so the
    // result always ends in '/'.
    EXPECT_EQ(RebasePath("/src/", "/dst/", "/src/sub/f.txt", false), "/dst/sub/");
    // A base without trailing separator means its parent: the base's own name is carried over.
    EXPECT_EQ(RebasePath("/src", "/dst/", "/src/sub/f.txt", false), "/dst/src/sub/");
    EXPECT_EQ(RebasePath("/src/", "/dst/", "/src/f.txt", false), "/dst/");
    // RebaseDirPath treats both bases as directories. "/src" acts like "/src/", so unlike the line
    // above "src" is not carried over.
    EXPECT_EQ(RebaseDirPath("/src", "/dst", "/src/a/b/f", false), "/dst/a/b/");
    EXPECT_EQ(RebasePath("/", "/dst/", "/x/f", false), "/dst/x/");
    EXPECT_EQ(RebasePath("src/", "dst/", "src/a/f", true), "dst/a/");

    // A path whose directory is not under oldBase throws NotDirectoryName, with oldBase and that
    // directory as arguments. "/src/subway/" fails because of the same boundary rule as IsSubPath.
    struct Outside {
        const char* oldBase;
        const char* path;
        const char* pathDir;
    } outside[] = {
        {"/src/sub/", "/src/f.txt", "/src/"},          // above the old base
        {"/src/sub/", "/other/x/f.txt", "/other/x/"},  // beside it
        {"/src/sub/", "/src/subway/f", "/src/subway/"},
    };
    for (const auto& c : outside) {
        try {
            RebasePath(c.oldBase, "/dst/", c.path, false);
            ADD_FAILURE() << c.path << " was rebased";
        } catch (const VekFileExcept& e) {
            EXPECT_EQ(e.GetCode(), vek_file_code::NotDirectoryName);
            EXPECT_EQ(e.GetArgs(), StrVector(c.oldBase).Add(c.pathDir));
            EXPECT_FALSE(e.GetLocationText(false).empty());
        }
    }
}

// Each system bit maps to one flag bit. 0x37 is 0x10|0x02|0x01|0x04|0x20, so it gives 1+2+8+4+16 =
// 31. Bits outside 0x37 are dropped: 0x80 gives 0 and 0x410 gives 1. The reverse mapping gives
// back system & 0x37.
TEST(VekPathNames, AttributeWordMapping) {
    struct Case {
        unsigned system;
        unsigned flags;
    } cases[] = {
        {0x10, 1}, {0x02, 2}, {0x01, 4}, {0x04, 8}, {0x20, 16}, {0x37, 31}, {0x80, 0}, {0x410, 1}, {0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToAttributeFlags(c.system), c.flags) << c.system;
        EXPECT_EQ(FromAttributeFlags(c.flags), c.system & 0x37) << c.flags;
    }
    // The all-ones word is taken as the NoFile marker, not as a word with every bit set.
    EXPECT_EQ(ToAttributeFlags(0xFFFFFFFF), vek_attr::NoFile);
    // Flag bits above the five mapped ones give back nothing.
    EXPECT_EQ(FromAttributeFlags(0xFFE0), 0u);
}

// ---- Functions that look at the current directory or the disk ----

TEST_F(InScratchDir, RelativePathsAreCompletedFromTheCurrentDirectory) {
    const std::string& root = dir_.Root();
    EXPECT_EQ(GetCurrentDir(true), root);
    // The path is joined to the current directory, and "." and ".." are collapsed: "x/./y/../z"
    // becomes root/x/z. ".." at the root stays at "/", doubled separators merge, and a trailing
    // '/' is kept.
    EXPECT_EQ(FullPath("x/./y/../z", true), root + "/x/z");
    EXPECT_EQ(FullPath("sub/", true), root + "/sub/");
    EXPECT_EQ(FullPath("/../..", true), "/");
    EXPECT_EQ(FullPath("/a//b/", true), "/a/b/");
    EXPECT_EQ(FullPath(".bashrc", true), root + "/.bashrc");
    EXPECT_EQ(FullPath("a\\b:c", true), root + "/a\\b:c");

    // Unlike the text-only cases, keepRelative false turns a relative path's directory into an
    // absolute one through the current directory.
    EXPECT_EQ(DirectoryOf("b.txt", true, false), root + "/");
    EXPECT_EQ(DirectoryOf("b.txt", false, false), root);
    EXPECT_EQ(DirectoryOf("a/", false, false), root + "/a");
    EXPECT_EQ(DirectoryOf(".bashrc", false, false), root);
    // A relative argument of IsSubPath stands for its absolute directory.
    EXPECT_TRUE(IsSubPath(root, "x/y"));
}

// For an empty path, FullPath gives "" when not asked to throw and NotFound when asked.
// DirectoryOf throws unless keepRelative is set. The existence checks answer false without
// throwing.
TEST_F(InScratchDir, AnEmptyPathHasNoFullForm) {
    EXPECT_EQ(FullPath("", false), "");
    try {
        FullPath("", true);
        FAIL() << "an empty path was completed";
    } catch (const VekFileExcept& e) {
        EXPECT_EQ(e.GetCode(), vek_file_code::NotFound);
    }
    EXPECT_THROW(DirectoryOf("", true, false), VekFileExcept);
    EXPECT_EQ(DirectoryOf("", true, true), "./");
    EXPECT_FALSE(PathExists("", false));
    EXPECT_FALSE(IsDirectory("", false));
}

// A relative target is resolved from the current directory. With false, a missing target neither
// throws nor changes directory, and the current directory is still returned.
TEST_F(InScratchDir, SetCurrentDirGivesThePreviousOne) {
    dir_.MakeDir("sub");
    EXPECT_EQ(SetCurrentDir("sub", true), dir_.Root());
    EXPECT_EQ(GetCurrentDir(true), dir_.Path("sub"));
    EXPECT_THROW(SetCurrentDir(dir_.Path("missing"), true), VekExceptSys);
    EXPECT_EQ(SetCurrentDir(dir_.Path("missing"), false), dir_.Path("sub"));
    EXPECT_EQ(GetCurrentDir(true), dir_.Path("sub"));
}

// The separator is added only once. An existing file as the base is replaced by its directory. An
// absolute second part replaces the base, and a relative base stays relative.
TEST_F(InScratchDir, JoinPath) {
    dir_.MakeDir("d");
    dir_.WriteFile("d/file", "x");
    const std::string d = dir_.Path("d");
    EXPECT_EQ(JoinPath(d, "n"), d + "/n");
    EXPECT_EQ(JoinPath(d + "/", "n"), d + "/n");
    EXPECT_EQ(JoinPath(d + "/file", "n"), d + "/n");  // a file stands for its directory
    EXPECT_EQ(JoinPath(d, "/abs"), "/abs");
    EXPECT_EQ(JoinPath("/", "n"), "/n");
    EXPECT_EQ(JoinPath("d", "n"), "d/n");
}

TEST_F(InScratchDir, ExistenceTests) {
    dir_.MakeDir("dir");
    dir_.WriteFile("dir/a.txt", "x");
    dir_.WriteFile("dir/f*.log", "x");
    dir_.WriteFile(".bashrc", "x");
    dir_.WriteFile("odd\\name:1", "x");
    // A link whose target does not exist. The cases show that it still counts as existing.
    ASSERT_EQ(::symlink("nowhere", dir_.Path("dangling").c_str()), 0);

    struct Case {
        const char* path;
        bool exists;
        bool directory;
    } cases[] = {
        {"dir", true, true},
        {"dir/", true, true},
        {"dir/a.txt", true, false},
        // '*' and '?' are name characters, never a pattern.
        {"dir/*.txt", false, false},
        {"dir/?.txt", false, false},
        {"dir/f*.log", true, false},
        {"dir/*.log", false, false},
        {"dir/f?.log", false, false},
        {".bashrc", true, false},
        {"odd\\name:1", true, false},
        {"odd\\name", false, false},
        {"dangling", true, false},
        {"missing", false, false},
        {"/", true, true},
        {"dir/a.txt/", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathExists(c.path, false), c.exists);
        EXPECT_EQ(IsDirectory(c.path, false), c.directory);
        // For every case, HasDirectoryAttribute on the path without its trailing '/' agrees with
        // IsDirectory.
        EXPECT_EQ(HasDirectoryAttribute(RemoveBackslash(c.path)), c.directory);
        // Existing paths must pass CheckPathExists, and missing ones must make PathExists throw
        // when asked to.
        if (c.exists) {
            EXPECT_NO_THROW(CheckPathExists(c.path));
        } else {
            EXPECT_THROW(PathExists(c.path, true), VekFileExcept);
        }
    }
    try {
        CheckPathExists("missing");
        FAIL() << "a missing path was found";
    } catch (const VekFileExcept& e) {
        EXPECT_EQ(e.GetCode(), vek_file_code::NotFound);
        // The message text is fixed, with the path inserted after its first word.
        EXPECT_STREQ(e.what(), "A missing fájl vagy könyvtár nem létezik!");
    }
    // A file is not a directory: 705 when asked.
    EXPECT_THROW(IsDirectory("dir/a.txt", true), VekFileExcept);

    // An existing directory or a path ending in '/' has no file name. Otherwise the last name is
    // returned, even when it does not exist.
    EXPECT_EQ(FileNameOf("dir/a.txt"), "a.txt");
    EXPECT_EQ(FileNameOf("dir"), "");
    EXPECT_EQ(FileNameOf("missing/"), "");
    EXPECT_EQ(FileNameOf("missing"), "missing");

    // The arguments mirror DirectoryOf's trailing and keepRelative. A directory gives itself and a
    // file gives its parent. A missing parent gives "". keepRelative false makes the result
    // absolute.
    EXPECT_EQ(DirectoryOrSelf("dir", true, true), "dir/");
    EXPECT_EQ(DirectoryOrSelf("dir/a.txt", false, true), "dir");
    EXPECT_EQ(DirectoryOrSelf("nodir/a.txt", false, true), "");
    EXPECT_EQ(DirectoryOrSelf("dir", false, false), dir_.Path("dir"));
}

TEST_F(InScratchDir, Attributes) {
    dir_.MakeDir("dir");
    dir_.WriteFile("plain", "x");
    dir_.WriteFile(".hidden", "x");
    dir_.WriteFile(".hidden-ro", "x");
    dir_.MakeReadOnly(".hidden-ro");

    // Names starting with a dot report Hidden, but "." reports only Directory. A file made
    // read-only reports ReadOnly.
    EXPECT_EQ(GetAttributes("dir", true), vek_attr::Directory);
    EXPECT_EQ(GetAttributes("plain", true), 0u);
    EXPECT_EQ(GetAttributes(".hidden", true), vek_attr::Hidden);
    EXPECT_EQ(GetAttributes(".hidden-ro", true), vek_attr::Hidden | vek_attr::ReadOnly);
    EXPECT_EQ(GetAttributes(".", true), vek_attr::Directory);
    // A missing path gives NoFile when not asked to throw, and VekExceptSys when asked.
    EXPECT_EQ(GetAttributes("missing", false), vek_attr::NoFile);
    EXPECT_THROW(GetAttributes("missing", true), VekExceptSys);
    EXPECT_TRUE(IsReadOnly(".hidden-ro"));
    EXPECT_FALSE(IsReadOnly("missing"));

    // Clearing read-only gives back the former word and leaves the file hidden.
    EXPECT_EQ(SetAttributes(".hidden-ro", vek_attr::ReadOnly, false, false), 6u);
    EXPECT_EQ(GetAttributes(".hidden-ro", true), vek_attr::Hidden);
    // The former word of "plain" is 0. The last argument asks for a throw on failure, which shows
    // with "missing" below.
    EXPECT_EQ(SetAttributes("plain", vek_attr::ReadOnly, true, true), 0u);
    EXPECT_TRUE(IsReadOnly("plain"));
    // false here because "plain" has neither of the two bits.
    EXPECT_FALSE(HasAttribute("plain", vek_attr::Directory | vek_attr::Hidden));
    EXPECT_EQ(SetAttributes("missing", vek_attr::ReadOnly, true, false), vek_attr::NoFile);
    EXPECT_THROW(SetAttributes("missing", vek_attr::ReadOnly, true, true), VekExceptSys);
}

TEST_F(InScratchDir, MakeDirectoryPathCreatesEveryMissingLevel) {
    // Every missing level is made, for absolute and relative paths alike. A path that already
    // exists counts as success, and an empty one gives false.
    EXPECT_TRUE(MakeDirectoryPath(dir_.Path("a/b/c/"), true));
    EXPECT_TRUE(IsDirectory(dir_.Path("a/b/c"), false));
    EXPECT_TRUE(MakeDirectoryPath("rel/x", true));
    EXPECT_TRUE(IsDirectory(dir_.Path("rel/x"), false));
    EXPECT_TRUE(MakeDirectoryPath(dir_.Path("a/b/c"), true));  // already there
    EXPECT_FALSE(MakeDirectoryPath("", true));

    dir_.WriteFile("file", "x");
    // Below a file, the quiet form gives false. The throwing form reports CannotCreateDirectory
    // with the first level that could not be made, followed by the system text naming it.
    EXPECT_FALSE(MakeDirectoryPath(dir_.Path("file/x/y"), false));
    try {
        MakeDirectoryPath(dir_.Path("file/x/y"), true);
        FAIL() << "made a directory below a file";
    } catch (const VekFileExcept& e) {
        EXPECT_EQ(e.GetCode(), vek_file_code::CannotCreateDirectory);
        ASSERT_EQ(e.GetArgs().size(), 2u);
        EXPECT_EQ(e.GetArgs()[0], dir_.Path("file/x"));
        EXPECT_NE(e.GetArgs()[1].find(dir_.Path("file/x")), std::string::npos);  // the system text
    }
}

// RemoveFile(path, force, throw): a missing file counts as removed. A read-only file is refused
// without force, by a false result or a throw, and stays in place. With force it is removed.
TEST_F(InScratchDir, RemoveFileHonoursReadOnlyAndNeverFollowsALink) {
    dir_.WriteFile("ro", "x");
    dir_.MakeReadOnly("ro");
    dir_.WriteFile("target", "keep");
    dir_.MakeReadOnly("target");
    ASSERT_EQ(::symlink(dir_.Path("target").c_str(), dir_.Path("link").c_str()), 0);

    EXPECT_TRUE(RemoveFile("missing", false, true));
    EXPECT_FALSE(RemoveFile("ro", false, false));
    EXPECT_THROW(RemoveFile("ro", false, true), VekFileExcept);
    EXPECT_TRUE(PathExists("ro", false));
    EXPECT_TRUE(RemoveFile("ro", true, true));
    EXPECT_FALSE(PathExists("ro", false));

    // Removing a link deletes only the link: the target keeps its content and its read-only state.
    EXPECT_TRUE(RemoveFile("link", true, true));
    EXPECT_FALSE(PathExists("link", false));
    EXPECT_EQ(dir_.ReadFile("target"), "keep");
    EXPECT_TRUE(IsReadOnly("target"));  // force on the link left its target alone
}

}  // namespace
