/*
 * Unit tests that drive the mail and SMS request parsers through Parse and then read back their
 * accessors, or catch the NolixExcept a refused document throws and check its code and single
 * argument. Small helpers build documents: nested elements, a wrapped SMS text or mail body, and
 * padding to an exact size. ParseFailure turns a missing throw into a test failure. The cases
 * cover field extraction, state reset between parses, root names, reports from the XML parser,
 * entity, nesting and size bounds, UTF-8 checking with positions, declared encodings, ignored
 * element declarations, and that nothing a request names is fetched.
 */
#include "gateway/GtwXmlParser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/GtwXmlMailParser.h"
#include "gateway/GtwXmlSmsParser.h"
#include "protocol/NolixExcept.h"
#include "tests/support/LoopbackSocket.h"

namespace {

using Strings = std::vector<std::string>;
using Attachments = std::vector<GtwXmlMailParser::Attachment>;

// The NolixExcept that Parse throws, or a failure when it throws nothing.
template <typename Parser>
NolixExcept ParseFailure(Parser& parser, const std::string& text) {
    // Parse is expected to throw here; the caught exception is returned by value so the caller can
    // inspect its code and arguments.
    try {
        parser.Parse(text);
    } catch (const NolixExcept& e) {
        return e;
    }
    // Reaching this point means nothing was thrown. The test is marked failed but goes on, so an
    // exception with code 0 and a default location is returned for the caller's checks to fail
    // against.
    ADD_FAILURE() << "no exception for: " << text;
    return NolixExcept(0, SourceLocation());
}

// Gives the sole argument, or a marker such as "<3 arguments>" when there is not exactly one. A
// wrong count then shows in the EXPECT_EQ output instead of indexing past the vector.
std::string OnlyArgument(const NolixExcept& e) {
    const StrVector& args = e.GetArgs();
    return args.size() == 1 ? args[0] : std::string("<") + std::to_string(args.size()) + " arguments>";
}

// Checks several rules at once. Entities are unescaped in attributes and text, and only the first
// body is kept. An addr counts only with type exactly "cc" or "bcc", so "CC" and an untyped addr
// are dropped, while an addr inside a group still counts. An attachment without a non-empty
// filename is dropped, but empty content is kept.
TEST(GtwXmlMailParser, FillsEveryField) {
    GtwXmlMailParser mail;
    mail.Parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<nolixmail from="Feladó &lt;a@example.org&gt;" to="b@example.org" subject="Árvíztűrő tükörfúrógép" x="ignored">
  <body>első törzs</body>
  <body>második</body>
  <ahtml>&lt;p&gt;html&lt;/p&gt;</ahtml>
  <addr address="c1@example.org" type="cc"/>
  <addr address="upper@example.org" type="CC"/>
  <addr address="b1@example.org" type="bcc"/>
  <addr address="none@example.org"/>
  <group><addr address="c2@example.org" type="cc"/></group>
  <attachment filename="a.txt">YWJj</attachment>
  <attachment filename="">ZGVm</attachment>
  <attachment>Z2hp</attachment>
  <attachment filename="empty.txt"></attachment>
  <attachment filename="b.bin">AAEC</attachment>
</nolixmail>)");
    EXPECT_EQ(mail.From(), "Feladó <a@example.org>");
    EXPECT_EQ(mail.To(), "b@example.org");
    EXPECT_EQ(mail.Subject(), "Árvíztűrő tükörfúrógép");
    EXPECT_EQ(mail.Body(), "első törzs");
    EXPECT_EQ(mail.Ahtml(), "<p>html</p>");
    EXPECT_EQ(mail.CcList(), (Strings{"c1@example.org", "c2@example.org"}));
    EXPECT_EQ(mail.BccList(), (Strings{"b1@example.org"}));
    EXPECT_EQ(mail.Attachments(), (Attachments{{"a.txt", "YWJj"}, {"empty.txt", ""}, {"b.bin", "AAEC"}}));
}

