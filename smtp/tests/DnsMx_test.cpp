/*
 * Checks the MX query builder and reply parser against hand-built datagrams: the exact bytes of a
 * query, which domain names are accepted, how a reply's MX names are ordered and decoded, and
 * which replies count as not ours, server errors or malformed. Each table case carries a label
 * that the failure message prints. The last test shows that chains of compression pointers are
 * followed only up to a fixed number of jumps.
 */
#include "smtp/DnsMx.h"

#include <gtest/gtest.h>

#include "DnsReplies.h"

namespace {

using namespace dns_test;

// The expected query is a 12-byte header (identifier BEEF, flags 01 00, one question, no other
// records), then the name as length-prefixed labels ending in a zero byte, then type 15 (MX) and
// class 1. A trailing dot gives the same bytes as no dot.
TEST(DnsMx, QueryNameBytes) {
    struct Case {
        const char* domain;
        std::string question;
    } cases[] = {
        {"example.com", std::string("\x07"
                                    "example"
                                    "\x03"
                                    "com",
                                    12) +
                            std::string(1, '\0')},
        {"example.com.", std::string("\x07"
                                     "example"
                                     "\x03"
                                     "com",
                                     12) +
                             std::string(1, '\0')},
        {"localdomn", std::string("\x09"
                                  "localdomn",
                                  10) +
                          std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        std::string query;
        ASSERT_TRUE(dns_mx::BuildMxQuery(c.domain, 0xBEEF, query)) << c.domain;
        EXPECT_EQ(query, std::string("\xBE\xEF\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) + c.question +
                             std::string("\x00\x0F\x00\x01", 4))
            << c.domain;
    }
}

TEST(DnsMx, QueryNameValidation) {
    // A 63-byte label is accepted and a 64-byte one refused. name253 is three 63-byte labels,
    // three dots and 61 bytes, 253 in all; one more byte is refused.
    std::string label63(63, 'a');
    std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"pelda.hu", true},
        {label63 + ".hu", true},
        {label63 + "a.hu", false},
        {name253, true},
        {name253 + "b", false},
        {"a..hu", false},
        {".hu", false},
        {"", false},
        {".", false},
        {"pelda.hu..", false},
        {"pel da.hu", false},
        {"pelda.hu>", false},
        {"xn--rvz-7na.hu", true},
        {"a_b.hu", true},
        {"példa.hu", false},
    };
    for (const auto& c : cases) {
        // The output string is seeded so the check below can show that a refused name leaves it as
        // it was.
        std::string query = "untouched";
        EXPECT_EQ(dns_mx::IsValidQueryName(c.name), c.valid) << c.name;
        EXPECT_EQ(dns_mx::BuildMxQuery(c.name, 1, query), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_EQ(query, "untouched");
        }
    }
}

struct ReplyCase {
    const char* what;
    std::string reply;
    dns_mx::ReplyStatus status;
    std::vector<std::string> names;
};

TEST(DnsMx, ReplyDecoding) {
    const uint16_t id = 0x1234;
    // The question for pelda.hu is 10 bytes of labels plus type and class, 14 bytes in all. It
    // starts right after the 12-byte header, which is why Pointer(12) names it.
    const std::string head = Question("pelda.hu");
    using S = dns_mx::ReplyStatus;
    // An MX record from Mx starts with a 2-byte owner pointer and 10 bytes of type, class, TTL and
    // length, then a 2-byte preference. Its exchange therefore begins 14 bytes into the record, at
    // 12 + head.size() + 14 for the first record, and the pointer-loop case points the exchange at
    // itself. The cut at 40 bytes keeps the header (12), the question (14), the fixed fields and
    // the preference, and drops the whole exchange.
    const ReplyCase cases[] = {
        {"lowest preference first",
         Header(id, 0, 1, 2, 0, 0) + head + Mx(20, Name("mx2.pelda.hu")) + Mx(10, Name("mx1.pelda.hu")),
         S::Ok,
         {"mx1.pelda.hu", "mx2.pelda.hu"}},
        // Equal preferences keep the reply's order, which is not the names' order; a preference with
        // its top bit set is still the highest; the additional section's records are sorted with
        // the answers.
        {"equal preferences in reply order, across the sections",
         Header(id, 0, 1, 3, 0, 2) + head + Mx(40000, Name("last.pelda.hu")) + Mx(20, Name("c.pelda.hu")) +
             Mx(10, Name("b.pelda.hu")) + Mx(20, Name("a.pelda.hu")) + Mx(10, Name("d.pelda.hu")),
         S::Ok,
         {"b.pelda.hu", "d.pelda.hu", "c.pelda.hu", "a.pelda.hu", "last.pelda.hu"}},
        {"exchange pointing at the question name",
         Header(id, 0, 1, 1, 0, 0) + head + Mx(10, Pointer(12)),
         S::Ok,
         {"pelda.hu"}},
        {"label then pointer",
         Header(id, 0, 1, 1, 0, 0) + head + Mx(10, std::string("\x04mail", 5) + Pointer(12)),
         S::Ok,
         {"mail.pelda.hu"}},
        {"MX in the additional section, A records passed over",
         Header(id, 0, 1, 0, 0, 2) + head + Record(Pointer(12), 1, std::string("\x7f\x00\x00\x01", 4)) +
             Mx(5, Name("add.pelda.hu")),
         S::Ok,
         {"add.pelda.hu"}},
        // The A record's owner is a pointer to the exchanger's name inside the MX record's data
        // (header 12 bytes, the question, the MX record's owner pointer and fixed fields 12, its
        // preference 2): it is skipped whole, and the next MX record is still read.
        {"additional A record naming the exchanger by a pointer",
         Header(id, 0, 1, 1, 0, 2) + head + Mx(10, Name("mx.pelda.hu")) +
             Record(Pointer(static_cast<uint16_t>(12 + head.size() + 12 + 2)), 1,
                    std::string("\x7f\x00\x00\x01", 4)) +
             Mx(20, Name("mx2.pelda.hu")),
         S::Ok,
         {"mx.pelda.hu", "mx2.pelda.hu"}},
        {"no records", Header(id, 0, 1, 0, 0, 0) + head, S::Ok, {}},
        {"name error", Header(id, 3, 1, 0, 0, 0) + head, S::ServerError, {}},
        {"server failure", Header(id, 2, 0, 0, 0, 0), S::ServerError, {}},
        {"another identifier", Header(id + 1, 0, 1, 1, 0, 0) + head + Mx(10, Pointer(12)), S::NotOurs, {}},
        {"a query, not a response",
         std::string("\x12\x34\x01\x00", 4) + std::string(8, '\0'),
         S::NotOurs,
         {}},
        {"shorter than a header", std::string("\x12\x34\x81\x80\x00", 5), S::Malformed, {}},
        {"answer count past the end",
         Header(id, 0, 1, 2, 0, 0) + head + Mx(10, Pointer(12)),
         S::Malformed,
         {}},
        {"record cut inside its data",
         (Header(id, 0, 1, 1, 0, 0) + head + Mx(10, Name("mx.pelda.hu"))).substr(0, 40),
         S::Malformed,
         {}},
        {"data length past the end",
         Header(id, 0, 1, 1, 0, 0) + head + Pointer(12) + U16(15) + U16(1) + U16(0) + U16(1) + U16(400) +
             U16(1),
         S::Malformed,
         {}},
        {"pointer loop",
         Header(id, 0, 1, 1, 0, 0) + head + Mx(10, Pointer(static_cast<uint16_t>(head.size() + 12 + 14))),
         S::Malformed,
         {}},
        {"pointer past the end", Header(id, 0, 1, 1, 0, 0) + head + Mx(10, Pointer(500)), S::Malformed, {}},
        {"label past the end",
         Header(id, 0, 1, 1, 0, 0) + head + Mx(10, std::string("\x3fmx", 3)),
         S::Malformed,
         {}},
        {"reserved label type",
         Header(id, 0, 1, 1, 0, 0) + head + Mx(10, std::string("\x41x\0", 3)),
         S::Malformed,
         {}},
        {"name running out of its record",
         Header(id, 0, 1, 1, 0, 0) + head + Pointer(12) + U16(15) + U16(1) + U16(0) + U16(1) + U16(4) +
             U16(1) + std::string("\x02mx", 3) + Pointer(12),
         S::Malformed,
         {}},
        {"control byte in a label",
         Header(id, 0, 1, 1, 0, 0) + head + Mx(10, std::string("\x02m\n\0", 4)),
         S::Malformed,
         {}},
    };
    // Names are compared only for Ok cases; for the others only the status is checked.
    for (const auto& c : cases) {
        std::vector<std::string> names;
        int rcode = -1;
        EXPECT_EQ(dns_mx::ParseMxReply(c.reply, id, names, rcode), c.status) << c.what;
        if (c.status == S::Ok) {
            EXPECT_EQ(names, c.names) << c.what;
        }
    }
    std::vector<std::string> names;
    int rcode = 0;
    // A reply with rcode 3 and no records; this only checks that the code is handed back through
    // rcode.
    dns_mx::ParseMxReply(Header(id, 3, 0, 0, 0, 0), id, names, rcode);
    EXPECT_EQ(rcode, 3);
}

TEST(DnsMx, PointerChainsAreBounded) {
    // A chain of pointers inside the data of a record of an unknown type (skipped by its length), and an
    // MX record whose exchange enters the chain at a chosen depth.
    const uint16_t id = 7;
    // The reply has a header with no question and two answers. The first is a type-99 record owned
    // by x.hu, whose data is end.hu followed by 20 pointers. The second is an MX record whose
    // exchange is a pointer into that chain.
    auto replyWithChain = [&](int depth) {
        // 12 header bytes, 6 for x.hu as labels and 10 for type, class, TTL and data length give
        // 28, where end.hu starts.
        const uint16_t nameAt = 12 + 6 + 10;  // header, owner "x.hu", fixed record fields
        // end.hu takes 8 bytes as labels, so the pointers start at 36, 2 bytes each.
        const uint16_t chainAt = nameAt + 8;  // after "end.hu"
        std::string chain = Name("end.hu");
        // Pointer 0 leads to end.hu and pointer k leads to pointer k-1, so entering at pointer n
        // walks back through every earlier one.
        for (int k = 0; k < 20; ++k)
            chain += Pointer(k == 0 ? nameAt : static_cast<uint16_t>(chainAt + 2 * (k - 1)));
        // The exchange enters at pointer depth-1; with depth 15 that is pointer 14, at 36 + 28 =
        // 64.
        std::string exchange = Pointer(static_cast<uint16_t>(chainAt + 2 * (depth - 1)));
        return Header(id, 0, 0, 2, 0, 0) + Record(Name("x.hu"), 99, chain) + Mx(10, exchange);
    };
    std::vector<std::string> names;
    int rcode = 0;
    // depth pointers in the chain plus the one in the record: 16 jumps are followed, 17 are not.
    EXPECT_EQ(dns_mx::ParseMxReply(replyWithChain(15), id, names, rcode), dns_mx::ReplyStatus::Ok);
    EXPECT_EQ(names, std::vector<std::string>{"end.hu"});
    // The same reply one step deeper must be refused as malformed, not followed through the extra
    // jump.
    EXPECT_EQ(dns_mx::ParseMxReply(replyWithChain(16), id, names, rcode), dns_mx::ReplyStatus::Malformed);
}

}  // namespace
