/*
 * Tests the conversions between doubles and decimal text: fixed-point formatting with a chosen
 * decimal character and digit count, padding and cutting decimals, moving between exponent and
 * fixed notation, parsing through a locale, and reading number punctuation from a locale. A
 * hand-built locale gives the numeric and the monetary facets different decimal characters, so
 * every overload with a trailing bool shows which facet it read. ScopedLocaleEnv swaps LC_ALL for
 * the tests that depend on the process default. Refusals are checked through ExpectVekError with
 * the source name, the error code and the expected message arguments.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <optional>

#include "utils/VekExcept.h"
#include "utils/VekUtils.h"
#include "utils/tests/ExpectVekError.h"

namespace {

using vekTest::ExpectVekError;

// Hungarian number punctuation: decimal comma, blank as thousands separator. The money facet uses '|'
// so a test sees which of the two was taken.
class CommaNumpunct : public std::numpunct<char> {
  protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return ' '; }
    // One group of three digits, repeated for the whole integer part.
    std::string do_grouping() const override { return "\3"; }
    std::string do_truename() const override { return "igaz"; }
    std::string do_falsename() const override { return "hamis"; }
};
// Only the decimal character and the negative sign are overridden; every other monetary member
// comes from the base facet.
class BarMoneypunct : public std::moneypunct<char> {
  protected:
    char do_decimal_point() const override { return '|'; }
    std::string do_negative_sign() const override { return "~"; }
};

std::locale HungarianLike() {
    // Starts from the classic locale and replaces first the numeric, then the monetary punctuation
    // facet; facets created with the default reference count are owned and deleted by the locale.
    return std::locale(std::locale(std::locale::classic(), new CommaNumpunct), new BarMoneypunct);
}

// Sets LC_ALL for the test's duration.
class ScopedLocaleEnv {
  public:
    explicit ScopedLocaleEnv(const char* value) {
        // The old value is saved only if LC_ALL was set, so the destructor can tell an unset
        // variable from an empty one.
        if (const char* old = std::getenv("LC_ALL"))
            saved_ = old;
        setenv("LC_ALL", value, 1);
    }
    ~ScopedLocaleEnv() {
        if (saved_) {
            setenv("LC_ALL", saved_->c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }

  private:
    // Empty when LC_ALL was unset on entry, which makes the destructor unset it again.
    std::optional<std::string> saved_;
};

// The source name every refusal in these tests is expected to carry.
constexpr const char* kSource = "VekUtils.cpp";

TEST(DoubleToFixedText, DigitsDecimalsAndRounding) {
    struct Case {
        double value;
        int decimals;
        std::string expected;
    } cases[] = {
        {0, -1, "0"},
        {-0.0, 2, "0,00"},
        {1e-310, 2, "0,00"},
        {3.14159, 2, "3,14"},
        {2.5, 0, "2"},
        {2.75, 0, "3"},
        {0.7, 0, "1"},  // rounded, not cut at the leading zero's digit
        {0.05, 1, "0,1"},
        {0.123456, 2, "0,12"},
        {123.0, -1, "123"},
        {0.1, 3, "0,100"},
        {5678.5, 11, "5678,50000000000"},
        {1e20, -1, "100000000000000000000"},
        {-0.00001, -1, "-0,00001"},
        {0.1 + 0.2, -1, "0,3"},
        {-1234.5, -1, "-1234,5"},
        {1.5e-7, -1, "0,00000015"},
        {123456789012345.0, 0, "123456789012345"},
        {7, 2, "7,00"},
        {99.96, 1, "100,0"},
        {1.25, -7, "1,25"},  // any negative count means 15 significant digits
    };
    // A negative count means 15 significant digits with trailing zeros trimmed: 0.1 + 0.2 is
    // 0.30000000000000004, which rounds to 0.300000000000000 and trims to "0,3". The exact tie 2.5
    // gives "2" while 2.75 gives "3", and 99.96 to one decimal carries into a new digit as
    // "100,0".
    for (const Case& c : cases) {
        EXPECT_EQ(DoubleToFixedText(c.value, c.decimals, ','), c.expected) << c.value << " / " << c.decimals;
    }
    EXPECT_EQ(DoubleToFixedText(2.5, 1, '.'), "2.5");
    // DBL_MAX has 309 integer digits and no fraction left after trimming, so no decimal character
    // is added.
    EXPECT_EQ(DoubleToFixedText(DBL_MAX, -1, '.').size(), 309u);
}

TEST(DoubleToFixedText, RefusedValues) {
    // 5678.5 with 11 decimals fills 4 + 11 = 15 digits and is accepted above; 12 decimals needs 16
    // and is refused.
    ExpectVekError(kSource, [] { DoubleToFixedText(5678.5, 12, ','); }, vek_code::ValueTooLarge,
                   {"Számjegyek/Korlát", "16", "15"});
    // The zero before the point counts as a digit too: 1 + 15 = 16.
    ExpectVekError(kSource, [] { DoubleToFixedText(0.5, 15, ','); }, vek_code::ValueTooLarge,
                   {"Számjegyek/Korlát", "16", "15"});
    ExpectVekError(kSource, [] { DoubleToFixedText(HUGE_VAL, -1, ','); }, vek_code::ValueTooLarge, {});
    ExpectVekError(kSource, [] { DoubleToFixedText(-HUGE_VAL, 2, ','); }, vek_code::ValueTooSmall, {});
    ExpectVekError(kSource, [] { DoubleToFixedText(std::numeric_limits<double>::quiet_NaN(), -1, ','); },
                   vek_code::ValueNotAllowed, {});
    // The message text is followed by a newline and the arguments in parentheses, joined by ", ".
    try {
        DoubleToFixedText(5678.5, 12, ',');
    } catch (const VekExceptBaseArg& e) {
        EXPECT_STREQ(e.what(), "Az érték túl nagy!\n (Számjegyek/Korlát, 16, 15)");
    }
}

TEST(FloatText, FixDecimals) {
    struct Case {
        std::string text;
        int decimals;
        std::string expected;
    } cases[] =
        {
            {"7", 2, "7,00"},  {"7,125", 2, "7,125"}, {"7,1", 3, "7,100"}, {"7,", 1, "7,0"},
            {"7,125", 0, "7"}, {"7", 0, "7"},         {"7,", -1, "7"},     {"7,5", -1, "7,5"},
            {"7.5", 0, "7.5"},  // '.' is not the decimal character here
        };
    // Missing decimals are padded with zeros but extra ones are kept, except that a count of 0
    // cuts the whole fraction and a negative count only drops a bare trailing decimal character.
    for (const Case& c : cases)
        EXPECT_EQ(FixDecimals(c.text, c.decimals, ','), c.expected) << c.text;
    // With true the monetary '|' is used, with false the numeric ','.
    EXPECT_EQ(FixDecimals("7", 1, HungarianLike(), true), "7|0");
    EXPECT_EQ(FixDecimals("7", 1, HungarianLike(), false), "7,0");
}

TEST(FloatText, ExponentToFixed) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"1,5e+003", "1500"},
        {"1,25e+001", "12,5"},
        {"2e-003", "0,002"},
        {"-1,5e-002", "-0,015"},
        {"1,5E3", "1500"},
        {"1,5e0", "1,5"},
        {"12", "12"},
        {"1,2345e+2", "123,45"},
        {"7e", "7"},
        {"1,5e1", "15"},
        {"-2e2", "-200"},
        // A mantissa with more than one integer digit, or none, moves its decimal character too.
        {"12,5e-1", "1,25"},
        {"12e-1", "1,2"},
        {"125e-2", "1,25"},
        {"12,5e-3", "0,0125"},
        {",5e-1", "0,05"},
        {"0,5e-1", "0,05"},
        {"-125e-3", "-0,125"},
    };
    // The exponent moves the decimal character, padding with zeros where needed: "2e-003" becomes
    // "0,002". A trailing decimal character is dropped, as "1,5e1" gives "15", and an empty
    // exponent leaves the mantissa alone.
    for (const Case& c : cases)
        EXPECT_EQ(ExponentToFixed(c.text, ','), c.expected) << c.text;
    // Stray characters, a doubled sign, a blank, or an exponent out of range are refused with the
    // whole text as the only argument.
    for (const char* bad : {"1e+x", "1e5x", "1e--5", "1e 5", "1e999999999999999", "1e-401"}) {
        ExpectVekError(kSource, [bad] { ExponentToFixed(bad, ','); }, vek_code::InvalidParameter, {bad});
    }
    EXPECT_EQ(ExponentToFixed("1|5e1", HungarianLike(), true), "15");
}

TEST(FloatText, FixedToExponent) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"123,45", "1,2345e+2"}, {"0,00123", "1,23e-3"}, {"1200", "1.2e+3"},   {"1", "1.e+0"},
        {",5", "5,e-1"},         {"5,", "5,e+0"},        {"0", "0.0e+0"},      {"", "0.0e+0"},
        {"0,000", "0.0e+0"},     {"0012", "1.2e+1"},     {"-1200", "-1.2e+3"}, {"1e5", "1e5"},
        {"00123,4", "1,234e+2"},
    };
    // The first nonzero digit becomes the only integer digit: in "0,00123" it is three places
    // right of the comma, hence "e-3". Input without the decimal character comes out with '.', as
    // "1200" gives "1.2e+3", while zero and empty text give "0.0e+0" and text already holding an
    // exponent is returned as is.
    for (const Case& c : cases)
        EXPECT_EQ(FixedToExponent(c.text, ','), c.expected) << c.text;
    for (const char* bad : {"1a,5", "1,5x", "1,2,3", "12a0", "abc", "1-2", "--5", "0x"}) {
        ExpectVekError(kSource, [bad] { FixedToExponent(bad, ','); }, vek_code::InvalidParameter, {bad});
    }
    EXPECT_EQ(FixedToExponent("1|5", HungarianLike(), true), "1|5e+0");
}

TEST(FloatText, TextToDoubleReadsTheLocalesDecimalCharacter) {
    const std::locale hu = HungarianLike();
    struct Case {
        std::string text;
        double expected;
    } cases[] = {
        {"3,25", 3.25},  {"  -0,5xyz", -0.5}, {"+2,5", 2.5},         {"abc", 0},    {"", 0},
        {"1,5e3", 1500}, {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL}, {"1e-999", 0}, {"+-1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToDouble(c.text, hu, false), c.expected) << c.text;
    EXPECT_EQ(TextToDouble("3|25", hu, true), 3.25);
    // The text round-trips through the same locale.
    for (double v : {0.1, -123.456, 1e15, 6.02214076e23, 1e-20}) {
        // Each value needs no more than 15 significant digits, so the text form reads back
        // exactly.
        EXPECT_EQ(TextToDouble(DoubleToTextLocale(v, -1, hu, false), hu, false), v) << v;
    }
}

TEST(FloatText, UserDefaultLocaleFallsBackWhenNotInstalled) {
    ScopedLocaleEnv env("hu_HU.UTF-8");
    // Whatever the LC_ALL name resolves to, the call must not throw, and formatting, parsing and
    // padding below all expect '.'.
    EXPECT_NO_THROW(UserDefaultLocale());
    const NumberPunct punct = GetNumberPunct();
    EXPECT_EQ(punct.numeric.decimalPoint, '.');
    EXPECT_EQ(DoubleToText(1.5, 2), "1.50");
    EXPECT_EQ(TextToDouble(" 2.5", false), 2.5);
    EXPECT_EQ(FixDecimals("2", 1), "2.0");
    // A locale name that does not exist also yields '.'.
    const NumberPunct named = GetNumberPunct(nullptr, "xx_NOPE");
    EXPECT_EQ(named.numeric.decimalPoint, '.');
}

TEST(FloatText, NumberPunctFromALocale) {
    const std::locale hu = HungarianLike();
    const NumberPunct punct = GetNumberPunct(&hu);
    EXPECT_EQ(punct.numeric.decimalPoint, ',');
    EXPECT_EQ(punct.numeric.thousandsSep, ' ');
    EXPECT_EQ(punct.numeric.grouping, "\3");
    EXPECT_EQ(punct.trueName, "igaz");
    EXPECT_EQ(punct.falseName, "hamis");
    EXPECT_EQ(punct.monetary.decimalPoint, '|');
    EXPECT_EQ(punct.negativeSign, "~");
    // Only the decimal character follows the bool; both forms print '-' although the monetary
    // negative sign is "~".
    EXPECT_EQ(DoubleToTextLocale(-2.5, 2, hu, false), "-2,50");
    EXPECT_EQ(DoubleToTextLocale(-2.5, 2, hu, true), "-2|50");
}

TEST(FloatText, StrVectorElements) {
    // The C locale makes the decimal character '.'.
    ScopedLocaleEnv env("C");
    StrVector v(0.25);
    v.Add(0.5).Add(0.5f).Add(1e20);
    EXPECT_EQ(std::vector<std::string>(v.begin(), v.end()),
              (std::vector<std::string>{"0.25", "0.5", "0.5", "100000000000000000000"}));
    // The float overload formats the value widened to double, not a shorter float spelling.
    EXPECT_EQ(StrVector().Add(0.1f).at(0), StrVector().Add(static_cast<double>(0.1f)).at(0));
}

}  // namespace
