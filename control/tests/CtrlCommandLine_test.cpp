// nolixctrl's command line, run as a program without any display: asking for the usage or naming a
// malformed gateway ends with the usage on standard error and exit code 2, before the toolkit would
// look for a display.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestProcess.h"

namespace {

// Runs nolixctrl with the arguments and an environment that names no display.
test_support::ProgramOutcome RunWithoutDisplay(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), NOLIX_BIN_DIR "/nolixctrl");
    return test_support::RunWithoutDisplay(arguments);
}

TEST(CtrlCommandLine, UsageAndBadGatewaysEndWithCode2WithoutADisplay) {
    const struct {
        std::vector<std::string> arguments;
        const char* reason;  // "" for the usage alone
    } cases[] = {
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"--gateway", "127.0.0.1:0"}, "nolixctrl: --gateway: not HOST[:PORT] with a port from 1 to 65535"},
        {{"--gateway=127.0.0.1:99999"}, "nolixctrl: --gateway: not HOST[:PORT]"},
        {{"--gateway"}, "nolixctrl: --gateway: missing value"},
        {{"-style", "fusion", "--gateway", "[::1"}, "nolixctrl: --gateway: not HOST[:PORT]"},
        {{"--verbose"}, "nolixctrl: unknown argument: --verbose"},
        // Hosts the client library refuses: Qt's start would abort without a display.
        {{"--gateway", "[]:1"}, "nolixctrl: --gateway: not HOST[:PORT]"},
        {{"--gateway", "::bad::"}, "nolixctrl: --gateway: not HOST[:PORT]"},
        {{"--gateway", "a b"}, "nolixctrl: --gateway: not HOST[:PORT]"},
        {{"--gateway=127.0.0.1:1:2"}, "nolixctrl: --gateway: not HOST[:PORT]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const test_support::ProgramOutcome outcome = RunWithoutDisplay(c.arguments);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status << "\n" << outcome.output;
        EXPECT_EQ(2, WEXITSTATUS(outcome.status)) << outcome.output;
        EXPECT_EQ(0u, outcome.output.find(c.reason)) << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find("usage: nolixctrl [--gateway HOST[:PORT]]\n"))
            << outcome.output;
    }
}

}  // namespace
