// Byte-level tables for the message side of the mail client: text preparation, addresses, header
// encodings, the data stream and the Date header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/LocalClock.h"
#include "smtp/Base64.h"
#include "smtp/SmtpMailer.h"
#include "smtp/SmtpMime.h"
#include "tests/support/TestProcess.h"

namespace {

std::string Prepared(const std::string& text) {
    SmtpMailer mailer(false, 25);
    mailer.SetMessage(text);
    return mailer.Message();
}

// Preparation turns each LF and each lone CR into CRLF and leaves an existing CRLF pair as one
// line end, so "a\r\nb" is not doubled. Lines that start with a dot stay as written, because
// dot-doubling belongs to SmtpDataStream.
TEST(SmtpMessage, PreparationNormalisesLineEndsAndLeavesDotsToTheDataStream) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"\n", "\r\n"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},  // a bare CR would be a line end to some servers: made a real one
        {"a\n\nb\r\n", "a\r\n\r\nb\r\n"},
        {".", "."},
        {".x\n.\nend", ".x\r\n.\r\nend"},
    };
    // The input is streamed after the check so that a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(Prepared(c.in), c.out) << c.in;
}

// A line beginning with '.' gets a second dot so the server cannot read it as the end mark. A text
// without a final line end gets one before the mark: ".x" becomes "..x\r\n.\r\n". The "a\n.\rb"
// case shows the stream also converts line ends before doubling, and "x.y" shows a dot inside a
// line is left alone.
TEST(SmtpMessage, DataStreamDoublesLeadingDotsAndEndsWithTheMark) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {".", "..\r\n.\r\n"},
        {".x", "..x\r\n.\r\n"},
        {"a\r\n.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
        {"a\r\n", "a\r\n.\r\n"},
        {"a\n.\rb", "a\r\n..\r\nb\r\n.\r\n"},
        {"x.y\r\n", "x.y\r\n.\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(smtp_mime::SmtpDataStream(c.in), c.out) << c.in;
}

// The limit is counted in bytes: 998 'a' passes and 999 is long, so 997 'a' plus the two-byte é is
// long too. A long line anywhere, whether first, middle or last, sets the flag.
TEST(SmtpMessage, LongLinesAreKeptAsWrittenAndMarkedForQuotedPrintable) {
    // No line is broken in the text: a line too long for SMTP travels quoted-printable instead.
    struct Case {
        std::string in;
        bool longLine;
    } cases[] = {
        {std::string(998, 'a'), false},
        {std::string(999, 'a'), true},
        {std::string(899, 'x') + " " + std::string(300, 'y'), true},
        {std::string(1500, 'q') + "\n" + std::string(10, 'r'), true},
        {"r\n" + std::string(1500, 'q'), true},
        {std::string(998, 'a') + "\n" + std::string(998, 'b') + "\n", false},
        {std::string(997, 'a') + "é", true},  // 999 bytes
    };
    for (const auto& c : cases) {
        std::string prepared = Prepared(c.in);
        // Equality with NormaliseLineEnds proves SetMessage does nothing beyond line-end
        // conversion; in particular it never wraps the 1500-byte line.
        EXPECT_EQ(prepared, smtp_mime::NormaliseLineEnds(c.in));
        // Only the first 20 bytes go into the failure text, so a failing case stays readable for
        // these long lines.
        EXPECT_EQ(smtp_mime::HasLongLine(prepared), c.longLine) << c.in.substr(0, 20);
    }
}

// The name keeps the text before '<' with its trailing space, and text after '>' is trimmed.
// Unmatched or reversed brackets give empty name, address and domain. Text without brackets is the
// whole address even without an '@'. The domain follows the last '@', so "\"a@b\"@c.hu" yields
// "c.hu", while "bela@" and "nobody" yield none.
TEST(SmtpMessage, ParseAddressAndDomainOf) {
    struct Case {
        std::string text, name, address, domain;
    } cases[] = {
        {"Kiss Béla <bela@pelda.hu>", "Kiss Béla ", "bela@pelda.hu", "pelda.hu"},
        {"<bela@pelda.hu> Kiss Béla", "Kiss Béla", "bela@pelda.hu", "pelda.hu"},
        {"<bela@pelda.hu> Kiss ", "Kiss", "bela@pelda.hu", "pelda.hu"},
        {"<bela@pelda.hu>", "", "bela@pelda.hu", "pelda.hu"},
        {"bela@pelda.hu", "", "bela@pelda.hu", "pelda.hu"},
        {"Kiss <bela@pelda.hu", "", "", ""},
        {"bela@pelda.hu>", "", "", ""},
        {"a> <b", "", "", ""},
        {"", "", "", ""},
        {"x@y <bela@pelda.hu>", "x@y ", "bela@pelda.hu", "pelda.hu"},
        {"\"a@b\"@c.hu", "", "\"a@b\"@c.hu", "c.hu"},
        {"bela@", "", "bela@", ""},
        {"nobody", "", "nobody", ""},
    };
    for (const auto& c : cases) {
        SmtpAddress parsed = SmtpMailer::ParseAddress(c.text);
        EXPECT_EQ(parsed.name, c.name) << c.text;
        EXPECT_EQ(parsed.address, c.address) << c.text;
        // DomainOf is given the raw text, not the parsed address, so it must reach the same result
        // as ParseAddress on its own.
        EXPECT_EQ(SmtpMailer::DomainOf(c.text), c.domain) << c.text;
    }
}

// Each refused setter returns false and keeps the earlier state, as the kept "szöveg" shows.
// MxDomain comes from the first recipient and is unchanged after the others are added.
TEST(SmtpMessage, SettersRefuseAndKeepTheObject) {
    SmtpMailer mailer("Név <to@pelda.hu>", "from@pelda.hu", "Tárgy", "szöveg", "127.0.0.1", 25, false);
    EXPECT_EQ(mailer.MxDomain(), "pelda.hu");
    EXPECT_FALSE(mailer.SetMessage(""));
    EXPECT_EQ(mailer.Message(), "szöveg");
    EXPECT_FALSE(mailer.SetSubject(""));
    EXPECT_FALSE(mailer.SetServer(""));
    EXPECT_FALSE(mailer.SetSender(""));
    EXPECT_FALSE(mailer.AddRecipient(""));
    // A type value of 7 is stored and reads back as kBcc.
    EXPECT_TRUE(mailer.AddRecipient("seven@pelda.hu", 7));
    EXPECT_EQ(mailer.Recipients().back().type, SmtpMailer::kBcc);
    // Counting: one recipient from the constructor, "seven", and 98 from this loop (2 to 99) make
    // the 100 checked next.
    for (int i = 2; i < 100; ++i)
        EXPECT_TRUE(mailer.AddRecipient("r" + std::to_string(i) + "@x.hu", 1));
    EXPECT_EQ(mailer.Recipients().size(), 100u);
    // At 100 recipients the next one is refused.
    EXPECT_FALSE(mailer.AddRecipient("one-too-many@x.hu"));
    EXPECT_EQ(mailer.MxDomain(), "pelda.hu");
    EXPECT_TRUE(mailer.RemoveRecipient("seven@pelda.hu"));
    // Only one entry matched, so the second removal finds nothing.
    EXPECT_FALSE(mailer.RemoveRecipient("seven@pelda.hu"));

    EXPECT_FALSE(mailer.AttachData("", "QQ=="));
    // Neither refusal leaves a partial attachment behind, as the empty list below shows.
    EXPECT_FALSE(mailer.AttachData("a.bin", "not base64!"));
    EXPECT_TRUE(mailer.Attachments().empty());
    // Line ends inside the base64 text are dropped before storing, giving "QUJD".
    EXPECT_TRUE(mailer.AttachData("dir/a.bin", "QU\r\nJD"));
    EXPECT_EQ(mailer.Attachments().back().content, "QUJD");
    EXPECT_FALSE(mailer.RemoveAttachment("b.bin"));
    EXPECT_FALSE(mailer.Attach("/nonexistent/file"));
    // This constructor leaves the authentication type at kAuthLogin.
    EXPECT_EQ(mailer.GetAuthType(), SmtpMailer::kAuthLogin);
}

// Attach stores the file's bytes base64-encoded with the same flag as Base64Encode(bytes, true),
// under the base name only. RemoveAttachment, given the full path, still finds "kep.gif", and the
// AttachData entry is the one left.
TEST(SmtpMessage, FilesAreReadAsRawBytesUnderTheirBaseName) {
    test_support::TempDir dir;
    // The length 11 must be given because the literal holds a NUL; building from the char pointer
    // alone would stop there.
    const std::string bytes("GIF89a\r\n\0\x1a\n", 11);
    test_support::WriteWholeFile(dir.File("kep.gif"), bytes);
    test_support::WriteWholeFile(dir.File("level.html"), "<p>x</p>\n");
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "b", "127.0.0.1", 25, false);
    ASSERT_TRUE(mailer.Attach(dir.File("kep.gif")));
    EXPECT_EQ(mailer.Attachments().back().name, "kep.gif");
    EXPECT_EQ(mailer.Attachments().back().content, Base64Encode(bytes, true));
    ASSERT_TRUE(mailer.AttachData("C:\\dir\\old.txt", "QQ=="));
    EXPECT_TRUE(mailer.RemoveAttachment(dir.File("kep.gif")));
    EXPECT_EQ(mailer.Attachments().size(), 1u);
    EXPECT_TRUE(mailer.SetHtmlMessageFile(dir.File("level.html")));
    // A file that cannot be read makes SetHtmlMessageFile return false.
    EXPECT_FALSE(mailer.SetHtmlMessageFile(dir.File("missing.html")));
    // The HTML body travels base64-encoded, so the test searches for the encoded form rather than
    // the markup.
    EXPECT_NE(mailer.MakeMessage().find(Base64Encode("<p>x</p>\n", true)), std::string::npos);
}

