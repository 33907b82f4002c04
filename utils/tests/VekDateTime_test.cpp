/*
 * Tests VekDateTime, a date and time whose value is a YYYYMMDD date number and an hhmmss time, and
 * the free helpers working on DateTimeValue records. Most members take a flag choosing local
 * fields (true) or UTC (false). ScopedTimeZone fixes the zone for every result that depends on it.
 * The tests cover validation, construction, steps from seconds to years with refusal at the
 * calendar edges, differences, number and time_t conversion, setters, text, comparisons, period
 * arithmetic and SYSTEMTIME. Where they can, they check against chrono, gmtime_r and timegm.
 */
#include "utils/VekDateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>

#include "utils/VekDateMask.h"
#include "utils/tests/DateTimeTestValues.h"
#include "utils/tests/ScopedTimeZone.h"

namespace {

using vekDate::DateTimeValue;
using vekDate::VekDateTime;
using vekDate::VekExceptDateTime;

using dateTest::kCet;
using dateTest::Text;
using dateTest::Value;

// Takes the fields as UTC, so the value does not depend on the process time zone.
VekDateTime Utc(int year, int month, int day, int hour, int minute, int second) {
    return VekDateTime(static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day),
                       static_cast<int16_t>(hour), static_cast<int16_t>(minute), static_cast<int16_t>(second),
                       false);
}

// The value as one YYYYMMDDhhmmss number in UTC, for exact comparison with literal numbers.
double Stored(const VekDateTime& value) {
    return value.ToNumber(false);
}

// 00:00:00 to 23:59:59 pass. When throwing is asked for, the code depends on the first bad field,
// with the hour checked before the minute (24:60:60 gives the hour's code). The argument is h:m:s
// without zero padding.
TEST(VekDateTime, ValidateTime) {
    EXPECT_FALSE(vekDate::ValidateTime(24, 0, 0, false));
    EXPECT_TRUE(vekDate::ValidateTime(23, 59, 59, false));
    EXPECT_TRUE(vekDate::ValidateTime(0, 0, 0, false));
    EXPECT_FALSE(vekDate::ValidateTime(-1, 0, 0, false));
    struct Case {
        int h, m, s, code;
        const char* argument;
    } cases[] = {{12, 60, 0, 657, "12:60:0"}, {24, 60, 60, 656, "24:60:60"}, {1, 2, -3, 658, "1:2:-3"}};
    for (const Case& c : cases) {
        try {
            vekDate::ValidateTime(static_cast<int16_t>(c.h), static_cast<int16_t>(c.m),
                                  static_cast<int16_t>(c.s), true);
            ADD_FAILURE();
        } catch (const VekExceptDateTime& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(e.GetArgs()[0], c.argument);
        }
    }
}

// Fields outside the calendar throw 651 with the fields as text. The date-only constructor gives
// midnight and reports just the date.
TEST(VekDateTime, Constructors) {
    ScopedTimeZone zone("UTC0");
    EXPECT_TRUE(VekDateTime().IsNull());
    EXPECT_EQ(Stored(Utc(2009, 2, 12, 15, 30, 5)), 20090212153005.0);
    EXPECT_EQ(Stored(VekDateTime(2009, 2, 12, false)), 20090212000000.0);
    try {
        Utc(2009, 2, 12, 24, 0, 0);
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetCode(), 651);
        EXPECT_EQ(e.GetArgs()[0], "2009.02.12. 24:00:00");
    }
    try {
        VekDateTime(2009, 2, 29, false);
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetCode(), 651);
        EXPECT_EQ(e.GetArgs()[0], "2009.02.29.");
    }
}

