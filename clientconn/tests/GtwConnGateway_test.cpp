// GtwConn through the real libnolixc.so against a gateway running inside the test process.
#include <gtest/gtest.h>

#include <string>

#include "clientconn/GtwConn.h"
#include "gateway/tests/GatewayHarness.h"
#include "tests/support/LoopbackSocket.h"

namespace {

// The code, first argument and line of the NolixExcept that `operation` throws.
template <typename Operation>
std::string Failure(Operation operation) {
    try {
        operation();
    } catch (const NolixExcept& e) {
        return std::to_string(e.GetCode()) + " " + (e.GetArgs().empty() ? "" : e.GetArgs()[0]) + " @" +
               std::to_string(e.GetLocation().line);
    }
    return "nothing thrown";
}

TEST(GtwConnGateway, ReadsParametersAndPassesRefusalsOnWithTheirCodes) {
    GatewayHarness gateway;
    ASSERT_TRUE(gateway.Start());
    GtwConn connection;
    ASSERT_TRUE(connection.Connect(gateway.Address()));
    EXPECT_EQ(std::to_string(gateway.Port()), connection.GetParam("gtw_port"));
    EXPECT_EQ(gateway.Directory(), connection.GetParam("gtw_location"));
    EXPECT_EQ("1", connection.GetParam("mail_support"));
    EXPECT_EQ("11010 no_such_key @92", Failure([&] { connection.GetParam("no_such_key"); }));
    // No phone is configured, so none can be opened.
    EXPECT_EQ("11016 connect-gsm @128", Failure([&] { connection.CtrlGateway("connect-gsm"); }));
    // The session survives the refusals.
    EXPECT_EQ(std::to_string(gateway.Port()), connection.GetParam("gtw_port"));
    connection.Close();
    EXPECT_EQ("11008  @84", Failure([&] { connection.GetParam("gtw_port"); }));
}

TEST(GtwConnGateway, NoGatewayOnThePortMeansFalseAndQueriesAreRefused) {
    // Held bound but not listening: every connect is refused, and no other test's server (nor an
    // outgoing connection's own port) can take the port meanwhile.
    uint16_t port = 0;
    const platform::SocketHandle refusing = test_support::BindLoopback(SOCK_STREAM, 0, port);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    GtwConn connection;
    EXPECT_FALSE(connection.Connect(host));
    EXPECT_EQ(host, connection.Host());
    EXPECT_NE(0, connection.Handle());
    EXPECT_EQ("11008 gtw_port @92", Failure([&] { connection.GetParam("gtw_port"); }));
}

}  // namespace
