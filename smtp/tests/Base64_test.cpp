/*
 * Tests the base64 helpers: the alphabet lookup with its padding and out-of-range values, encoding
 * with and without a CR LF after each 76-character line, decoding that round-trips every byte
 * value and skips whitespace, and decoding that refuses malformed text.
 */
#include "smtp/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixed test bytes: byte i is i*7+1 cut to a char, so sizes 57 and 58 give repeatable content that
// is not text.
std::string Bytes(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(i * 7 + 1);
    return bytes;
}

TEST(Base64, AlphabetEndsAndOutOfRange) {
    EXPECT_EQ(Base64Char(0), 'A');
    EXPECT_EQ(Base64Char(25), 'Z');
    EXPECT_EQ(Base64Char(26), 'a');
    EXPECT_EQ(Base64Char(52), '0');
    EXPECT_EQ(Base64Char(62), '+');
    EXPECT_EQ(Base64Char(63), '/');
    EXPECT_EQ(Base64Char(64), '=');
    EXPECT_EQ(Base64Char(65), '\0');
    EXPECT_EQ(Base64Char(-1), '\0');
}

struct EncodeCase {
    std::string input;
    bool lineBreaks;
    std::string expected;
};

TEST(Base64, EncodesGroupsPaddingAndLineBreaks) {
    // 57 input bytes are 19 groups of three and give 76 output characters, one full encoded line.
    // The line-break cases are built from it.
    std::string line57 = Base64Encode(Bytes(57), false);
    ASSERT_EQ(line57.size(), 76u);
    const EncodeCase cases[] = {
        {"", true, ""},
        {"M", true, "TQ=="},
        {"Ma", true, "TWE="},
        {"Man", true, "TWFu"},
        {std::string("\0\xff\xfe", 3), false, "AP/+"},
        // 57 bytes fill one line exactly: CR LF after it and nothing more.
        {Bytes(57), true, line57 + "\r\n"},
        {Bytes(57), false, line57},
        // 58 bytes: a full line, CR LF, and the last byte with its padding; no CR LF before the "=".
        {Bytes(58), true, line57 + "\r\n" + Base64Encode(Bytes(58).substr(57), false)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.input, c.lineBreaks), c.expected) << "input size " << c.input.size();
    }
    // 57 zero bytes encode to 76 'A's; the break follows them and the final padded group starts
    // the next line.
    EXPECT_EQ(Base64Encode(std::string(57, '\0') + "M", true), std::string(76, 'A') + "\r\nTQ==");
    EXPECT_EQ(Base64EncodeString("user", false), "dXNlcg==");
}

TEST(Base64, DecodeRoundTripsAnyBytesAcrossLineBreaks) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // The sizes cover each padding case, exactly one line, one byte past a line, and all 256 byte
    // values.
    for (size_t n : {0u, 1u, 2u, 3u, 57u, 58u, 256u}) {
        std::string decoded;
        ASSERT_TRUE(Base64Decode(Base64Encode(all.substr(0, n), true), decoded)) << n;
        EXPECT_EQ(decoded, all.substr(0, n));
    }
    std::string decoded;
    ASSERT_TRUE(Base64Decode("TW\r\nFu TW\tE=\n", decoded));
    EXPECT_EQ(decoded, "ManMa");
}

TEST(Base64, DecodeRefusesWhatIsNotBase64) {
    // Truncated groups, misplaced padding, a character outside the alphabet, a control byte and
    // text after padding must all fail.
    const char* bad[] = {
        "TQ=", "TWE", "T===", "====", "TQ==TQ==", "TW-u", "TWFu\x01", "TQ==x", "TWFuTQ", "TWF=u"};
    for (const char* text : bad) {
        std::string decoded;
        EXPECT_FALSE(Base64Decode(text, decoded)) << text;
    }
}

}  // namespace