// Each case loads a raw value through FromNumber and takes one step. A refused step returns false
// and leaves the value as it was. INT_MAX seconds from 2009 reach 2077 and INT_MIN reach 1940, so
// large counts do not overflow. Steps past 0001-01-01 00:00:00 or 9999-12-31 23:59:59 are refused.
TEST(VekDateTime, TimeArithmetic) {
    struct Case {
        DateTimeValue from;
        int kind;  // 0 seconds, 1 minutes, 2 hours, 3 days
        int n;
        double to;  // 0: refused
    } cases[] = {
        {Value(2008, 12, 31, 23, 59, 59), 0, 1, 20090101000000.0},
        {Value(2009, 2, 12, 10, 15, 0), 1, -60, 20090212091500.0},
        {Value(2009, 3, 1, 0, 30, 0), 2, -25, 20090227233000.0},
        {Value(2009, 3, 1, 0, 30, 0), 1, -1470, 20090228000000.0},
        {Value(2009, 3, 1, 0, 30, 0), 0, -88200, 20090228000000.0},
        {Value(2008, 2, 28, 23, 0, 0), 2, 1, 20080229000000.0},
        {Value(2009, 1, 1, 0, 0, 0), 0, INT_MAX, 20770119031407.0},
        {Value(2009, 1, 1, 0, 0, 0), 0, INT_MIN, 19401213204552.0},
        {Value(9999, 12, 31, 23, 59, 59), 0, 1, 0},
        {Value(1, 1, 1, 0, 0, 0), 0, -1, 0},
        {Value(1, 1, 1, 0, 0, 0), 2, INT_MIN, 0},
        {Value(9999, 12, 31, 0, 0, 0), 3, 1, 0},
        {Value(7000, 1, 1, 0, 0, 0), 1, INT_MAX, 0},
    };
    for (const Case& c : cases) {
        VekDateTime value;
        // Rebuilds the YYYYMMDDhhmmss number, for example 20081231 * 1000000 + 235959.
        ASSERT_TRUE(value.FromNumber(c.from.date.number * 1000000.0 + c.from.time, false, false));
        const double before = Stored(value);
        bool ok = false;
        switch (c.kind) {
            case 0:
                ok = value.AddSeconds(c.n);
                break;
            case 1:
                ok = value.AddMinutes(c.n);
                break;
            case 2:
                ok = value.AddHours(c.n);
                break;
            default:
                ok = value.AddDays(c.n);
                break;
        }
        // A target of 0 means the step must be refused and the value kept.
        EXPECT_EQ(ok, c.to != 0) << before << " kind " << c.kind << " n " << c.n;
        EXPECT_EQ(Stored(value), c.to != 0 ? c.to : before) << before << " kind " << c.kind << " n " << c.n;
    }
    VekDateTime value = Utc(2009, 2, 12, 10, 15, 0);
    // SubMinutes(60) from 10:15 gives 09:15, and SubSeconds with a negative count adds, giving
    // 09:15:45.
    EXPECT_TRUE(value.SubMinutes(60));
    EXPECT_EQ(Stored(value), 20090212091500.0);
    EXPECT_TRUE(value.SubSeconds(-45));
    EXPECT_EQ(Stored(value), 20090212091545.0);
}

