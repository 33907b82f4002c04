/*
 * Checks a desktop tool's command line in two passes over the same arguments, sharing
 * TakeGatewayValue and CheckGatewayValue. CheckArgumentsEarly runs before the toolkit exists: it
 * stops at a help flag, refuses a bad --gateway or unknown "--" option, and lets one-dash
 * arguments through. ParseGatewayOption runs after the toolkit has removed its own options, so
 * every leftover must be a --gateway. The two public wrappers print the reason and usage whenever
 * a pass does not succeed.
 */
#include "clientconn/GatewayOption.h"

#include <iostream>

#include "protocol/GatewayAddress.h"

namespace {

constexpr const char* kOption = "--gateway";

enum class Taken { NotGateway, Value, MissingValue };

// The value of a --gateway at `i`: "--gateway VALUE" (which moves i on to VALUE) or "--gateway=VALUE".
Taken TakeGatewayValue(const std::vector<std::string>& arguments, size_t& i, std::string& value) {
    const std::string prefix = std::string(kOption) + "=";
    if (arguments[i] == kOption) {
        // A trailing "--gateway" has nothing to take; i is left where it is.
        if (i + 1 == arguments.size())
            return Taken::MissingValue;
        // Moving i onto the value makes the caller's loop skip it: for {"--gateway", "h:1", "x"},
        // i goes 0 to 1 here, then the loop's ++i reaches "x".
        value = arguments[++i];
        return Taken::Value;
    }
    if (arguments[i].rfind(prefix, 0) == 0) {
        // "--gateway=" alone yields an empty value, which still goes to the address check.
        value = arguments[i].substr(prefix.size());
        return Taken::Value;
    }
    return Taken::NotGateway;
}

// False with the reason for a --gateway without a value or with a malformed one.
bool CheckGatewayValue(Taken taken, const std::string& value, std::string& error) {
    if (taken == Taken::MissingValue) {
        error = "--gateway: missing value";
        return false;
    }
    // Checked as the client library checks it on connecting, so that a value it would refuse never
    // reaches it (nor the toolkit's start).
    std::string host;
    uint16_t port = 0;
    if (!SplitGatewayAddress(value, &host, &port)) {
        error = "--gateway: not HOST[:PORT] with a port from 1 to 65535: " + value;
        return false;
    }
    return true;
}

bool AsksForHelp(const std::string& argument) {
    return argument == "--help" || argument == "-help" || argument == "-h" || argument == "-?";
}

}  // namespace

std::string GatewayUsage(const std::string& programName) {
    return "usage: " + programName + " [--gateway HOST[:PORT]]";
}

EarlyArguments CheckArgumentsEarly(const std::vector<std::string>& arguments, std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A help flag wins only where it stands as its own argument: in "--gateway -h", "-h" is
        // taken as the value and checked as an address.
        if (AsksForHelp(arguments[i]))
            return EarlyArguments::Help;
        std::string value;
        const Taken taken = TakeGatewayValue(arguments, i, value);
        if (taken != Taken::NotGateway && !CheckGatewayValue(taken, value, error))
            return EarlyArguments::Refused;
        // One-dash arguments pass so the toolkit can take them later.
        if (taken == Taken::NotGateway && arguments[i].rfind("--", 0) == 0) {
            error = "unknown argument: " + arguments[i];
            return EarlyArguments::Refused;
        }
    }
    return EarlyArguments::Run;
}

bool ParseGatewayOption(const std::vector<std::string>& arguments, std::string& gateway, std::string& error) {
    // Set first so that no --gateway gives the default; with several, the last valid one is kept.
    gateway = kDefaultGateway;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string value;
        const Taken taken = TakeGatewayValue(arguments, i, value);
        if (taken == Taken::NotGateway) {
            error = "unknown argument: " + arguments[i];
            return false;
        }
        if (!CheckGatewayValue(taken, value, error))
            return false;
        gateway = value;
    }
    return true;
}

namespace {

void PrintUsage(const std::string& programName, const std::string& reason) {
    // Help leaves the reason empty, so only the usage line is printed.
    if (!reason.empty())
        std::cerr << programName << ": " << reason << "\n";
    std::cerr << GatewayUsage(programName) << "\n";
}

}  // namespace

bool AcceptArgumentsEarly(const std::string& programName, const std::vector<std::string>& arguments) {
    std::string error;
    if (CheckArgumentsEarly(arguments, error) == EarlyArguments::Run)
        return true;
    PrintUsage(programName, error);
    return false;
}

bool GatewayFromArguments(const std::string& programName, const std::vector<std::string>& arguments,
                          std::string& gateway) {
    std::string error;
    if (ParseGatewayOption(arguments, gateway, error))
        return true;
    PrintUsage(programName, error);
    return false;
}
