/*
 * Exercises VekBuf, a byte block with a read position, together with the hex and number helpers of
 * VekUtils. The tests cover building, appending and handing a block from buffer to buffer, and
 * bounded CopyIn, Seek and equality. They also cover hex text parsing and dumping, the hex, octal
 * and decimal parsers, and NumberPunct defaults. Each refused call goes through ExpectVekError
 * with the expected source file, error code and message arguments. They also check that the buffer
 * is unchanged afterwards.
 */
#include "utils/VekBuf.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "utils/VekExcept.h"
#include "utils/VekUtils.h"
#include "utils/tests/ExpectVekError.h"

namespace {

using vekTest::ExpectVekError;

// An empty buffer gives the empty string without reading GetData, which is null when the buffer is
// empty.
std::string Bytes(const VekBuf& buf) {
    return buf.IsEmpty() ? std::string()
                         : std::string(reinterpret_cast<const char*>(buf.GetData()), buf.GetSize());
}

// The source file that every VekBuf error is expected to name in its location.
constexpr const char* kSource = "VekBuf.cpp";

TEST(VekBuf, BuildingAppendingAndHandingOver) {
    VekBuf empty;
    // Appending zero bytes to an empty buffer leaves it empty, with a null data pointer.
    empty.Append("x", 0);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetData(), nullptr);

    VekBuf buf("ab", 2);
    // Append adds at the end whatever the position is, and afterwards the position is back at 0.
    buf.SetPosition(1);
    buf.Append("cde", 3);
    EXPECT_EQ(Bytes(buf), "abcde");
    EXPECT_EQ(buf.GetPosition(), 0u);
    buf.AppendFill(0x141, 2);  // the low byte of the fill
    EXPECT_EQ(Bytes(buf), "abcdeAA");
    // The (fill, count) constructor repeats the low byte of the fill count times.
    EXPECT_EQ(Bytes(VekBuf(0x2A, 3)), "***");

    // Assign and AssignFill replace the whole content, unlike Append and AppendFill.
    buf.Assign("xyz", 3);
    EXPECT_EQ(Bytes(buf), "xyz");
    buf.AssignFill(0, 2);
    EXPECT_EQ(Bytes(buf), std::string(2, '\0'));

    unsigned char* block = nullptr;
    int size = -1;
    buf.Assign("hello", 5);
    // Detach hands the block and its size to the caller and leaves the buffer empty. From then on
    // the caller owns the block.
    buf.Detach(block, size);
    EXPECT_TRUE(buf.IsEmpty());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 5);
    VekBuf other;
    other.Adopt(block, size);  // takes over the block: freed once, by other
    EXPECT_EQ(Bytes(other), "hello");

    // Moving leaves the source empty, so only one buffer ever frees the block.
    VekBuf moved(std::move(other));
    EXPECT_EQ(Bytes(moved), "hello");
    EXPECT_TRUE(other.IsEmpty());
    // Free releases the block and returns the buffer to the empty state.
    moved.Free();
    EXPECT_TRUE(moved.IsEmpty());
}

TEST(VekBuf, BadLengthsAreRefusedAndLeaveTheBufferAlone) {
    VekBuf buf("abc", 3);
    // A negative length gives ValueTooSmall, and a null source with a positive length gives
    // InvalidParameter. The offending value is the message argument in each case.
    ExpectVekError(kSource, [&] { buf.Append("x", -1); }, vek_code::ValueTooSmall, {"-1"});
    ExpectVekError(kSource, [&] { buf.Append(nullptr, 4); }, vek_code::InvalidParameter, {"4"});
    // A fill that would take the size past INT_MAX is refused with the current size and the count:
    // 3 + 2147483645 = INT_MAX + 1.
    ExpectVekError(kSource, [&] { buf.AppendFill(0, INT_MAX - 2); }, vek_code::ValueTooLarge,
                   {"3", "2147483645"});
    ExpectVekError(kSource, [&] { buf.Assign(nullptr, 1); }, vek_code::InvalidParameter, {"1"});
    ExpectVekError(kSource, [&] { buf.AssignFill(0, -5); }, vek_code::ValueTooSmall, {"-5"});
    ExpectVekError(kSource, [] { VekBuf bad(0, -1); }, vek_code::ValueTooSmall, {"-1"});
    ExpectVekError(kSource, [] { VekBuf bad(nullptr, 2); }, vek_code::InvalidParameter, {"2"});
    ExpectVekError(kSource, [&] { buf.Adopt(nullptr, 2); }, vek_code::InvalidParameter, {"2"});
    // After every refusal the content is still "abc". A null source with length 0 is accepted and
    // changes nothing.
    EXPECT_EQ(Bytes(buf), "abc");
    buf.Append(nullptr, 0);
    EXPECT_EQ(Bytes(buf), "abc");
}