// Seconds, minutes and hours against the standard library over a long span.
TEST(VekDateTime, ArithmeticSweepMatchesChrono) {
    using namespace std::chrono;
    // Walks from 1600 to 2399 in steps of 7777777 seconds, taking each instant's fields from
    // chrono. It then moves by every step in both directions and checks the elapsed seconds and
    // the resulting number against chrono's calendar. Each step is one second either side of a
    // minute, an hour or a day.
    const sys_seconds start = sys_days(year{1600} / January / 1);
    const sys_seconds end = sys_days(year{2400} / January / 1);
    const int steps[] = {1, 59, 61, 3599, 3601, 86399, 86401, 1000003, 99999989};
    for (sys_seconds t = start; t < end; t += seconds(7777777)) {
        const auto day = floor<days>(t);
        const year_month_day ymd(day);
        const hh_mm_ss<seconds> tod(t - day);
        const VekDateTime base =
            Utc(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                static_cast<int>(unsigned(ymd.day())), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
        for (int step : steps) {
            for (int sign : {1, -1}) {
                const sys_seconds expected = t + seconds(sign * static_cast<long long>(step));
                VekDateTime moved = base;
                ASSERT_TRUE(moved.AddSeconds(sign * step));
                EXPECT_EQ(vekDate::SecondsBetween(base.Value(), moved.Value()), (expected - t).count());
                const auto eday = floor<days>(expected);
                const year_month_day eymd(eday);
                const hh_mm_ss<seconds> etod(expected - eday);
                // The expected number in the same YYYYMMDDhhmmss layout that Stored returns.
                const double number = (static_cast<int>(eymd.year()) * 10000 + unsigned(eymd.month()) * 100 +
                                       unsigned(eymd.day())) *
                                          1000000.0 +
                                      etod.hours().count() * 10000 + etod.minutes().count() * 100 +
                                      etod.seconds().count();
                ASSERT_EQ(Stored(moved), number) << Stored(base) << " " << sign * step;
            }
        }
    }
}

// SecondsBetween(a, b) is b minus a, negative when b is earlier, and it counts across day and
// month ends. 23:00 to 01:00 the next day is 2 hours.
TEST(VekDateTime, Differences) {
    EXPECT_EQ(vekDate::SecondsBetween(Value(2009, 2, 12, 10, 30, 10), Value(2009, 2, 12, 10, 30, 50)), 40);
    EXPECT_EQ(vekDate::SecondsBetween(Value(2009, 1, 31, 23, 59, 50), Value(2009, 2, 1, 0, 0, 10)), 20);
    EXPECT_EQ(vekDate::SecondsBetween(Value(2009, 2, 1, 0, 0, 10), Value(2009, 1, 31, 23, 59, 50)), -20);
    EXPECT_EQ(vekDate::HoursBetween(Value(2009, 2, 1, 23, 0, 0), Value(2009, 2, 2, 1, 0, 0)), 2);
    // The whole calendar in seconds and minutes does not fit 32 bits.
    EXPECT_EQ(vekDate::SecondsBetween(Value(1, 1, 1, 0, 0, 0), Value(9999, 12, 31, 23, 59, 59)),
              315537897599LL);
    EXPECT_EQ(vekDate::MinutesBetween(Value(1, 1, 1, 0, 0, 0), Value(9999, 12, 31, 23, 59, 0)), 5258964959LL);
    EXPECT_EQ(vekDate::HoursBetween(Value(1, 1, 1, 0, 0, 0), Value(9999, 12, 31, 23, 0, 0)), 87649415);
}

// Across a daylight-saving change elapsed time counts the UTC hours, while days count the local
// calendar.
TEST(VekDateTime, FreeDifferencesAcrossDaylightChange) {
    ScopedTimeZone zone(kCet);
    // kCet puts 01:00 local at 00:00 UTC and 04:00 local at 02:00 UTC, so three local hours apart
    // are two elapsed hours.
    const VekDateTime before(2009, 3, 29, 1, 0, 0, true);  // 00:00 UTC
    const VekDateTime after(2009, 3, 29, 4, 0, 0, true);   // 02:00 UTC
    EXPECT_EQ(vekDate::HoursBetween(before, after), 2);
    EXPECT_EQ(vekDate::MinutesBetween(before, after), 120);
    EXPECT_EQ(vekDate::SecondsBetween(after, before), -7200);
    const VekDateTime lateEvening = Utc(2009, 7, 1, 23, 30, 0);  // already July 2 locally
    // Days count local dates: 12:00 UTC on 1 July is still 1 July locally, while 23:30 UTC is 2
    // July, so the difference is 1.
    EXPECT_EQ(vekDate::DaysBetween(Utc(2009, 7, 1, 12, 0, 0), lateEvening), 1);
    // 23:00 UTC on 30 June is 1 July locally, and 21:00 UTC is still 30 June, so going back is -1
    // month.
    EXPECT_EQ(vekDate::MonthsBetween(Utc(2009, 6, 30, 23, 0, 0), Utc(2009, 6, 30, 21, 0, 0)), -1);
    // 23:30 UTC on 31 December 2008 is already 2009 locally, so no whole year lies between.
    EXPECT_EQ(vekDate::YearsBetween(Utc(2008, 12, 31, 23, 30, 0), Utc(2009, 6, 1, 0, 0, 0)), 0);
}

// FromNumber accepts YYYYMMDDhhmmss, or a bare YYYYMMDD taken as midnight, and years below 1000
// work in both forms. A fraction, an invalid date or time, or a number that fits neither form is
// refused.
TEST(VekDateTime, NumberConversion) {
    ScopedTimeZone zone("UTC0");
    VekDateTime value;
    struct Case {
        double number;
        bool ok;
        double stored;
    } cases[] = {
        {20090212153005.0, true, 20090212153005.0},
        {20090212, true, 20090212000000.0},        // a date alone is midnight
        {9990212153005.0, true, 9990212153005.0},  // year 0999 keeps its place
        {9990212, true, 9990212000000.0},          // and as a date alone
        {10101, true, 10101000000.0},              // 0001-01-01
        {10101000001.0, true, 10101000001.0},      // 0001-01-01 00:00:01
        {99991231235959.0, true, 99991231235959.0},
        {10100, false, 0},
        {20090230, false, 0},
        {20090212240000.0, false, 0},
        {20090212.5, false, 0},
        {123456789, false, 0},
        {99991231235960.0, false, 0},
    };
    for (const Case& c : cases) {
        // Cleared first, so a refused number shows 0 rather than the previous case's value.
        value.Clear();
        EXPECT_EQ(value.FromNumber(c.number, false, false), c.ok) << c.number;
        EXPECT_EQ(Stored(value), c.stored) << c.number;
    }
    // 0 is accepted as the null value.
    EXPECT_TRUE(value.FromNumber(0, false, false));
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(Stored(value), 0);
    try {
        // With throwing asked for, the refusal raises code 18 with the number as its argument and
        // a source file in its location.
        value.FromNumber(20090230, false, true);
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetCode(), 18);
        EXPECT_STREQ(e.what(), "Érvénytelen adat!\n (20090230)");
        EXPECT_FALSE(e.GetLocation().file.empty());
    }
    // Numbers that are not finite are refused like any other, with the date exception.
    for (double odd : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_FALSE(value.FromNumber(odd, false, false));
        try {
            value.FromNumber(odd, false, true);
            ADD_FAILURE();
        } catch (const VekExceptDateTime& e) {
            EXPECT_EQ(e.GetCode(), 18);
        }
    }
    // Assigning a double converts with throwing: an invalid month throws, and the old value stays.
    value = 20090212153005.0;
    EXPECT_EQ(static_cast<double>(value), 20090212153005.0);
    EXPECT_THROW(value = 20091312000000.0, VekExceptDateTime);
    EXPECT_EQ(static_cast<double>(value), 20090212153005.0);
    // Assigning 0.0 gives the null value.
    value = 0.0;
    EXPECT_TRUE(value.IsNull());
}

