/*
 * Tests byte-string text helpers: range checks that clamp or reject positions, ASCII and
 * locale-aware case mapping (including two-byte UTF-8 letters), comparison, counting, whole-word,
 * case-blind and collating search, class checks by numeric mask, trimming, replacing, splitting
 * with optional wrapping, tab expansion and wildcard matching. Two locales steer the locale-taking
 * functions. UnderscoreLocale's ctype facet makes '_' a lower-case letter whose upper case is '^'.
 * CaseBlindLocale comes from a helper header. Argument errors are checked as VekExceptBaseArg,
 * with code and arguments read through vekTest::Args. npos as a length means to the end.
 */
#include "utils/VekText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <locale>

#include "utils/VekExcept.h"
#include "utils/tests/CaseBlindLocale.h"
#include "utils/tests/ExpectVekError.h"

namespace {

constexpr size_t npos = std::string::npos;

using Lines = std::vector<std::string>;

using vekTest::Args;

// A character table in which '_' is a lower-case letter whose upper case is '^': it shows whether the
// locale's ctype facet or the C library decided.
class UnderscoreLetterCtype : public std::ctype<char> {
  public:
    // The table from Table() is handed to the base facet, which keeps the pointer, so it must
    // outlive the facet. That is why it is static.
    UnderscoreLetterCtype() : std::ctype<char>(Table()) {}

  protected:
    // Only '_' is changed; every other byte gets the classic mapping.
    char do_toupper(char c) const override { return c == '_' ? '^' : std::ctype<char>::do_toupper(c); }
    // The range overload is overridden too, so callers that map a whole buffer see the same '_'
    // rule.
    const char* do_toupper(char* first, const char* last) const override {
        for (char* p = first; p < last; ++p)
            *p = do_toupper(*p);
        return last;
    }

