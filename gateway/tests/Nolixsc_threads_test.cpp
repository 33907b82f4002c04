// The service manager's command line, nolixsc, driving the real gateway installed with -install: the
// boot start next to a demand-start and a broken service, a second boot, stop, query and start in
// turn, and a start that fails inside the gateway. The gateway runs from a private program directory
// under a private manager root; a client session through libnolixc shows that it serves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "gateway/tests/ShellTestSupport.h"
#include "platform/scm/ScmManager.h"
#include "platform/scm/ScmRecord.h"
#include "platform/tests/ScmTestSupport.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/NolixClientObject.h"

namespace {

using shell_test::ProgramDirectory;
using shell_test::RunProgram;
using shell_test::RunResult;

const std::string kNolixsc = std::string(NOLIX_BIN_DIR) + "/nolixsc";

// The gateway's port parameter read in one session, or the failing result code.
std::string ReadPortThroughClient(uint16_t port) {
    test_support::NolixClientObject client;
    int32_t result = NolixConnect(client.handle(), ("127.0.0.1:" + std::to_string(port)).c_str());
    if (result != 0) {
        return "error " + std::to_string(result);
    }
    const char* value = nullptr;
    result = NolixGetParam(client.handle(), "gtw_port", &value);
    const std::string answer = result == 0 && value != nullptr ? value : "error " + std::to_string(result);
    NolixClose(client.handle());
    return answer;
}

// The process id in a "NAME: RUNNING (process id N)" line, or -1 when the output is not that line.
pid_t RunningPid(const std::string& name, const std::string& output) {
    const std::string prefix = name + ": RUNNING (process id ";
    const std::string suffix = ")\n";
    if (output.size() <= prefix.size() + suffix.size() || output.compare(0, prefix.size(), prefix) != 0 ||
        output.compare(output.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return -1;
    }
    const std::string digits = output.substr(prefix.size(), output.size() - prefix.size() - suffix.size());
    return digits.find_first_not_of("0123456789") == std::string::npos ? static_cast<pid_t>(std::stol(digits))
                                                                       : -1;
}

class NolixscTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, access(kNolixsc.c_str(), X_OK)) << kNolixsc << " is not built";
        port_ = test_support::FreeLoopbackPort();
        const auto written =
            RunProgram(dir_.Program(), {"-xmlgen", "xpath:" + dir_.Path(), "port:" + std::to_string(port_)});
        ASSERT_EQ("", written.output);
        ASSERT_EQ("Trevik comm gateway installed.\n", RunProgram(dir_.Program(), {"-install"}).output);
        ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Change, manager_));
        ASSERT_EQ(0u, manager_.OpenService("nolix", nolix_));
    }

    // A gateway left running by a failed test is stopped, so no process outlives the test.
    void TearDown() override {
        scm::ServiceStatus status{};
        pid_t pid = 0;
        if (nolix_.QueryStatus(status, pid) == 0 && status.currentState != scm::SERVICE_STOPPED) {
            nolix_.Control(scm::SERVICE_CONTROL_STOP, status);
            scm_test::WaitForProcessEnd(pid);
        }
    }

    scm::ServiceHandle Register(const std::string& name, const std::string& binaryPath, uint32_t startType) {
        scm::ServiceHandle service;
        EXPECT_EQ(0u, scm_test::RegisterService(manager_, name, binaryPath, startType, service)) << name;
        return service;
    }

    static RunResult Nolixsc(const std::vector<std::string>& arguments) {
        return RunProgram(kNolixsc, arguments);
    }

    scm_test::ScopedScmRoot root_;
    ProgramDirectory dir_;
    uint16_t port_ = 0;
    scm::ServiceManager manager_;
    scm::ServiceHandle nolix_;
};