// CopyIn writes only inside the current size: offset 3 + 2 bytes = 5 fits a 5-byte block, while 4
// + 2 = 6 does not. With the last argument false a miss returns false. With true it throws
// ValueNotAllowed naming the size and the offset.
TEST(VekBuf, CopyInStaysInsideTheBlock) {
    VekBuf buf("abcde", 5);
    EXPECT_TRUE(buf.CopyIn(3, "XY", 2, true));
    EXPECT_EQ(Bytes(buf), "abcXY");
    EXPECT_FALSE(buf.CopyIn(4, "12", 2, false));
    EXPECT_FALSE(buf.CopyIn(1, "12", 0xFFFFFFFFu, false));  // offset + len would wrap
    EXPECT_EQ(Bytes(buf), "abcXY");
    ExpectVekError(kSource, [&] { buf.CopyIn(4, "12", 2, true); }, vek_code::ValueNotAllowed, {"5", "4"});
    // An empty copy at offset 5, the very end of the block, counts as inside.
    EXPECT_TRUE(buf.CopyIn(5, "", 0, true));
}

// Seek moves relative to the current position and returns the new one. With the second argument
// false the result is clamped to 0..size: 0 + 10 gives 4, and 1 + INT_MIN gives 0. With true it is
// checked instead: 4 - 3 = 1 passes, while from 0 both +10 and -1 throw and leave the position at
// 0.
TEST(VekBuf, SeekAndPosition) {
    VekBuf buf("abcd", 4);
    EXPECT_EQ(buf.Seek(-1, false), 0u);
    EXPECT_EQ(buf.Seek(10, false), 4u);
    EXPECT_EQ(buf.Seek(-3, true), 1u);
    EXPECT_EQ(buf.Seek(INT_MIN, false), 0u);
    buf.SetPosition(0);
    ExpectVekError(kSource, [&] { buf.Seek(10, true); }, vek_code::ValueTooLarge, {"10"});
    ExpectVekError(kSource, [&] { buf.Seek(-1, true); }, vek_code::ValueTooSmall, {"-1"});
    EXPECT_EQ(buf.GetPosition(), 0u);
    // SetPosition accepts the size itself, the end of the data, but nothing past it.
    buf.SetPosition(4);
    EXPECT_EQ(buf.GetPosition(), 4u);
    ExpectVekError(kSource, [&] { buf.SetPosition(5); }, vek_code::ValueTooLarge, {"5"});
}

// Two empty buffers are equal. EqualsData(nullptr) matches only an empty buffer. A non-empty
// buffer compares only its own size of bytes, so a 1-byte "x" matches "xyz".
TEST(VekBuf, Equality) {
    VekBuf a, b;
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(a.EqualsData(nullptr));
    EXPECT_FALSE(a.EqualsData("x"));
    VekBuf one("x", 1);
    EXPECT_FALSE(a.Equals(one));
    EXPECT_FALSE(one.Equals(a));
    EXPECT_FALSE(one.EqualsData(nullptr));
    EXPECT_TRUE(one.EqualsData("xyz"));
    EXPECT_TRUE(VekBuf("ab", 2).Equals(VekBuf("ab", 2)));
    EXPECT_FALSE(VekBuf("ab", 2).Equals(VekBuf("ac", 2)));
    EXPECT_FALSE(VekBuf("ab", 2).Equals(VekBuf("abc", 3)));
}

// Each pair of hex digits becomes one byte, and a run such as 0A1B may hold several pairs. Space,
// tab, CR, LF and the listed separators may stand between pairs. Text made only of whitespace
// replaces the content with nothing.
TEST(HexTextToBuf, DecodesRunsAndRefusesMalformedText) {
    struct Case {
        std::string text, separators, expected;
    } cases[] = {
        {"0A FF", "", "\x0A\xFF"},
        {"0A1B 2C", "", "\x0A\x1B\x2C"},
        {"  01\r\n\t02::03 ", ":", "\x01\x02\x03"},
        {" \t ", "", ""},
    };
    for (const Case& c : cases) {
        VekBuf out("old", 3);
        HexTextToBuf(c.text, out, c.separators);
        EXPECT_EQ(Bytes(out), c.expected) << c.text;
    }
    // An empty text leaves the old content in place instead of clearing it.
    VekBuf out("old", 3);
    HexTextToBuf("", out);
    EXPECT_EQ(Bytes(out), "old");
    // Refused inputs are an odd digit count, lowercase digits, a non-hex digit, lone digits
    // between spaces, an unlisted separator and a byte above 0x7F. Each one throws InvalidData
    // located in VekUtils.cpp and leaves the output untouched.
    for (const char* bad : {"ABC", "0a", "0G", "1 2", "0A-0B", "0\x80"}) {
        try {
            HexTextToBuf(bad, out);
            ADD_FAILURE() << bad;
        } catch (const VekExceptBase& e) {
            EXPECT_EQ(e.GetCode(), vek_code::InvalidData) << bad;
            EXPECT_EQ(e.GetLocation().file, "VekUtils.cpp");
        }
        EXPECT_EQ(Bytes(out), "old");
    }

    unsigned char* data = nullptr;
    int len = 0;
    // HexTextToBytes allocates a new block, which the caller frees with VekBuf::FreeBlock.
    HexTextToBytes("0A1B 2C", data, len);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "\x0A\x1B\x2C");
    VekBuf::FreeBlock(data);
    data = nullptr;
    // On failure neither out parameter is written: data stays null, and len keeps 3 from the call
    // before.
    EXPECT_THROW(HexTextToBytes("0A1", data, len), VekExceptBase);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 3);
}

