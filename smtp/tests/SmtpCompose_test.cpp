// Composed messages read back by a real MIME parser (Python's email package, tests/fixtures/mime_parse.py).
#include <gtest/gtest.h>

#include <string>

#include "smtp/Base64.h"
#include "smtp/SmtpMailer.h"
#include "tests/support/LowerHex.h"
#include "tests/support/TestProcess.h"

namespace {

using test_support::LowerHex;
using test_support::TempDir;

// What the parser sees in the message, one item per line (see mime_parse.py).
std::string ParsedByPython(const std::string& message) {
    TempDir dir;
    test_support::WriteWholeFile(dir.File("m.eml"), message);
    return test_support::RunAndCapture(
        {"/usr/bin/python3", NOLIX_FIXTURE_DIR "/mime_parse.py", dir.File("m.eml")});
}

std::string AllBytes() {
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 256; ++i)
            bytes += static_cast<char>(i);
    }
    return bytes;
}

bool Has(const std::string& parsed, const std::string& line) {
    return parsed.find(line + "\n") != std::string::npos;
}

// The longest line of the message as the parser fixture measured it.
int MaxLine(const std::string& parsed) {
    size_t at = parsed.find("maxline ");
    return at == std::string::npos ? -1 : std::stoi(parsed.substr(at + 8));
}

TEST(SmtpCompose, Utf8TextWithEncodedHeadersParsesBackExactly) {
    SmtpMailer mailer("Címzett <to@pelda.hu>", "Kovács Éva <eva@pelda.hu>", "Árvíztűrő tükörfúrógép – teszt",
                      "Első sor\n.egy pont\nHosszú: " + std::string(1200, 'w'), "127.0.0.1", 25, false);
    mailer.AddRecipient("cc@pelda.hu", SmtpMailer::kCc);
    mailer.AddRecipient("rejtett@pelda.hu", SmtpMailer::kBcc);
    std::string parsed = ParsedByPython(mailer.MakeMessage());
    EXPECT_TRUE(Has(parsed, "header Subject: Árvíztűrő tükörfúrógép – teszt")) << parsed;
    EXPECT_TRUE(Has(parsed, "header To: to@pelda.hu")) << parsed;
    EXPECT_TRUE(Has(parsed, "header Cc: cc@pelda.hu")) << parsed;
    EXPECT_TRUE(Has(parsed, "header MIME-Version: 1.0")) << parsed;
    EXPECT_EQ(parsed.find("rejtett"), std::string::npos) << "a blind copy must not show in the header";
    EXPECT_TRUE(Has(parsed, "part 0 text/plain charset=utf-8 encoding=quoted-printable filename=-"))
        << parsed;
    EXPECT_TRUE(Has(parsed, "text 'Első sor\\r\\n.egy pont\\r\\nHosszú: " + std::string(1200, 'w') + "'"))
        << parsed;
    EXPECT_TRUE(Has(parsed, "defects 0")) << parsed;
    EXPECT_LE(MaxLine(parsed), 998) << parsed;
}

