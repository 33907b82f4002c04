// A program written in C against the public header: built by the C compiler (C11, pedantic), linked to
// libnolixc.so, it sends one SMS and one e-mail through a gateway with libGammu's dummy phone and a
// mail relay on loopback.
#include <gtest/gtest.h>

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

TEST(CClient, SendsAnSmsAndAMailThroughTheGateway) {
    test_support::SmtpServerProcess relay;
    GatewayHarness gateway(Parameters(relay.Port()));
    gsm_test::WriteDummyGammurc(gateway.Directory() + "gammurc", gateway.Directory() + "phone");
    ASSERT_TRUE(gateway.Start());

    shell_test::RunResult run =
        shell_test::RunProgram(NOLIX_BIN_DIR "/nolixc_c_client",
                               {gateway.Address(), "+36301234567", "to@example.org", "c@example.org"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "sms 0\nmail 0\n");

    ASSERT_EQ(relay.MessageCount(), 1);
    EXPECT_EQ(relay.Envelope(1), "c@example.org\nto@example.org\n");
    EXPECT_NE(relay.Message(1).find("Sent by a C program."), std::string::npos) << relay.Message(1);
    std::string log = gateway.LogText();
    EXPECT_NE(log.find("sms sent to: +36301234567\n"), std::string::npos) << log;

    gateway.Stop();
    GlobalGsmModule().Close();
}

}  // namespace
