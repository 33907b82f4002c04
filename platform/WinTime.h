// The Windows time records and the few system time calls the date classes and the file module use.
//
// SYSTEMTIME, FILETIME and TIME_ZONE_INFORMATION keep the Windows field order. The conversions are
// plain day-count arithmetic on the proleptic Gregorian calendar; nothing here asks the C library
// for local time. FILETIME counts 100-nanosecond steps since 1601-01-01 00:00:00 UTC.
//
// The time-zone record is filled from the POSIX TZ rule (as in "CET-1CEST,M3.5.0,M10.5.0/3"):
// $TZ when it is such a rule, else the rule on the last line of the zone file that $TZ names
// (":Europe/Budapest", "Europe/Budapest", an absolute path) or of /etc/localtime. A zone that cannot
// be found or read is UTC. $TZ and the zone files are untrusted text: a rule that does not parse is
// treated as an unknown zone, never read past its end.
//
// All calls are thread-safe (the zone-file cache is guarded by a mutex) and throw nothing.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;  // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// Biases are minutes added to local time to get UTC. A transition rule (StandardDate, DaylightDate)
// uses the day-in-month form: wMonth 1-12 (0 = no rule), wDay 1-5 (5 = last), wDayOfWeek 0-6
// (0 = Sunday), wHour on the local clock in force just before the change.
struct TIME_ZONE_INFORMATION {
    int32_t Bias = 0;
    char StandardName[32] = {};
    SYSTEMTIME StandardDate;
    int32_t StandardBias = 0;
    char DaylightName[32] = {};
    SYSTEMTIME DaylightDate;
    int32_t DaylightBias = 0;
};

constexpr uint32_t TIME_ZONE_ID_UNKNOWN = 0;   // the zone has no daylight saving
constexpr uint32_t TIME_ZONE_ID_STANDARD = 1;  // standard time is in force now
constexpr uint32_t TIME_ZONE_ID_DAYLIGHT = 2;  // daylight saving is in force now

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12, day 1-31); negative before 1970.
int64_t DaysFromCivil(int64_t year, int month, int day);

// The FILETIME value as one 64-bit number and back.
uint64_t FileTimeToU64(const FILETIME& fileTime);
FILETIME U64ToFileTime(uint64_t value);

// Fields to file time. False (and out untouched) for a field out of range or a year outside
// 1601-30827, as on Windows. wDayOfWeek is ignored.
bool SystemTimeToFileTime(const SYSTEMTIME& systemTime, FILETIME& out);
// File time to fields, with the day of the week. False for a value of 2^63 or more.
bool FileTimeToSystemTime(const FILETIME& fileTime, SYSTEMTIME& out);

// A UTC time as the system gives it (seconds and nanoseconds since 1970, as in struct stat) to a
// file time. False for a time before 1601.
bool UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds, FILETIME& out);

// The zone in force for this process (see the top of this file). Returns TIME_ZONE_ID_UNKNOWN for a
// zone without daylight saving, else whether daylight saving is in force now.
uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION& out);

// One POSIX TZ rule to a zone record. False, with out zeroed, when the text is not a complete rule.
// A rule with a transition in the "Jn" or "n" (day of the year) form has no day-in-month equivalent:
// it gives the standard offset without daylight saving.
bool PosixRuleToTimeZone(const std::string& rule, TIME_ZONE_INFORMATION& out);

}  // namespace platform