// A text as the fixture prints it inside repr quotes (the texts here hold no quote or backslash).
std::string Repr(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Subjects and attachment names a reader would not show as written if they went as plain text: an
// encoded word's look-alike (readers decode it, even inside a word or a quoted parameter), blanks at
// either end of a subject. Plain text that reads back as written stays plain.
TEST(SmtpCompose, SubjectsAndNamesArriveExactlyAsWritten) {
    struct Case {
        const char* what;
        std::string text;
        bool plainSubject;  // whether the Subject line carries the text as it is
    } cases[] = {
        {"an encoded word", "=?utf-8?B?SGk=?=", false},
        {"an encoded word inside a word", "ab=?utf-8?Q?x?=cd.txt", false},
        {"an encoded word among UTF-8", "Árvíz =?iso-8859-1?Q?t=FBr=F5?=", false},
        {"blanks at both ends", "  két szóköz  ", false},
        {"ASCII with blanks at both ends", "  spaces.txt ", false},
        {"tabs at both ends", "\ttab\t", false},
        {"a blank at the end only", "end blank ", false},
        {"a tab at the end only", "end tab\t", false},
        {"a blank at the start only", " start blank", false},
        {"a lone \"=\" and \"?\"", "a = b? c=d ?=", true},
        {"plain words", "Plain subject.pdf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", c.text, "body", "127.0.0.1", 25, false);
        ASSERT_TRUE(mailer.AttachData(c.text, Base64Encode("x", false)));
        const std::string message = mailer.MakeMessage();
        EXPECT_EQ(message.find("Subject: " + c.text + "\r\n") != std::string::npos, c.plainSubject)
            << message;
        std::string parsed = ParsedByPython(message);
        EXPECT_TRUE(Has(parsed, "header Subject: " + c.text)) << parsed;
        EXPECT_TRUE(
            Has(parsed, "part 1 application/x-other-1 charset=- encoding=base64 filename=" + c.text) ||
            Has(parsed, "part 1 plain/txt charset=- encoding=base64 filename=" + c.text))
            << parsed;
        EXPECT_TRUE(Has(parsed, "defects 0")) << parsed;
    }
}

TEST(SmtpCompose, EveryLineArrivesAsWrittenHoweverLong) {
    struct Case {
        const char* what;
        std::string body;      // CR LF line ends, as it arrives
        const char* encoding;  // of the text part
    } cases[] = {
        {"short ASCII lines", "line one\r\nline two\r\n", "7bit"},
        {"the longest line SMTP carries", std::string(998, 'a') + "\r\nb", "7bit"},
        {"1500 characters in one line", "x\r\n" + std::string(1500, 'y') + "\r\nz", "quoted-printable"},
        {"a long line of words", Repeated("word ", 300) + "\r\nend", "quoted-printable"},
        {"a long line ending in blanks", std::string(1200, 'q') + " \t \r\n.next", "quoted-printable"},
        {"a long line of UTF-8", Repeated("ő", 1500) + "\r\n" + Repeated("“x”", 400), "quoted-printable"},
        {"a long line of dots", std::string(1100, '.') + "\r\n.", "quoted-printable"},
    };
    for (const auto& c : cases) {
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", c.body, "127.0.0.1", 25, false);
        std::string parsed = ParsedByPython(mailer.MakeMessage());
        EXPECT_TRUE(Has(
            parsed, std::string("part 0 text/plain charset=utf-8 encoding=") + c.encoding + " filename=-"))
            << c.what << "\n"
            << parsed;
        EXPECT_TRUE(Has(parsed, "text '" + Repr(c.body) + "'")) << c.what << "\n" << parsed;
        EXPECT_TRUE(Has(parsed, "defects 0")) << c.what << "\n" << parsed;
        EXPECT_LE(MaxLine(parsed), 998) << c.what;
    }
}

TEST(SmtpCompose, HtmlAndAttachmentsArriveAsSentWithTheirNames) {
    const std::string binary = AllBytes();
    const std::string html = "<html><body><p>Üdvözlet</p></body></html>";
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "Mellékletek", "Szöveg", "127.0.0.1", 25, false);
    mailer.SetHtmlMessage(html);
    // The client's base64 comes in one long line: it is re-encoded in lines of 76.
    ASSERT_TRUE(mailer.AttachData("adat.bin", Base64Encode(binary, false)));
    ASSERT_TRUE(mailer.AttachData("kép \"1\".gif", Base64Encode("GIF89a", true)));
    ASSERT_TRUE(mailer.AttachData(std::string(250, 'n') + ".txt", Base64Encode("x", false)));
    // Long enough for several parameter segments, each cut between whole characters.
    const std::string quotedName = Repeated("„idéz”", 12) + ".pdf";
    ASSERT_TRUE(mailer.AttachData(quotedName, Base64Encode("pdf", false)));
    ASSERT_TRUE(mailer.AttachData("üres.txt", ""));
    std::string parsed = ParsedByPython(mailer.MakeMessage());

    EXPECT_TRUE(Has(parsed, "part 0 multipart/mixed charset=- encoding=- filename=-")) << parsed;
    EXPECT_TRUE(Has(parsed, "part 1 multipart/alternative charset=- encoding=- filename=-")) << parsed;
    EXPECT_TRUE(Has(parsed, "part 2 text/plain charset=utf-8 encoding=quoted-printable filename=-"))
        << parsed;
    // The CR LF before the boundary line belongs to the text (the composition puts two there).
    EXPECT_TRUE(Has(parsed, "text 'Szöveg\\r\\n'")) << parsed;
    EXPECT_TRUE(Has(parsed, "part 2 text/html charset=utf-8 encoding=base64 filename=-")) << parsed;
    EXPECT_TRUE(Has(parsed, "text '" + html + "'")) << parsed;
    EXPECT_TRUE(Has(parsed, "part 1 application/x-other-1 charset=- encoding=base64 filename=adat.bin"))
        << parsed;
    EXPECT_TRUE(Has(parsed, "bytes " + LowerHex(binary))) << parsed;
    EXPECT_TRUE(Has(parsed, "part 1 image/gif charset=- encoding=base64 filename=kép \"1\".gif")) << parsed;
    EXPECT_TRUE(Has(parsed, "bytes " + LowerHex("GIF89a"))) << parsed;
    EXPECT_TRUE(
        Has(parsed, "part 1 plain/txt charset=- encoding=base64 filename=" + std::string(250, 'n') + ".txt"))
        << parsed;
    EXPECT_TRUE(Has(parsed, "part 1 application/x-other-1 charset=- encoding=base64 filename=" + quotedName))
        << parsed;
    EXPECT_NE(parsed.find("part 1 plain/txt charset=- encoding=base64 filename=üres.txt\nbytes \n"),
              std::string::npos)
        << parsed;
    EXPECT_TRUE(Has(parsed, "defects 0")) << parsed;
    EXPECT_LE(MaxLine(parsed), 998) << parsed;
}

