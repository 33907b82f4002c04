// Where a client finds the gateway: the text that the client library's NolixConnect takes and the
// desktop tools' --gateway option passes on to it.
//
//     "gw.example.com"   "192.0.2.7:40000"   "::1"   "[::1]:40000"   "[fe80::1%eth0]"
//
//     std::string host;
//     uint16_t port = 0;
//     if (!SplitGatewayAddress(text, &host, &port)) { refuse it: 11013 in the library, usage in the tools }
//
// The text is untrusted (typed by people, passed in by programs). The host is a host name (labels of
// letters, digits, '-' and '_' between dots, at most 253 characters), an IPv4 address, or an IPv6 address
// (with a zone after '%' where one is needed) that stands alone or in brackets; only a name, an IPv4
// address or a bracketed IPv6 address may be followed by ":port", a number from 1 to 65535. Without a port
// the gateway's default (kGtwDefaultPort) is meant. Whether a name resolves is not asked here.
#pragma once

#include <cstdint>
#include <string>

// Splits the text into host and port; false, leaving both unspecified, when the text is no such address.
bool SplitGatewayAddress(const std::string& text, std::string* host, uint16_t* port);
