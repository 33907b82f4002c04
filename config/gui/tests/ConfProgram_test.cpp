// The program dorvuConf itself: its command line is checked before Qt starts, so a wrong one is
// answered with the usage also where no display can be opened.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/support/TestProcess.h"

namespace {

// Runs dorvuConf with `arguments` and no display of any kind.
test_support::ProgramOutcome RunWithoutDisplay(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), NOLIX_BIN_DIR "/dorvuConf");
    return test_support::RunWithoutDisplay(arguments);
}

TEST(ConfProgramTest, HelpAndWrongArgumentsGiveTheUsageAndExitTwoWithoutADisplay) {
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--help"}, ""},
        {{"--gateway"}, "--gateway: missing value"},
        {{"--gateway", "127.0.0.1:99999"}, "--gateway: not HOST[:PORT]"},
        {{"--gateway="}, "--gateway: not HOST[:PORT]"},
        {{"--verbose"}, "unknown argument: --verbose"},
        // Hosts the client library refuses: Qt's start would abort without a display.
        {{"--gateway", "[]:1"}, "dorvuConf: --gateway: not HOST[:PORT]"},
        {{"--gateway", "::bad::"}, "dorvuConf: --gateway: not HOST[:PORT]"},
        {{"--gateway", "a b"}, "dorvuConf: --gateway: not HOST[:PORT]"},
        {{"--gateway=127.0.0.1:1:2"}, "dorvuConf: --gateway: not HOST[:PORT]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const test_support::ProgramOutcome outcome = RunWithoutDisplay(c.arguments);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status << "\n" << outcome.output;
        EXPECT_EQ(2, WEXITSTATUS(outcome.status)) << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find("usage: dorvuConf [--gateway HOST[:PORT]]"))
            << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find(c.reason)) << outcome.output;
    }
}

}  // namespace
