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
    Refused,  // a --gateway without a value or with a malformed one, or an unknown "--" option (Qt's
              // own options take one dash); the reason is in `error`
};
// `arguments` without the program name; the toolkit's own options may still be among them.
EarlyArguments CheckArgumentsEarly(const std::vector<std::string>& arguments, std::string& error);

// `arguments` without the program name. False with a one-line reason for an unknown argument, a
// missing or empty value, or a value that the client library would refuse (SplitGatewayAddress in
// protocol/GatewayAddress.h): a malformed host, or a port that is not a number from 1 to 65535.
bool ParseGatewayOption(const std::vector<std::string>& arguments, std::string& gateway, std::string& error);

// The two steps of a desktop tool's command line, around the start of the toolkit. Each prints the
// usage on standard error (after the reason, when one was refused) and returns false when the
// program is to end with exit code 2.
// Before the toolkit exists: CheckArgumentsEarly.
bool AcceptArgumentsEarly(const std::string& programName, const std::vector<std::string>& arguments);
// Once the toolkit has taken its own options out of `arguments`: the gateway they name.
bool GatewayFromArguments(const std::string& programName, const std::vector<std::string>& arguments,
                          std::string& gateway);
