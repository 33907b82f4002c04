/*
 * Table-driven checks of the gateway command-line option. The first test covers which argument
 * lists ParseGatewayOption accepts and the gateway text each one yields. The second covers which
 * lists it refuses, always with a message. The third covers how CheckArgumentsEarly sorts a list
 * into Run, Help or Refused, and the usage line. Every table row runs through the same loop, so a
 * new case needs only a new row.
 */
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
        // The error text goes into the failure message, so a row that is wrongly refused shows
        // why.
        EXPECT_TRUE(ParseGatewayOption(c.arguments, gateway, error)) << error;
        EXPECT_EQ(c.gateway, gateway);
    }
}

TEST(GatewayOption, RefusedForms) {
    const std::vector<std::vector<std::string>> cases = {
        {"--gateway"},
        {"--gateway", ""},
        {"--gateway="},
        {"--gateway", "h:0"},
        {"--gateway", "h:"},
        {"--gateway", "h:x1"},
        {"--gateway", "h:65536"},
        {"--gateway", "h:999999"},
        {"--gateway", ":80"},
        {"--gateway", "[::1"},
        {"--gateway", "[::1]80"},
        {"--gatewayx"},
        {"127.0.0.1"},
        // hosts the client library refuses
        {"--gateway", "[]:1"},
        {"--gateway", "::bad::"},
        {"--gateway", "a b"},
        {"--gateway=127.0.0.1:1:2"},
    };
    for (const auto& arguments : cases) {
        std::string gateway, error;
        // The last argument names the row in a failure message, and every refusal must also fill
        // in the error.
        EXPECT_FALSE(ParseGatewayOption(arguments, gateway, error)) << arguments.back();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace

namespace {

// Before the toolkit has taken its own options: only a request for the usage and a malformed
// --gateway are decided; everything else is left for ParseGatewayOption.
TEST(GatewayOption, EarlyCheck) {
    const struct {
        std::vector<std::string> arguments;
        EarlyArguments expected;
    } cases[] = {
        {{}, EarlyArguments::Run},
        {{"-platform", "offscreen", "--gateway", "127.0.0.1:40000"}, EarlyArguments::Run},
        {{"-style", "fusion"}, EarlyArguments::Run},
        {{"--help"}, EarlyArguments::Help},
        {{"--gateway", "h:1", "-h"}, EarlyArguments::Help},
        {{"-help"}, EarlyArguments::Help},
        {{"-?"}, EarlyArguments::Help},
        {{"--gateway"}, EarlyArguments::Refused},
        {{"--gateway", "h:0"}, EarlyArguments::Refused},
        {{"-platform", "offscreen", "--gateway=h:65536"}, EarlyArguments::Refused},
        {{"--gateway="}, EarlyArguments::Refused},
        {{"--gateway", "[]:1"}, EarlyArguments::Refused},
        {{"-platform", "offscreen", "--gateway", "::bad::"}, EarlyArguments::Refused},
        {{"--gateway=a b"}, EarlyArguments::Refused},
        {{"--gateway", "127.0.0.1:1:2"}, EarlyArguments::Refused},
        {{"--verbose"}, EarlyArguments::Refused},
        {{"-style", "fusion", "--style=fusion"}, EarlyArguments::Refused},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(c.expected, CheckArgumentsEarly(c.arguments, error))
            << (c.arguments.empty() ? "" : c.arguments.back());
        // Only Refused may carry an error. Run and Help must leave it empty.
        EXPECT_EQ(c.expected == EarlyArguments::Refused, !error.empty()) << error;
    }
    // The program name given is placed into the usage line.
    EXPECT_EQ("usage: dorvuConf [--gateway HOST[:PORT]]", GatewayUsage("dorvuConf"));
}

}  // namespace