// The second document lacks to, body and cc entries. Every accessor must then be empty, which
// shows Parse clears what the first document left.
TEST(GtwXmlMailParser, MissingPartsAreEmptyAndASecondParseStartsAfresh) {
    GtwXmlMailParser mail;
    mail.Parse(
        R"(<nolixmail to="x@example.org"><addr address="c@example.org" type="cc"/><body/></nolixmail>)");
    EXPECT_EQ(mail.CcList().size(), 1u);
    mail.Parse(R"(<nolixmail subject="s"/>)");
    EXPECT_EQ(mail.To(), "");
    EXPECT_EQ(mail.From(), "");
    EXPECT_EQ(mail.Subject(), "s");
    EXPECT_EQ(mail.Body(), "");
    EXPECT_EQ(mail.Ahtml(), "");
    EXPECT_TRUE(mail.CcList().empty());
    EXPECT_TRUE(mail.Attachments().empty());
}

// Only the first text element is taken, and parsing an empty root afterwards resets both number
// and text.
TEST(GtwXmlSmsParser, FillsNumberAndFirstText) {
    GtwXmlSmsParser sms;
    sms.Parse("<nloixsms number=\"+36 (30) 123-4567\"><text>Üdv, ő és ű!</text><text>más</text></nloixsms>");
    EXPECT_EQ(sms.Number(), "+36 (30) 123-4567");
    EXPECT_EQ(sms.Text(), "Üdv, ő és ű!");
    sms.Parse("<nloixsms/>");
    EXPECT_EQ(sms.Number(), "");
    EXPECT_EQ(sms.Text(), "");
}

TEST(GtwXmlParser, TextEndsAtTheFirstNulByte) {
    GtwXmlSmsParser sms;
    // The explicit length keeps the embedded NUL and the bytes after it in the string. Parsing
    // still succeeds, so nothing past the NUL is read as part of the document.
    const std::string withNul("<nloixsms number=\"1234\"/>\0<garbage", 35);
    sms.Parse(withNul);
    EXPECT_EQ(sms.Number(), "1234");
}

// The root name must match exactly: nolixmail for mail and nloixsms for SMS. A different case, the
// other parser's root and a namespace-prefixed name are all refused, each parser with its own
// message.
TEST(GtwXmlParser, RootErrors) {
    struct Case {
        bool mail;
        const char* text;
        const char* argument;
    } cases[] = {
        {true, "<mail/>", "Bad param file - invalid root node found!\n"},
        {true, "<nloixsms/>", "Bad param file - invalid root node found!\n"},
        {true, "<NolixMail/>", "Bad param file - invalid root node found!\n"},
        {false, "<nolixmail/>", "Bad sms data file - invalid root node found!\n"},
        {false, "<nolixsms/>", "Bad sms data file - invalid root node found!\n"},
        {false, "<p:nloixsms xmlns:p=\"urn:x\"/>", "Bad sms data file - invalid root node found!\n"},
    };
    for (const Case& c : cases) {
        GtwXmlMailParser mail;
        GtwXmlSmsParser sms;
        // Both parsers are built each round, but only the one the case names is used.
        NolixExcept e = c.mail ? ParseFailure(mail, c.text) : ParseFailure(sms, c.text);
        EXPECT_EQ(e.GetCode(), ErrXmlParse) << c.text;
        EXPECT_EQ(OnlyArgument(e), c.argument) << c.text;
    }
}

// what() joins a fixed heading with the argument in parentheses, and this pins that format,
// including the argument's trailing newline inside the parentheses.
TEST(GtwXmlParser, WrongRootLogTextCarriesTheArgumentInParentheses) {
    GtwXmlMailParser mail;
    NolixExcept e = ParseFailure(mail, "<mail/>");
    EXPECT_STREQ(e.what(), "XML feldolgozási hiba!\n (Bad param file - invalid root node found!\n)");
}