// Year and month steps keep the time of day and pull the day back into the month reached; a step
// beyond the calendar changes nothing.
TEST(VekDateTime, CalendarStepsKeepTheTimeAndClampTheDay) {
    // 29 February 2008 plus a year is clamped to 28 February, and 31 March minus a month also
    // becomes 28 February. SubYears and SubDays with negative counts step forward. 2009 + 7991 =
    // 10000 and 2009 - 2009 = 0 fall outside 1..9999. Those, and the INT_MAX and INT_MIN counts,
    // are refused without changing the value.
    VekDateTime value = Utc(2008, 2, 29, 10, 15, 30);
    EXPECT_TRUE(value.AddYears(1));
    EXPECT_EQ(Stored(value), 20090228101530.0);
    value = Utc(2009, 3, 31, 10, 15, 30);
    EXPECT_TRUE(value.SubMonths(1));
    EXPECT_EQ(Stored(value), 20090228101530.0);
    EXPECT_TRUE(value.SubYears(-1));
    EXPECT_EQ(Stored(value), 20100228101530.0);
    EXPECT_TRUE(value.AddMonths(-13));
    EXPECT_EQ(Stored(value), 20090128101530.0);
    EXPECT_TRUE(value.SubDays(-4));
    EXPECT_EQ(Stored(value), 20090201101530.0);
    EXPECT_FALSE(value.AddYears(7991));
    EXPECT_FALSE(value.SubYears(2009));
    EXPECT_FALSE(value.AddYears(INT_MAX));
    EXPECT_FALSE(value.SubMonths(INT_MIN));
    EXPECT_FALSE(value.SubDays(INT_MIN));
    EXPECT_EQ(Stored(value), 20090201101530.0);
}

