/*
 * Exercises the whole-file text and buffer helpers inside a ScratchDir: contents must survive a
 * write and both reads byte for byte, a rewrite must truncate, and failures must follow the flags.
 * As the calls show, the read helpers take a throw-on-failure flag, and WriteFileText and
 * WriteBufferToFile take that flag followed by a clear-read-only flag and a
 * create-missing-directories flag.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "utils/FILE.h"
#include "utils/VekExcept.h"
#include "utils/VekPath.h"
#include "utils/VekUtils.h"
#include "utils/tests/ScratchDir.h"

namespace {

// The count of 25 is the 24 visible bytes plus the literal's terminating NUL, so the string keeps
// the embedded NULs, the CR LF pair, the high bytes and a final NUL that a C-string constructor
// would stop at.
const std::string kBinary("line 1\r\n\0\0 after NUL \xFF\xC3\xA1", 25);

TEST(FileText, WholeFilesRoundTripWithNulBytes) {
    ScratchDir dir;
    const std::string path = dir.Path("a.bin");
    ASSERT_TRUE(WriteFileText(kBinary, path, true, false, false));
    EXPECT_EQ(dir.ReadFile("a.bin"), kBinary);

    // Seeded with stale text, as the buffer is below, so each read is shown to replace rather than
    // append.
    std::string text = "old";
    ASSERT_TRUE(ReadFileText(path, text, true));
    EXPECT_EQ(text, kBinary);

    VekBuf buf("old", 3);
    ASSERT_TRUE(ReadFileToBuffer(path, buf, true));
    EXPECT_TRUE(buf.EqualsData(kBinary.data()));
    EXPECT_EQ(buf.GetSize(), 25);

    // Rewriting truncates: a shorter text leaves nothing of the longer one behind.
    ASSERT_TRUE(WriteBufferToFile(VekBuf("xy", 2), path, true, false, false));
    ASSERT_TRUE(ReadFileText(path, text, false));
    EXPECT_EQ(text, "xy");

    ASSERT_TRUE(WriteFileText("", path, true, false, false));
    ASSERT_TRUE(ReadFileToBuffer(path, buf, true));
    EXPECT_TRUE(buf.IsEmpty());
    ASSERT_TRUE(ReadFileText(path, text, true));
    EXPECT_EQ(text, "");
}

TEST(FileText, MissingFilesAndDirectories) {
    ScratchDir dir;
    std::string text = "old";
    // A failed read that does not throw still leaves the output empty.
    EXPECT_FALSE(ReadFileText(dir.Path("none.txt"), text, false));
    EXPECT_EQ(text, "");
    try {
        VekBuf buf;
        ReadFileToBuffer(dir.Path("none.txt"), buf, true);
        FAIL();
    } catch (const VekExceptSys& e) {
        EXPECT_EQ(e.GetCode(), ENOENT);
    }

    const std::string deep = dir.Path("x/y/z.txt");
    // The same missing directories give false without the throw flag, an exception with it, and
    // success once directory creation is asked for.
    EXPECT_FALSE(WriteFileText("abc", deep, false, false, false));
    EXPECT_THROW(WriteFileText("abc", deep, true, false, false), VekExceptBase);
    ASSERT_TRUE(WriteFileText("abc", deep, true, false, true));
    EXPECT_EQ(dir.ReadFile("x/y/z.txt"), "abc");

    // An empty path is refused whatever the caller asked.
    try {
        ReadFileText("", text, false);
        FAIL();
    } catch (const VekFileExcept& e) {
        EXPECT_EQ(e.GetCode(), vek_file_code::NotFound);
    }
}

TEST(FileText, ReadOnlyFilesAreWrittenOnlyWhenAskedToClearTheFlag) {
    ScratchDir dir;
    dir.WriteFile("ro.txt", "keep");
    dir.MakeReadOnly("ro.txt");
    const std::string path = dir.Path("ro.txt");
    // Neither throwing nor clearing is asked, so the write just returns false and the old content
    // stays.
    EXPECT_FALSE(WriteFileText("new", path, false, false, false));
    EXPECT_EQ(dir.ReadFile("ro.txt"), "keep");
    ASSERT_TRUE(WriteFileText("new", path, true, true, false));
    EXPECT_EQ(dir.ReadFile("ro.txt"), "new");
    EXPECT_FALSE(IsReadOnly(path));
}

}  // namespace