// Every digit in both directions, each in a place of its own, so two swapped digits are noticed.
TEST(HexText, AllSixteenDigitsRoundTrip) {
    const std::string bytes = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10";
    const std::string text = "0123456789ABCDEFFEDCBA9876543210";
    std::string out;
    // HexText returns the count of bytes encoded, 16, not the 32 characters of uppercase text it
    // writes.
    EXPECT_EQ(HexText(bytes.data(), static_cast<uint32_t>(bytes.size()), out), 16u);
    EXPECT_EQ(out, text);
    VekBuf decoded;
    HexTextToBuf(text, decoded);
    EXPECT_EQ(Bytes(decoded), bytes);
}

TEST(HexText, TextAndDump) {
    const unsigned char bytes[] = {0x00, 0x9F, 0xA0, 0xFF};
    // HexText overwrites the output rather than appending to it. An empty buffer gives 0 and empty
    // text.
    std::string out = "old";
    EXPECT_EQ(HexText(bytes, 4, out), 4u);
    EXPECT_EQ(out, "009FA0FF");
    EXPECT_EQ(HexText(VekBuf(), out), 0u);
    EXPECT_EQ(out, "");

    const unsigned char three[] = {1, 2, 3};
    // Each byte takes two digits plus the separator, and lines start with the indent in spaces. A
    // line holds the bytes that fit the width once the final separator is dropped: width 8, indent
    // 0 takes three ("01 02 03"), and width 10, indent 3 takes two ("   01-02"). A full line ends
    // with CRLF and the next indent, even after the last byte. A partial last line keeps its
    // trailing separator.
    HexDump(three, 3, out, 80, " ", 2);
    EXPECT_EQ(out, "  01 02 03 ");
    const unsigned char four[] = {1, 2, 3, 4};
    HexDump(four, 4, out, 8, " ", 0);
    EXPECT_EQ(out, "01 02 03\r\n04 ");
    HexDump(VekBuf(four, 4), out, 10, "-", 3);
    EXPECT_EQ(out, "   01-02\r\n   03-04\r\n   ");
    HexDump(four, 2, out, 2, "", 4);  // width within the indent: one byte a line, no crash
    EXPECT_EQ(out, "    01\r\n    02\r\n    ");
}

// ParseHex skips leading whitespace, takes one sign and reads uppercase digits until the first
// other character, so "1f" stops after the 1. It wraps in 32 bits, so FFFFFFFF is -1. ParseOct
// works the same way in base 8. TextToLong clamps out-of-range values to INT32_MIN and INT32_MAX.
// Text with no digits, or a null pointer, gives 0.
TEST(NumberParsing, HexOctalAndDecimal) {
    struct Case {
        int32_t got, expected;
    } cases[] = {
        {ParseHex("  -1F"), -31},
        {ParseHex("1f"), 1},
        {ParseHex("+FF zz"), 255},
        {ParseHex("FFFFFFFF"), -1},
        {ParseHex("123456789"), 0x23456789},  // wraps in 32 bits
        {ParseHex("-80000000"), INT32_MIN},
        {ParseHex("xyz"), 0},
        {ParseHex(nullptr), 0},
        {ParseOct("+17x"), 15},
        {ParseOct("\t-10"), -8},
        {ParseOct("8"), 0},
        {ParseOct("77777777777"), -1},
        {TextToLong(" 42abc"), 42},
        {TextToLong("-7"), -7},
        {TextToLong("x"), 0},
        {TextToLong("99999999999"), INT32_MAX},
        {TextToLong("-99999999999"), INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// A fresh NumberPunct has a zero decimal point and empty names. SetDefaults(0) fills the numeric
// punctuation and the boolean names but not the monetary part or the signs. SetDefaults(1) fills
// the monetary part and the signs, and SetDefaults(2) fills both groupings.
TEST(NumberPunct, Defaults) {
    NumberPunct punct;
    EXPECT_EQ(punct.numeric.decimalPoint, '\0');
    EXPECT_TRUE(punct.trueName.empty());
    punct.SetDefaults(0);
    EXPECT_EQ(punct.numeric.decimalPoint, '.');
    EXPECT_EQ(punct.numeric.thousandsSep, ',');
    EXPECT_EQ(punct.numeric.grouping, "3");
    EXPECT_EQ(punct.trueName, "true");
    EXPECT_EQ(punct.falseName, "false");
    EXPECT_EQ(punct.monetary.decimalPoint, '\0');
    EXPECT_TRUE(punct.negativeSign.empty());
    punct.SetDefaults(1);
    EXPECT_EQ(punct.monetary.decimalPoint, '.');
    EXPECT_EQ(punct.negativeSign, "-");
    EXPECT_EQ(punct.positiveSign, "");
    NumberPunct both;
    both.SetDefaults(2);
    EXPECT_EQ(both.numeric.grouping, "3");
    EXPECT_EQ(both.monetary.grouping, "3");
}

}  // namespace
