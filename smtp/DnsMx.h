// The DNS messages of the MX lookup (RFC 1035): the query we send and the decoding of its reply.
//
//     std::string query;
//     if (dns_mx::BuildMxQuery("example.hu", id, query)) ...send...
//     std::vector<std::string> names;
//     dns_mx::ReplyStatus s = dns_mx::ParseMxReply(reply, id, names);
//
// Pure functions; nothing throws except on allocation failure.
// Untrusted input: the reply bytes. They are decoded strictly inside the bytes received: every count,
// length and compression pointer is checked against them, a name follows at most kMaxPointerJumps
// pointers and is at most kMaxNameBytes long, and a reply that breaks any rule is Malformed as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dns_mx {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kMaxUdpMessageBytes = 512;  // RFC 1035 2.3.4: the largest reply without EDNS
constexpr size_t kMaxLabelBytes = 63;
constexpr size_t kMaxNameBytes = 253;  // as written with dots, without a final dot
constexpr int kMaxPointerJumps = 16;   // a longer chain is a loop, or a reply built to make us spin
constexpr uint16_t kTypeMx = 15;
constexpr uint16_t kClassIn = 1;

// True for a name we may ask about: labels of letters, digits, "-" and "_", 1 to 63 bytes each, at most
// 253 bytes in all; one final "." is allowed and means nothing.
bool IsValidQueryName(std::string_view name);

// The query message for the MX records of name, with the given identifier and recursion desired; false
// (query untouched) when the name is not valid.
bool BuildMxQuery(std::string_view name, uint16_t id, std::string& query);

enum class ReplyStatus {
    Ok,           // names holds the exchangers in the order to try them
    NotOurs,      // not an answer to our query (identifier, or not a response): keep waiting
    ServerError,  // a response code other than 0; rcode tells which
    Malformed,
};

// Decodes a reply: the MX exchangers of the answer, authority and additional sections, lowest
// preference first; exchangers of equal preference in the order the reply lists them.
ReplyStatus ParseMxReply(std::string_view reply, uint16_t id, std::vector<std::string>& names, int& rcode);

}  // namespace dns_mx
