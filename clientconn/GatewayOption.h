// The desktop tools' command-line option that names the gateway: --gateway HOST[:PORT] (also
// --gateway=HOST[:PORT]); without it the gateway on this machine, "127.0.0.1", port 39422.
//
//     std::string gateway, error;
//     if (!ParseGatewayOption(arguments, gateway, error)) { print error and the usage; exit 2 }
//     connection.Connect(gateway);
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kDefaultGateway = "127.0.0.1";

// The usage line of a desktop tool: "usage: NAME [--gateway HOST[:PORT]]".
std::string GatewayUsage(const std::string& programName);

// What the command line asks for, checked before the toolkit's application object exists (which
// aborts the program when there is no display).
enum class EarlyArguments {
    Run,      // nothing wrong so far: the rest is for ParseGatewayOption, once Qt has taken its options
    Help,     // "--help", "-help", "-h" or "-?"
    Refused,  // a --gateway without a value or with a malformed one; the reason is in `error`
};
// `arguments` without the program name; the toolkit's own options may still be among them.
EarlyArguments CheckArgumentsEarly(const std::vector<std::string>& arguments, std::string& error);

// `arguments` without the program name. False with a one-line reason for an unknown argument, a
// missing or empty value, or a port that is not a number from 1 to 65535.
bool ParseGatewayOption(const std::vector<std::string>& arguments, std::string& gateway, std::string& error);
