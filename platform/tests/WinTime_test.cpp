/*
 * Tests the Windows time emulation: civil-date arithmetic, conversions between calendar fields,
 * 100 ns ticks since 1601 and Unix seconds, and time-zone information built from POSIX TZ rules.
 * Conversions are checked at fixed points, at both edges of the accepted range, and against
 * std::chrono for every day over nine centuries. Zone tests switch the process's TZ through
 * ScopedTz and call tzset. The zone file test rewrites one temporary file and moves its
 * modification time forward before each read.
 */
#include "platform/WinTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using platform::FILETIME;
using platform::SYSTEMTIME;
using platform::TIME_ZONE_INFORMATION;

// The tick count for 1970-01-01 00:00, as the 1970 case in KnownPoints checks.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;

// Builds a SYSTEMTIME from its fields; wDayOfWeek is left unset because the conversions under test
// only ever fill it in.
SYSTEMTIME Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = static_cast<uint16_t>(month);
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = static_cast<uint16_t>(hour);
    st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = static_cast<uint16_t>(second);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    return st;
}

// Day numbers are relative to 1970-01-01, so dates before it are negative; 2000 is a leap year,
// which makes Feb 29 and Mar 1 consecutive.
TEST(WinTimeCalendar, DaysFromCivilCountsFrom1970) {
    EXPECT_EQ(platform::DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(platform::DaysFromCivil(1969, 12, 31), -1);
    EXPECT_EQ(platform::DaysFromCivil(2000, 2, 29), 11016);
    EXPECT_EQ(platform::DaysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(platform::DaysFromCivil(1601, 1, 1), -134774);
    EXPECT_EQ(platform::DaysFromCivil(1, 1, 1), -719162);
    EXPECT_EQ(platform::DaysFromCivil(9999, 12, 31), 2932896);
}

TEST(WinTimeFileTime, KnownPoints) {
    FILETIME ft;
    ASSERT_TRUE(platform::SystemTimeToFileTime(Fields(1601, 1, 1), ft));
    EXPECT_EQ(platform::FileTimeToU64(ft), 0u);
    ASSERT_TRUE(platform::SystemTimeToFileTime(Fields(1970, 1, 1), ft));
    EXPECT_EQ(platform::FileTimeToU64(ft), kUnixEpochTicks);
    // Worked value: 2009-02-12 15:30:05 is 1234452605 Unix seconds, and 250 ms is 2500000 ticks of
    // 100 ns.
    ASSERT_TRUE(platform::SystemTimeToFileTime(Fields(2009, 2, 12, 15, 30, 5, 250), ft));
    EXPECT_EQ(platform::FileTimeToU64(ft), kUnixEpochTicks + 1234452605ULL * 10000000 + 2500000);

    SYSTEMTIME st;
    ASSERT_TRUE(platform::FileTimeToSystemTime(ft, st));
    EXPECT_EQ(st.wYear, 2009);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 12);
    EXPECT_EQ(st.wDayOfWeek, 4);  // a Thursday
    EXPECT_EQ(st.wHour, 15);
    EXPECT_EQ(st.wMinute, 30);
    EXPECT_EQ(st.wSecond, 5);
    EXPECT_EQ(st.wMilliseconds, 250);
}

// Each refused input must leave the output untouched, which is why ft starts at the marker value
// 42.
TEST(WinTimeFileTime, RefusesWhatWindowsRefuses) {
    FILETIME ft = platform::U64ToFileTime(42);
    const SYSTEMTIME bad[] = {Fields(1600, 12, 31),         Fields(30828, 1, 1),
                              Fields(2009, 2, 29),          Fields(2009, 0, 1),
                              Fields(2009, 13, 1),          Fields(2009, 1, 0),
                              Fields(2009, 1, 1, 24),       Fields(2009, 1, 1, 0, 60),
                              Fields(2009, 1, 1, 0, 0, 60), Fields(2009, 1, 1, 0, 0, 0, 1000)};
    for (const SYSTEMTIME& st : bad) {
        EXPECT_FALSE(platform::SystemTimeToFileTime(st, ft))
            << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(platform::FileTimeToU64(ft), 42u);
    }
    EXPECT_TRUE(platform::SystemTimeToFileTime(Fields(30827, 12, 31, 23, 59, 59, 999), ft));
    SYSTEMTIME st;
    // The largest tick count that fits in a signed 64-bit value still converts and lands in year
    // 30828; one tick more is refused.
    EXPECT_TRUE(platform::FileTimeToSystemTime(platform::U64ToFileTime((1ULL << 63) - 1), st));
    EXPECT_EQ(st.wYear, 30828);
    EXPECT_FALSE(platform::FileTimeToSystemTime(platform::U64ToFileTime(1ULL << 63), st));
    // -11644473600 Unix seconds is exactly tick 0; one second earlier falls before 1601 and fails.
    // The nanosecond part must stay below 1000000000.
    EXPECT_FALSE(platform::UnixTimeToFileTime(-11644473601LL, 0, ft));
    EXPECT_TRUE(platform::UnixTimeToFileTime(-11644473600LL, 0, ft));
    EXPECT_EQ(platform::FileTimeToU64(ft), 0u);
    EXPECT_FALSE(platform::UnixTimeToFileTime(0, 1000000000, ft));
}

// Every day from 1601 to 2500, both ways, against the standard library's calendar.
TEST(WinTimeFileTime, DailySweepMatchesChrono) {
    using namespace std::chrono;
    for (sys_days day = year{1601} / January / 1; day <= sys_days(year{2500} / December / 31);
         day += days{1}) {
        const year_month_day ymd(day);
        // 45296 seconds is 12:34:56 (12·3600 + 34·60 + 56), matching the fields used just below.
        const long long seconds = duration_cast<std::chrono::seconds>(day.time_since_epoch()).count() + 45296;
        FILETIME fromUnix;
        ASSERT_TRUE(platform::UnixTimeToFileTime(seconds, 789000000, fromUnix));
        FILETIME fromFields;
        ASSERT_TRUE(platform::SystemTimeToFileTime(
            Fields(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), 12, 34, 56, 789),
            fromFields));
        // Both routes to a FILETIME must agree to the tick, and converting back must restore every
        // field, including the weekday in the 0 = Sunday encoding.
        ASSERT_EQ(platform::FileTimeToU64(fromUnix), platform::FileTimeToU64(fromFields)) << int(ymd.year());
        SYSTEMTIME back;
        ASSERT_TRUE(platform::FileTimeToSystemTime(fromFields, back));
        ASSERT_EQ(back.wYear, int(ymd.year()));
        ASSERT_EQ(back.wMonth, unsigned(ymd.month()));
        ASSERT_EQ(back.wDay, unsigned(ymd.day()));
        ASSERT_EQ(back.wDayOfWeek, weekday(day).c_encoding());
        ASSERT_EQ(back.wHour * 3600 + back.wMinute * 60 + back.wSecond, 45296);
        ASSERT_EQ(back.wMilliseconds, 789);
    }
}

