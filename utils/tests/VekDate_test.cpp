/*
 * Checks the date class and its free helpers against the standard library's calendar and against
 * fixed cases. Sweep tests walk every day, or a sample of days, from 1600 to 2400 and compare day,
 * month and time_t arithmetic with std::chrono and timegm. Table tests pin the limits: the null
 * date, the years 1 and 9999, integer extremes, and the codes and argument texts of thrown date
 * exceptions. Date, Number and FromChrono are small converters that let the tables and the chrono
 * values be compared as YYYYMMDD numbers.
 */
#include "utils/VekDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ctime>

#include "utils/VekDateMask.h"
#include "utils/tests/ScopedTimeZone.h"

namespace {

using namespace std::chrono;
using vekDate::DateValue;
using vekDate::VekDate;
using vekDate::VekExceptDateTime;

// Builds a raw DateValue through SetDateFields without going through a VekDate, so the free
// difference functions can be fed directly.
DateValue Date(int year, int month, int day) {
    DateValue value;
    vekDate::SetDateFields(value, static_cast<int16_t>(year), static_cast<int16_t>(month),
                           static_cast<int16_t>(day), false, false);
    return value;
}

// Packs a chrono date into the YYYYMMDD form GetDateNumber returns, e.g. 2009-02-12 gives
// 2009*10000 + 2*100 + 12 = 20090212.
int32_t Number(const year_month_day& ymd) {
    return static_cast<int>(ymd.year()) * 10000 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
           static_cast<int>(static_cast<unsigned>(ymd.day()));
}

VekDate FromChrono(const year_month_day& ymd) {
    return VekDate(static_cast<int16_t>(static_cast<int>(ymd.year())),
                   static_cast<int16_t>(static_cast<unsigned>(ymd.month())),
                   static_cast<int16_t>(static_cast<unsigned>(ymd.day())));
}

// Every day of the years 1600 to 2400, against the standard library's calendar.
TEST(VekDateSweep, DayArithmeticMatchesChrono) {
    const sys_days first = year{1600} / January / 1;
    const sys_days last = year{2400} / December / 31;
    // A fixed base in a leap year lets DaysBetween be checked in both directions, with negative
    // results for days before it.
    const sys_days base = year{2000} / March / 1;
    const VekDate baseDate = FromChrono(year_month_day(base));
    for (sys_days day = first; day <= last; day += days{1}) {
        const year_month_day ymd(day);
        const VekDate date = FromChrono(ymd);
        ASSERT_EQ(baseDate.DaysBetween(date), (day - base).count()) << Number(ymd);
        ASSERT_EQ(date.DaysBetween(baseDate), (base - day).count()) << Number(ymd);
        const sys_days newYear = ymd.year() / January / 1;
        ASSERT_EQ(date.DayOfYear(), (day - newYear).count() + 1) << Number(ymd);
        // c_encoding counts Sunday as 0, so DayOfWeek is expected to use the same numbering.
        ASSERT_EQ(vekDate::DayOfWeek(date.GetYear(), date.GetMonth(), date.GetDay()),
                  static_cast<int>(weekday(day).c_encoding()))
            << Number(ymd);
        ASSERT_EQ(date.IsLeapYear(), ymd.year().is_leap()) << Number(ymd);

        VekDate next = date;
        ASSERT_TRUE(next.AddDays(1));
        ASSERT_EQ(next.GetDateNumber(), Number(year_month_day(day + days{1}))) << Number(ymd);
        VekDate previous = date;
        ASSERT_TRUE(previous.SubDays(1));
        ASSERT_EQ(previous.GetDateNumber(), Number(year_month_day(day - days{1}))) << Number(ymd);
    }
}

TEST(VekDateSweep, LongStepsMatchChrono) {
    // The steps cover month lengths, a year and a leap year, 1461 days (four years), 36524 days (a
    // century) and 146097 days (a 400-year cycle), so carries across every calendar boundary are
    // exercised. Even 200000 days from either end of the range stays within years 1 to 9999.
    const int steps[] = {27, 28, 29, 30, 31, 59, 60, 365, 366, 1461, 36524, 146097, 200000};
    const sys_days first = year{1600} / January / 1;
    const sys_days last = year{2400} / December / 31;
    // Stepping 97 days at a time samples every weekday and most days of the month without the cost
    // of a full sweep.
    for (sys_days day = first; day <= last; day += days{97}) {
        const year_month_day ymd(day);
        for (int step : steps) {
            VekDate forward = FromChrono(ymd);
            ASSERT_TRUE(forward.AddDays(step));
            ASSERT_EQ(forward.GetDateNumber(), Number(year_month_day(day + days{step})))
                << Number(ymd) << "+" << step;
            VekDate backward = FromChrono(ymd);
            ASSERT_TRUE(backward.AddDays(-step));
            ASSERT_EQ(backward.GetDateNumber(), Number(year_month_day(day - days{step})))
                << Number(ymd) << "-" << step;
        }
    }
}

// Month steps clamp the day to the target month, as the standard library's last-day rule does.
TEST(VekDateSweep, MonthStepsClampLikeChrono) {
    const int steps[] = {1, 2, 11, 12, 13, 25, 120, 1199};
    for (int y = 1600; y <= 2400; y += 7) {
        for (unsigned m = 1; m <= 12; ++m) {
            for (unsigned d : {1u, 15u, 28u, 29u, 30u, 31u}) {
                const year_month_day ymd(year{y} / month{m} / day{d});
                if (!ymd.ok())
                    continue;
                for (int step : steps) {
                    for (int sign : {1, -1}) {
                        year_month_day target = ymd + months{sign * step};
                        // Chrono month arithmetic keeps the day as it is, so 2009-01-31 plus one
                        // month is the invalid 2009-02-31; it is clamped here to 2009-02-28 to
                        // build the expected value.
                        if (!target.ok())
                            target = target.year() / target.month() / last;
                        VekDate date = FromChrono(ymd);
                        ASSERT_TRUE(sign > 0 ? date.AddMonths(step) : date.SubMonths(step));
                        ASSERT_EQ(date.GetDateNumber(), Number(target)) << Number(ymd) << " " << sign * step;
                    }
                }
            }
        }
    }
}

TEST(VekDateSweep, ToTimeTMatchesTimegm) {
    for (sys_days day = year{1600} / January / 1; day <= sys_days(year{2400} / December / 31);
         day += days{1}) {
        const year_month_day ymd(day);
        const VekDate date = FromChrono(ymd);
        std::tm tm{};
        tm.tm_year = static_cast<int>(ymd.year()) - 1900;
        tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
        tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
        // Dates before 1970 are expected to give -1 rather than a negative second count.
        const time_t expected = static_cast<int>(ymd.year()) >= 1970 ? timegm(&tm) : -1;
        ASSERT_EQ(date.ToTimeT(), expected) << Number(ymd);
        // The epoch day itself is skipped, since FromTimeT(0) yields the null date rather than
        // 1970-01-01.
        if (expected > 0) {
            VekDate back;
            // Adding 86399 gives the last second of the day, which checks that FromTimeT drops the
            // time of day instead of rounding.
            ASSERT_TRUE(back.FromTimeT(expected + 86399, false));
            ASSERT_EQ(back.GetDateNumber(), Number(ymd));
        }
    }
}

TEST(VekDate, LeapYears) {
    EXPECT_FALSE(vekDate::IsLeapYear(1900));
    EXPECT_TRUE(vekDate::IsLeapYear(2000));
    EXPECT_TRUE(vekDate::IsLeapYear(2008));
    EXPECT_FALSE(vekDate::IsLeapYear(2009));
    EXPECT_EQ(vekDate::DaysInMonth(2008, 2), 29);
    EXPECT_EQ(vekDate::DaysInMonth(2100, 2), 28);
    // Months outside 1 to 12 give 0 days instead of failing.
    EXPECT_EQ(vekDate::DaysInMonth(2009, 0), 0);
    EXPECT_EQ(vekDate::DaysInMonth(2009, 13), 0);
}

TEST(VekDate, Validation) {
    struct Case {
        int year, month, day;
        bool valid;
        // Year 0 with month and day 0 is the null date and counts as valid, but year 0 with a real
        // month and day gives code 653. Codes 653, 654 and 655 mark a bad year, month and day.
        int code;  // thrown with throwOnError when invalid
    } cases[] = {
        {0, 0, 0, true, 0},        {2009, 2, 29, false, 655}, {2008, 2, 29, true, 0},
        {10000, 1, 1, false, 653}, {2009, 13, 1, false, 654}, {0, 5, 5, false, 653},
        {1, 1, 1, true, 0},        {9999, 12, 31, true, 0},   {2009, 0, 1, false, 654},
        {2009, 4, 31, false, 655}, {2009, 1, 0, false, 655},  {-1, 1, 1, false, 653},
    };
    for (const Case& c : cases) {
        const auto y = static_cast<int16_t>(c.year);
        const auto m = static_cast<int16_t>(c.month);
        const auto d = static_cast<int16_t>(c.day);
        EXPECT_EQ(vekDate::ValidateDate(y, m, d, false), c.valid) << c.year << "." << c.month << "." << c.day;
        if (c.valid)
            continue;
        try {
            vekDate::ValidateDate(y, m, d, true);
            ADD_FAILURE() << "no throw";
        } catch (const VekExceptDateTime& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            ASSERT_EQ(e.GetArgs().size(), 1u);
            EXPECT_EQ(e.GetArgs()[0],
                      std::to_string(c.year) + "." + std::to_string(c.month) + "." + std::to_string(c.day));
            // Errors thrown by ValidateDate carry no source location, unlike the ones thrown by
            // the constructor below.
            EXPECT_TRUE(e.GetLocation().file.empty());
        }
    }
}

TEST(VekDate, ConstructorsAndAssignment) {
    try {
        VekDate bad(2009, 2, 30);
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetCode(), 651);
        // Constructor errors use code 651 and format the date with zero-padded fields and a
        // trailing dot.
        EXPECT_EQ(e.GetArgs()[0], "2009.02.30.");
        EXPECT_FALSE(e.GetLocation().file.empty());
    }
    try {
        VekDate early(1850, 2, 30);
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetArgs()[0], "1900.01.00.");  // years before 1900 format as a zeroed record
    }
    // Building from a number does not throw, while assigning an invalid number below does and
    // keeps the previous value.
    EXPECT_EQ(VekDate(20090231).GetDateNumber(), 0);  // an invalid number leaves the null date
    EXPECT_EQ(VekDate(20090228).GetDateNumber(), 20090228);
    VekDate date;
    EXPECT_TRUE(date.IsNull());
    date = 20080229;
    EXPECT_TRUE(date.IsLeapYear());
    EXPECT_THROW(date = 20090229, VekExceptDateTime);
    EXPECT_EQ(date.GetDateNumber(), 20080229);
    // SetDate reports failure by returning false and leaves the stored date unchanged.
    EXPECT_FALSE(date.SetDate(2009, 2, 29));
    EXPECT_EQ(date.GetDateNumber(), 20080229);
    EXPECT_TRUE(date.SetDate(2009, 2, 28));
    EXPECT_FALSE(date.IsLeapYear());
    date.Clear();
    EXPECT_TRUE(date.IsNull());
    EXPECT_EQ(date.ToText(), "");
}

