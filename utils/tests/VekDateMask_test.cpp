/*
 * Tests the mask-driven date text functions of vekDate. ParseByMask reads fields from text by
 * %-directives, and FormatTm, FormatDate, FormatDateTime and FormatFields write text back. Further
 * tests cover ValidateDateTimeNumber, the code-to-message table of VekExceptDateTime and
 * ReplaceByTable. Parsing writes a field only when a directive reads it, so each field starts from
 * a marker value and the tests check which ones changed. The date and date-time classes are
 * formatted through the same masks as the free functions.
 */
#include "utils/VekDateMask.h"

#include <gtest/gtest.h>

#include <string>

#include "utils/VekDate.h"
#include "utils/VekDateTime.h"
#include "utils/tests/DateTimeTestValues.h"

namespace {

using vekDate::VekExceptDateTime;

// Marker values, so a field the mask never reaches can be told apart from one that was written.
struct Fields {
    int16_t year = 1111, month = 11, day = 11, hour = 22, minute = 33, second = 44;
};

// %Y reads exactly four digits and the other numeric directives read two. Every other mask
// character skips exactly one text character, whatever it is. %y gives 2035 for 35, 1936 for 36
// and 1999 for 99. Fields parsed before a failure stay written, so a false result can still change
// the year.
TEST(ParseByMask, DirectiveTable) {
    struct Case {
        const char* text;
        const char* mask;
        bool ok;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"2009.02.12.", "%Y.%m.%d.", true, 2009, 2, 12, 22, 33, 44},
        {"2009-02-12", "%Y.%m.%d", true, 2009, 2, 12, 22, 33, 44},  // separators pass by count
        {"09.02.12", "%y.%m.%d", true, 2009, 2, 12, 22, 33, 44},
        {"35.01.01", "%y.%m.%d", true, 2035, 1, 1, 22, 33, 44},
        {"36.01.01", "%y.%m.%d", true, 1936, 1, 1, 22, 33, 44},
        {"99", "%y", true, 1999, 11, 11, 22, 33, 44},
        {"15:30:05", "%H:%M:%S", true, 1111, 11, 11, 15, 30, 5},
        {"2009.02.12. 15:30:05", "%Y.%m.%d. %H:%M:%S", true, 2009, 2, 12, 15, 30, 5},
        {"x2009", "%%%Y", true, 2009, 11, 11, 22, 33, 44},    // %% passes one character
        {"2009.", "%Y.%%", false, 2009, 11, 11, 22, 33, 44},  // ... which must be there
        {"2009.%", "%Y.%%", true, 2009, 11, 11, 22, 33, 44},
        {"2009", "%Y.", true, 2009, 11, 11, 22, 33, 44},  // a literal after the last directive is not read
        {"Mon 2009", "%a %Y", false, 1111, 11, 11, 22, 33, 44},  // %a passes one character only
        {"M 2009", "%a %Y", true, 2009, 11, 11, 22, 33, 44},
        {"2009.2.12", "%Y.%m.%d", false, 2009, 11, 11, 22, 33, 44},  // month '2.' is not two digits
        {"2009", "%Y.%m", false, 2009, 11, 11, 22, 33, 44},          // the text ends before the month
        {"2009.02", "%Y", true, 2009, 11, 11, 22, 33, 44},           // the rest is not compared
        {"2009", "%Y%", false, 2009, 11, 11, 22, 33, 44},            // a lone % at the end
        {"anything", "no directives", true, 1111, 11, 11, 22, 33, 44},
        {"", "%Y", false, 1111, 11, 11, 22, 33, 44},
        {"200", "%Y", false, 1111, 11, 11, 22, 33, 44},  // a field cut short by the end of the text
        {"20 9", "%Y", false, 1111, 11, 11, 22, 33, 44},
        {"-009", "%Y", false, 1111, 11, 11, 22, 33, 44},
        {"ab", "xyz%d", false, 1111, 11, 11, 22, 33, 44},  // the prefix runs past the text
    };
    for (const Case& c : cases) {
        Fields f;
        // The last argument false asks for a false result instead of an exception.
        EXPECT_EQ(
            vekDate::ParseByMask(c.text, c.mask, f.year, f.month, f.day, f.hour, f.minute, f.second, false),
            c.ok)
            << c.text << " / " << c.mask;
        EXPECT_EQ(f.year, c.year) << c.text << " / " << c.mask;
        EXPECT_EQ(f.month, c.month) << c.text << " / " << c.mask;
        EXPECT_EQ(f.day, c.day) << c.text << " / " << c.mask;
        EXPECT_EQ(f.hour, c.hour) << c.text << " / " << c.mask;
        EXPECT_EQ(f.minute, c.minute) << c.text << " / " << c.mask;
        EXPECT_EQ(f.second, c.second) << c.text << " / " << c.mask;
    }
}

