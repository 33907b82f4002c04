#include "utils/LocalTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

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

DateTimeValue FromTm(const std::tm& tm) {
    return Value(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

TEST(LocalTime, CetWindowAndConversions) {
    ScopedTimeZone zone(kCet);
    DateTimeValue start;
    DateTimeValue end;
    ASSERT_TRUE(vekDate::DaylightWindow(2009, start, end));
    EXPECT_EQ(Text(start), "20090329 20000");
    EXPECT_EQ(Text(end), "20091025 30000");
    EXPECT_EQ(Text(vekDate::UtcToLocal(Value(2009, 7, 1, 12, 0, 0))), "20090701 140000");
    EXPECT_EQ(Text(vekDate::UtcToLocal(Value(2009, 1, 15, 12, 0, 0))), "20090115 130000");
    EXPECT_EQ(Text(vekDate::LocalToUtc(Value(2009, 7, 1, 14, 0, 0))), "20090701 120000");
    const DateTimeValue newYear = vekDate::UtcToLocal(Value(2008, 12, 31, 23, 30, 0));
    EXPECT_EQ(Text(newYear), "20090101 3000");
    EXPECT_FALSE(newYear.date.leap);  // renewed with the year
    EXPECT_TRUE(vekDate::UtcToLocal(Value(2008, 2, 29, 23, 30, 0)).date.leap);
    EXPECT_EQ(Text(vekDate::UtcToLocal(DateTimeValue())), "0 0");
    EXPECT_EQ(Text(vekDate::LocalToUtc(DateTimeValue())), "0 0");
}

// Both change days, hour by hour: the first and last daylight hours and the hours around them.
TEST(LocalTime, CetBoundaryHours) {
    ScopedTimeZone zone(kCet);
    struct Case {
        DateTimeValue utc;
        const char* local;
    } cases[] = {
        {Value(2009, 3, 29, 0, 59, 59), "20090329 15959"},  // last standard second
        {Value(2009, 3, 29, 1, 0, 0), "20090329 30000"},    // 02:00 standard is 03:00 daylight
        {Value(2009, 3, 29, 1, 30, 0), "20090329 33000"},
        {Value(2009, 10, 25, 0, 30, 0), "20091025 23000"},   // first 02:30, still daylight
        {Value(2009, 10, 25, 0, 59, 59), "20091025 25959"},  // last daylight second
        {Value(2009, 10, 25, 1, 0, 0), "20091025 20000"},    // 03:00 daylight is 02:00 standard
        {Value(2009, 10, 25, 1, 30, 0), "20091025 23000"},   // second 02:30, standard
        {Value(2009, 10, 25, 2, 0, 0), "20091025 30000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(vekDate::UtcToLocal(c.utc)), c.local) << Text(c.utc);

    struct Back {
        DateTimeValue local;
        const char* utc;
    } backs[] = {
        {Value(2009, 3, 29, 1, 59, 59), "20090329 5959"},
        {Value(2009, 3, 29, 2, 30, 0), "20090329 13000"},  // the skipped hour reads as standard time
        {Value(2009, 3, 29, 3, 0, 0), "20090329 10000"},
        {Value(2009, 10, 25, 2, 30, 0), "20091025 3000"},  // the repeated hour: the daylight one
        {Value(2009, 10, 25, 3, 0, 0), "20091025 20000"},
        {Value(2009, 10, 25, 1, 59, 59), "20091024 235959"},
    };
    for (const Back& b : backs)
        EXPECT_EQ(Text(vekDate::LocalToUtc(b.local)), b.utc) << Text(b.local);
}

TEST(LocalTime, ZoneWithoutDaylightSaving) {
    ScopedTimeZone zone("<+0530>-5:30");
    DateTimeValue start;
    DateTimeValue end;
    EXPECT_FALSE(vekDate::DaylightWindow(2009, start, end));
    EXPECT_EQ(Text(vekDate::UtcToLocal(Value(2009, 7, 1, 20, 0, 0))), "20090702 13000");
    EXPECT_EQ(Text(vekDate::LocalToUtc(Value(2009, 7, 2, 1, 30, 0))), "20090701 200000");
}

TEST(LocalTime, TransitionDateNamesTheNthWeekday) {
    struct Case {
        int year, month, week, weekday, hour, minute;
        const char* expected;
    } cases[] = {
        {2009, 3, 5, 0, 2, 0, "20090329 20000"},  // last Sunday
        {2009, 3, 1, 0, 2, 0, "20090301 20000"},  // the month starts on a Sunday
        {2009, 3, 2, 0, 2, 0, "20090308 20000"},
        {2009, 3, 5, 5, 1, 0, "20090327 10000"},  // last Friday, not the last Sunday plus five days
        {2009, 3, 1, 6, 0, 0, "20090307 0"},      // first Saturday
        {2009, 3, 4, 4, 0, 0, "20090326 0"},      // fourth Thursday
        {2009, 4, 5, 4, 0, 0, "20090430 0"},      // the last Thursday is the fifth
        {2009, 2, 5, 6, 0, 0, "20090228 0"},      // the last Saturday of a four-week February
        {2008, 2, 5, 5, 0, 0, "20080229 0"},
        {1500, 3, 5, 0, 2, 0, "15000325 20000"},  // before 1601, by the calendar alone
        {1, 1, 1, 1, 0, 0, "10101 0"},
        {2009, 9, 5, 0, 2, 45, "20090927 24500"},  // Chatham: the minutes of the rule count
    };
    for (const Case& c : cases) {
        platform::SYSTEMTIME rule;
        rule.wMonth = static_cast<uint16_t>(c.month);
        rule.wDay = static_cast<uint16_t>(c.week);
        rule.wDayOfWeek = static_cast<uint16_t>(c.weekday);
        rule.wHour = static_cast<uint16_t>(c.hour);
        rule.wMinute = static_cast<uint16_t>(c.minute);
        DateTimeValue out;
        vekDate::TransitionDate(out, static_cast<int16_t>(c.year), rule);
        EXPECT_EQ(Text(out), c.expected) << c.year << "/" << c.month << " " << c.week << "." << c.weekday;
    }
    platform::SYSTEMTIME rule;
    rule.wMonth = 13;
    rule.wDay = 1;
    DateTimeValue out;
    EXPECT_THROW(vekDate::TransitionDate(out, 2009, rule), VekExceptDateTime);
    rule.wMonth = 3;
    rule.wHour = 24;
    try {
        vekDate::TransitionDate(out, 2009, rule);
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetCode(), 656);
    }
}

TEST(LocalTime, YearOutsideTheCalendarThrows) {
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    try {
        vekDate::UtcToLocal(Value(1, 1, 1, 0, 30, 0));  // 0000-12-31 locally
        ADD_FAILURE();
    } catch (const VekExceptDateTime& e) {
        EXPECT_EQ(e.GetCode(), 653);
    }
    EXPECT_THROW(VekDateTime(1, 1, 1, 0, 30, 0, false).GetHour(true), VekExceptDateTime);
}

// LoadTimeZone reads the zone again even when offsets are loaded.
TEST(LocalTime, LoadTimeZoneReadsTheZoneAfresh) {
    ScopedTimeZone zone(kCet);
    EXPECT_EQ(vekDate::CurrentTimeZone().bias, -60);
    setenv("TZ", "<+0530>-5:30", 1);  // the zone changes under loaded offsets; the guard restores it
    vekDate::EnsureTimeZone();
    EXPECT_EQ(vekDate::CurrentTimeZone().bias, -60);  // loaded, so not read again
    vekDate::LoadTimeZone();
    EXPECT_EQ(vekDate::CurrentTimeZone().bias, -330);
    EXPECT_EQ(vekDate::CurrentTimeZone().daylightBias, 0);
}

// The offsets load on first use, whether a constructor or a conversion comes first.
TEST(LocalTime, OffsetsLoadOnFirstConversion) {
    ScopedTimeZone zone(kCet);
    EXPECT_EQ(Text(vekDate::UtcToLocal(Value(2009, 1, 15, 12, 0, 0))), "20090115 130000");
    vekDate::ResetTimeZoneCache();
    EXPECT_EQ(Text(vekDate::LocalToUtc(Value(2009, 1, 15, 13, 0, 0))), "20090115 120000");
    const vekDate::TimeZoneOffsets offsets = vekDate::CurrentTimeZone();
    EXPECT_EQ(offsets.bias, -60);
    EXPECT_EQ(offsets.daylightBias, -60);
}

// Every half hour from 1990 to 2040, both directions, against the C library under the same rule. The
// half hours reach into the 45 minutes that a zone changing at a quarter to the hour is off by when
// the rule's minutes are lost.
class LocalTimeSweep : public ::testing::TestWithParam<const char*> {};

TEST_P(LocalTimeSweep, MatchesLocaltime) {
    ScopedTimeZone zone(GetParam());
    const vekDate::TimeZoneOffsets offsets = vekDate::CurrentTimeZone();
    const time_t daylightShift = -offsets.daylightBias * 60;
    std::tm tm{};
    tm.tm_year = 90;
    tm.tm_mday = 1;
    const time_t first = timegm(&tm);
    tm.tm_year = 141;
    const time_t last = timegm(&tm);
    for (time_t t = first; t < last; t += 1800) {
        std::tm local{};
        ASSERT_TRUE(localtime_r(&t, &local));
        const DateTimeValue utc = vekDate::TimeTToDateTime(t);
        const DateTimeValue expectedLocal = FromTm(local);
        ASSERT_EQ(Text(vekDate::UtcToLocal(utc)), Text(expectedLocal)) << "UTC " << Text(utc);

        // A wall time of the repeated autumn hour maps to its first, daylight, instant.
        time_t expectedUtc = t;
        if (local.tm_isdst == 0 && daylightShift != 0) {
            const time_t earlier = t - daylightShift;
            std::tm other{};
            localtime_r(&earlier, &other);
            if (other.tm_isdst > 0 && Text(FromTm(other)) == Text(expectedLocal))
                expectedUtc = earlier;
        }
        ASSERT_EQ(Text(vekDate::LocalToUtc(expectedLocal)), Text(vekDate::TimeTToDateTime(expectedUtc)))
            << "local " << Text(expectedLocal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTimeSweep,
    ::testing::Values(kCet,                                             // central Europe
                      "<+0530>-5:30",                                   // no daylight saving
                      "AEST-10AEDT,M10.1.0,M4.1.0/3",                   // southern hemisphere
                      "XST-2XDT,M3.5.5/2,M10.5.6/2",                    // last Friday, last Saturday
                      "EST5EDT,M3.2.0,M11.1.0",                         // west of Greenwich
                      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",           // half-hour daylight shift
                      "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45"),  // Chatham: changes at 2:45 and 3:45
    [](const ::testing::TestParamInfo<const char*>& info) { return "Zone" + std::to_string(info.index); });

// The zone file of the system, named through TZ, gives the same conversion as its rule.
TEST(LocalTime, ZoneFileNamedByTz) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Budapest"))
        GTEST_SKIP() << "no tzdata";
    ScopedTimeZone zone("Europe/Budapest");
    EXPECT_EQ(Text(vekDate::UtcToLocal(Value(2009, 7, 1, 12, 0, 0))), "20090701 140000");
    EXPECT_EQ(Text(vekDate::UtcToLocal(Value(2009, 1, 15, 12, 0, 0))), "20090115 130000");
}

TEST(LocalTime, DateTimeLocalOperations) {
    ScopedTimeZone zone("AEST-10AEDT,M10.1.0,M4.1.0/3");
    VekDateTime summer(2009, 1, 15, 12, 0, 0, true);  // daylight saving in January
    EXPECT_EQ(summer.ToDateTimeText(false), "2009.01.15. 01:00:00");
    VekDateTime winter(2009, 7, 15, 12, 0, 0, true);
    EXPECT_EQ(winter.ToDateTimeText(false), "2009.07.15. 02:00:00");
    EXPECT_EQ(winter.GetDateNumber(true), 20090715);
    EXPECT_EQ(VekDateTime(2009, 12, 31, 14, 0, 0, false).GetYear(true), 2010);
    VekDateTime value;
    ASSERT_TRUE(value.FromTimeT(1230768000, true, false));  // 2009-01-01 00:00:00 as local time
    EXPECT_EQ(value.ToDateTimeText(false), "2008.12.31. 13:00:00");
    EXPECT_EQ(value.ToTimeT(true), 1230768000);
    ASSERT_TRUE(value.FromNumber(20090101000000.0, true, false));
    EXPECT_EQ(value.ToDateTimeText(false), "2008.12.31. 13:00:00");
    EXPECT_EQ(value.ToNumber(true), 20090101000000.0);
}

}  // namespace