  private:
    static const mask* Table() {
        static mask table[table_size];
        // The classic classification is copied first, so only the entry for '_' differs.
        std::memcpy(table, classic_table(), sizeof(table));
        // Marks '_' as an alphabetic lower-case letter, so class checks through this locale count
        // it as alpha.
        table[static_cast<unsigned char>('_')] = alpha | lower | print | graph;
        return table;
    }
};

std::locale UnderscoreLocale() {
    // The locale takes the new facet and manages its lifetime.
    return std::locale(std::locale::classic(), new UnderscoreLetterCtype);
}
using textTest::CaseBlindLocale;

// A pos equal to the size is allowed and clamps len to 0. len is otherwise cut to size - pos: 10
// becomes 2 at pos 1. A pos past the end throws ValueTooLarge with the text, a label, pos and
// size, and with no location text.
TEST(VekTextRange, ChecksPositionsAndClampsLengths) {
    size_t len = npos;
    CheckPos("abc", 3, len);
    EXPECT_EQ(len, 0u);
    len = 10;
    CheckPos("abc", 1, len);
    EXPECT_EQ(len, 2u);
    try {
        len = 0;
        CheckPos("abc", 4, len);
        FAIL();
    } catch (const VekExceptBaseArg& e) {
        EXPECT_EQ(e.GetCode(), vek_code::ValueTooLarge);
        EXPECT_EQ(Args(e), (std::vector<std::string>{"abc", "\r\npos, size: ", "4", "3"}));
        EXPECT_EQ(e.GetLocationText(false), "");
    }

    // For the reverse form, npos as pos means the end. len is clamped to at most pos, so pos 2
    // with len 5 gives len 2. A pos past the size still throws.
    size_t pos = npos;
    len = npos;
    CheckReversePos("abcd", pos, len);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(len, 4u);
    pos = 2;
    len = 5;
    CheckReversePos("abcd", pos, len);
    EXPECT_EQ(len, 2u);
    pos = 5;
    EXPECT_THROW(CheckReversePos("abcd", pos, len), VekExceptBaseArg);
}

TEST(VekTextRange, TargetIteratorsInTableOrder) {
    const std::string t = "hello";
    const char* b = t.data();
    // A valid pair returns the end iterator.
    EXPECT_EQ(CheckTargetIterators(t, b + 1, b + 5), b + 5);
    struct Case {
        const char* first;
        const char* last;
        int code;
        const char* arg;
    } cases[] = {
        {b - 1, b + 9, vek_code::ValueTooSmall, "startIt < target.begin()"},
        {b + 6, b + 9, vek_code::ValueTooLarge, "startIt > target.end()"},
        {b + 1, b + 6, vek_code::ValueTooLarge, "endIt > target.end()"},
        {b + 3, b + 2, vek_code::ValueTooLarge, "endIt < startIt"},
    };
    // The conditions are checked in table order, and the first one that fails is reported. {b+1,
    // b+6} passes the start checks and fails on the end.
    for (const Case& c : cases) {
        try {
            CheckTargetIterators(t, c.first, c.last);
            ADD_FAILURE() << c.arg;
        } catch (const VekExceptBaseArg& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(Args(e), std::vector<std::string>{c.arg});
        }
    }
}

// The ASCII forms work in place and return the buffer. They leave bytes above 127, such as the
// UTF-8 'é', alone, and pass nullptr through. ToUpperCopy keeps embedded NULs. ToLowerCopy without
// a locale leaves the UTF-8 capitals Á and Í unchanged.
TEST(VekTextCase, AsciiFunctionsLeaveOtherBytesAlone) {
    char buf[] = "abc XYZ é1";
    EXPECT_EQ(StrUpr(buf), buf);
    EXPECT_STREQ(buf, "ABC XYZ é1");
    EXPECT_STREQ(StrLwr(buf), "abc xyz é1");
    EXPECT_EQ(StrUpr(nullptr), nullptr);
    EXPECT_EQ(ToUpperCopy(std::string("a\0b", 3)), std::string("A\0B", 3));
    EXPECT_EQ(ToLowerCopy("ÁRVÍZ Tűrő"), "ÁrvÍz tűrő");
}

TEST(VekTextCase, LocaleFormsMapHungarianAndLatin2LettersInUtf8) {
    const std::locale classic = std::locale::classic();
    struct Case {
        std::string lower;
        std::string upper;
    } cases[] = {
        {"árvíztűrő tükörfúrógép", "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"},
        {"őű öü óú éá í", "ŐŰ ÖÜ ÓÚ ÉÁ Í"},
        {"łódź žluťoučký kůň ščř", "ŁÓDŹ ŽLUŤOUČKÝ KŮŇ ŠČŘ"},
        {"€ ß ñ 1", "€ ß ñ 1"},  // outside the table: unchanged
    };
    // Each mapped UTF-8 letter and its pair have the same byte length, so the size never changes.
    // The last row is outside the table and stays as it is.
    for (const Case& c : cases) {
        EXPECT_EQ(ToUpperCopy(c.lower, classic), c.upper);
        EXPECT_EQ(ToLowerCopy(c.upper, classic), c.lower) << c.upper;
        EXPECT_EQ(ToUpperCopy(c.lower, classic).size(), c.lower.size());
    }
    // A letter cut in half at the end of a range is left alone rather than corrupted.
    std::string s = "aő";
    // The range [0, 2) ends inside the two bytes of 'ő', so only 'a' is changed.
    ToUpperInPlace(s.data(), s.data() + 2, classic);
    EXPECT_EQ(s, "Aő");
    // The locale's ctype facet decides the single bytes.
    EXPECT_EQ(ToUpperCopy("a_b", UnderscoreLocale()), "A^B");
    EXPECT_EQ(ToUpperCopy("a_b"), "A_B");
}

TEST(VekTextCase, ComparisonByBytesAndByCollation) {
    // The byte comparison puts lower case after upper case unless case is ignored. Compare returns
    // exactly -1, 0 or 1 by collation, and its ignore-case flag also covers UTF-8 letters.
    EXPECT_LT(CompareNoLocale("abc", "abd", false), 0);
    EXPECT_GT(CompareNoLocale("abc", "ABC", false), 0);
    EXPECT_EQ(CompareNoLocale("abc", "ABC", true), 0);
    const std::locale classic = std::locale::classic();
    EXPECT_EQ(Compare("b", "a", classic, false), 1);
    EXPECT_EQ(Compare("a", "b", classic, false), -1);
    EXPECT_EQ(Compare("árvíz", "ÁRVÍZ", classic, true), 0);
    EXPECT_NE(Compare("árvíz", "ÁRVÍZ", classic, false), 0);
    // CaseBlindLocale's collation makes these equal without the flag.
    EXPECT_EQ(Compare("Hello", "hELLO", CaseBlindLocale(), false), 0);
    // Embedded NUL characters take part in the collation.
    EXPECT_NE(Compare(std::string("a\0b", 3), std::string("a\0c", 3), classic, false), 0);
}

// "a\0b" has no counted NUL. CountString counts non-overlapping copies, so "aaaa" holds "aa"
// twice, and an empty needle counts 0. CountAnyOf counts each byte found in the set: l, l, o, o, l
// gives 5.
TEST(VekTextCount, CharsStringsAndSets) {
    EXPECT_EQ(CountChar("banana", 'a'), 3);
    EXPECT_EQ(CountChar(std::string("a\0b", 3), '\0'), 0);
    EXPECT_EQ(CountString("aaaa", "aa"), 2);
    EXPECT_EQ(CountString("aaa", ""), 0);
    EXPECT_EQ(CountString("abcabc", "bc"), 2);
    EXPECT_EQ(CountAnyOf("hello world", "lo"), 5);
    EXPECT_EQ(CountAnyOf("hello", ""), 0);
}

// A match needs a neighbour that is not a letter or digit on each side, so the "cat" inside
// "concat" is skipped. Forward, the match must fit in [pos, pos+len): "ab ab" with 2 and 3 gives
// [2, 5) and finds 3. Backward, pos is the end and len counts back, so {8, 2} gives [6, 8).
TEST(VekTextSearch, WholeWords) {
    struct Case {
        std::string text, needle;
        size_t pos, len, expected;
    } forward[] =
        {
            {"concat cat", "cat", 0, npos, 7},
            {"abc", "ab", 0, npos, npos},
            {"cat concat cat", "cat", 1, npos, 11},
            {"a_b a", "a", 0, npos, 0},  // '_' is not a letter or digit
            {"ab1 ab", "ab", 0, npos, 4},
            {"x", "", 0, npos, npos},
            {"ab ab", "ab", 2, 3, 3},
            {"cat cat", "cat", 1, 2, npos},  // the match at 4 starts behind the range
        },
      backward[] = {
          {"abc", "ab", npos, npos, npos},    {"cat concat", "cat", npos, npos, 0},
          {"cat, cat", "cat", npos, npos, 5}, {"cat, cat", "cat", 4, npos, 0},
          {"cat, cat", "cat", 8, 2, npos},  // the match at 5 starts before 8 - 2
          {"xcat cat", "cat", 3, npos, npos}, {"x", "", npos, npos, npos},
      };
    for (const Case& c : forward) {
        EXPECT_EQ(FindWord(c.text, c.needle, c.pos, c.len), c.expected) << c.text << " / " << c.needle;
    }
    for (const Case& c : backward) {
        EXPECT_EQ(RFindWord(c.text, c.needle, c.pos, c.len), c.expected) << c.text << " / " << c.needle;
    }
    // pos 4 is past the size 3, so both directions throw.
    EXPECT_THROW(FindWord("abc", "a", 4), VekExceptBaseArg);
    EXPECT_THROW(RFindWord("abc", "a", 4), VekExceptBaseArg);
}

TEST(VekTextSearch, CaseInsensitiveAndCollatingSearch) {
    // The last argument turns case blindness on. "abcabc" with pos 2 and len 4 searches [2, 6) and
    // finds 4. With len 2, [2, 4) holds only "ca".
    EXPECT_EQ(FindNoCase("Hello World", "WORLD", 0, npos, true), 6u);
    EXPECT_EQ(FindNoCase("Hello World", "WORLD", 0, npos, false), npos);
    EXPECT_EQ(FindNoCase("abcabc", "BC", 2, 4, true), 4u);
    EXPECT_EQ(FindNoCase("abcabc", "bc", 2, 2, true), npos);  // not wholly inside the range
    EXPECT_EQ(RFindNoCase("abcABC", "bc", 0, npos, true), 4u);
    // Here pos and len form a forward range: in [0, 5) the match at 4 would end at 6, so the
    // earlier one at 1 is found.
    EXPECT_EQ(RFindNoCase("abcABC", "bc", 0, 5, true), 1u);
    EXPECT_THROW(RFindNoCase("abc", "a", 9), VekExceptBaseArg);

    const std::locale classic = std::locale::classic();
    // Á is two bytes, so the exact "árvíz" starts at byte 9. The case-blind form already matches
    // at 1.
    EXPECT_EQ(FindCollate("xÁrvíz árvíz", "árvíz", classic, 0, npos, false), 9u);
    EXPECT_EQ(FindCollate("xÁrvíz árvíz", "árvíz", classic, 0, npos, true), 1u);
    EXPECT_EQ(FindCollate("abab", "ab", classic, 1, 2, false), npos);
    EXPECT_EQ(FindCollate("xABc", "ab", CaseBlindLocale(), 0, npos, false), 1u);
    // For RFindCollate, pos is the end and len counts back: with end 7 the match at 6 would pass
    // 7, so 3 is found. With len 3 the range is [4, 7) and 3 starts too early.
    EXPECT_EQ(RFindCollate("ab ab ab", "ab", classic, npos, npos, false), 6u);
    EXPECT_EQ(RFindCollate("ab ab ab", "ab", classic, 7, npos, false), 3u);
    EXPECT_EQ(RFindCollate("ab ab ab", "ab", classic, 7, 3, false), npos);
    EXPECT_EQ(RFindCollate("AB ab", "Ab", CaseBlindLocale(), npos, npos, false), 3u);
    EXPECT_THROW(FindCollate("ab", "a", classic, 3), VekExceptBaseArg);
}

// The masks are the stored numbers: a table written with them catches a missing or wrong mapping to
// the C++ library's own class values.
TEST(VekTextClass, NumericMasksSelectTheRightClass) {
    struct Case {
        int mask;
        std::string members;
        std::string others;
    } cases[] = {
        {1, "AZQ", "az1 "},      {2, "azq", "AZ1_"},           {4, "0123456789", "aF "},
        {16, "!.,-_;", "a1 \t"}, {32, "\t\r\n\x01\x7f", " a"}, {72, " \t\r\n\v\f", "a_."},
        {128, "09afAF", "gG "},  {259, "aZ", "1 _"},           {263, "aZ09", " _."},
        {279, "a1!~", " \t"},    {471, "a1! ~", "\t\n"},
    };
    const std::locale classic = std::locale::classic();
    // Every listed mask must have a class function. All its members must pass and each other byte
    // must fail, both through the C library and through the classic locale.
    for (const Case& c : cases) {
        ASSERT_NE(ClassFunction(c.mask), nullptr) << c.mask;
        EXPECT_TRUE(IsClassRange(c.mask, c.members)) << c.mask;
        EXPECT_TRUE(IsClassRange(c.mask, c.members, 0, npos, &classic)) << c.mask;
        for (char other : c.others) {
            EXPECT_FALSE(IsClassRange(c.mask, std::string(1, other))) << c.mask << " " << int(other);
            EXPECT_FALSE(IsClassRange(c.mask, std::string(1, other), 0, npos, &classic)) << c.mask;
        }
    }
    // 8 is not accepted as a mask: there is no function, and IsClassRange throws.
    EXPECT_EQ(ClassFunction(8), nullptr);
    EXPECT_THROW(IsClassRange(8, "a"), VekExceptBaseArg);
    // Bytes above 127 are valid input and belong to no class of the C library.
    EXPECT_FALSE(IsClassRange(kClassAlpha, "é"));
    // An empty range is in every class.
    EXPECT_TRUE(IsClassRange(kClassPrint, ""));
}

TEST(VekTextClass, RangesFacetsAndSearch) {
    // Only the bytes in [pos, pos+len) are checked. IsClassesRange wants every byte to be in one
    // of the listed classes, so the lower-case 'b' fails.
    EXPECT_TRUE(IsDigits("ab123cd", 2, 3));
    EXPECT_FALSE(IsDigits("ab123cd", 2, 4));
    EXPECT_TRUE(IsPuncts("+"));
    EXPECT_TRUE(IsSpaces(" \t"));
    EXPECT_TRUE(IsClassesRange({kClassDigit, kClassUpper}, "A1B2"));
    EXPECT_FALSE(IsClassesRange({kClassDigit, kClassUpper}, "A1b2"));
    const std::locale underscore = UnderscoreLocale();
    // '_' is alpha only when the underscore locale is passed.
    EXPECT_TRUE(IsClassRange(kClassAlpha, "a_b", 0, npos, &underscore));
    EXPECT_FALSE(IsClassRange(kClassAlpha, "a_b"));

    EXPECT_EQ(FindClass("abc123", kClassDigit), 3u);
    // With the last argument false, the search is for a byte outside the class. From 3 on all are
    // digits, and '_' in "ab_c" is the first non-letter unless the underscore locale makes it one.
    EXPECT_EQ(FindClass("abc123", kClassDigit, 3, npos, nullptr, false), npos);
    EXPECT_EQ(FindClass("abc123", kClassDigit, 0, 2), 2u);  // range end, not npos
    EXPECT_EQ(FindClass("ab_c", kClassAlpha, 0, npos, nullptr, false), 2u);
    EXPECT_EQ(FindClass("ab_c", kClassAlpha, 0, npos, &underscore, false), npos);

    Lines words = {"old"};
    // The first call drops the old content. The second call, with the final false, appends. It
    // scans [1, 9), which is why "12" gives "2".
    SplitClass("12 ab,cd 3", words, kClassAlpha);
    EXPECT_EQ(words, (Lines{"ab", "cd"}));
    SplitClass("12 ab,cd 3", words, kClassDigit, 1, 8, nullptr, false);
    EXPECT_EQ(words, (Lines{"ab", "cd", "2"}));  // the run "3" lies outside, "12" is cut at the start
    // pos 3 is past the size 2. The throw leaves words untouched.
    EXPECT_THROW(SplitClass("ab", words, kClassDigit, 3), VekExceptBaseArg);
    EXPECT_EQ(words.size(), 3u);
}

// The string forms remove whole repeated copies of the needle. An empty set or string leaves the
// text alone.
TEST(VekTextTrim, CharsSetsAndStrings) {
    struct Case {
        std::string got, expected;
    } cases[] = {
        {TrimLeftChar("xxaxx", 'x'), "axx"},
        {TrimRightChar("xxaxx", 'x'), "xxa"},
        {TrimChar("xxaxx", 'x'), "a"},
        {TrimRightChar("   ", ' '), ""},
        {TrimLeftChar("   ", ' '), ""},
        {TrimLeftChars("xyxyab", "yx"), "ab"},
        {TrimRightChars("abxyx", "yx"), "ab"},
        {TrimRightChars("   ", " "), ""},  // all set characters: emptied
        {TrimChars("   ", " "), ""},
        {TrimChars(" \tab\t ", " \t"), "ab"},
        {TrimChars("ab", ""), "ab"},
        {TrimLeftString("ababc", "ab"), "c"},
        {TrimLeftString("a", "ab"), "a"},
        {TrimRightString("cabab", "ab"), "c"},
        {TrimRightString("abab", "ab"), ""},  // only copies: emptied
        {TrimString("ababcab", "ab"), "c"},
        {TrimString("abab", "ab"), ""},
        {TrimString("abc", ""), "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(VekTextReplace, OnlyInsideTheRange) {
    struct Case {
        std::string text, needle, repl;
        size_t pos, len;
        std::string expected;
    } cases[] = {
        {"b b  b", "b", "X", 0, 3, "X X  b"},
        {"aaaa", "a", "b", 1, 2, "abba"},
        {"banana", "a", "-", 0, npos, "b-n-n-"},
        {"banana", "an", "", 0, npos, "ba"},
        {"abab", "ab", "abab", 0, npos, "abababab"},  // the replacement is not searched again
        {"abc", "", "x", 0, npos, "abc"},
        {"abc", "b", "b", 0, npos, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceInRange(c.text, c.needle, c.repl, c.pos, c.len), c.expected) << c.text;
    }
    EXPECT_THROW(ReplaceInRange("abc", "a", "b", 4), VekExceptBaseArg);
    EXPECT_EQ(ReplaceInRange("abc", "a", "a", 9), "abc");  // needle equal to replacement: no check
}

// Pieces are appended, so "kept" stays. Empty fields, including a trailing one, are kept, but an
// empty text adds nothing. SplitString's true argument upper-cases the pieces, and an empty
// separator gives the whole text as one piece. Embedded NULs stay in the pieces.
TEST(VekTextSplit, PlainPieces) {
    Lines out = {"kept"};
    SplitChar("a,,b,", out, ',');
    EXPECT_EQ(out, (Lines{"kept", "a", "", "b", ""}));
    out.clear();
    SplitChar("", out, ',');
    EXPECT_TRUE(out.empty());
    SplitString("one\r\ntwo\r\n\r\nthree", out, "\r\n", true);
    EXPECT_EQ(out, (Lines{"ONE", "TWO", "", "THREE"}));
    out.clear();
    SplitString("a,b", out, "");
    EXPECT_EQ(out, (Lines{"a,b"}));
    out.clear();
    SplitChar(std::string("a\0b,c", 5), out, ',');
    EXPECT_EQ(out, (Lines{std::string("a\0b", 3), "c"}));
}

TEST(VekTextSplit, WrappingAtAWidth) {
    struct Case {
        bool byString;
        std::string text;
        size_t width;
        Lines expected;
    } cases[] = {
        {true, "aaaaaaa bbbbbb", 10, {"aaaaaaa", "bbbbbb"}},
        {false, "aaaaaaa bbbbbb", 10, {"aaaaaaa bb", "bbbb"}},
        {true, "aaaa bbbbbbbb", 10, {"aaaa bbbbb", "bbb"}},
        {false, "aaaa bbbb cccc", 5, {"aaaa", "bbbb", "cccc"}},
        {true, "aaaa \t  bbbb", 5, {"aaaa", "bbbb"}},
        {true, "abcd    ", 4, {"abcd"}},  // a rest of blanks ends the piece
        {false, "abcdefghij", 3, {"abc", "def", "ghi", "j"}},
        {false, "ab,cdefg", 3, {"ab,", "cde", "fg"}},
        {false, "   ", 1, {" ", " "}},
    };
    // A width above zero also cuts pieces longer than the width. Blanks at a cut are not carried
    // into the next piece. The string form breaks "aaaaaaa bbbbbb" at the blank, while the char
    // form cuts at exactly 10 bytes.
    for (const Case& c : cases) {
        Lines out;
        if (c.byString) {
            SplitString(c.text, out, "|", false, c.width);
        } else {
            SplitChar(c.text, out, '|', false, c.width);
        }
        EXPECT_EQ(out, c.expected) << c.text << " width " << c.width;
    }
    Lines out;
    // With '\0' as the separator nothing splits, so '|' stays in the text and only the width cuts
    // it. The true argument upper-cases the pieces.
    SplitChar("ab|cdef", out, '\0', true, 3);
    EXPECT_EQ(out, (Lines{"AB|", "CDE", "F"}));
    out.clear();
    SplitChar("ab|cdef", out, '|', true, 3);
    EXPECT_EQ(out, (Lines{"AB", "CDE", "F"}));
}

TEST(VekTextTabs, StopsRestartOnEveryLine) {
    // Tabs fill to the next multiple of the width, counted from the start of the range: column 2
    // gets two spaces and column 4 gets four. A width of 0 leaves tabs alone.
    EXPECT_EQ(ExpandTabsRange("ab\tc", 4, 0, 4), "ab  c");
    EXPECT_EQ(ExpandTabsRange("abcd\t", 4, 0, 5), "abcd    ");
    EXPECT_EQ(ExpandTabsRange("xx\tab\tc", 4, 3, 7), "ab  c");  // stops counted in the result
    EXPECT_EQ(ExpandTabsRange("a\tb", 4, 0, 99), "a   b");
    EXPECT_EQ(ExpandTabsRange("a\tb", 0, 0, 3), "a\tb");
    // Columns restart after each line separator: "abc" ends at 3, so its tab gets one space. An
    // empty separator leaves the text unchanged.
    EXPECT_EQ(ExpandTabs("a\tb\nabc\td\n", 4, "\n"), "a   b\nabc d\n");
    EXPECT_EQ(ExpandTabs("\t\r\n\tx", 2, "\r\n"), "  \r\n  x");
    EXPECT_EQ(ExpandTabs("a\tb", 0, "\n"), "a\tb");
    EXPECT_EQ(ExpandTabs("a\tb", 4, ""), "a\tb");
}

// Matching is case-sensitive. '*' takes any run, including an empty one, and '?' takes exactly one
// byte. "*ab" fails on "abab", the result of the single pass the test name describes. A null
// pattern and a null text match.
TEST(WildcardMatch, OnePassWithoutBacktracking) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"", "", true},           {"", "a", false},         {"*", "", true},
        {"*", "abc", true},       {"?", "", false},         {"a?", "ab", true},
        {"a?", "abc", false},     {"a*", "abc", true},      {"*b*", "abc", true},
        {"a*c", "abc", true},     {"*ab", "abab", false},   {"A*", "abc", false},
        {"*.*", "x.txt", true},   {"*.txt", "a.txt", true}, {"*.txt", "a.txt2", false},
        {"??", "a", false},       {"*?", "", false},        {"*?", "ab", true},
        {"a**", "a", true},       {"a*?", "a", false},      {"?*?", "ab", true},
        {"a*b*c", "axbyc", true}, {"abc", "ab", false},     {nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match)
            << (c.pattern ? c.pattern : "null") << " ~ " << (c.text ? c.text : "null");
    }
}

}  // namespace
