// A program written in C against the public header: built by the C compiler (C11, pedantic), linked to
// libnolixc.so, it sends one SMS and one e-mail through a gateway with libGammu's dummy phone and a
// mail relay on loopback; once from the build tree, once built the way a programmer builds it against
// an installed copy (cmake --install, then the compiler with pkg-config's flags).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gateway/GsmModule.h"
#include "gateway/tests/GatewayHarness.h"
#include "gateway/tests/GsmTestSupport.h"
#include "gateway/tests/ShellTestSupport.h"
#include "tests/support/SmtpServerProcess.h"

namespace {

std::string Parameters(uint16_t smtpPort) {
    return "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" loglevel=\"2\"/>\n"
           "<mail host=\"127.0.0.1\" port=\"" +
           std::to_string(smtpPort) +
           "\" mx_lookup=\"0\"/>\n"
           "<gsm name=\"dummy\" sms-send-timeout=\"5\"/>\n";
}

// A gateway with the dummy phone and a relay, and the checks of what one run of the C program sent.
class CClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gsm_test::WriteDummyGammurc(gateway_.Directory() + "gammurc", gateway_.Directory() + "phone");
        ASSERT_TRUE(gateway_.Start());
    }
    void TearDown() override {
        gateway_.Stop();
        GlobalGsmModule().Close();
    }

    void RunAndExpectBothSent(const std::string& program) {
        shell_test::RunResult run = shell_test::RunProgram(
            program, {gateway_.Address(), "+36301234567", "to@example.org", "c@example.org"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "sms 0\nmail 0\n");
        ASSERT_EQ(relay_.MessageCount(), 1);
        EXPECT_EQ(relay_.Envelope(1), "c@example.org\nto@example.org\n");
        EXPECT_NE(relay_.Message(1).find("Sent by a C program."), std::string::npos) << relay_.Message(1);
        std::string log = gateway_.LogText();
        EXPECT_NE(log.find("sms sent to: +36301234567\n"), std::string::npos) << log;
    }

    test_support::SmtpServerProcess relay_;
    GatewayHarness gateway_{Parameters(relay_.Port())};
};

TEST_F(CClientTest, SendsAnSmsAndAMailThroughTheGateway) {
    RunAndExpectBothSent(NOLIX_BIN_DIR "/nolixc_c_client");
}

TEST_F(CClientTest, InstalledLibraryServesAProgramBuiltWithPkgConfig) {
    test_support::TempDir prefix;
    ASSERT_EQ(
        shell_test::RunProgram(NOLIX_CMAKE_COMMAND, {"--install", NOLIX_BUILD_DIR, "--prefix", prefix.Path()})
            .exitCode,
        0);
    for (const char* file : {"bin/nolix", "bin/vkgateway.xsd", "bin/nolixsc", "bin/libnolixc.so",
                             "bin/libnolixc.so.1", "include/nolixc/nolixc.h", "lib/pkgconfig/nolixc.pc"}) {
        EXPECT_TRUE(std::filesystem::exists(prefix.File(file))) << file;
    }
    // The installed tools find the library beside themselves: nolix_send starts and prints its usage.
    EXPECT_EQ(shell_test::RunProgram(prefix.File("bin/nolix_send"), {}).exitCode, 2);

    const std::string program = prefix.File("send_one");
    const std::string build =
        "PKG_CONFIG_PATH='" + prefix.File("lib/pkgconfig") + "' && export PKG_CONFIG_PATH && " +
        NOLIX_C_COMPILER " -std=c11 -pedantic-errors -Wall " NOLIX_SANITIZE_FLAGS " '" +
        NOLIX_SOURCE_DIR "/nolixc/tests/c_client/send_one.c' $(pkg-config --cflags --libs nolixc) -o '" +
        program + "'";
    ASSERT_EQ(shell_test::RunProgram("/bin/sh", {"-c", build}).exitCode, 0) << build;
    RunAndExpectBothSent(program);
}

}  // namespace
