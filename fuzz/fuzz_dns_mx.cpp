// The MX reply decoder on arbitrary datagrams. The identifier asked for is the reply's own, so most
// inputs are decoded as answers to our query rather than passed over as someone else's.
//
// Properties checked beyond the sanitizers: every exchanger of a decoded reply is a name we could ask
// about ourselves; the query built for it, marked as a response, decodes as an answer with no records;
// a query (not a response) is never taken for an answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "smtp/DnsMx.h"

namespace {

uint16_t IdOf(std::string_view message) {
    if (message.size() < 2)
        return 0;
    return static_cast<uint16_t>(static_cast<unsigned char>(message[0]) << 8 |
                                 static_cast<unsigned char>(message[1]));
}

// Our own query for name, sent back as the server's empty answer, must decode to no exchangers.
void CheckQueryRoundTrip(const std::string& name, uint16_t id) {
    std::string query;
    FUZZ_CHECK(dns_mx::BuildMxQuery(name, id, query), "no query for a decoded exchanger: " + name);
    FUZZ_CHECK(query.size() <= dns_mx::kMaxUdpMessageBytes, "query over one datagram for " + name);
    std::vector<std::string> names;
    int rcode = -1;
    FUZZ_CHECK(dns_mx::ParseMxReply(query, id, names, rcode) == dns_mx::ReplyStatus::NotOurs,
               "our own query taken for an answer");
    query[2] = static_cast<char>(query[2] | 0x80);
    FUZZ_CHECK(dns_mx::ParseMxReply(query, id, names, rcode) == dns_mx::ReplyStatus::Ok && names.empty(),
               "the empty answer to our query for " + name + " does not decode");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const uint16_t id = IdOf(reply);
    std::vector<std::string> names;
    int rcode = -1;
    const dns_mx::ReplyStatus status = dns_mx::ParseMxReply(reply, id, names, rcode);
    FUZZ_CHECK(rcode >= 0 && rcode <= 15, "response code out of its four bits");
    if (status != dns_mx::ReplyStatus::Ok)
        return 0;
    // A name takes at least two bytes of the reply (a pointer), each record ten more.
    FUZZ_CHECK(names.size() * 12 <= size, "more exchangers than the reply can hold");
    for (const std::string& name : names) {
        FUZZ_CHECK(dns_mx::IsValidQueryName(name), "decoded exchanger is not a valid name: " + name);
        CheckQueryRoundTrip(name, id);
    }
    return 0;
}