// As for the date: the null value, and a time of day on the null date, take no year or month step.
TEST(VekDateTime, NullDateTakesNoYearOrMonthStep) {
    VekDateTime null;
    VekDateTime timeOnly;
    // SetTime on a value with the null date succeeds and gives a time with no date.
    ASSERT_TRUE(timeOnly.SetTime(10, 15, 30, false));
    for (VekDateTime* value : {&null, &timeOnly}) {
        for (int n : {1, 13}) {
            const double before = Stored(*value);
            EXPECT_FALSE(value->AddYears(n)) << n;
            EXPECT_FALSE(value->SubYears(-n)) << n;
            EXPECT_FALSE(value->AddMonths(n)) << n;
            EXPECT_FALSE(value->SubMonths(-n)) << n;
            EXPECT_EQ(Stored(*value), before) << n;
        }
    }
    EXPECT_TRUE(null.IsNull());
}

// The raw time steps against seconds since 1970: every carry and borrow, through day, month, year and
// leap-day ends, in both directions and with both signs.
TEST(VekDateTime, RawTimeStepsAgreeWithElapsedSeconds) {
    // The starts sit at a leap-day end, a year end, the day after a February end, mid-year, and in
    // the leap year 2000. All are after 1970, so DateTimeToTimeT is positive.
    const DateTimeValue starts[] = {Value(2008, 2, 28, 23, 59, 59), Value(2008, 12, 31, 0, 0, 0),
                                    Value(2009, 3, 1, 0, 0, 0), Value(2009, 7, 15, 12, 30, 30),
                                    Value(2000, 1, 1, 23, 0, 59)};
    const int steps[] = {0, 1, 23, 24, 25, 59, 60, 61, 119, 120, 1439, 1440, 1441, 86399, 86400, 100000};
    using Step = void (*)(DateTimeValue&, int);
    // Each unit pairs a raw Add and Sub with its length in seconds. Sub by -n must land exactly
    // where Add by n does.
    const struct Unit {
        Step add;
        Step sub;
        time_t seconds;
    } units[] = {{vekDate::AddSecondsRaw, vekDate::SubSecondsRaw, 1},
                 {vekDate::AddMinutesRaw, vekDate::SubMinutesRaw, 60},
                 {vekDate::AddHoursRaw, vekDate::SubHoursRaw, 3600}};
    for (const DateTimeValue& start : starts) {
        const time_t origin = vekDate::DateTimeToTimeT(start);
        ASSERT_GT(origin, 0);
        for (const Unit& unit : units) {
            for (int n : steps) {
                for (int sign : {1, -1}) {
                    // The largest move, 100000 x 3600 = 360000000 seconds, keeps every start
                    // inside the calendar, so the expected instant is plain seconds since 1970.
                    const time_t expected = origin + sign * n * unit.seconds;
                    DateTimeValue added = start;
                    unit.add(added, sign * n);
                    DateTimeValue subtracted = start;
                    unit.sub(subtracted, -sign * n);
                    EXPECT_EQ(vekDate::DateTimeToTimeT(added), expected)
                        << Text(start) << " +" << sign * n << " x " << unit.seconds;
                    EXPECT_EQ(vekDate::DateTimeToTimeT(subtracted), expected)
                        << Text(start) << " -" << -sign * n << " x " << unit.seconds;
                }
            }
        }
    }
}

// DateTimeToTimeT counts UTC seconds from 1970-01-01 00:00:00. The null value gives 0. A time on
// the null date, an invalid field, or any instant before 1970 gives -1.
TEST(VekDateTime, SecondsSince1970OfRawValues) {
    EXPECT_EQ(vekDate::DateTimeToTimeT(Value(1970, 1, 1, 0, 0, 1)), 1);
    EXPECT_EQ(vekDate::DateTimeToTimeT(Value(2009, 2, 12, 15, 30, 5)), 1234452605);
    EXPECT_EQ(vekDate::DateTimeToTimeT(Value(9999, 12, 31, 23, 59, 59)), 253402300799);
    EXPECT_EQ(vekDate::DateTimeToTimeT(DateTimeValue()), 0);
    EXPECT_EQ(vekDate::DateTimeToTimeT(Value(0, 0, 0, 12, 0, 0)), -1);  // a time of day on the null date
    EXPECT_EQ(vekDate::DateTimeToTimeT(Value(2009, 2, 12, 24, 0, 0)), -1);
    EXPECT_EQ(vekDate::DateTimeToTimeT(Value(2009, 2, 30, 0, 0, 0)), -1);
    EXPECT_EQ(vekDate::DateTimeToTimeT(Value(1969, 12, 31, 23, 59, 59)), -1);
}