// A transition as SYSTEMTIME stores it: wDay holds the week of the month (5 = last) and wDayOfWeek
// the weekday.
struct Rule {
    int month, week, weekday, hour;
    int minute = 0;
};

void ExpectRule(const SYSTEMTIME& st, const Rule& rule, const std::string& text) {
    EXPECT_EQ(st.wMonth, rule.month) << text;
    EXPECT_EQ(st.wDay, rule.week) << text;
    EXPECT_EQ(st.wDayOfWeek, rule.weekday) << text;
    EXPECT_EQ(st.wHour, rule.hour) << text;
    EXPECT_EQ(st.wMinute, rule.minute) << text;
}

// Bias is in minutes west of UTC, so the POSIX offset keeps its sign: "CET-1" gives -60.
// DaylightBias is the daylight offset minus the standard one, -60 when no daylight offset is
// written. A rule without "/time" changes at 02:00. A zone without rules has zeroed dates and a
// zero DaylightBias.
TEST(WinTimeZoneRule, ReadsPosixRules) {
    struct Case {
        const char* text;
        int bias, daylightBias;
        Rule daylight, standard;
        const char* standardName;
        const char* daylightName;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, {3, 5, 0, 2}, {10, 5, 0, 3}, "CET", "CEST"},
        {"EST5EDT", 300, -60, {3, 2, 0, 2}, {11, 1, 0, 2}, "EST", "EDT"},  // the rules glibc assumes
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, {10, 1, 0, 2}, {4, 1, 0, 3}, "AEST", "AEDT"},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", -630, -30, {10, 1, 0, 2}, {4, 1, 0, 2}, "+1030", "+11"},
        {"<+0530>-5:30", -330, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, "+0530", ""},
        {"JST-9", -540, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, "JST", ""},
        {"UTC0", 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, "UTC", ""},
        {"XST+3:15:30XDT,M3.5.5/1:30,M10.5.6", 195, -60, {3, 5, 5, 1, 30}, {10, 5, 6, 2}, "XST", "XDT"},
        // Chatham changes at a quarter to the hour.
        {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
         -765,
         -60,
         {9, 5, 0, 2, 45},
         {4, 1, 0, 3, 45},
         "+1245",
         "+1345"},
        // Times outside the day move the weekday: Friday 02:00 after the fourth Thursday, and
        // 23:00 on the Saturday before the last Sunday.
        {"IST-2IDT,M3.4.4/26,M10.5.0", -120, -60, {3, 4, 5, 2}, {10, 5, 0, 2}, "IST", "IDT"},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 120, -60, {3, 5, 6, 23}, {10, 5, 0, 0}, "-02", "-01"},
        // Day-of-the-year rules have no day-in-month form: standard time only.
        {"IRST-3:30IRDT,J79/24,J263/24", -210, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, "IRST", "IRDT"},
    };
    for (const Case& c : cases) {
        TIME_ZONE_INFORMATION zone;
        // Every accepted rule is expected to report StandardBias 0, leaving the whole shift in
        // DaylightBias.
        ASSERT_TRUE(platform::PosixRuleToTimeZone(c.text, zone)) << c.text;
        EXPECT_EQ(zone.Bias, c.bias) << c.text;
        EXPECT_EQ(zone.StandardBias, 0) << c.text;
        EXPECT_EQ(zone.DaylightBias, c.daylightBias) << c.text;
        ExpectRule(zone.DaylightDate, c.daylight, c.text);
        ExpectRule(zone.StandardDate, c.standard, c.text);
        EXPECT_STREQ(zone.StandardName, c.standardName) << c.text;
        EXPECT_STREQ(zone.DaylightName, c.daylightName) << c.text;
    }
}