TEST(VekDate, MonthAndYearSteps) {
    struct Case {
        int32_t from;
        int kind;  // 0 AddMonths, 1 SubMonths, 2 AddYears, 3 SubYears
        int n;
        int32_t to;  // 0: refused, value unchanged
    } cases[] = {
        {20091215, 0, 12, 20101215},
        {20090131, 0, 1, 20090228},
        {20090315, 1, 3, 20081215},
        {20091215, 0, -3, 20090915},
        {20081231, 0, 2, 20090228},
        {20080229, 2, 1, 20090228},
        {20080229, 3, 4, 20040229},
        {20090115, 1, 12, 20080115},
        {20090115, 1, 13, 20071215},
        // Limits: the year the months carry into counts, and no step reaches year 0 or 10000.
        {99991215, 0, 1, 0},
        {99990115, 0, 11, 99991215},
        {99990115, 0, 12, 0},
        {10115, 1, 1, 0},
        {10215, 1, 1, 10115},
        {10115, 0, -1, 0},
        {99990101, 2, 1, 0},
        {10101, 3, 1, 0},
        {20090101, 0, INT_MAX, 0},
        {20090101, 1, INT_MIN, 0},
        {20090101, 2, INT_MIN, 0},
    };
    for (const Case& c : cases) {
        VekDate date(c.from);
        bool ok = false;
        switch (c.kind) {
            case 0:
                ok = date.AddMonths(c.n);
                break;
            case 1:
                ok = date.SubMonths(c.n);
                break;
            case 2:
                ok = date.AddYears(c.n);
                break;
            default:
                ok = date.SubYears(c.n);
                break;
        }
        EXPECT_EQ(ok, c.to != 0) << c.from << " kind " << c.kind << " n " << c.n;
        // A refused step must leave the stored date as it was.
        EXPECT_EQ(date.GetDateNumber(), c.to != 0 ? c.to : c.from)
            << c.from << " kind " << c.kind << " n " << c.n;
    }
}

