// nolixctrl's command line, run as a program without any display: asking for the usage or naming a
// malformed gateway ends with the usage on standard error and exit code 2, before the toolkit would
// look for a display.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs nolixctrl with the arguments and an environment that names no display.
Outcome RunWithoutDisplay(const std::vector<std::string>& arguments) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(entry);
    }
    std::vector<std::string> argv = {std::string(NOLIX_BIN_DIR) + "/nolixctrl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp, envp;
    for (std::string& argument : argv)
        argp.push_back(argument.data());
    argp.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    Outcome outcome;
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned == 0) {
        // A program that did start its window would never end: give up after a while.
        pollfd reader{pipeFds[0], POLLIN, 0};
        char chunk[4096];
        while (poll(&reader, 1, 30000) > 0) {
            const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            outcome.output.append(chunk, static_cast<size_t>(got));
        }
        kill(child, SIGKILL);
        waitpid(child, &outcome.status, 0);
    }
    close(pipeFds[0]);
    return outcome;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const Outcome outcome = RunWithoutDisplay(c.arguments);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status << "\n" << outcome.output;
        EXPECT_EQ(2, WEXITSTATUS(outcome.status)) << outcome.output;
        EXPECT_EQ(0u, outcome.output.find(c.reason)) << outcome.output;
        EXPECT_NE(std::string::npos, outcome.output.find("usage: nolixctrl [--gateway HOST[:PORT]]\n"))
            << outcome.output;
    }
}

}  // namespace
