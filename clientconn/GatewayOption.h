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

// `arguments` without the program name. False with a one-line reason for an unknown argument, a
// missing or empty value, or a port that is not a number from 1 to 65535.
bool ParseGatewayOption(const std::vector<std::string>& arguments, std::string& gateway, std::string& error);