// The type follows the last four characters, case-sensitive: "jpeg" matches like ".jpg" and "html"
// like ".htm", but ".JPG" and "jpg." fall to the default, as does "gif", which has fewer than four
// characters.
TEST(SmtpMessage, AttachmentContentTypeByTheLastFourCharacters) {
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"kep.gif", "Content-Type: image/gif;\r\n"},
        {"kep.jpg", "Content-Type: image/jpg;\r\n"},
        {"kep.jpeg", "Content-Type: image/jpg;\r\n"},
        {"kep.JPG", "Content-Type: application/X-other-1;\r\n"},
        {"kep.jpg.", "Content-Type: application/X-other-1;\r\n"},
        {"a.txt", "Content-Type: plain/txt;\r\n"},
        {"a.bmp", "Content-Type: image/bmp;\r\n"},
        {"a.htm", "Content-Type: plain/htm;\r\n"},
        {"a.html", "Content-Type: plain/htm;\r\n"},
        {"a.png", "Content-Type: image/png;\r\n"},
        {"a.exe", "Content-Type: application/X-exectype-1;\r\n"},
        {"gif", "Content-Type: application/X-other-1;\r\n"},
        {"a.pdf", "Content-Type: application/X-other-1;\r\n"},
    };
    // The expected value is the whole header line, including the closing ';' and CRLF.
    for (const auto& c : cases)
        EXPECT_EQ(smtp_mime::AttachmentContentType(c.name), c.line) << c.name;
}