// The list covers a missing offset, a name shorter than three letters, a single rule, a month,
// week or weekday out of range, trailing text, a time of 168 hours, offsets past their limits, bad
// bracketed names, a zone path, truncated rules and a day-of-year zero.
TEST(WinTimeZoneRule, RefusesMalformedRules) {
    const char* bad[] = {"",
                         "CET",
                         "CE-1",
                         "CET-1CEST,M3.5.0",
                         "CET-1CEST,M13.5.0,M10.5.0",
                         "CET-1CEST,M3.6.0,M10.5.0",
                         "CET-1CEST,M3.5.7,M10.5.0",
                         "CET-1CEST,M3.5.0,M10.5.0/3x",
                         "CET-1CEST,M3.5.0,M10.5.0/168",
                         "CET-25",
                         "CET-1:60",
                         "<CET-1",
                         "<>-1",
                         "Europe/Budapest",
                         "CET-1CEST,",
                         "CET-1CEST,M3.5.0,M10.5.",
                         "CET-1CEST,J0,J100"};
    for (const char* text : bad) {
        TIME_ZONE_INFORMATION zone;
        zone.Bias = 99;
        EXPECT_FALSE(platform::PosixRuleToTimeZone(text, zone)) << text;
        // A refused rule must still reset the structure; the 99 planted in Bias shows it was
        // overwritten with 0.
        EXPECT_EQ(zone.Bias, 0) << text;
    }
}

class ScopedTz {
  public:
    // The earlier TZ is kept in an optional, so a variable that was unset is unset again on
    // destruction rather than set to an empty string.
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        if (tz) {
            setenv("TZ", tz, 1);
        } else {
            unsetenv("TZ");
        }
        // tzset makes the C library re-read TZ; without it, localtime_r and the code under test
        // could keep the previous zone.
        tzset();
    }
    ~ScopedTz() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> previous_;
};