TEST(VekDateTime, TimeTConversionMatchesTimegm) {
    ScopedTimeZone zone("UTC0");
    // Steps of 999999937 seconds from 1 to the end of 9999, in the UTC zone. Each step compares
    // the fields, weekday and day of year with gmtime_r, and the time_t cast with timegm.
    for (time_t t = 1; t < 253402300800; t += 999999937) {
        std::tm tm{};
        ASSERT_TRUE(gmtime_r(&t, &tm));
        VekDateTime value;
        ASSERT_TRUE(value.FromTimeT(t, false, false)) << t;
        ASSERT_EQ(value.GetYear(false), tm.tm_year + 1900);
        ASSERT_EQ(value.GetMonth(false), tm.tm_mon + 1);
        ASSERT_EQ(value.GetDay(false), tm.tm_mday);
        ASSERT_EQ(value.GetHour(false), tm.tm_hour);
        ASSERT_EQ(value.GetMinute(false), tm.tm_min);
        ASSERT_EQ(value.GetSecond(false), tm.tm_sec);
        ASSERT_EQ(value.ToTimeT(false), t);
        ASSERT_EQ(static_cast<time_t>(value), timegm(&tm));
        std::tm back{};
        ASSERT_TRUE(value.ToTm(back));
        EXPECT_EQ(back.tm_wday, tm.tm_wday);
        EXPECT_EQ(back.tm_yday, tm.tm_yday);
    }
    VekDateTime value;
    // 0 maps to the null value and back to 0. -1 and the first second after 9999-12-31 23:59:59
    // are refused.
    EXPECT_TRUE(value.FromTimeT(0, false, false));
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.ToTimeT(false), 0);
    EXPECT_FALSE(value.FromTimeT(-1, false, false));
    EXPECT_FALSE(value.FromTimeT(253402300800, false, false));
    // Assigning a negative time_t converts with throwing and so throws.
    EXPECT_THROW(value = static_cast<time_t>(-5), VekExceptBaseArg);
    // An instant before 1970 gives -1 from ToTimeT.
    EXPECT_EQ(Utc(1969, 12, 31, 23, 59, 59).ToTimeT(false), -1);
}

