// A C program may end while its threads are inside libnolixc's calls: the library's state must
// outlive them. The program (tests/c_client/exit_during_calls.c) returns from main while eight
// threads go on connecting, querying and releasing objects against a gateway on loopback; a library
// that destroys its handle table in the exit handlers kills it now and then, so it runs many times.
#include <gtest/gtest.h>

#include <string>

#include "gateway/tests/GatewayHarness.h"
#include "gateway/tests/ShellTestSupport.h"

namespace {

TEST(ExitDuringCalls, ProgramEndingWhileThreadsCallTheLibraryExitsCleanly) {
    GatewayHarness gateway(
        "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" loglevel=\"1\"/>\n");
    ASSERT_TRUE(gateway.Start());
    constexpr int kRuns = 60;
    for (int run = 0; run < kRuns; ++run) {
        const shell_test::RunResult result =
            shell_test::RunProgram(NOLIX_BIN_DIR "/nolixc_c_exit_during_calls", {gateway.Address()});
        // -1: killed by a signal; 1: a first round failed (the gateway did not answer).
        ASSERT_EQ(result.exitCode, 0) << "run " << run << " of " << kRuns;
    }
    gateway.Stop();
}

}  // namespace
