#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientconn/GatewayOption.h"

namespace {

TEST(GatewayOption, AcceptedForms) {
    const struct {
        std::vector<std::string> arguments;
        std::string gateway;
    } cases[] = {
        {{}, "127.0.0.1"},
        {{"--gateway", "127.0.0.1:40000"}, "127.0.0.1:40000"},
        {{"--gateway=localhost"}, "localhost"},
        {{"--gateway", "[::1]:40000"}, "[::1]:40000"},
        {{"--gateway", "::1"}, "::1"},
        {{"--gateway", "a:1", "--gateway", "b:65535"}, "b:65535"},
    };
    for (const auto& c : cases) {
        std::string gateway, error;
        EXPECT_TRUE(ParseGatewayOption(c.arguments, gateway, error)) << error;
        EXPECT_EQ(c.gateway, gateway);
    }
}

TEST(GatewayOption, RefusedForms) {
    const std::vector<std::vector<std::string>> cases = {
        {"--gateway"},        {"--gateway", ""},     {"--gateway="},           {"--gateway", "h:0"},
        {"--gateway", "h:"},  {"--gateway", "h:x1"}, {"--gateway", "h:65536"}, {"--gateway", "h:999999"},
        {"--gateway", ":80"}, {"--gateway", "[::1"}, {"--gateway", "[::1]80"}, {"--gatewayx"},
        {"127.0.0.1"},
    };
    for (const auto& arguments : cases) {
        std::string gateway, error;
        EXPECT_FALSE(ParseGatewayOption(arguments, gateway, error)) << arguments.back();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
