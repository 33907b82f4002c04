/*
 * Checks the text the request builders produce for the gateway: the SMS and mail XML documents
 * byte for byte, their refusal of control characters, and the Base64 and address-list helpers the
 * mail path relies on.
 */
#include "nolixc/RequestDocument.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestDocument, SmsDocumentEscapesEveryMarkupCharacter) {
    std::string document;
    // Both the number and the text carry markup, and the expected document turns quotes, angle
    // brackets, ampersand and apostrophes into entities and the newline into &#10;, while the
    // accented UTF-8 letters pass through unchanged.
    ASSERT_TRUE(BuildSmsDocument("+36\"/><x a=\"", "a<b>&'c'\nújra", &document));
    EXPECT_EQ(document,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<nloixsms number=\"+36&quot;/&gt;&lt;x a=&quot;\">"
              "<text>a&lt;b&gt;&amp;&apos;c&apos;&#10;újra</text></nloixsms>\n");
}

TEST(RequestDocument, MailDocumentHoldsEveryPart) {
    MailRequest mail;
    mail.to = "Kovács <to@example.org>";
    mail.from = "from@example.org";
    mail.subject = "Tárgy";
    mail.body = "szöveg";
    mail.html = "<p>x</p>";
    mail.cc = {"c@example.org"};
    mail.bcc = {"b@example.org"};
    mail.attachmentName = "a.bin";
    // Three raw bytes including a NUL and 0xff; 00 ff 10 split into 6-bit groups gives 0, 15, 60,
    // 16, which is the AP8Q expected below.
    mail.attachmentContent = std::string("\0\xff\x10", 3);
    std::string document;
    ASSERT_TRUE(BuildMailDocument(mail, &document));
    EXPECT_EQ(document,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<nolixmail from=\"from@example.org\" to=\"Kovács &lt;to@example.org&gt;\" subject=\"Tárgy\">"
              "<body>szöveg</body><ahtml>&lt;p&gt;x&lt;/p&gt;</ahtml>"
              "<addr address=\"c@example.org\" type=\"cc\"/><addr address=\"b@example.org\" type=\"bcc\"/>"
              "<attachment filename=\"a.bin\">AP8Q</attachment></nolixmail>\n");
}

TEST(RequestDocument, ControlCharactersAreRefused) {
    std::string document;
    EXPECT_FALSE(BuildSmsDocument("1", std::string("a\0b", 3), &document));
    EXPECT_FALSE(BuildSmsDocument("1\x1b", "a", &document));
    MailRequest mail;
    mail.subject = "x\x7f";
    EXPECT_FALSE(BuildMailDocument(mail, &document));
    // Tab and carriage return are control characters that stay allowed, unlike the NUL, escape and
    // DEL refused above.
    EXPECT_TRUE(BuildSmsDocument("1", "tab\tcr\r", &document));
}

TEST(RequestDocument, Base64) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases)
        EXPECT_EQ(EncodeBase64(c.in), c.out) << c.in;
}

TEST(RequestDocument, AddressLists) {
    EXPECT_EQ(SplitAddressList(" a@x ;b@y,, c@z "), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_TRUE(SplitAddressList("").empty());
    EXPECT_TRUE(SplitAddressList(" ; ").empty());
}

}  // namespace
