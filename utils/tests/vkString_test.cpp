/*
 * Tests vkString, a std::string that may hold its own copy of a std::locale. It checks
 * construction from characters and numbers, locale ownership across copies and assignments,
 * printf-style formatting around the 1000-byte buffer steps, and case conversion with its range
 * checks. It also checks search and counting, trimming, forward and reverse replace and remove,
 * and comparisons that refuse to order strings whose locales differ. CommaLocale makes
 * locale-aware number text observable by using a comma as the decimal point. Range-taking calls
 * use npos for "to the end".
 */
#include "utils/vkString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <locale>

#include "utils/VekExcept.h"
#include "utils/tests/CaseBlindLocale.h"
#include "utils/tests/ExpectVekError.h"

namespace {

constexpr size_t npos = std::string::npos;

using vekTest::Args;

// Overrides only the decimal point; every other numpunct setting stays as in the base facet.
class CommaNumpunct : public std::numpunct<char> {
  protected:
    char do_decimal_point() const override { return ','; }
};

std::locale CommaLocale() {
    // The locale takes ownership of the facet allocated with new through its own reference count.
    return std::locale(std::locale::classic(), new CommaNumpunct);
}
using textTest::CaseBlindLocale;

TEST(vkString, ConstructionFromCharactersNumbersAndTexts) {
    const std::locale comma = CommaLocale();
    EXPECT_EQ(vkString('x'), "x");
    // A string built without a locale has no locale of its own and falls back to the global one.
    EXPECT_FALSE(vkString('x').HasOwnLocale());
    // A null locale pointer means no own locale; radix 16 yields lowercase hex digits here.
    EXPECT_EQ(vkString(nullptr, 255, 16), "ff");
    EXPECT_EQ(vkString(nullptr, static_cast<short>(-5), 10), "-5");
    EXPECT_EQ(vkString(nullptr, static_cast<unsigned short>(65535), 16), "ffff");
    EXPECT_EQ(vkString(nullptr, 4294967295u, 10), "4294967295");
    EXPECT_EQ(vkString(nullptr, -1L, 10), "-1");
    EXPECT_EQ(vkString(nullptr, 18446744073709551615UL, 16), "ffffffffffffffff");
    // 2.5 with 2 decimals goes through the comma locale and yields "2,50".
    vkString number(&comma, 2.5, 2);
    EXPECT_EQ(number, "2,50");
    EXPECT_TRUE(number.HasOwnLocale());
    EXPECT_EQ(vkString(&comma, 'q').GetLocale(), comma);
    EXPECT_EQ(vkString(&comma, std::string("abc")), "abc");

    vkString appended;
    appended += "a";
    appended += 'b';
    appended += std::string("c");
    // The numbers are appended as plain decimal text in order: "abc" then "-1", "2", "-3", "4",
    // "5" and "0.25", giving "abc-12-3450.25".
    appended += static_cast<short>(-1);
    appended += 2u;
    appended += -3L;
    appended += 4ULL;
    appended += 5LL;
    appended += 0.25;
    EXPECT_EQ(appended, "abc-12-3450.25");
}

TEST(vkString, LocaleOwnershipAndCopies) {
    std::locale comma = CommaLocale();
    vkString s(&comma, std::string("x"));
    // Reassigning the caller's locale does not reach s, since SetLocale stored a copy.
    comma = std::locale::classic();  // the string kept its own copy
    EXPECT_EQ(s.SetNumber(1.5, 1), "1,5");
    // Dropping the own locale makes GetLocale return a default-constructed std::locale, the global
    // one.
    s.SetLocale(nullptr);
    EXPECT_FALSE(s.HasOwnLocale());
    EXPECT_EQ(s.GetLocale(), std::locale());

    // Imbue on a string without a locale gives it one and returns the global one.
    vkString plain("y");
    const std::locale commaAgain = CommaLocale();
    // Imbue returns the locale in effect before the call, here the global one.
    EXPECT_EQ(plain.Imbue(commaAgain), std::locale());
    EXPECT_TRUE(plain.HasOwnLocale());
    // The second Imbue returns the comma locale installed by the first.
    EXPECT_EQ(plain.Imbue(std::locale::classic()), commaAgain);
    EXPECT_EQ(plain.GetLocale(), std::locale::classic());

    // Copies keep the whole text, past an embedded NUL, and their own locale.
    vkString withNul(&commaAgain, std::string("ab\0cd", 5));
    vkString copy(withNul);
    EXPECT_EQ(copy.size(), 5u);
    EXPECT_EQ(copy.GetLocale(), commaAgain);
    vkString assigned;
    assigned = withNul;
    EXPECT_EQ(assigned, std::string("ab\0cd", 5));
    EXPECT_EQ(assigned.GetLocale(), commaAgain);
    // Once the source has no locale, assigning it must also drop the target's locale.
    withNul.SetLocale(nullptr);
    EXPECT_TRUE(assigned.HasOwnLocale());
    assigned = withNul;
    EXPECT_FALSE(assigned.HasOwnLocale());
    // Self-assignment must leave the text, NUL included, and the locale as they were.
    assigned = assigned;
    EXPECT_EQ(assigned.size(), 5u);

    // Assigning a text keeps the locale.
    vkString keeps(&commaAgain, std::string("old"));
    // Text assignments replace the characters only; the comma locale stays.
    keeps = std::string("new");
    keeps = "newer";
    EXPECT_TRUE(keeps.HasOwnLocale());
    // A bool assigns the single character '1' or '0'.
    keeps = true;
    EXPECT_EQ(keeps, "1");
}

TEST(vkString, FormatAtBufferStepBoundaries) {
    // The lengths straddle multiples of the 1000-byte step. Text of exactly 1000 bytes needs a
    // 2000-byte buffer because of the terminating NUL.
    for (size_t length : {0u, 1u, 999u, 1000u, 1001u, 1500u, 1999u, 2000u, 5000u}) {
        const std::string text(length, 'x');
        vkString s("old");
        s.Format("%s", text.c_str());
        EXPECT_EQ(s, text) << length;
        // AppendFormat adds to the current text instead of replacing it.
        s.AppendFormat("%s|%d", text.c_str(), 7);
        EXPECT_EQ(s, text + text + "|7") << length;
    }
    vkString s;
    // "%05.1f" rounds 3.14159 to 3.1 and pads it with zeros to five characters: "003.1".
    EXPECT_EQ(s.Format("%05.1f %s %c", 3.14159, "ok", 'z'), "003.1 ok z");
    // A wide character the C library cannot convert: refused, the string unchanged.
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
    // vsnprintf fails on this argument, FormatText throws, and nothing is assigned, so "keep"
    // survives.
    s = "keep";
    EXPECT_THROW(s.Format("%ls", bad), VekExceptBaseArg);
    EXPECT_EQ(s, "keep");
}

TEST(vkString, CaseRangesAndLocale) {
    vkString s("ab");
    // A zero length returns before the position check, so position 3 past the end of "ab" is
    // accepted.
    EXPECT_NO_THROW(s.ToUpper(3, 0, false));
    EXPECT_EQ(s, "ab");
    try {
        // With a length of 1 the position check runs and refuses position 3 on a text of size 2.
        s.ToUpper(3, 1, false);
        FAIL();
    } catch (const VekExceptBaseArg& e) {
        EXPECT_EQ(e.GetCode(), vek_code::ValueTooLarge);
        // The arguments are the text, a label, the position and the size.
        EXPECT_EQ(Args(e), (std::vector<std::string>{"ab", "\r\npos, size: ", "3", "2"}));
    }
    EXPECT_EQ(s, "ab");
    // npos means from position 1 to the end, so only "bc" is upper-cased.
    EXPECT_EQ(vkString("abc").ToUpper(1, npos, false), "aBC");
    EXPECT_EQ(vkString("ABC").ToLowerCopy(0, 2, false), "abC");

    const std::locale classic = std::locale::classic();
    vkString hungarian(&classic, std::string("árvíztűrő tükörfúrógép"));
    // Without the locale only ASCII letters change, and the accented letters keep their case.
    EXPECT_EQ(hungarian.ToUpperCopy(false), "áRVíZTűRő TüKöRFúRóGéP");
    EXPECT_EQ(hungarian.ToUpperCopy(true), "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
    EXPECT_EQ(hungarian.ToUpperCopy(true).ToLower(true), hungarian);
    // The copy forms work on a copy, so the source is still all lower case.
    EXPECT_EQ(hungarian, "árvíztűrő tükörfúrógép");  // the copies left it alone

    vkString ranged("abcdef");
    // The pointer range covers offsets 1 and 2, so "bc" becomes "BC".
    ranged.ToUpper(ranged.data() + 1, ranged.data() + 3, false);
    EXPECT_EQ(ranged, "aBCdef");
    struct Case {
        int first, last;
        const char* arg;
    } bad[] = {{-1, 2, "startIt < begin()"},
               {7, 8, "startIt > end()"},
               {1, 7, "endIt > end()"},
               {3, 2, "endIt < startIt"}};
    // Each bad range must be refused, with the violated bound as the only argument.
    for (const Case& c : bad) {
        try {
            // Pointer arithmetic outside the text is avoided: the addresses are made by integer offsets.
            const auto base = reinterpret_cast<uintptr_t>(ranged.data());
            ranged.CheckIterators(reinterpret_cast<const char*>(base + c.first),
                                  reinterpret_cast<const char*>(base + c.last));
            ADD_FAILURE() << c.arg;
        } catch (const VekExceptBaseArg& e) {
            EXPECT_EQ(Args(e), std::vector<std::string>{c.arg});
        }
    }

    // The free forms clamp their ranges.
    std::string free = "abcdef";
    // The free forms clamp: position 4 with length 99 on six characters covers just "ef".
    ToUpperRange(free, 4, 99);
    EXPECT_EQ(free, "abcdEF");
    // A position past the end changes nothing and does not throw.
    ToUpperRange(free, 99, 1);
    EXPECT_EQ(ToLowerCopy(std::string("ABC"), 1, 1), "AbC");
    EXPECT_EQ(ToUpperCopy(std::string("őx"), 0, 99, classic), "ŐX");
    // "Ő" takes two bytes, so position 2 with length 1 is the 'x'.
    EXPECT_EQ(ToLowerCopy(std::string("ŐX"), 2, 1, classic), "Őx");
    EXPECT_EQ(ToUpper('a', classic), 'A');
    EXPECT_EQ(ToLower('Q', classic), 'q');
}

TEST(vkString, SearchAndCount) {
    const vkString banana("banana");
    // With ignoreCase both the text and the needle are upper-cased before matching.
    EXPECT_EQ(banana.Find("NA", 0, true), 2u);
    EXPECT_EQ(banana.Find("NA", 0, false), npos);
    EXPECT_EQ(banana.RFind("NA", npos, true), 4u);
    // The search starts at 2, so the "an" at 1 is skipped.
    EXPECT_EQ(banana.Find("an", 2), 3u);
    const std::locale classic = std::locale::classic();
    const vkString accents(&classic, std::string("xÁrvíz árvíz"));
    // Offsets count bytes: "x" is 1 and "Árvíz" is 7 because of two 2-byte letters, plus the
    // space, so the second word starts at 9.
    EXPECT_EQ(accents.Find("ÁRVÍZ", 2, true), 9u);
    EXPECT_EQ(accents.RFind("árvíz", npos, true), 9u);
    // FindWord skips the "cat" inside "concat" and finds the separate word.
    EXPECT_EQ(vkString("concat cat").FindWord("cat"), 7u);
    EXPECT_EQ(vkString("cat concat").RFindWord("cat"), 0u);
    EXPECT_EQ(banana.Count('a'), 3);
    // Matches do not overlap: "aaaa" holds "aa" twice, not three times.
    EXPECT_EQ(vkString("aaaa").Count("aa"), 2);
    // An empty needle counts as no occurrences.
    EXPECT_EQ(banana.Count(""), 0);
}

TEST(vkString, Trimming) {
    struct Case {
        vkString got;
        std::string expected;
    } cases[] = {
        {vkString("  a  ").TrimCopy(), "a"},
        {vkString("xxaxx").TrimLeftCopy('x'), "axx"},
        {vkString("xxaxx").TrimRightCopy('x'), "xxa"},
        {vkString("xyxyab").TrimLeftCharsCopy("yx"), "ab"},
        {vkString("   ").TrimRightCharsCopy(" "), ""},
        {vkString(" \tab \t").TrimCharsCopy(" \t"), "ab"},
        {vkString("ab").TrimCharsCopy(""), "ab"},
        {vkString("ababc").TrimLeftStringCopy("ab"), "c"},
        {vkString("a").TrimLeftStringCopy("ab"), "a"},
        {vkString("cabab").TrimRightStringCopy("ab"), "c"},
        {vkString("abcab").TrimStringCopy("ab"), "c"},
        {vkString("abc").TrimStringCopy(""), "abc"},
        {vkString("abxabxy").TrimLeftStringsCopy({"x", "ab"}), "y"},
        {vkString("yxabab").TrimRightStringsCopy({"ab", "x"}), "y"},
        {vkString("-+a+-").TrimStringsCopy({"", "-", "+"}), "a"},
    };
    // The list forms repeat until no entry trims any more, and empty entries are ignored.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
    // Trim works in place and returns the string itself.
    vkString inPlace("..a..");
    EXPECT_EQ(inPlace.Trim('.'), "a");
    EXPECT_EQ(inPlace, "a");
}

TEST(vkString, ReplaceAndRemove) {
    struct Case {
        vkString got;
        std::string expected;
    } cases[] = {
        {vkString("aaaa").ReplaceCopy("a", "b", 1, 2, false), "abba"},
        {vkString("banana").ReplaceCopy("a", "-", 0, npos, false), "b-n-n-"},
        {vkString("BaNaNa").ReplaceCopy("na", "*", 0, npos, true), "Ba**"},
        {vkString("árvÍz ÁRVíz").ReplaceCopy("ÁRVÍZ", "x", 0, npos, true), "x x"},
        {vkString("abc").ReplaceCopy("", "x", 0, npos, false), "abc"},
        {vkString("a-b-c").RemoveCopy("-", 0, npos, false), "abc"},
        {vkString("a-b-c").RemoveCopy("-", 2, npos, false), "a-bc"},
        {vkString("aaa").ReplaceReverseCopy("aa", "X", npos, npos, false), "aX"},
        {vkString("abab ab").ReplaceReverseCopy("ab", "X", 4, npos, false), "XX ab"},
        {vkString("abab ab").ReplaceReverseCopy("ab", "X", npos, 4, false), "abab X"},
        {vkString("ABab").ReplaceReverseCopy("ab", "", npos, npos, true), ""},
        {vkString("a-b-c").RemoveReverseCopy("-", npos, 2, false), "a-bc"},
        {vkString("abc").ReplaceReverseCopy("", "x", npos, npos, false), "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);

    const std::locale comma = CommaLocale();
    vkString s(&comma, std::string("aaaa"));
    // A copy keeps the source's locale.
    EXPECT_TRUE(s.ReplaceCopy("a", "b").HasOwnLocale());
    // Position 5 lies past the four-character text: both directions throw and the text stays
    // "aaaa".
    EXPECT_THROW(s.Replace("a", "b", 5, 1, false), VekExceptBaseArg);
    EXPECT_THROW(s.ReplaceReverse("a", "b", 5, 1, false), VekExceptBaseArg);
    EXPECT_EQ(s, "aaaa");
    s.Remove("a", 0, 2);
    EXPECT_EQ(s, "aa");
}

TEST(vkString, ComparisonRefusesToOrderDifferentLocales) {
    const vkString a("apple"), b("banana");
    // Neither string has its own locale, so both use the global one and may be ordered.
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a == vkString("apple"));
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == std::string("apple"));
    EXPECT_TRUE(std::string("x") != a);
    EXPECT_TRUE(a < std::string("b"));
    EXPECT_TRUE(a > "aa");
    EXPECT_TRUE(a == "apple");

    const std::locale blind = CaseBlindLocale();
    const vkString upper(&blind, std::string("APPLE"));
    // Against a std::string only the vkString's locale is used, and that locale compares "APPLE"
    // equal to "apple".
    EXPECT_TRUE(upper == std::string("apple"));  // the left operand's collation decides
    // Two vkStrings with different locales are unequal without comparing their text.
    EXPECT_FALSE(upper == a);                    // different locales are never equal
    EXPECT_TRUE(upper != a);
    try {
        (void)(upper < a);
        FAIL();
    } catch (const VekExceptBaseArg& e) {
        EXPECT_EQ(e.GetCode(), vek_code::NotAllowed);
        EXPECT_EQ(e.GetLocation().line, 1066);
        EXPECT_EQ(e.GetLocation().file, "vkString.cpp");
        ASSERT_EQ(e.GetArgs().size(), 4u);
        EXPECT_EQ(e.GetArgs()[0], "value1.locale: ");
        EXPECT_EQ(e.GetArgs()[2], "  value2.locale: ");
    }
    try {
        (void)(upper > a);
        FAIL();
    } catch (const VekExceptBaseArg& e) {
        EXPECT_EQ(e.GetLocation().line, 1081);
    }
    const vkString upperCopy(upper);
    // The copy's locale compares equal to the original's, so these strings may be compared.
    EXPECT_TRUE(upperCopy == upper);  // a copy shares the locale's identity
}

}  // namespace