// The null date has no place in the calendar: no year or month step moves it (a raw step would store
// year n with month and day 0, which no validating call accepts).
TEST(VekDate, NullDateTakesNoYearOrMonthStep) {
    // 2009 is included so a step that lands on a plausible year from year 0 is also refused.
    for (int n : {1, -1, 12, 2009}) {
        VekDate date;
        EXPECT_FALSE(date.AddYears(n)) << n;
        EXPECT_FALSE(date.SubYears(n)) << n;
        EXPECT_FALSE(date.AddMonths(n)) << n;
        EXPECT_FALSE(date.SubMonths(n)) << n;
        EXPECT_TRUE(date.IsNull()) << n;
        EXPECT_EQ(date.ToText(), "") << n;
    }
}

TEST(VekDate, DayStepsStayWithinTheCalendar) {
    // The last calendar day cannot move forward, and the first cannot move back, whichever of
    // AddDays or SubDays with a negated count is used.
    VekDate date(99991231);
    EXPECT_FALSE(date.AddDays(1));
    EXPECT_EQ(date.GetDateNumber(), 99991231);
    date = 10101;
    EXPECT_FALSE(date.SubDays(1));
    EXPECT_FALSE(date.AddDays(-1));
    EXPECT_FALSE(date.AddDays(INT_MAX));
    // INT_MIN cannot be negated in an int, so SubDays must refuse it without overflowing.
    EXPECT_FALSE(date.SubDays(INT_MIN));
    EXPECT_EQ(date.GetDateNumber(), 10101);
    // 3652058 is the day span from 0001-01-01 to 9999-12-31, so these steps reach each end
    // exactly.
    EXPECT_TRUE(date.AddDays(3652058));
    EXPECT_EQ(date.GetDateNumber(), 99991231);
    EXPECT_TRUE(date.SubDays(3652058));
    EXPECT_EQ(date.GetDateNumber(), 10101);
    VekDate null;
    EXPECT_FALSE(null.AddDays(1));  // the null date has no place in the calendar
    EXPECT_TRUE(null.IsNull());

    date = 20081231;
    EXPECT_EQ((date++).GetDateNumber(), 20090101);  // the postfix form gives the changed date
    date = 20090310;
    // Going 38 days back from 2009-03-10 is 10 days back to 2009-02-28, then the 28 days of
    // February back to 2009-01-31.
    EXPECT_TRUE(date.SubDays(38));
    EXPECT_EQ(date.GetDateNumber(), 20090131);
}

