// nolixctrl ends soon after the user exits, whatever waits on the gateway or the service manager.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>

#include "control/tests/CtrlFakes.h"
#include "tests/support/TestProcess.h"

namespace {

// A read from a gateway that never answers waits 40 s for its answer, and a restart of a service that
// never stops waits 30 s for the stop: the program must wait for neither, nor run what was queued.
TEST(CtrlExit, TheProgramEndsSoonAfterTheExitCommandWhileWorkWaits) {
    SilentGateway gateway;
    test_support::TestProcess user({NOLIX_BIN_DIR "/ctrl_user_exit", gateway.Address()});
    user.WaitForLine("exit", 60000);
    const auto exited = std::chrono::steady_clock::now();
    // The child's output ends with the process.
    user.ReadToEnd(120000);
    const auto took = std::chrono::steady_clock::now() - exited;
    const int status = user.Stop();
    // Generous for a busy machine; far below either wait.
    EXPECT_LT(took, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