TEST(VekDateTime, SettersAndText) {
    ScopedTimeZone zone(kCet);
    VekDateTime value = Utc(2009, 7, 1, 23, 30, 0);  // 2009-07-02 01:30 local
    EXPECT_EQ(value.ToDateTimeText(true), "2009.07.02. 01:30:00");
    EXPECT_EQ(value.ToDateTimeText(false), "2009.07.01. 23:30:00");
    EXPECT_TRUE(value.SetTime(10, 0, 0, true));  // keeps the local date
    EXPECT_EQ(value.ToDateTimeText(true), "2009.07.02. 10:00:00");
    // kCet is two hours ahead in July, so 10:00 local on 2 July is 08:00 UTC.
    EXPECT_EQ(value.ToDateTimeText(false), "2009.07.02. 08:00:00");
    // In December it is one hour ahead: the local time 10:00 is kept and becomes 09:00 UTC.
    EXPECT_TRUE(value.SetDate(2009, 12, 24, true));
    EXPECT_EQ(value.ToDateTimeText(false), "2009.12.24. 09:00:00");
    // Refused setters return false and leave the value unchanged.
    EXPECT_FALSE(value.SetDate(2009, 2, 29, false));
    EXPECT_FALSE(value.SetTime(10, 60, 0, false));
    EXPECT_EQ(value.ToDateTimeText(false), "2009.12.24. 09:00:00");
    // With false, true the UTC date becomes 2009-01-01 and 09:00 UTC is kept. With true, false the
    // result is local midnight of 1 January, which is 23:00 UTC the day before.
    EXPECT_TRUE(value.SetDateNumber(20090101, false, true));
    EXPECT_EQ(value.ToDateTimeText(false), "2009.01.01. 09:00:00");
    EXPECT_TRUE(value.SetDateNumber(20090101, true, false));
    EXPECT_EQ(value.ToDateTimeText(false), "2008.12.31. 23:00:00");
    // The UTC date lies in 2008, a leap year, and the local date in 2009.
    EXPECT_TRUE(value.IsLeapYear(false));
    EXPECT_FALSE(value.IsLeapYear(true));
    EXPECT_EQ(value.GetDate(true).GetDateNumber(), 20090101);
    // Converting to VekDate takes the local date, 20090101, not the UTC one.
    EXPECT_EQ(vekDate::VekDate(value).GetDateNumber(), 20090101);
    EXPECT_EQ(value.ToText("%H", true), "00");
    EXPECT_EQ(VekDateTime().ToDateTimeText(false), "");

    // Fields parsed with true are local: 07:08:09 in May, two hours ahead, is 05:08:09 UTC.
    EXPECT_TRUE(value.Parse("2010.05.06. 07:08:09", VekDateTime::GetDefaultDateTimeMask(), true, false));
    EXPECT_EQ(value.ToDateTimeText(false), "2010.05.06. 05:08:09");
    // A bad time returns false or throws, as asked, and the value keeps the last successful parse.
    EXPECT_FALSE(value.Parse("2010.05.06. 24:08:09", VekDateTime::GetDefaultDateTimeMask(), false, false));
    EXPECT_THROW(value.Parse("2010.05.06. 23:60:09", VekDateTime::GetDefaultDateTimeMask(), false, true),
                 VekExceptDateTime);
    EXPECT_EQ(value.ToDateTimeText(false), "2010.05.06. 05:08:09");

    VekDateTime fromDate(vekDate::VekDate(20090701));  // local midnight
    // Local midnight of 1 July is 22:00 UTC on 30 June.
    EXPECT_EQ(fromDate.ToDateTimeText(false), "2009.06.30. 22:00:00");
}

// The comparisons follow the instant, so an earlier date wins even with a later time of day.
TEST(VekDateTime, Comparisons) {
    const VekDateTime later = Utc(2009, 2, 12, 10, 0, 0);
    const VekDateTime earlier = Utc(2009, 2, 12, 9, 59, 59);
    EXPECT_TRUE(later > earlier);
    EXPECT_TRUE(earlier < later);
    EXPECT_TRUE(later >= earlier);
    EXPECT_FALSE(later == earlier);
    EXPECT_TRUE(later != earlier);
    EXPECT_TRUE(later == Utc(2009, 2, 12, 10, 0, 0));
    EXPECT_TRUE(Utc(2009, 2, 11, 23, 0, 0) < earlier);
}

// The period's fields add as counts of years, months, days, hours, minutes and seconds. 2010-01-31
// plus a month runs over into 3 March, and a day, an hour and a second give 5 March 00:00:01.
// Taking the same period away lands on 3 February 2009, not the start.
TEST(VekDateTime, PeriodArithmetic) {
    VekDateTime value = Utc(2009, 1, 31, 23, 0, 0);
    value += Utc(1, 1, 1, 1, 0, 1);
    EXPECT_EQ(Stored(value), 20100305000001.0);
    value -= Utc(1, 1, 1, 1, 0, 1);
    EXPECT_EQ(Stored(value), 20090203230000.0);
}

// The platform SYSTEMTIME carries the same fields with zero milliseconds. Converting back rebuilds
// the date number, the time number and a false leap flag for 2009.
TEST(VekDateTime, SystemTime) {
    const platform::SYSTEMTIME st = vekDate::DateTimeToSystemTime(Value(2009, 2, 12, 15, 30, 5));
    EXPECT_EQ(st.wYear, 2009);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 12);
    EXPECT_EQ(st.wHour, 15);
    EXPECT_EQ(st.wMinute, 30);
    EXPECT_EQ(st.wSecond, 5);
    EXPECT_EQ(st.wMilliseconds, 0);
    const DateTimeValue back = vekDate::SystemTimeToDateTime(st);
    EXPECT_EQ(back.date.number, 20090212);
    EXPECT_EQ(back.time, 153005);
    EXPECT_FALSE(back.date.leap);
}

}  // namespace
