// SMS request documents the gateway refuses as no request: one that is not UTF-8 (here a text in
// iso-8859-2 under a UTF-8 declaration, or without one) and one over the SMS document's 64 KiB. Each is
// answered 11006, the gateway goes on, and the log line that names the refusal names the first byte
// that is no UTF-8 as \xHH and where it stands, and holds none of the client's bytes that are no UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "gateway/GtwXmlSmsParser.h"
#include "gateway/tests/GatewayHarness.h"
#include "protocol/NolixExcept.h"

namespace {

// The answer's result word to one SMS request with `document`.
int32_t SmsAnswer(GatewayHarness& gateway, const std::string& document) {
    RawClient client(gateway.Port());
    const uint32_t session = client.Hello();
    EXPECT_NE(0u, session);
    client.SendRequest(CmdSms, session, document);
    GtwHeader answer{};
    std::string data;
    EXPECT_TRUE(client.ReadAnswer(&answer, &data));
    return answer.result;
}

std::string SmsDocument(const std::string& number, const std::string& text) {
    return "<nloixsms number=\"" + number + "\"><text>" + text + "</text></nloixsms>";
}

TEST(LogOfRequests, SmsDocumentsThatAreNoUtf8OrTooLargeAreAnswered11006AndTheLogStaysUtf8) {
    GatewayHarness gateway;
    ASSERT_TRUE(gateway.Start());
    const std::string oversized =
        SmsDocument("+36301234567", "x") + "<!--" + std::string(kMaxSmsDocumentBytes, ' ') + "-->";
    // Each refusal's log line: the 11006 text, then its reason in parentheses.
    const auto refusal = [](const std::string& reason) {
        return "XML feldolgoz\u00E1si hiba!\n (" + reason + ")\n";
    };
    const auto notUtf8 = [&](const std::string& where) {
        return refusal("The request document is not UTF-8: " + where + ".");
    };
    const struct {
        const char* name;
        std::string document;
        std::string logged;
    } cases[] = {
        // "Üdvözlet" and "Kőműves" in iso-8859-2
        {"text in iso-8859-2", SmsDocument("+36301234567", std::string("\xDC") + "dv\xF6zlet"),
         notUtf8("byte \\xDC at offset 38 (line 1, column 39)")},
        {"text in iso-8859-2, UTF-8 declared",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + SmsDocument("+36301234567", "K\xF5m\xFBves"),
         notUtf8("byte \\xF5 at offset 78 (line 2, column 40)")},
        {"a byte that is no UTF-8 in the number", SmsDocument("+3630\xE9", "x"),
         notUtf8("byte \\xE9 at offset 23 (line 1, column 24)")},
        {"a byte that is no UTF-8 after a lead byte", SmsDocument("+36301234567", "\xE9\xE9"),
         notUtf8("byte \\xE9 at offset 38 (line 1, column 39)")},
        {"bytes that begin no UTF-8 sequence", SmsDocument("+36301234567", "\xF5\xE9"),
         notUtf8("byte \\xF5 at offset 38 (line 1, column 39)")},
        {"a sequence cut short at the end", SmsDocument("+36301234567", "x") + "\xE2\x82",
         notUtf8("byte \\xE2 at offset 57 (line 1, column 58)")},
        {"an overlong form", SmsDocument("+36301234567", "\xC0\xAF"),
         notUtf8("byte \\xC0 at offset 38 (line 1, column 39)")},
        {"a document over 64 KiB", oversized,
         refusal("The request document has " + std::to_string(oversized.size()) +
                 " bytes; at most 65536 are taken.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrXmlParse, SmsAnswer(gateway, c.document));
    }
    gateway.Stop();
    const std::string log = gateway.LogText();
    for (const auto& c : cases)
        EXPECT_NE(std::string::npos, log.find(c.logged)) << c.name << "\n" << log;
    for (const char raw : {'\xDC', '\xF5', '\xFB', '\xE9', '\xE2', '\xC0'})
        EXPECT_EQ(std::string::npos, log.find(raw)) << log;
}

}  // namespace