TEST(SmtpMessage, HeaderTextIsPlainOrEncodedWords) {
    EXPECT_EQ(smtp_mime::EncodeHeaderText("Hello world", 9), "Hello world");
    // Pure ASCII passes through unchanged; any non-ASCII text becomes a single utf-8 B encoded
    // word.
    EXPECT_EQ(smtp_mime::EncodeHeaderText("Árvíztűrő", 9), "=?utf-8?B?w4FydsOtenTFsXLFkQ==?=");
    // 30 two-byte letters = 60 bytes: split after 22 letters (44 bytes), never inside a letter.
    std::string letters;
    for (int i = 0; i < 30; ++i)
        letters += "é";
    std::string encoded = smtp_mime::EncodeHeaderText(letters, 9);
    size_t fold = encoded.find("\r\n ");
    ASSERT_NE(fold, std::string::npos);
    // The first encoded word, ending at the fold, must fit the 75-character limit for encoded
    // words.
    EXPECT_LE(fold, 75u);
    // A single fold is enough: the remaining eight letters fit in the second word.
    EXPECT_EQ(encoded.find("\r\n ", fold + 1), std::string::npos);
    // An ASCII value is quoted, with '"' and '\' escaped by a backslash; a non-ASCII value uses
    // the extended form with charset, empty language and percent-encoded bytes.
    EXPECT_EQ(smtp_mime::MimeParameter("filename", "a \"b\"\\c.txt"), "filename=\"a \\\"b\\\"\\\\c.txt\"");
    EXPECT_EQ(smtp_mime::MimeParameter("filename", "é.txt"), "filename*0*=utf-8''%C3%A9.txt");
    // Non-ASCII text in a comment is encoded whole; ASCII parentheses are only backslash-escaped.
    EXPECT_EQ(smtp_mime::EncodeCommentText("Kiss (Béci)"), "=?utf-8?B?S2lzcyAoQsOpY2kp?=");
    EXPECT_EQ(smtp_mime::EncodeCommentText("Kiss (B)"), "Kiss \\(B\\)");
    // A comment holding an encoded word's look-alike is encoded itself: readers decode them in comments.
    EXPECT_EQ(smtp_mime::EncodeCommentText("=?x?"), "=?utf-8?B?PT94Pw==?=");
}

