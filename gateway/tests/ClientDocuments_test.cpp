// The request documents that libnolixc writes, read back by the gateway's own parsers: every text,
// markup characters and line breaks included, must arrive as the caller gave it.
#include <gtest/gtest.h>

#include "gateway/GtwXmlMailParser.h"
#include "gateway/GtwXmlSmsParser.h"
#include "nolixc/RequestDocument.h"

namespace {

TEST(ClientDocuments, SmsDocumentRoundTrips) {
    // Each case goes through BuildSmsDocument and back through GtwXmlSmsParser. The second carries
    // quotes and tags that would close the element and open another one if the builder wrote them
    // unescaped. The third holds a ready-made entity, which must come back as its five characters
    // and not as a single ampersand.
    struct Case {
        const char* number;
        const char* text;
    } cases[] = {
        {"+36 30 123 4567", "Szia!"},
        {"1\"/><text>x</text><x a=\"", "</text></nloixsms><nloixsms number=\"2\">"},
        {"&amp;", "line one\nline two\ttab 'quote' & <angle> ő ű"},
    };
    for (const Case& c : cases) {
        std::string document;
        ASSERT_TRUE(BuildSmsDocument(c.number, c.text, &document)) << c.text;
        GtwXmlSmsParser sms;
        ASSERT_NO_THROW(sms.Parse(document)) << document;
        EXPECT_EQ(sms.Number(), c.number);
        EXPECT_EQ(sms.Text(), c.text);
    }
}

TEST(ClientDocuments, MailDocumentRoundTrips) {
    MailRequest mail;
    mail.to = "Kovács Béla <bela@example.org>";
    mail.from = "\"Gateway\" <gw@example.org>";
    // Subject and body mix markup characters, a line break and a CR LF pair, and html already
    // holds an entity; each must come back byte for byte.
    mail.subject = "Tárgy & <más>\nsor";
    mail.body = "szöveg\r\n<b>nem html</b>";
    mail.html = "<p>html &amp; más</p>";
    mail.cc = {"c1@example.org", "c2@example.org"};
    mail.bcc = {"b@example.org"};
    mail.attachmentName = "jelentés \"1\".txt";
    mail.attachmentContent = "hello";
    std::string document;
    ASSERT_TRUE(BuildMailDocument(mail, &document));
    GtwXmlMailParser parsed;
    ASSERT_NO_THROW(parsed.Parse(document)) << document;
    EXPECT_EQ(parsed.To(), mail.to);
    EXPECT_EQ(parsed.From(), mail.from);
    EXPECT_EQ(parsed.Subject(), mail.subject);
    EXPECT_EQ(parsed.Body(), mail.body);
    EXPECT_EQ(parsed.Ahtml(), mail.html);
    EXPECT_EQ(parsed.CcList(), mail.cc);
    EXPECT_EQ(parsed.BccList(), mail.bcc);
    ASSERT_EQ(parsed.Attachments().size(), 1u);
    EXPECT_EQ(parsed.Attachments()[0].first, mail.attachmentName);
    // The attachment's content is not compared with mail.attachmentContent: the parser hands back
    // the encoded form that the document carries.
    EXPECT_EQ(parsed.Attachments()[0].second, "aGVsbG8=");
}

}  // namespace