// Reads the zone while TZ is set, then restores TZ before returning, so each call stands alone.
TIME_ZONE_INFORMATION ZoneFor(const char* tz) {
    ScopedTz scoped(tz);
    TIME_ZONE_INFORMATION zone;
    platform::GetTimeZoneInformation(zone);
    return zone;
}

TEST(WinTimeZone, FromTzVariable) {
    TIME_ZONE_INFORMATION zone = ZoneFor("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(zone.Bias, -60);
    EXPECT_EQ(zone.StandardDate.wMonth, 10);
    // The named zone is compared only where the system zone database has it installed.
    if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Budapest")) {
        for (const char* name :
             {"Europe/Budapest", ":Europe/Budapest", "/usr/share/zoneinfo/Europe/Budapest"}) {
            zone = ZoneFor(name);
            EXPECT_EQ(zone.Bias, -60) << name;
            EXPECT_EQ(zone.DaylightBias, -60) << name;
            ExpectRule(zone.DaylightDate, {3, 5, 0, 2}, name);
            ExpectRule(zone.StandardDate, {10, 5, 0, 3}, name);
        }
    }
    // Each of these falls back to UTC with no transition dates: an empty name, unknown names,
    // paths that escape the zone directory, a device, and a directory.
    for (const char* utc :
         {"", "Nowhere/Unknown", ":/nonexistent/zone", "../../../etc/passwd", "/dev/zero", "/tmp"}) {
        zone = ZoneFor(utc);
        EXPECT_EQ(zone.Bias, 0) << utc;
        EXPECT_EQ(zone.StandardDate.wMonth, 0) << utc;
    }
}

// A zone file is read for its last line, and read again when it changes.
TEST(WinTimeZone, FromZoneFile) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("nolix_wintime_" + std::to_string(getpid()));
    auto write = [&](const std::string& content) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    };
    const std::string file = path.string();
    // The file starts with "TZif2" and binary bytes, but only its final line carries the rule that
    // is read.
    write(std::string("TZif2") + std::string(40, '\0') + "binary\n\x01\x02" +
          "\nAEST-10AEDT,M10.1.0,M4.1.0/3\n");
    TIME_ZONE_INFORMATION zone = ZoneFor(file.c_str());
    EXPECT_EQ(zone.Bias, -600);
    EXPECT_EQ(zone.DaylightDate.wMonth, 10);

    write(std::string("TZif2") + std::string(40, '\0') + "\nJST-9\n");
    // Moves the modification time forward, so the rewrite counts as a change even when it happens
    // within the same second.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    zone = ZoneFor(file.c_str());
    EXPECT_EQ(zone.Bias, -540);
    EXPECT_EQ(zone.DaylightDate.wMonth, 0);

    // A missing "TZif" start, an empty last line, a rule without a line break, and a last line
    // that is no rule each give UTC.
    for (const std::string& broken : {std::string("not a zone file\nJST-9\n"), std::string("TZif2\n\n"),
                                      std::string("TZif2 JST-9"), std::string("TZif2\nno rule here\n")}) {
        write(broken);
        std::filesystem::last_write_time(path,
                                         std::filesystem::last_write_time(path) + std::chrono::seconds(5));
        zone = ZoneFor(file.c_str());
        EXPECT_EQ(zone.Bias, 0) << broken;
        EXPECT_EQ(zone.StandardDate.wMonth, 0) << broken;
    }
    std::filesystem::remove(path);
}

TEST(WinTimeZone, ReportsWhetherDaylightSavingIsInForce) {
    TIME_ZONE_INFORMATION zone;
    {
        ScopedTz scoped("JST-9");
        // A zone without daylight rules reports TIME_ZONE_ID_UNKNOWN rather than standard time.
        EXPECT_EQ(platform::GetTimeZoneInformation(zone), platform::TIME_ZONE_ID_UNKNOWN);
    }
    ScopedTz scoped("CET-1CEST,M3.5.0,M10.5.0/3");
    const time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The expected answer comes from the C library's own tm_isdst for the same moment, so the test
    // holds in any season.
    EXPECT_EQ(platform::GetTimeZoneInformation(zone),
              local.tm_isdst > 0 ? platform::TIME_ZONE_ID_DAYLIGHT : platform::TIME_ZONE_ID_STANDARD);
}

}  // namespace