// True when bytes are whole UTF-8 characters: every lead byte has all its continuation bytes.
bool IsWholeUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        // The length comes from the lead byte; a continuation byte (0x80 to 0xBF) as lead gives 0
        // and fails. For é, bytes C3 A9: C3 gives 2 and A9 & 0xC0 equals 0x80.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        // A character cut short at the end fails here, which is exactly the cut the tests look
        // for.
        if (length == 0 || i + length > bytes.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// Forty characters of two, three or four bytes after 0 to 3 ASCII bytes: a cut after a fixed count of
// bytes falls on every position inside a character in one of them.
std::vector<std::string> TextsForEveryCutInsideACharacter() {
    std::vector<std::string> texts;
    for (const std::string letter : {"é", "€", "𝄞"}) {
        // Each added ASCII byte shifts every character boundary by one, so across shifts 0 to 3 a
        // cut at a fixed byte count lands on each offset inside a character.
        for (size_t shift = 0; shift < 4; ++shift) {
            std::string text = std::string(shift, 'a');
            for (int i = 0; i < 40; ++i)
                text += letter;
            texts.push_back(text);
        }
    }
    return texts;
}

TEST(SmtpMessage, EveryEncodedWordDecodesToWholeCharactersOnItsOwn) {
    for (const std::string& text : TextsForEveryCutInsideACharacter()) {
        std::string encoded = smtp_mime::EncodeHeaderText(text, 9);
        std::string joined;
        size_t start = 0;
        // "=?utf-8?B?" is 10 characters, hence the +10 offsets.
        while ((start = encoded.find("=?utf-8?B?", start)) != std::string::npos) {
            size_t end = encoded.find("?=", start + 10);
            ASSERT_NE(end, std::string::npos) << encoded;
            // end + 2 - start is the full word length including "?=".
            ASSERT_LE(end + 2 - start, 75u) << encoded;
            std::string word;
            ASSERT_TRUE(Base64Decode(encoded.substr(start + 10, end - start - 10), word));
            EXPECT_TRUE(IsWholeUtf8(word)) << encoded;
            joined += word;
            start = end + 2;
        }
        EXPECT_EQ(joined, text);
    }
}

// The percent-decoded bytes of a parameter value's text.
std::string PercentDecoded(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two characters after it to be decoded; otherwise it is kept as a literal
        // byte.
        if (text[i] == '%' && i + 2 < text.size()) {
            // The two hex digits are read in base 16; i += 2 together with the loop's ++i steps
            // past them.
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

TEST(SmtpMessage, EveryParameterSegmentDecodesToWholeCharactersOnItsOwn) {
    for (const std::string& name : TextsForEveryCutInsideACharacter()) {
        std::string parameter = smtp_mime::MimeParameter("filename", name);
        std::string joined;
        size_t segments = 0;
        // Segment numbers must run from 0 without gaps, since each segment's prefix is built from
        // the running count.
        for (size_t start = 0; start < parameter.size(); ++segments) {
            std::string prefix = "filename*" + std::to_string(segments) + "*=";
            ASSERT_EQ(parameter.compare(start, prefix.size(), prefix), 0) << parameter;
            start += prefix.size();
            // Only segment 0 carries the charset and language prefix, which is skipped before
            // decoding.
            if (segments == 0)
                start += std::string("utf-8''").size();
            // std::min turns npos into the text's size for the last segment.
            size_t end = std::min(parameter.find(';', start), parameter.size());
            std::string segment = PercentDecoded(parameter.substr(start, end - start));
            EXPECT_LE(end - start, 60u) << parameter;
            EXPECT_TRUE(IsWholeUtf8(segment)) << parameter;
            joined += segment;
            // Later segments are separated by the four bytes ";\r\n\t", which are skipped.
            start = end == parameter.size() ? end : end + 4;  // ";\r\n\t"
        }
        // These texts are long enough that the value must be split into more than one segment.
        EXPECT_GT(segments, 1u);
        EXPECT_EQ(joined, name);
    }
}

TEST(SmtpMessage, BoundaryIsDrawnAgainWhileAContentLineStartsWithIt) {
    // The draws the test gives, in turn: 0 first, then 0x1f.
    auto draws = [] { return [n = 0]() mutable { return n++ == 0 ? uint64_t{0} : uint64_t{0x1f}; }; };
    // The boundary is the prefix plus the draw as 16 zero-padded lowercase hex digits.
    const std::string first = "b=_0000000000000000";
    const std::string second = "b=_000000000000001f";
    struct Case {
        std::string content;
        std::string boundary;
    } cases[] = {
        {"text\r\n", first},
        {"--" + first + "\r\n", second},                   // the first line
        {"quoted:\r\n--" + first + "--\r\nend", second},   // a closing delimiter line inside
        {"quoted:\r\n--" + first, second},                 // the last line, without a line end
        {"not at the start: --" + first + "\r\n", first},  // only a line start can end a part
        {"- -" + first + "\r\n-" + first, first},
    };
    for (const auto& c : cases)
        EXPECT_EQ(smtp_mime::UnusedBoundary("b=_", c.content, draws()), c.boundary) << c.content;
}

TEST(SmtpMessage, QuotedPrintableKeepsLinesShortAndEncodesTrailingSpace) {
    EXPECT_EQ(smtp_mime::QuotedPrintable("árvíz=1 \r\nb\t"), "=C3=A1rv=C3=ADz=3D1=20\r\nb=09");
    std::string encoded = smtp_mime::QuotedPrintable(std::string(200, 'x') + "é");
    size_t start = 0;
    for (size_t end; (end = encoded.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, 76u);
        EXPECT_EQ(encoded[end - 1], '=');
    }
}

class TimeZone {
  public:
    explicit TimeZone(const char* rule) {
        // The old value is copied into old_ before setenv, which may reuse the storage getenv
        // pointed into.
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", rule, 1);
        // tzset makes the C library reload TZ; without it the change may not affect local-time
        // conversion.
        tzset();
    }
    ~TimeZone() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

std::string DateAt(const char* zone, std::time_t moment) {
    // tz lives until return, so both the conversion and the formatting happen under the chosen
    // zone.
    TimeZone tz(zone);
    std::tm local{};
    int32_t offset = 0;
    EXPECT_TRUE(platform::LocalTimeAt(moment, local, offset));
    return smtp_mime::DateHeaderValue(local, offset);
}

TEST(SmtpMessage, DateHasFourDigitYearAndTheOffsetOfThatMoment) {
    const std::time_t winter = 1767225600;  // 2026-01-01 00:00:00 UTC
    const std::time_t summer = 1782864000;  // 2026-07-01 00:00:00 UTC
    // In POSIX TZ rules the sign is inverted: "CET-1" is one hour east and prints +0100, and
    // "EST5" prints -0500 and moves back to the previous day. The DST rule gives +0200 at the
    // summer moment, so the offset belongs to that moment, and "IST-5:30" shows half-hour offsets.
    EXPECT_EQ(DateAt("CET-1", winter), "01 Jan 2026 01:00:00 +0100");
    EXPECT_EQ(DateAt("EST5", winter), "31 Dec 2025 19:00:00 -0500");
    EXPECT_EQ(DateAt("UTC0", winter), "01 Jan 2026 00:00:00 +0000");
    EXPECT_EQ(DateAt("CET-1CEST,M3.5.0,M10.5.0/3", summer), "01 Jul 2026 02:00:00 +0200");
    EXPECT_EQ(DateAt("IST-5:30", winter), "01 Jan 2026 05:30:00 +0530");
}

TEST(SmtpMessage, PlainMessageCarriesMimeHeadersDateAndMessageId) {
    // The zone is fixed so the Date line ends with " +0100".
    TimeZone tz("CET-1");
    SmtpMailer mailer("to@pelda.hu", "Feladó <from@pelda.hu>", "Subject", "Hello\n", "127.0.0.1", 25, false);
    std::string message = mailer.MakeMessage();
    // rfind with position 0 is a starts-with check; the non-ASCII display name follows the address
    // as an encoded word inside a comment.
    EXPECT_EQ(message.rfind("From: from@pelda.hu (=?utf-8?B?", 0), 0u) << message;
    EXPECT_NE(message.find("\r\nReply-To: from@pelda.hu\r\nTo: to@pelda.hu\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n"
                           "Date: "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(" +0100\r\nMessage-ID: <"), std::string::npos);
    EXPECT_NE(message.find("\r\nSubject: Subject\r\n\r\nHello\r\n"), std::string::npos);
    // A plain body has no multipart boundary, and MakeMessage adds no end mark; that is left to
    // SmtpDataStream.
    EXPECT_EQ(message.find("boundary"), std::string::npos);
    EXPECT_EQ(message.find("\r\n.\r\n"), std::string::npos);
}

}  // namespace
