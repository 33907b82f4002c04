// The systemd unit that runs the boot start: it names the installed command line and passes
// systemd-analyze verify. The unit names nolixsc where the install puts it (/usr/local/bin), which a
// build machine lacks, so the unit verified is a copy with that one path replaced by the built program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/TestProcess.h"

namespace {

constexpr const char* kSystemdAnalyze = "/usr/bin/systemd-analyze";
constexpr const char* kInstalledCommand = "/usr/local/bin/nolixsc boot";

struct Verification {
    int exitCode = -1;
    std::string output;
};

Verification Verify(const std::string& unitPath) {
    Verification result;
    test_support::TestProcess verify({kSystemdAnalyze, "verify", unitPath}, /*mergeStderr=*/true);
    try {
        for (;;) {
            result.output += verify.WaitForLine("", 60000) + "\n";
        }
    } catch (const std::runtime_error&) {
        // The output ended with the program.
    }
    const int status = verify.Stop();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(ScmBootUnitTest, TheUnitRunsTheBootStartAndPassesSystemdVerify) {
    const std::string unit =
        test_support::ReadWholeFile(std::string(NOLIX_SOURCE_DIR) + "/platform/scm/nolix-scm.service");
    const std::string execStart = std::string("\nExecStart=") + kInstalledCommand + "\n";
    const size_t command = unit.find(execStart);
    ASSERT_NE(std::string::npos, command) << unit;
    EXPECT_NE(std::string::npos, unit.find("\nEnvironment=NOLIX_SCM_ROOT=/var/lib/nolix/scm\n"));

    if (access(kSystemdAnalyze, X_OK) != 0) {
        GTEST_SKIP() << kSystemdAnalyze << " is missing (Debian package systemd): the unit is not verified";
    }
    test_support::TempDir directory;
    // A unit that cannot fail shows whether systemd-analyze can work here at all (it needs parts of a
    // systemd installation that a container may lack).
    const std::string probe = directory.File("nolix-probe.service");
    test_support::WriteWholeFile(probe, "[Service]\nType=oneshot\nExecStart=/bin/true\n");
    const Verification probed = Verify(probe);
    if (probed.exitCode != 0 || !probed.output.empty()) {
        GTEST_SKIP() << "systemd-analyze verify cannot run here (a trivial unit fails: " << probed.output
                     << "): the unit is not verified";
    }

    std::string copy = unit;
    copy.replace(command, execStart.size(), std::string("\nExecStart=") + NOLIX_BIN_DIR + "/nolixsc boot\n");
    const std::string copyPath = directory.File("nolix-scm.service");
    test_support::WriteWholeFile(copyPath, copy);
    const Verification verified = Verify(copyPath);
    EXPECT_EQ(0, verified.exitCode) << verified.output;
    EXPECT_EQ("", verified.output);
}

}  // namespace
