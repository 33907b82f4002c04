// SMS request documents the gateway refuses as no request: one that is not UTF-8 (here a text in
// iso-8859-2 under a UTF-8 declaration, or without one) and one over the SMS document's 64 KiB. Each is
// answered 11006, the gateway goes on, and the log that names the refusal holds none of the client's
// bytes that are no UTF-8.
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
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        // "Kőműves" in iso-8859-2
        {"text in iso-8859-2, UTF-8 declared",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + SmsDocument("+36301234567", "K\xF5m\xFBves")},
        {"a byte that is no UTF-8 in the number", SmsDocument("+3630\xE9", "x")},
        {"a byte that is no UTF-8 after a lead byte", SmsDocument("+36301234567", "\xE9\xE9")},
        {"a document over 64 KiB", oversized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrXmlParse, SmsAnswer(gateway, c.document));
    }
    gateway.Stop();
    const std::string log = gateway.LogText();
    EXPECT_NE(std::string::npos, log.find("XML feldolgoz\u00E1si hiba!")) << log;
    EXPECT_NE(std::string::npos, log.find("at most 65536 are taken")) << log;
    for (const char raw : {'\xF5', '\xFB', '\xE9'})
        EXPECT_EQ(std::string::npos, log.find(raw)) << log;
}

}  // namespace
