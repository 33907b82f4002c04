/*
 * Checks that StrVector turns each added value into its decimal text, kept in call order, and that
 * the number-to-text helpers print signed and unsigned values in radixes 2 to 36. A negative value
 * in a radix other than 10 prints as its two's-complement bit pattern.
 */
#include "utils/StrVector.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Copies the texts out through begin and end, so the whole content is compared in one check.
std::vector<std::string> Items(const StrVector& v) {
    return {v.begin(), v.end()};
}

TEST(StrVector, ChainedAddsKeepOrderAndTypes) {
    StrVector v = StrVector("Számjegyek/Korlát").Add(17).Add(15);
    EXPECT_EQ(Items(v), (std::vector<std::string>{"Számjegyek/Korlát", "17", "15"}));

    StrVector w;
    // '\0' adds an empty text, not a one-character one. Each integer type keeps its own
    // signedness: 65535 as unsigned short, -1 as short.
    w.Add('x').Add('\0').Add(static_cast<unsigned short>(65535)).Add(static_cast<short>(-1)).Add(3000000000u);
    w.Add(LLONG_MIN).Add(ULLONG_MAX).Add(-5L).Add(std::string("s"));
    EXPECT_EQ(Items(w),
              (std::vector<std::string>{"x", "", "65535", "-1", "3000000000", "-9223372036854775808",
                                        "18446744073709551615", "-5", "s"}));
}

// In radix 16, -1 prints as its 32-bit pattern ffffffff for IntToText and as its 64-bit pattern
// for Int64ToText. A radix outside 2..36 is treated as 10.
TEST(NumberText, RadixesAndExtremes) {
    struct Case {
        std::string got;
        std::string expected;
    } cases[] = {
        {IntToText(-1, 10), "-1"},
        {IntToText(-1, 16), "ffffffff"},
        {IntToText(INT32_MIN, 10), "-2147483648"},
        {IntToText(INT32_MIN, 2), "10000000000000000000000000000000"},
        {IntToText(0, 10), "0"},
        {IntToText(255, 16), "ff"},
        {IntToText(35, 36), "z"},
        {UIntToText(4294967295u, 10), "4294967295"},
        {UIntToText(8, 8), "10"},
        {LongToText(-42, 10), "-42"},
        {ULongToText(36, 36), "10"},
        {Int64ToText(-1, 16), "ffffffffffffffff"},
        {Int64ToText(LLONG_MIN, 10), "-9223372036854775808"},
        {UInt64ToText(ULLONG_MAX, 2), std::string(64, '1')},
        {UInt64ToText(ULLONG_MAX, 36), "3w5e11264sgsf"},
        {IntToText(12, 1), "12"},  // an invalid radix is taken as 10
        {IntToText(12, 37), "12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
}

}  // namespace
