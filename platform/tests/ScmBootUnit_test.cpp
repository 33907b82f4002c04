// The systemd unit that runs the boot start and the shutdown stop: it names the installed command
// lines, stays active so that its stop runs, and passes systemd-analyze verify. The unit names nolixsc
// where the install puts it (/usr/local/bin), which a build machine lacks, so the unit verified is a
// copy with that path replaced by the built program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/TestProcess.h"

namespace {

constexpr const char* kSystemdAnalyze = "/usr/bin/systemd-analyze";
constexpr const char* kInstalledProgram = "/usr/local/bin/nolixsc";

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

// The unit's text with every occurrence of `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(ScmBootUnitTest, TheUnitStartsAndStopsTheServicesAndPassesSystemdVerify) {
    const std::string unit =
        test_support::ReadWholeFile(std::string(NOLIX_SOURCE_DIR) + "/platform/scm/nolix-scm.service");
    // A oneshot unit that ended, or whose start failed, would never be stopped: RemainAfterExit and the
    // "-" of ExecStart keep it active, so its ExecStop runs at system shutdown, bounded by TimeoutStopSec.
    for (const std::string& line :
         {std::string("ExecStart=-") + kInstalledProgram + " boot",
          std::string("ExecStop=") + kInstalledProgram + " shutdown", std::string("Type=oneshot"),
          std::string("RemainAfterExit=yes"), std::string("TimeoutStopSec=90"),
          std::string("Environment=NOLIX_SCM_ROOT=/var/lib/nolix/scm")}) {
        EXPECT_NE(std::string::npos, unit.find("\n" + line + "\n")) << line;
    }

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

    const std::string copy = ReplaceAll(unit, kInstalledProgram, std::string(NOLIX_BIN_DIR) + "/nolixsc");
    const std::string copyPath = directory.File("nolix-scm.service");
    test_support::WriteWholeFile(copyPath, copy);
    const Verification verified = Verify(copyPath);
    EXPECT_EQ(0, verified.exitCode) << verified.output;
    EXPECT_EQ("", verified.output);
}

}  // namespace