// Null text or a null mask returns false. When throwing is asked for, each raises code 651 with no
// message arguments.
TEST(ParseByMask, MissingTextOrMask) {
    Fields f;
    EXPECT_FALSE(vekDate::ParseByMask(nullptr, "%Y", f.year, f.month, f.day, false));
    EXPECT_FALSE(vekDate::ParseByMask("2009", nullptr, f.year, f.month, f.day, false));
    for (int which = 0; which < 2; ++which) {
        try {
            vekDate::ParseByMask(which ? "2009" : nullptr, which ? nullptr : "%Y", f.year, f.month, f.day,
                                 true);
            ADD_FAILURE();
        } catch (const VekExceptDateTime& e) {
            EXPECT_EQ(e.GetCode(), 651);
            EXPECT_TRUE(e.GetArgs().empty());
            EXPECT_STREQ(e.what(), "Érvénytelen dátum!");
        }
    }
    // A field that does not parse is reported by false even when throwing was asked for.
    EXPECT_FALSE(vekDate::ParseByMask("20x9", "%Y", f.year, f.month, f.day, true));
}

// Builds a std::tm through FieldsToTm and fails the test if the fields are refused.
std::tm Tm(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    EXPECT_TRUE(vekDate::FieldsToTm(static_cast<int16_t>(year), static_cast<int16_t>(month),
                                    static_cast<int16_t>(day), static_cast<int16_t>(hour),
                                    static_cast<int16_t>(minute), static_cast<int16_t>(second), tm));
    return tm;
}

