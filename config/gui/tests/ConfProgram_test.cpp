// The program dorvuConf itself: its command line is checked before Qt starts, so a wrong one is
// answered with the usage also where no display can be opened.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/XmlgenCommand.h"

namespace {

// Runs dorvuConf with `arguments` and no display of any kind; what it wrote to standard error.
XmlgenOutcome RunWithoutDisplay(const std::vector<std::string>& arguments) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        unsetenv(variable);
    // Standard error alone: the shell sends standard output away and standard error to the pipe.
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null",
                                     NOLIX_BIN_DIR "/dorvuConf"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunXmlgenCommand(command);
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const XmlgenOutcome outcome = RunWithoutDisplay(c.arguments);
        ASSERT_TRUE(outcome.started);
        EXPECT_EQ(2, outcome.exitCode) << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find("usage: dorvuConf [--gateway HOST[:PORT]]"))
            << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find(c.reason)) << outcome.output;
    }
}

}  // namespace
