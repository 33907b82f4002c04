// The gateway address that the client library connects to and the desktop tools take on their command
// line: what is split into host and port, and what is refused before anything would try to reach it.
#include "protocol/GatewayAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GatewayAddress, AcceptedFormsGiveHostAndPort) {
    const struct {
        const char* text;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", 39422},
        {"localhost:40000", "localhost", 40000},
        {"gw-1.example.com.:1", "gw-1.example.com.", 1},
        {"my_host:65535", "my_host", 65535},
        {"::1", "::1", 39422},
        {"[::1]", "::1", 39422},
        {"[::1]:5000", "::1", 5000},
        {"::ffff:192.0.2.7", "::ffff:192.0.2.7", 39422},
        {"fe80::1%eth0", "fe80::1%eth0", 39422},
        {"[fe80::1%2]:40000", "fe80::1%2", 40000},
    };
    for (const auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_TRUE(SplitGatewayAddress(c.text, &host, &port)) << c.text;
        EXPECT_EQ(c.host, host) << c.text;
        EXPECT_EQ(c.port, port) << c.text;
    }
}

TEST(GatewayAddress, MalformedHostsAndPortsAreRefused) {
    const std::string longLabel(64, 'a');
    // 254 characters in labels of at most 63
    const std::string longName = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                 std::string(63, 'c') + "." + std::string(62, 'd');
    const std::string cases[] = {
        // hosts
        "", "[]:1", "[]", "::bad::", "a b", "127.0.0.1:1:2", "a..b", ".a", "-a", "a\n", "h\xC3\xA9", "a/b",
        "[127.0.0.1]:80", "[::1", "[::1]80", "[::1]:", "fe80::1%", "fe80::1%a b", longLabel, longName,
        // ports
        ":80", "host:", "host:0", "host:65536", "host:999999", "host:12a", "host:-1", "host: 1"};
    for (const std::string& text : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_FALSE(SplitGatewayAddress(text, &host, &port)) << text;
    }
    // The longest name and label still pass.
    std::string host;
    uint16_t port = 0;
    EXPECT_TRUE(SplitGatewayAddress(longName.substr(1), &host, &port));
    EXPECT_TRUE(SplitGatewayAddress(longLabel.substr(1) + ".example", &host, &port));
}

}  // namespace