// Covers empty input, non-XML, an unclosed element, a mismatched end tag, a repeated attribute, a
// second root and an undefined entity. Each fails inside the XML parser and yields one argument:
// the heading plus a tab, a row position and a final newline.
TEST(GtwXmlParser, MalformedDocumentsCollectCriticalReports) {
    const char* texts[] = {
        "",
        "not xml at all",
        "<nloixsms number=\"1\"><text>open",
        "<nloixsms number=\"1\"></nolixmail>",
        "<nloixsms number=\"1\" number=\"2\"/>",
        "<nloixsms/><second/>",
        "<nloixsms>&undefined;</nloixsms>",
    };
    for (const char* text : texts) {
        GtwXmlSmsParser sms;
        NolixExcept e = ParseFailure(sms, text);
        EXPECT_EQ(e.GetCode(), ErrXmlParse) << text;
        const std::string argument = OnlyArgument(e);
        // rfind starting at position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(argument.rfind("XML feldolgozási hiba!\n\t", 0), 0u) << argument;
        EXPECT_NE(argument.find(" row: "), std::string::npos) << argument;
        EXPECT_EQ(argument.back(), '\n') << argument;
    }
}

TEST(GtwXmlParser, ReportTextNamesSeverityRowAndColumn) {
    GtwXmlSmsParser sms;
    NolixExcept e = ParseFailure(sms, "<nloixsms>\n  <text>x</txet>\n</nloixsms>");
    const std::string argument = OnlyArgument(e);
    EXPECT_NE(argument.find("\tCritical error: "), std::string::npos) << argument;
    EXPECT_NE(argument.find("  row: 2 col: "), std::string::npos) << argument;
}

// The document names no schema, so an unknown element is accepted and the body is still found.
TEST(GtwXmlParser, DocumentNamingNoSchemaIsNotValidated) {
    GtwXmlMailParser mail;
    EXPECT_NO_THROW(mail.Parse("<nolixmail><unknown-element/><body>b</body></nolixmail>"));
    EXPECT_EQ(mail.Body(), "b");
}

// A complete internal subset, so that only the entities can make a document fail.
constexpr const char* kSmsDeclarations =
    "<!ELEMENT nloixsms (text)><!ATTLIST nloixsms number CDATA #IMPLIED><!ELEMENT text (#PCDATA)>";

// Eight entities each expand to ten copies of the one before. a is 10 characters, b 100, and so
// on, so h would be 10^8 characters. Parse must refuse with a message that mentions expansion and
// leave the text empty.
TEST(GtwXmlParser, EntityExpansionIsBounded) {
    std::string text = std::string("<!DOCTYPE nloixsms [") + kSmsDeclarations + "<!ENTITY a \"aaaaaaaaaa\">";
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // The loop starts at 1 because a is defined with literal text; each later entity refers to its
    // predecessor ten times.
    for (int i = 1; i < 8; ++i) {
        text += std::string("<!ENTITY ") + names[i] + " \"";
        for (int k = 0; k < 10; ++k)
            text += std::string("&") + names[i - 1] + ";";
        text += "\">";
    }
    text += "]><nloixsms number=\"1\"><text>&h;</text></nloixsms>";
    GtwXmlSmsParser sms;
    NolixExcept e = ParseFailure(sms, text);
    EXPECT_EQ(e.GetCode(), ErrXmlParse);
    EXPECT_NE(OnlyArgument(e).find("expansion"), std::string::npos) << OnlyArgument(e);
    EXPECT_TRUE(sms.Text().empty());
}

// A small internal entity still expands, so the bound refuses only large expansions, not entities
// as such.
TEST(GtwXmlParser, InternalEntitiesWithinTheBoundStillWork) {
    GtwXmlSmsParser sms;
    sms.Parse(std::string("<!DOCTYPE nloixsms [") + kSmsDeclarations +
              "<!ENTITY greet \"szia\">]><nloixsms number=\"1\"><text>&greet;!</text></nloixsms>");
    EXPECT_EQ(sms.Text(), "szia!");
}