TEST(VekDate, Differences) {
    struct Case {
        DateValue a, b;
        int years, months, days;
    } cases[] = {
        {Date(2009, 1, 31), Date(2009, 2, 1), 0, 1, 1},     {Date(2009, 2, 1), Date(2009, 1, 31), 0, -1, -1},
        {Date(2008, 1, 1), Date(2009, 1, 1), 1, 12, 366},   {Date(2008, 12, 1), Date(2009, 1, 31), 1, 1, 61},
        {Date(2008, 12, 31), Date(2010, 1, 1), 2, 13, 366},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vekDate::YearsBetween(c.a, c.b), c.years) << c.a.number << " " << c.b.number;
        EXPECT_EQ(vekDate::MonthsBetween(c.a, c.b), c.months) << c.a.number << " " << c.b.number;
        EXPECT_EQ(vekDate::DaysBetween(c.a, c.b), c.days) << c.a.number << " " << c.b.number;
    }
}

// The date of the moment in UTC, whatever the zone; a call around midnight may see either day.
TEST(VekDate, SetTodayIsTheUtcDate) {
    auto utcDateNumber = [](time_t t) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    };
    // A zone nine hours ahead of UTC puts the local date one day ahead for part of every UTC day,
    // so using the local date would fail at those times.
    ScopedTimeZone zone("JST-9");
    const time_t before = std::time(nullptr);
    VekDate date;
    date.SetToday();
    const time_t after = std::time(nullptr);
    // Either bound is accepted because the UTC date may change between the two time() calls.
    EXPECT_TRUE(date.GetDateNumber() == utcDateNumber(before) || date.GetDateNumber() == utcDateNumber(after))
        << date.GetDateNumber();
    EXPECT_EQ(date.IsLeapYear(), vekDate::IsLeapYear(date.GetYear()));
}

