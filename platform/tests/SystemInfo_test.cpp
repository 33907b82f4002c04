/*
 * Checks the platform helpers against the machine they run on. It covers splitting paths on '/',
 * the running program's own absolute path, the host name, and that starting the network leaves
 * SIGPIPE ignored.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// Only '/' separates components: a run of slashes before the name yields one separator, and a name
// with no '/' at all (even an empty one) lies in "./".
TEST(SystemInfo, DirectoryOfEndsInExactlyOneSeparator) {
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = {
        {"/opt/nolix/bin/nolix", "/opt/nolix/bin/"},
        {"/nolix", "/"},
        {"//nolix", "/"},
        {"/opt//nolix", "/opt/"},
        {"/opt/nolix/", "/opt/nolix/"},
        {"nolix", "./"},
        {"", "./"},
        {"/a\\b:c/nolix", "/a\\b:c/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::DirectoryOf(c.path), c.directory) << c.path;
    }
}

TEST(SystemInfo, FileNameOfIsTheLastComponent) {
    EXPECT_EQ(platform::FileNameOf("/opt/nolix/bin/nolix"), "nolix");
    EXPECT_EQ(platform::FileNameOf("nolix.bin"), "nolix.bin");
    EXPECT_EQ(platform::FileNameOf("/opt/"), "");
}

TEST(SystemInfo, ProgramPathIsThisTestProgram) {
    const std::string path = platform::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(platform::FileNameOf(path), "platform_SystemInfo_test");
    // NOLIX_BIN_DIR comes from the build, so this test passes only when the binary runs from there
    // under this exact file name.
    EXPECT_EQ(platform::DirectoryOf(path), std::string(NOLIX_BIN_DIR) + "/");
}

TEST(SystemInfo, HostNameIsTheKernelsNodeName) {
    char expected[256] = {};
    // The buffer starts zeroed and one byte is held back, so the expected name stays terminated
    // even if gethostname truncates it.
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    EXPECT_EQ(platform::HostName(), expected);
}

TEST(SystemInfo, NetworkStartIgnoresSigpipe) {
    EXPECT_TRUE(platform::StartNetwork());
    struct sigaction current = {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