// levels elements nested inside each other, the innermost holding inner.
std::string Nested(int levels, const std::string& inner = "x") {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

std::string SmsWithText(const std::string& content) {
    return "<nloixsms number=\"1234\"><text>" + content + "</text></nloixsms>";
}

std::string MailWithBody(const std::string& content) {
    return "<nolixmail from=\"a@b.hu\" to=\"c@d.hu\" subject=\"s\"><body>" + content + "</body></nolixmail>";
}

TEST(GtwXmlParser, DocumentsNestingTooDeepAreRefusedBeforeTheyAreBuilt) {
    // Root and text element take two levels, so 30 levels inside the text reach the bound of 32.
    GtwXmlSmsParser sms;
    sms.Parse(SmsWithText(Nested(30, "mély")));
    EXPECT_EQ(sms.Text(), "mély");
    GtwXmlMailParser mail;
    mail.Parse(MailWithBody(Nested(30, "mély")));
    EXPECT_EQ(mail.Body(), "mély");

    // Elements an internal entity brings in count as well.
    const std::string entityDocument = "<!DOCTYPE nloixsms [<!ENTITY deep \"" + Nested(31) +
                                       "\">]><nloixsms number=\"1\"><text>&deep;</text></nloixsms>";
    // Nested(31) inside root and text gives 33 levels, one past the bound. 5000 levels must get
    // the same message, not a different failure.
    const std::string tooDeep[] = {SmsWithText(Nested(31)), SmsWithText(Nested(5000)), entityDocument};
    for (const std::string& text : tooDeep) {
        NolixExcept e = ParseFailure(sms, text);
        EXPECT_EQ(e.GetCode(), ErrXmlParse);
        EXPECT_EQ(OnlyArgument(e), "The request document nests elements deeper than 32 levels.");
    }
    // The mail parser applies the same bound of 32 and the same message, even for 110000 levels.
    NolixExcept e = ParseFailure(mail, MailWithBody(Nested(110000)));
    EXPECT_EQ(OnlyArgument(e), "The request document nests elements deeper than 32 levels.");
    // Nesting is checked however the document goes on to fail.
    e = ParseFailure(sms, "<nolixmail>" + Nested(40) + "</nolixmail>");
    EXPECT_EQ(OnlyArgument(e), "The request document nests elements deeper than 32 levels.");
}

TEST(GtwXmlParser, SiblingElementsDoNotAddUpToNesting) {
    // Each addr ends before the next begins: forty of them stand on one level, below the bound.
    std::string addresses;
    Strings expected;
    for (int i = 0; i < 40; ++i) {
        expected.push_back("cc" + std::to_string(i) + "@example.org");
        // Each round adds one cc addr and one addr of unknown type that yields no address, so
        // exactly the forty cc addresses are expected, in order.
        addresses += "<addr address=\"" + expected.back() + "\" type=\"cc\"/><addr type=\"x\"></addr>";
    }
    GtwXmlMailParser mail;
    mail.Parse("<nolixmail to=\"t@example.org\">" + addresses + "<body>b</body></nolixmail>");
    EXPECT_EQ(mail.CcList(), expected);
    EXPECT_EQ(mail.Body(), "b");
}

TEST(GtwXmlParser, DocumentsOverTheSizeBoundAreRefused) {
    // Blanks between the elements make a document of any size that is otherwise valid.
    const auto padded = [](const std::string& document, std::size_t size) {
        std::string text = document;
        // The blanks go right after the first '>', which ends the root's start tag, making the
        // result exactly size bytes. size must not be below the document's own length.
        text.insert(text.find('>') + 1, size - document.size(), ' ');
        return text;
    };
    GtwXmlSmsParser sms;
    // Exactly kMaxSmsDocumentBytes is accepted and one byte more is refused. The message shows
    // that this bound is 65536.
    sms.Parse(padded(SmsWithText("x"), kMaxSmsDocumentBytes));
    EXPECT_EQ(sms.Text(), "x");
    NolixExcept e = ParseFailure(sms, padded(SmsWithText("x"), kMaxSmsDocumentBytes + 1));
    EXPECT_EQ(e.GetCode(), ErrXmlParse);
    EXPECT_EQ(OnlyArgument(e), "The request document has 65537 bytes; at most 65536 are taken.");

    // The mail parser has its own bound, checked the same way, with the message built from the
    // constant.
    GtwXmlMailParser mail;
    mail.Parse(padded(MailWithBody("x"), kMaxMailDocumentBytes));
    EXPECT_EQ(mail.Body(), "x");
    e = ParseFailure(mail, padded(MailWithBody("x"), kMaxMailDocumentBytes + 1));
    EXPECT_EQ(OnlyArgument(e), "The request document has " + std::to_string(kMaxMailDocumentBytes + 1) +
                                   " bytes; at most " + std::to_string(kMaxMailDocumentBytes) +
                                   " are taken.");
}

// "Üdvözlet" in iso-8859-2.
const std::string kLatin2Greeting = std::string("\xDC") + "dv\xF6zlet";

// A document read as UTF-8 that is not: the argument names the first byte that begins no well-formed
// character, its offset in the document and its line and column (in characters).
TEST(GtwXmlParser, DocumentReadAsUtf8ThatIsNotNamesItsFirstMalformedByte) {
    // In SmsWithText the content starts at offset 30: the root start tag is 24 bytes and "<text>"
    // 6. That is column 31 when each earlier byte is one character. The 38-byte declaration plus
    // its newline moves the first case to offset 69, and "ab</text></nloixsms>" moves the cut
    // sequence to offset 50.
    const struct {
        const char* name;
        std::string document;
        const char* where;
    } cases[] = {
        {"a text in iso-8859-2 under a UTF-8 declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + SmsWithText(kLatin2Greeting),
         "byte \\xDC at offset 69 (line 2, column 31)"},
        {"a byte that can begin no sequence (F5..FF)", SmsWithText("\xF5\xE9"),
         "byte \\xF5 at offset 30 (line 1, column 31)"},
        {"FF", SmsWithText("\xFF"), "byte \\xFF at offset 30 (line 1, column 31)"},
        {"a continuation byte without a lead", SmsWithText("\x80"),
         "byte \\x80 at offset 30 (line 1, column 31)"},
        {"a sequence cut short at the end", SmsWithText("ab") + "\xE2\x82",
         "byte \\xE2 at offset 50 (line 1, column 51)"},
        {"an overlong '/'", SmsWithText("\xC0\xAF"), "byte \\xC0 at offset 30 (line 1, column 31)"},
        {"an overlong three-byte form", SmsWithText("\xE0\x80\xAF"),
         "byte \\xE0 at offset 30 (line 1, column 31)"},
        {"a surrogate", SmsWithText("\xED\xA0\x80"), "byte \\xED at offset 30 (line 1, column 31)"},
        {"beyond U+10FFFF", SmsWithText("\xF4\x90\x80\x80"), "byte \\xF4 at offset 30 (line 1, column 31)"},
        // Lines end at CR LF, CR or LF; the column counts characters ("ű", "é", "€": 2, 2 and 3 bytes).
        {"after line ends and characters of several bytes",
         "<nloixsms number=\"1\">\r\n<text>\xC5\x91\r\xC5\xB1\xC3\xA9\xE2\x82\xAC\xDC</text></nloixsms>",
         "byte \\xDC at offset 39 (line 3, column 4)"},
        {"after a byte-order mark, which takes no column", "\xEF\xBB\xBF" + SmsWithText("\xDC"),
         "byte \\xDC at offset 33 (line 1, column 31)"},
        {"a declaration naming UTF-8 otherwise spelt",
         "<?xml version='1.0' encoding = 'utf8'?>" + SmsWithText("\xDC"),
         "byte \\xDC at offset 69 (line 1, column 70)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GtwXmlSmsParser sms;
        NolixExcept e = ParseFailure(sms, c.document);
        EXPECT_EQ(e.GetCode(), ErrXmlParse);
        EXPECT_EQ(OnlyArgument(e), std::string("The request document is not UTF-8: ") + c.where + ".");
    }
    // In MailWithBody the root start tag is 49 bytes and "<body>" 6, so the body begins at offset
    // 55, column 56.
    GtwXmlMailParser mail;
    NolixExcept e = ParseFailure(mail, MailWithBody(kLatin2Greeting));
    EXPECT_EQ(OnlyArgument(e),
              "The request document is not UTF-8: byte \\xDC at offset 55 (line 1, column 56).");
}

// A document that declares another encoding is read in it, as it always was: its bytes are no UTF-8,
// and its faults are the XML parser's to report.
TEST(GtwXmlParser, DocumentDeclaringAnotherEncodingIsReadInIt) {
    // <?xml version="1.0" encoding="IBM037"?><nloixsms><text>Ü</text></nloixsms> in EBCDIC, which the
    // parser recognises by its first bytes.
    const std::string ebcdic =
        "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7F\xF1\x4B\xF0\x7F\x40\x85\x95\x83\x96"
        "\x84\x89\x95\x87\x7E\x7F\xC9\xC2\xD4\xF0\xF3\xF7\x7F\x6F\x6E\x4C\x95\x93\x96\x89\xA7\xA2\x94\xA2"
        "\x6E\x4C\xA3\x85\xA7\xA3\x6E\xFC\x4C\x61\xA3\x85\xA7\xA3\x6E\x4C\x61\x95\x93\x96\x89\xA7\xA2\x94"
        "\xA2\x6E";
    // A document declaring ISO-8859-2 (in either spelling), and the EBCDIC one, both parse. The
    // accessor gives the greeting converted out of the declared encoding.
    const struct {
        std::string document;
        const char* text;
    } read[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>" + SmsWithText(kLatin2Greeting), "Üdvözlet"},
        {"<?xml version='1.0' encoding = 'latin2' ?>\n" + SmsWithText(kLatin2Greeting), "Üdvözlet"},
        {ebcdic, "Ü"},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.text);
        GtwXmlSmsParser sms;
        sms.Parse(c.document);
        EXPECT_EQ(sms.Text(), c.text);
    }
    // With a declared encoding, faults come from the XML parser's reports. The mismatched end tag
    // gives a critical error, and Latin-2 bytes under US-ASCII give a report quoting that encoding
    // name.
    const struct {
        std::string document;
        const char* report;
    } refused[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><nloixsms><text>" + kLatin2Greeting +
             "</txet></nloixsms>",
         "\tCritical error: "},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + SmsWithText(kLatin2Greeting), "'US-ASCII'"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.document);
        GtwXmlSmsParser sms;
        NolixExcept e = ParseFailure(sms, c.document);
        EXPECT_EQ(e.GetCode(), ErrXmlParse);
        const std::string argument = OnlyArgument(e);
        EXPECT_EQ(argument.rfind("XML feldolgozási hiba!\n\t", 0), 0u) << argument;
        EXPECT_NE(argument.find(c.report), std::string::npos) << argument;
    }
}