TEST(VekDate, DayOfYear) {
    EXPECT_EQ(vekDate::DayOfYear(2008, 3, 1), 61);
    // Day 60 of a common year is March 1, and day 366 of a leap year is December 31.
    EXPECT_EQ(vekDate::DateFromDayOfYear(2009, 60).number, 20090301);
    EXPECT_EQ(vekDate::DateFromDayOfYear(2008, 366).number, 20081231);
    for (int bad : {366, 0, -5}) {
        try {
            vekDate::DateFromDayOfYear(2009, static_cast<int16_t>(bad));
            ADD_FAILURE() << bad;
        } catch (const VekExceptDateTime& e) {
            EXPECT_EQ(e.GetCode(), 655);
            // The day-of-year errors format their argument as the year and the day number
            // separated by a comma.
            EXPECT_EQ(e.GetArgs()[0], "2009, " + std::to_string(bad));
        }
    }
    // A year the calendar does not hold is refused, not stored as a date nothing else accepts.
    for (int year : {0, -1, 10000}) {
        try {
            vekDate::DateFromDayOfYear(static_cast<int16_t>(year), 1);
            ADD_FAILURE() << year;
        } catch (const VekExceptDateTime& e) {
            EXPECT_EQ(e.GetCode(), 653);
            EXPECT_EQ(e.GetArgs()[0], std::to_string(year) + ", 1");
        }
    }
    EXPECT_EQ(vekDate::DateFromDayOfYear(1, 1).number, 10101);
    EXPECT_EQ(vekDate::DateFromDayOfYear(9999, 365).number, 99991231);
    VekDate date;
    EXPECT_TRUE(date.SetDayOfYear(2008, 60));
    EXPECT_EQ(date.GetDateNumber(), 20080229);
    EXPECT_TRUE(date.IsLeapYear());
    // A throwing SetDayOfYear must also leave the stored date unchanged.
    EXPECT_THROW(date.SetDayOfYear(0, 1), VekExceptDateTime);
    EXPECT_EQ(date.GetDateNumber(), 20080229);
}