TEST(SmtpCompose, ABodyQuotingAnEarlierMessageKeepsItsAttachment) {
    // Every line of the earlier message, its boundary lines included, stands in the new plain 7-bit
    // text; the new message's own boundaries must differ from them.
    SmtpMailer earlier("to@pelda.hu", "from@pelda.hu", "Elso", "first body", "127.0.0.1", 25, false);
    earlier.SetHtmlMessage("<p>html</p>");
    ASSERT_TRUE(earlier.AttachData("a.bin", Base64Encode("first attachment", false)));
    const std::string quoted = earlier.MakeMessage();

    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "Re: Elso", quoted, "127.0.0.1", 25, false);
    mailer.SetHtmlMessage("<p>reply</p>");
    ASSERT_TRUE(mailer.AttachData("b.bin", Base64Encode("second attachment", false)));
    std::string parsed = ParsedByPython(mailer.MakeMessage());
    EXPECT_TRUE(Has(parsed, "part 2 text/plain charset=utf-8 encoding=7bit filename=-")) << parsed;
    EXPECT_NE(parsed.find("text '" + quoted.substr(0, 20)), std::string::npos) << parsed;
    EXPECT_TRUE(Has(parsed, "text '<p>reply</p>'")) << parsed;
    EXPECT_TRUE(Has(parsed, "part 1 application/x-other-1 charset=- encoding=base64 filename=b.bin"))
        << parsed;
    EXPECT_TRUE(Has(parsed, "bytes " + LowerHex("second attachment"))) << parsed;
    EXPECT_EQ(parsed.find("filename=a.bin"), std::string::npos) << parsed;
    EXPECT_TRUE(Has(parsed, "defects 0")) << parsed;
}

TEST(SmtpCompose, TheParserHelperCountsHeaderDefectsToo) {
    // A display name with an unbalanced "(" written into the From comment as it is: a defect of the
    // From field, not of any part. Our own composition escapes it.
    std::string parsed = ParsedByPython("From: a@pelda.hu (Kiss (B) \r\nSubject: s\r\n\r\nbody\r\n");
    EXPECT_FALSE(Has(parsed, "defects 0")) << parsed;
    SmtpMailer mailer("to@pelda.hu", "Kiss (B <a@pelda.hu>", "s", "body", "127.0.0.1", 25, false);
    parsed = ParsedByPython(mailer.MakeMessage());
    EXPECT_TRUE(Has(parsed, "header From: a@pelda.hu")) << parsed;
    EXPECT_TRUE(Has(parsed, "defects 0")) << parsed;
}

TEST(SmtpCompose, AsciiTextGoesAs7bitAndHtmlWithoutAttachmentsClosesTheOuterPart) {
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "Plain", "line one\nline two", "127.0.0.1", 25, false);
    mailer.SetHtmlMessage("<b>x</b>");
    std::string parsed = ParsedByPython(mailer.MakeMessage());
    EXPECT_TRUE(Has(parsed, "part 2 text/plain charset=utf-8 encoding=7bit filename=-")) << parsed;
    EXPECT_TRUE(Has(parsed, "text 'line one\\r\\nline two\\r\\n'")) << parsed;
    EXPECT_TRUE(Has(parsed, "text '<b>x</b>'")) << parsed;
    EXPECT_TRUE(Has(parsed, "defects 0")) << parsed;
}

}  // namespace