// A listening socket on loopback that records whether anyone connected.
class LoopbackListener {
  public:
    LoopbackListener() {
        uint16_t port = 0;
        // BindLoopback writes the bound port into port. Release takes the descriptor out of the
        // returned handle, so this object owns it and closes it in the destructor.
        fd_ = test_support::BindLoopback(SOCK_STREAM, 8, port).Release();
        port_ = port;
    }
    ~LoopbackListener() { close(fd_); }
    int Port() const { return port_; }
    // A connection that reached the listen queue makes the socket readable.
    bool SomeoneConnected() const {
        pollfd p{fd_, POLLIN, 0};
        // A timeout of 0 makes poll return at once, and a positive count means a pending
        // connection. Nothing is ever accepted, so one connection stays visible to every later
        // check.
        return poll(&p, 1, 0) > 0;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A request's own element declarations are not compiled into content models: Xerces builds them by
// recursion over a model's nesting (a deep one overflowed the stack) and in a time that grows
// exponentially with some models' length. The request is read as the well-formed document it is.
TEST(GtwXmlParser, ElementDeclarationsOfARequestAreNotCompiled) {
    // 300000 open groups, each closed by ",b)*", make a model nested that deep. The second model
    // is (a|b)* followed by a and twenty (a|b) terms.
    std::string deepModel;
    for (int i = 0; i < 300000; ++i)
        deepModel += "(";
    deepModel += "a";
    for (int i = 0; i < 300000; ++i)
        deepModel += ",b)*";
    std::string exponentialModel = "((a|b)*,a";
    for (int i = 0; i < 20; ++i)
        exponentialModel += ",(a|b)";
    exponentialModel += ")";
    for (const std::string& model : {deepModel, exponentialModel}) {
        SCOPED_TRACE(model.substr(0, 40));
        GtwXmlMailParser mail;
        // The declared content model needs an a, which the body element does not give. Parsing
        // succeeds because the declaration is neither compiled nor checked.
        mail.Parse("<!DOCTYPE nolixmail [<!ELEMENT nolixmail " + model + ">]>" + MailWithBody("b"));
        EXPECT_EQ(mail.Body(), "b");
    }
}

// Each document names an outside resource: a schema location, a namespace schema location, an
// external DTD, or an external entity pointing at the listener or at a local file. Parse may
// succeed or fail with ErrXmlParse, but no connection may reach the listener, and the text must
// not contain "root".
TEST(GtwXmlParser, NothingARequestNamesIsFetched) {
    LoopbackListener listener;
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
    const std::string documents[] = {
        "<nloixsms xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" +
            base + "sms.xsd\" number=\"1\"><text>t</text></nloixsms>",
        "<nloixsms xmlns=\"urn:nolix\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"urn:nolix " +
            base + "ns.xsd\"/>",
        "<!DOCTYPE nloixsms SYSTEM \"" + base + "sms.dtd\"><nloixsms number=\"1\"/>",
        "<!DOCTYPE nloixsms [<!ENTITY ext SYSTEM \"" + base +
            "ext.txt\">]><nloixsms><text>&ext;</text></nloixsms>",
        "<!DOCTYPE nloixsms [<!ENTITY ext SYSTEM \"/etc/passwd\">]><nloixsms><text>&ext;</text></nloixsms>",
    };
    for (const std::string& document : documents) {
        GtwXmlSmsParser sms;
        try {
            sms.Parse(document);
        } catch (const NolixExcept& e) {
            EXPECT_EQ(e.GetCode(), ErrXmlParse) << document;
        }
        EXPECT_EQ(sms.Text().find("root"), std::string::npos) << document;
        EXPECT_FALSE(listener.SomeoneConnected()) << document;
    }
}

// 5000 elements, each with a repeated attribute, give one report apiece. The argument must still
// stay below 4096 bytes.
TEST(GtwXmlParser, ManyReportsAreCutToABoundedArgument) {
    std::string text = "<nloixsms>";
    for (int i = 0; i < 5000; ++i)
        text += "<a x=\"1\" x=\"2\"/>";
    text += "</nloixsms>";
    GtwXmlSmsParser sms;
    NolixExcept e = ParseFailure(sms, text);
    EXPECT_EQ(e.GetCode(), ErrXmlParse);
    EXPECT_LT(OnlyArgument(e).size(), 4096u);
}

}  // namespace