TEST(VekDate, PeriodArithmetic) {
    VekDate date(20090131);
    // The March 3 reached by carrying February takes the one day, giving March 4.
    date += VekDate(10101);  // one year, one month, one day; 2010-02-31 carries into March
    EXPECT_EQ(date.GetDateNumber(), 20100304);
    // VekDate(10101) is read as a period of one year, one month and one day, so 2009-03-15 less it
    // is 2008-02-14.
    EXPECT_EQ((VekDate(20090315) - VekDate(10101)).GetDateNumber(), 20080214);
    // Less a year, a month and a day lands on 2008-02-30, which is carried forward as addition
    // does rather than stored as an impossible date.
    EXPECT_EQ((VekDate(20090331) - VekDate(10101)).GetDateNumber(), 20080301);
    // Adding the null date adds an empty period.
    EXPECT_EQ((VekDate(20090331) + VekDate()).GetDateNumber(), 20090331);
}

TEST(VekDate, TmAndTimeT) {
    VekDate date;
    // Zero seconds maps to the null date, and the null date maps back to zero.
    EXPECT_TRUE(date.FromTimeT(0, true));
    EXPECT_TRUE(date.IsNull());
    EXPECT_EQ(date.ToTimeT(), 0);
    date = 19700102;
    // One day after the epoch is 86400 seconds.
    EXPECT_EQ(date.ToTimeT(), 86400);
    date = 19691231;
    EXPECT_EQ(date.ToTimeT(), -1);  // seconds since 1970 do not go back

    // Without throwOnError a negative time_t returns false and the date is kept.
    EXPECT_FALSE(date.FromTimeT(-1, false));
    EXPECT_EQ(date.GetDateNumber(), 19691231);
    try {
        date.FromTimeT(-86400, true);
        ADD_FAILURE();
    } catch (const VekExceptDateTime&) {
        ADD_FAILURE() << "the generic exception is expected";
    } catch (const VekExceptBaseArg& e) {
        EXPECT_EQ(e.GetCode(), 18);
        EXPECT_EQ(e.GetArgs()[0], "-86400");
        EXPECT_STREQ(e.what(), "Érvénytelen adat!\n (-86400)");
    }
    // Past 9999-12-31 the calendar ends.
    EXPECT_FALSE(date.FromTimeT(253402300800, false));
    EXPECT_TRUE(date.FromTimeT(253402300799, false));
    EXPECT_EQ(date.GetDateNumber(), 99991231);

    // The broken-down time carries the weekday and the day of the year.
    date = 20090212;
    std::tm tm{};
    ASSERT_TRUE(date.ToTm(tm));
    EXPECT_EQ(tm.tm_year, 109);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 12);
    // 2009-02-12 is a Thursday, which tm_wday numbers as 4 counting from Sunday. tm_yday is
    // zero-based, 31 + 11 = 42, while %j prints the one-based 043.
    EXPECT_EQ(tm.tm_wday, 4);
    EXPECT_EQ(tm.tm_yday, 42);
    EXPECT_EQ(date.ToText("%A %j"), "Thursday 043");
    date = 18991231;
    // Dates before 1900 cannot be put into a tm, and the failed call leaves tm_year at 0.
    EXPECT_FALSE(date.ToTm(tm));
    EXPECT_EQ(tm.tm_year, 0);
}

TEST(VekDate, Parse) {
    VekDate date(20090212);
    EXPECT_TRUE(date.Parse("2010.03.04.", "%Y.%m.%d.", false));
    EXPECT_EQ(date.GetDateNumber(), 20100304);
    EXPECT_TRUE(date.Parse("07", "%m", false));  // the other fields stay
    EXPECT_EQ(date.GetDateNumber(), 20100704);
    // A parse that gives an impossible date returns false without throwing and keeps the previous
    // date.
    EXPECT_FALSE(date.Parse("2010.02.31", "%Y.%m.%d", false));
    EXPECT_EQ(date.GetDateNumber(), 20100704);
    try {
        date.Parse("2010.02.31", "%Y.%m.%d", true);
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetCode(), 655);
    }
    // A null input string counts as a parse failure, so it throws only when throwOnError is set.
    EXPECT_THROW(date.Parse(nullptr, "%Y", true), VekExceptDateTime);
    EXPECT_FALSE(date.Parse(nullptr, "%Y", false));
    // ToText with no format gives the dotted year.month.day. form the parser reads above.
    EXPECT_EQ(date.ToText(), "2010.07.04.");
}

}  // namespace