TEST_F(NolixscTest, BootStartsTheAutomaticServiceAndStopQueryAndStartFollowIt) {
    const scm::ServiceHandle manual = Register("manual", dir_.Program(), scm::SERVICE_DEMAND_START);
    const scm::ServiceHandle broken = Register("broken", dir_.Path() + "missing", scm::SERVICE_AUTO_START);

    // The broken service fails with its reason; the gateway after it in the list still starts.
    const RunResult boot = Nolixsc({"boot"});
    EXPECT_EQ(1, boot.exitCode);
    const std::string brokenLine = "broken: start failed - No such file or directory (2)\n";
    ASSERT_EQ(0u, boot.output.find(brokenLine)) << boot.output;
    const pid_t first = RunningPid("nolix", boot.output.substr(brokenLine.size()));
    ASSERT_GT(first, 0) << boot.output << dir_.Log();
    EXPECT_EQ(std::to_string(port_), ReadPortThroughClient(port_));
    // The demand-start service was never started: it has never reported a status.
    EXPECT_NE(0, access(scm::internal::RecordPath(manual.RecordDirectory(), "status").c_str(), F_OK));

    // A second boot leaves the running gateway as it is.
    ASSERT_EQ(0u, broken.Delete());
    const RunResult again = Nolixsc({"boot"});
    EXPECT_EQ(0, again.exitCode);
    EXPECT_EQ("nolix: already RUNNING (process id " + std::to_string(first) + ")\n", again.output);

    const std::string running = Nolixsc({"query", "nolix"}).output;
    EXPECT_EQ(
        "nolix\n"
        "  state:             RUNNING\n"
        "  process id:        " +
            std::to_string(first) +
            "\n"
            "  exit code:         0\n"
            "  service exit code: 0\n"
            "  binary path:       " +
            dir_.Program() +
            "\n"
            "  start type:        AUTO_START\n",
        running);

    const RunResult stop = Nolixsc({"stop", "nolix"});
    EXPECT_EQ(0, stop.exitCode);
    EXPECT_EQ("nolix: STOPPED\n", stop.output);
    // The command returns once the service has stopped, not when it has only been asked to.
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, nolix_.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_STOPPED, status.currentState);
    EXPECT_TRUE(scm_test::WaitForProcessEnd(first));
    const RunResult stopped = Nolixsc({"query", "nolix"});
    EXPECT_EQ(0, stopped.exitCode);
    EXPECT_NE(std::string::npos, stopped.output.find("  state:             STOPPED\n"
                                                     "  process id:        0\n"
                                                     "  exit code:         0\n"))
        << stopped.output;
    const RunResult stopAgain = Nolixsc({"stop", "nolix"});
    EXPECT_EQ(1, stopAgain.exitCode);
    EXPECT_EQ("nolix: stop failed - The service has not been started. (1062)\n", stopAgain.output);

    const RunResult start = Nolixsc({"start", "nolix"});
    EXPECT_EQ(0, start.exitCode);
    EXPECT_GT(RunningPid("nolix", start.output), 0) << start.output;
    EXPECT_EQ(std::to_string(port_), ReadPortThroughClient(port_));
    const RunResult startAgain = Nolixsc({"start", "nolix"});
    EXPECT_EQ(1, startAgain.exitCode);
    EXPECT_EQ("nolix: start failed - An instance of the service is already running. (1056)\n",
              startAgain.output);
}

TEST_F(NolixscTest, AStartThatFailsInsideTheGatewayIsAFailureWithItsExitCodes) {
    // The gateway is moved to a port held here on loopback, so its start fails at the bind after it
    // has connected to the manager.
    uint16_t heldPort = 0;
    platform::SocketHandle holder = test_support::BindLoopback(SOCK_STREAM, 1, heldPort);
    ASSERT_EQ("", RunProgram(dir_.Program(), {"-xmlgen", "port:" + std::to_string(heldPort)}).output);

    const std::string failed =
        "nolix: start failed - STOPPED, exit code 1066 (The service has returned a service-specific error "
        "code.), service exit code 1\n";
    const std::vector<std::string> commands[] = {{"start", "nolix"}, {"boot"}};
    for (const auto& arguments : commands) {
        const RunResult result = Nolixsc(arguments);
        EXPECT_EQ(1, result.exitCode) << arguments[0];
        EXPECT_EQ(failed, result.output) << arguments[0];
    }

    // Once the port is free, the next boot starts it.
    holder.Reset();
    const RunResult boot = Nolixsc({"boot"});
    EXPECT_EQ(0, boot.exitCode);
    EXPECT_GT(RunningPid("nolix", boot.output), 0) << boot.output << dir_.Log();
    EXPECT_EQ(std::to_string(heldPort), ReadPortThroughClient(heldPort));
}

}  // namespace