// %j is the day of the year (31 + 12 = 43 for 12 February), and %a is a weekday name. %u and %w
// both give 4 for a Thursday. %% writes one '%', and an empty mask gives empty text.
TEST(FormatTm, DirectiveTable) {
    const std::tm tm = Tm(2009, 2, 12, 15, 30, 5);
    struct Case {
        const char* mask;
        const char* text;
    } cases[] = {
        {vekDate::DefaultDateTimeFormat, "2009.02.12. 15:30:05"},
        {vekDate::DefaultDateFormat, "2009.02.12."},
        {vekDate::DefaultTimeFormat, "15:30:05"},
        {"%y%m%d", "090212"},
        {"%j %a %u %w", "043 Thu 4 4"},
        {"%%Y", "%Y"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vekDate::FormatTm(tm, c.mask), c.text) << c.mask;
    EXPECT_EQ(vekDate::FormatTm(tm, nullptr), "");
}

// The output fits 258 characters; a longer result is empty, not cut.
TEST(FormatTm, LengthLimit) {
    const std::tm tm = Tm(2009, 2, 12, 15, 30, 5);
    // 258 plain characters fit, and one more empties the result. With %Y, 254 characters plus the
    // four-digit year make exactly 258, while 255 plus four give 259 and so empty text.
    EXPECT_EQ(vekDate::FormatTm(tm, std::string(258, 'x')), std::string(258, 'x'));
    EXPECT_EQ(vekDate::FormatTm(tm, std::string(259, 'x')), "");
    EXPECT_EQ(vekDate::FormatTm(tm, std::string(254, 'x') + "%Y"), std::string(254, 'x') + "2009");
    EXPECT_EQ(vekDate::FormatTm(tm, std::string(255, 'x') + "%Y"), "");
}

// The free formatters and the members of both classes give the same text: one path serves all.
TEST(FormatDate, ValuesAndMembersThroughOneMask) {
    const vekDate::DateTimeValue value = dateTest::Value(2009, 2, 12, 15, 30, 5);
    struct Case {
        const char* mask;
        const char* date;      // FormatDate of the date part
        const char* dateTime;  // FormatDateTime of the whole value
    } cases[] = {
        {vekDate::DefaultDateFormat, "2009.02.12.", "2009.02.12."},
        {vekDate::DefaultDateTimeFormat, "2009.02.12. 00:00:00", "2009.02.12. 15:30:05"},
        {"%j %a|%H%M%S", "043 Thu|000000", "043 Thu|153005"},
    };
    const vekDate::VekDate date(2009, 2, 12);
    const vekDate::VekDateTime dateTime(2009, 2, 12, 15, 30, 5, false);
    // The date part formats its time fields as zeros, so %H%M%S gives 000000 and the date-time
    // mask shows midnight.
    for (const Case& c : cases) {
        EXPECT_EQ(vekDate::FormatDate(value.date, c.mask), c.date) << c.mask;
        EXPECT_EQ(vekDate::FormatDateTime(value, c.mask), c.dateTime) << c.mask;
        EXPECT_EQ(date.ToText(c.mask), c.date) << c.mask;
        EXPECT_EQ(dateTime.ToText(c.mask, false), c.dateTime) << c.mask;
    }
    // The null value, invalid fields and early years format as the zeroed record; the members give "".
    EXPECT_EQ(vekDate::FormatDate(vekDate::DateValue(), vekDate::DefaultDateFormat), "1900.01.00.");
    EXPECT_EQ(vekDate::FormatDateTime(vekDate::DateTimeValue(), vekDate::DefaultDateTimeFormat),
              "1900.01.00. 00:00:00");
    // 30 February is refused as a whole, so the value falls back to the zeroed record instead of
    // being carried into March.
    EXPECT_EQ(vekDate::FormatDateTime(dateTest::Value(2009, 2, 30, 1, 2, 3), vekDate::DefaultDateFormat),
              "1900.01.00.");
    // A year before 1900 formats through the zeroed record, whose year is 1900.
    EXPECT_EQ(vekDate::FormatDate(dateTest::Value(1899, 12, 31, 0, 0, 0).date, "%Y"), "1900");
    EXPECT_EQ(vekDate::VekDate().ToText("%Y"), "");
    EXPECT_EQ(vekDate::VekDateTime().ToText("%Y", false), "");
}

// Only the early-year limit is applied here: month 13 of 2009 passes through unchanged, while 1899
// falls back to the zeroed record.
TEST(FormatFields, EarlyYearsFormatAsZeroedRecord) {
    EXPECT_EQ(vekDate::FormatFields(1899, 12, 31, vekDate::DefaultDateFormat), "1900.01.00.");
    EXPECT_EQ(vekDate::FormatFields(1900, 1, 1, vekDate::DefaultDateFormat), "1900.01.01.");
    EXPECT_EQ(vekDate::FormatFields(2009, 13, 1, vekDate::DefaultDateFormat), "2009.13.01.");
}

// The number is YYYYMMDDhhmmss or YYYYMMDD, and 0 is accepted. 10100 would be year 1, month 1, day
// 0 and is refused, while 10101 is the first day. A 60th second on the last day of 9999 is out of
// range, as is any negative number.
TEST(ValidateDateTimeNumber, Bounds) {
    struct Case {
        double x;
        bool valid;
    } cases[] = {{0, true},
                 {10100, false},
                 {10101, true},
                 {99991231235959.0, true},
                 {99991231235960.0, false},
                 {-1, false},
                 {20090212153005.0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(vekDate::ValidateDateTimeNumber(c.x, false), c.valid) << c.x;
    // With throwing asked for, the refused number becomes the single message argument. It is
    // appended to the code's text after a newline, in parentheses.
    try {
        vekDate::ValidateDateTimeNumber(10100, true);
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetCode(), 650);
        EXPECT_EQ(e.GetArgs()[0], "10100");
        EXPECT_STREQ(e.what(), "Érvénytelen dátum, vagy idő!\n (10100)");
    }
}

// GetCodeText returns text for 663 but null for 649 and 664, on either side of the shown codes.
// what() still finds a text for other codes through the generic table, and a code known to neither
// table gets that table's fallback text.
TEST(VekExceptDateTime, CodeTable) {
    EXPECT_STREQ(VekExceptDateTime(650).what(), "Érvénytelen dátum, vagy idő!");
    EXPECT_STREQ(VekExceptDateTime(655).what(), "Érvénytelen nap!");
    EXPECT_STREQ(VekExceptDateTime(658).what(), "Érvénytelen másodperc!");
    EXPECT_STREQ(VekExceptDateTime(663).what(), "Dátum tár írási hiba");
    EXPECT_EQ(VekExceptDateTime(663).GetCodeText(), std::string("Dátum tár írási hiba"));
    EXPECT_EQ(VekExceptDateTime(664).GetCodeText(), nullptr);
    EXPECT_EQ(VekExceptDateTime(649).GetCodeText(), nullptr);
    // Codes outside the date table fall back to the generic table: 18 is thrown by the date classes.
    EXPECT_STREQ(VekExceptDateTime(18).what(), "Érvénytelen adat!");
    EXPECT_STREQ(VekExceptDateTime(18, VEK_LOCATION, StrVector("123")).what(), "Érvénytelen adat!\n (123)");
    EXPECT_STREQ(VekExceptDateTime(664).what(), "Ismeretlen hiba!");

    // Copying keeps the location and the arguments. GetLocationText(false) lists the file, the
    // function and the line.
    const VekExceptDateTime located(651, SourceLocation("VekDate.cpp", "NULL", 12), StrVector("2009.02.30."));
    const VekExceptDateTime copy(located);
    EXPECT_EQ(copy.GetLocationText(false), "file: VekDate.cpp, function: NULL, line: 12");
    EXPECT_STREQ(copy.what(), "Érvénytelen dátum!\n (2009.02.30.)");
}

// At each position the first record whose key matches is used, and the text moves past that key. A
// position with no match copies one character. For "aab", "ab" fails at 0 but "a" matches (Y),
// then "ab" matches at 1 (X). "abc" never reaches the later "abc" record. The last two arguments
// pick which member is the key, so reversed "XYa" gives "ab" + "a" + "a".
TEST(ReplaceByTable, FirstRecordWins) {
    const std::vector<vekDate::TextPair> table = {{"ab", "X"}, {"a", "Y"}, {"", "never"}, {"abc", "Z"}};
    using vekDate::PairMember;
    EXPECT_EQ(vekDate::ReplaceByTable("aab", table, PairMember::First, PairMember::Second), "YX");
    EXPECT_EQ(vekDate::ReplaceByTable("abc", table, PairMember::First, PairMember::Second), "Xc");
    EXPECT_EQ(vekDate::ReplaceByTable("AB", table, PairMember::First, PairMember::Second), "AB");
    EXPECT_EQ(vekDate::ReplaceByTable("", table, PairMember::First, PairMember::Second), "");
    EXPECT_EQ(vekDate::ReplaceByTable("XYa", table, PairMember::Second, PairMember::First), "abaa");
}

}  // namespace
