#include "clientconn/GatewayOption.h"

namespace {

constexpr const char* kOption = "--gateway";

// The port after the host, when the value names one: "host:port" or "[v6-address]:port".
bool PortIsValid(const std::string& value) {
    size_t colon = std::string::npos;
    if (value.front() == '[') {
        const size_t close = value.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 == value.size())
            return true;
        if (value[close + 1] != ':')
            return false;
        colon = close + 1;
    } else {
        colon = value.find(':');
        if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos)
            return true;  // no port, or a bare IPv6 address
        if (colon == 0)
            return false;
    }
    const std::string port = value.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(port);
    return number >= 1 && number <= 65535;
}

}  // namespace

bool ParseGatewayOption(const std::vector<std::string>& arguments, std::string& gateway, std::string& error) {
    gateway = kDefaultGateway;
    const std::string prefix = std::string(kOption) + "=";
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string value;
        if (arguments[i] == kOption) {
            if (i + 1 == arguments.size()) {
                error = "--gateway: missing value";
                return false;
            }
            value = arguments[++i];
        } else if (arguments[i].rfind(prefix, 0) == 0) {
            value = arguments[i].substr(prefix.size());
        } else {
            error = "unknown argument: " + arguments[i];
            return false;
        }
        if (value.empty() || !PortIsValid(value)) {
            error = "--gateway: not HOST[:PORT] with a port from 1 to 65535: " + value;
            return false;
        }
        gateway = value;
    }
    return true;
}
