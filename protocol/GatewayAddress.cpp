#include "protocol/GatewayAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "protocol/GtwWire.h"

namespace {

constexpr size_t kMaxHostNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsLabelCharacter(char c) {
    return IsLetterOrDigit(c) || c == '-' || c == '_';
}

// One label of a host name: 1 to 63 characters, not starting with '-'.
bool IsLabel(const std::string& label) {
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-')
        return false;
    for (char c : label) {
        if (!IsLabelCharacter(c))
            return false;
    }
    return true;
}

// A host name or an IPv4 address in dotted form (whose labels are digits); one dot may end it.
bool IsHostName(std::string name) {
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.empty() || name.size() > kMaxHostNameLength)
        return false;
    for (size_t start = 0;;) {
        const size_t dot = name.find('.', start);
        if (!IsLabel(name.substr(start, dot - start)))
            return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

// An IPv6 address, optionally followed by '%' and the zone (an interface name or number) that a
// link-local address needs.
bool IsIpv6Address(const std::string& text) {
    const size_t percent = text.find('%');
    const std::string address = text.substr(0, percent);
    if (percent != std::string::npos) {
        const std::string zone = text.substr(percent + 1);
        if (zone.empty() || zone.size() > 64)
            return false;
        for (char c : zone) {
            if (!IsLetterOrDigit(c) && c != '-' && c != '_' && c != '.')
                return false;
        }
    }
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// A port of 1 to 65535 written in decimal digits.
bool ParsePort(const std::string& text, uint16_t* port) {
    if (text.empty() || text.size() > 5)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

// "[address]" or "[address]:port".
bool SplitBracketed(const std::string& text, std::string* host, uint16_t* port) {
    const size_t close = text.find(']');
    if (close == std::string::npos)
        return false;
    *host = text.substr(1, close - 1);
    if (!IsIpv6Address(*host))
        return false;
    if (close + 1 == text.size())
        return true;
    return text[close + 1] == ':' && ParsePort(text.substr(close + 2), port);
}

}  // namespace

bool SplitGatewayAddress(const std::string& text, std::string* host, uint16_t* port) {
    *port = kGtwDefaultPort;
    if (!text.empty() && text.front() == '[')
        return SplitBracketed(text, host, port);
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
        // More than one colon without brackets: an IPv6 address alone, no port.
        *host = text;
        return IsIpv6Address(text);
    }
    *host = text.substr(0, colon);
    if (!IsHostName(*host))
        return false;
    return colon == std::string::npos || ParsePort(text.substr(colon + 1), port);
}
