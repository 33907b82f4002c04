/*
 * Converts between Windows time records and day counts, and builds the process's time-zone record
 * from a POSIX TZ rule. FILETIME and SYSTEMTIME conversions go through DaysFromCivil and
 * CivilFromDays, shifted by kDays1601To1970 between the 1970 and 1601 epochs.
 * GetTimeZoneInformation gets its record from CurrentZone, which picks the rule text from $TZ or a
 * zone file. RuleReader and ReadTransition parse that text, and PosixRuleToTimeZone assembles the
 * record. ZoneFromFile keeps one parsed zone file in a mutex-guarded cache, so repeated calls
 * re-read the file only when its stat identity changes.
 */
#include "platform/WinTime.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

namespace platform {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;
// The largest year a FILETIME below 2^63 reaches in full.
constexpr int kLastFileTimeYear = 30827;

// Gregorian rule: 1900 is not a leap year, while 2000 and 2004 are.
bool IsLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1-12, since it indexes kLengths directly; callers check the month first.
int DaysInMonth(int64_t year, int month) {
    static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kLengths[month - 1];
}

// Inverse of DaysFromCivil. Days are moved to an epoch of 0000-03-01 so each year ends with its
// leap day. They are then split into 400-year eras of 146097 days, floored for negative counts.
// Month indexes mp count from March, so mp 10 and 11 are January and February of the next civil
// year.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2);
}

// ---- POSIX TZ rule reader ----

// Reads one rule text left to right; every step fails rather than read past the end.
class RuleReader {
  public:
    // Keeps a reference to text, which must outlive the reader.
    explicit RuleReader(const std::string& text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }
    bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool Take(char c) {
        if (!Peek(c))
            return false;
        ++pos_;
        return true;
    }

    // A zone name: "<...>" or three or more letters.
    bool Name(std::string& out) {
        out.clear();
        // A quoted name needs a closing '>' and at least one character; "<>" or an unclosed '<'
        // fails.
        if (Take('<')) {
            size_t close = text_.find('>', pos_);
            if (close == std::string::npos || close == pos_)
                return false;
            out = text_.substr(pos_, close - pos_);
            pos_ = close + 1;
            return true;
        }
        while (pos_ < text_.size() && IsAlpha(text_[pos_]))
            out += text_[pos_++];
        // Stops at the first non-letter, so "CET-1" yields "CET" and leaves the reader at '-'.
        return out.size() >= 3;
    }

    bool StartsName() const { return pos_ < text_.size() && (text_[pos_] == '<' || IsAlpha(text_[pos_])); }

    // [+|-]hh[:mm[:ss]] in seconds; hours up to maxHours.
    bool Duration(int maxHours, int32_t& seconds) {
        int sign = 1;
        if (Take('-')) {
            sign = -1;
        } else {
            Take('+');
        }
        int hours = 0;
        int minutes = 0;
        int secs = 0;
        // Number caps the digit count and maxHours caps the value. For example, "25" passes
        // Number(3) but fails maxHours 24.
        if (!Number(3, hours) || hours > maxHours)
            return false;
        if (Take(':')) {
            if (!Number(2, minutes) || minutes > 59)
                return false;
            if (Take(':') && (!Number(2, secs) || secs > 59))
                return false;
        }
        // For example, "-1:30" gives -5400.
        seconds = sign * (hours * 3600 + minutes * 60 + secs);
        return true;
    }

    // One to maxDigits decimal digits.
    bool Number(int maxDigits, int& out) {
        out = 0;
        int digits = 0;
        // The digit cap stops reading, leaving any further digits for the next step to reject.
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && digits < maxDigits) {
            out = out * 10 + (text_[pos_++] - '0');
            ++digits;
        }
        return digits > 0;
    }

  private:
    static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

    const std::string& text_;
    size_t pos_ = 0;
};

struct Transition {
    // The other fields default to 02:00 on the local clock, the POSIX default transition time.
    bool dayInMonth = false;  // false: a "Jn" or "n" rule, which has no SYSTEMTIME form
    int month = 0;
    int week = 0;
    int weekday = 0;
    // Seconds past local midnight, which may fall outside 0-86399 after a '/' time.
    int32_t seconds = 2 * 3600;
};

bool ReadTransition(RuleReader& reader, Transition& out) {
    if (reader.Take('M')) {
        out.dayInMonth = true;
        if (!reader.Number(2, out.month) || out.month < 1 || out.month > 12)
            return false;
        if (!reader.Take('.') || !reader.Number(1, out.week) || out.week < 1 || out.week > 5)
            return false;
        if (!reader.Take('.') || !reader.Number(1, out.weekday) || out.weekday > 6)
            return false;
    } else {
        int day = 0;
        const bool julian = reader.Take('J');
        // "Jn" counts 1-365 and never counts a leap day; a plain "n" counts 0-365. The day itself
        // is not kept, because such a rule gets no SYSTEMTIME form.
        if (!reader.Number(3, day) || day > 365 || (julian && day < 1))
            return false;
        out.dayInMonth = false;
    }
    // Transition times allow up to 167 hours in either direction, which is wider than the 24-hour
    // limit on offsets.
    if (reader.Take('/') && !reader.Duration(167, out.seconds))
        return false;
    return true;
}

// The SYSTEMTIME form keeps whole hours 0-23 on a weekday. A rule time outside the day (Jerusalem's
// "/26", Nuuk's "/-1") moves the weekday by whole days; it then names the weekday after the n-th
// one, which differs from the rule only in a month where the two fall in different weeks.
SYSTEMTIME TransitionToSystemTime(const Transition& t) {
    int32_t seconds = t.seconds;
    int dayShift = 0;
    // Folds the time into one day. "/26" on weekday 4 becomes hour 2 with dayShift +1, giving
    // weekday 5. "/-1" on weekday 0 becomes hour 23 with dayShift -1, giving weekday 6.
    while (seconds < 0) {
        seconds += 86400;
        --dayShift;
    }
    while (seconds >= 86400) {
        seconds -= 86400;
        ++dayShift;
    }
    SYSTEMTIME st;
    st.wMonth = static_cast<uint16_t>(t.month);
    st.wDay = static_cast<uint16_t>(t.week);
    // The double modulo keeps a negative sum in 0-6.
    st.wDayOfWeek = static_cast<uint16_t>(((t.weekday + dayShift) % 7 + 7) % 7);
    st.wHour = static_cast<uint16_t>(seconds / 3600);
    st.wMinute = static_cast<uint16_t>(seconds / 60 % 60);
    st.wSecond = static_cast<uint16_t>(seconds % 60);
    return st;
}

void CopyName(const std::string& name, char (&out)[32]) {
    std::memset(out, 0, sizeof out);
    // Copies at most 31 bytes, so the name always ends in a NUL; longer names are cut.
    std::memcpy(out, name.data(), name.size() < sizeof out ? name.size() : sizeof out - 1);
}

// ---- zone files ----

constexpr size_t kMaxZoneFileSize = 1 << 20;
constexpr const char* kZoneDirectory = "/usr/share/zoneinfo/";

// The rule on the last line of a TZif file (version 2 and later); empty when there is none.
std::string ReadZoneFileRule(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::string();
    std::string content;
    content.reserve(4096);
    char buffer[4096];
    // The loop also appends the final partial read, which sets failbit but leaves gcount above 0.
    // It stops once the file grows beyond kMaxZoneFileSize.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        content.append(buffer, static_cast<size_t>(file.gcount()));
        if (content.size() > kMaxZoneFileSize)
            return std::string();
    }
    // The file must start with "TZif" and end in a newline.
    if (content.compare(0, 4, "TZif") != 0 || content.size() < 2 || content.back() != '\n')
        return std::string();
    // The search starts before the final newline, so it finds the newline that opens the last
    // line. substr then drops the trailing newline. A file ending in "\n\n" gives an empty rule.
    const size_t start = content.rfind('\n', content.size() - 2);
    if (start == std::string::npos)
        return std::string();
    return content.substr(start + 1, content.size() - start - 2);
}

struct ZoneFileCache {
    std::mutex mutex;
    std::string path;
    // Holds the stat result of the cached file; SameFile compares it to detect a replaced or
    // rewritten file.
    struct stat identity {};
    bool valid = false;
    TIME_ZONE_INFORMATION zone;
};

ZoneFileCache& ZoneCache() {
    // A function-local static, initialized once and safely even with threads.
    static ZoneFileCache cache;
    return cache;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The zone of a zone file, read again only when the file changed.
TIME_ZONE_INFORMATION ZoneFromFile(const std::string& path) {
    TIME_ZONE_INFORMATION zone;
    struct stat identity {};
    // Only a regular file: a device or a pipe named by TZ could block or never end.
    if (stat(path.c_str(), &identity) != 0 || !S_ISREG(identity.st_mode))
        return zone;
    ZoneFileCache& cache = ZoneCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Only one file is cached, so alternating between two paths re-reads each time.
    if (cache.valid && cache.path == path && SameFile(cache.identity, identity))
        return cache.zone;
    // A rule that fails to parse is cached as the zeroed (UTC) record, so a bad file is not parsed
    // again until it changes.
    if (!PosixRuleToTimeZone(ReadZoneFileRule(path), zone))
        zone = TIME_ZONE_INFORMATION();
    cache.path = path;
    cache.identity = identity;
    cache.zone = zone;
    cache.valid = true;
    return zone;
}

TIME_ZONE_INFORMATION CurrentZone() {
    TIME_ZONE_INFORMATION zone;
    // Order of cases: unset TZ uses /etc/localtime; empty TZ means UTC; a rule that parses is used
    // directly. Otherwise the value is a file name, with an optional ':' stripped; a bare ':'
    // means /etc/localtime, and a relative name is looked up under kZoneDirectory.
    const char* tz = std::getenv("TZ");
    if (!tz)
        return ZoneFromFile("/etc/localtime");
    std::string name(tz);
    if (name.empty())
        return zone;  // an empty TZ means UTC
    if (name[0] != ':' && PosixRuleToTimeZone(name, zone))
        return zone;
    if (name[0] == ':')
        name.erase(0, 1);
    if (name.empty())
        return ZoneFromFile("/etc/localtime");
    return ZoneFromFile(name[0] == '/' ? name : kZoneDirectory + name);
}

}  // namespace

int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Counts years from March, as CivilFromDays does. Trace for 1970-01-01: year 1969, era 4,
    // yearOfEra 369, dayOfYear 306, dayOfEra 135080. Then 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

uint64_t FileTimeToU64(const FILETIME& fileTime) {
    return (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

FILETIME U64ToFileTime(uint64_t value) {
    FILETIME fileTime;
    fileTime.dwLowDateTime = static_cast<uint32_t>(value);
    fileTime.dwHighDateTime = static_cast<uint32_t>(value >> 32);
    return fileTime;
}

bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& out) {
    // The month is checked before DaysInMonth runs, because DaysInMonth would index out of range
    // for month 0 or 13.
    if (st.wYear < 1601 || st.wYear > kLastFileTimeYear || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999) {
        return false;
    }
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
    const int64_t seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    out = U64ToFileTime(
        static_cast<uint64_t>(seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond));
    return true;
}

bool FileTimeToSystemTime(const FILETIME& fileTime, SYSTEMTIME& out) {
    const uint64_t ticks = FileTimeToU64(fileTime);
    // Values of 2^63 or more are rejected, which keeps totalSeconds and days non-negative in
    // int64_t.
    if (ticks >= (uint64_t{1} << 63))
        return false;
    const int64_t totalSeconds = static_cast<int64_t>(ticks / kTicksPerSecond);
    const int64_t days = totalSeconds / kSecondsPerDay;
    const int64_t secondOfDay = totalSeconds % kSecondsPerDay;
    int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days - kDays1601To1970, year, month, day);
    out.wYear = static_cast<uint16_t>(year);
    out.wMonth = static_cast<uint16_t>(month);
    out.wDay = static_cast<uint16_t>(day);
    out.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    out.wHour = static_cast<uint16_t>(secondOfDay / 3600);
    out.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    out.wSecond = static_cast<uint16_t>(secondOfDay % 60);
    // Ticks below one millisecond are dropped, not rounded.
    out.wMilliseconds = static_cast<uint16_t>(ticks % kTicksPerSecond / kTicksPerMillisecond);
    return true;
}

bool UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds, FILETIME& out) {
    const int64_t since1601 = seconds + kDays1601To1970 * kSecondsPerDay;
    if (since1601 < 0 || nanoseconds < 0 || nanoseconds >= 1000000000)
        return false;
    // nanoseconds / 100 adds at most 9999999 ticks, so this bound keeps since1601 *
    // kTicksPerSecond plus that remainder within INT64_MAX.
    if (since1601 > (INT64_MAX - 9999999) / kTicksPerSecond)
        return false;
    out = U64ToFileTime(static_cast<uint64_t>(since1601 * kTicksPerSecond + nanoseconds / 100));
    return true;
}

bool PosixRuleToTimeZone(const std::string& rule, TIME_ZONE_INFORMATION& out) {
    out = TIME_ZONE_INFORMATION();
    RuleReader reader(rule);
    std::string standardName;
    int32_t standardOffset = 0;
    // Offsets are only accepted between -24 and +24 hours.
    if (!reader.Name(standardName) || !reader.Duration(24, standardOffset))
        return false;
    TIME_ZONE_INFORMATION zone;
    CopyName(standardName, zone.StandardName);
    // The POSIX offset is positive west of Greenwich, the same sign as Bias. For example, "CET-1"
    // gives -3600 seconds, so Bias is -60.
    zone.Bias = standardOffset / 60;
    if (reader.AtEnd()) {
        out = zone;
        return true;
    }

    std::string daylightName;
    if (!reader.Name(daylightName))
        return false;
    // When no daylight offset is given, daylight time is one hour ahead of standard. For
    // "CET-1CEST" that is -7200, so DaylightBias is (-7200 + 3600) / 60 = -60.
    int32_t daylightOffset = standardOffset - 3600;
    // The daylight offset is optional: it is read only when neither a ',' nor the end follows the
    // name.
    if (!reader.Peek(',') && !reader.AtEnd() && !reader.Duration(24, daylightOffset))
        return false;
    // Without rules POSIX leaves the dates to the implementation; glibc takes the US rules.
    Transition start{true, 3, 2, 0, 2 * 3600};
    Transition end{true, 11, 1, 0, 2 * 3600};
    if (reader.Take(',')) {
        if (!ReadTransition(reader, start) || !reader.Take(',') || !ReadTransition(reader, end))
            return false;
    }
    // Trailing text after the rules makes the whole rule fail, with out still zeroed.
    if (!reader.AtEnd())
        return false;

    CopyName(daylightName, zone.DaylightName);
    // If either transition uses the day-of-year form, the dates and DaylightBias stay zero. That
    // leaves StandardDate.wMonth at 0, which GetTimeZoneInformation reports as a zone without
    // daylight saving.
    if (start.dayInMonth && end.dayInMonth) {
        zone.DaylightDate = TransitionToSystemTime(start);
        zone.StandardDate = TransitionToSystemTime(end);
        zone.DaylightBias = (daylightOffset - standardOffset) / 60;
    }
    out = zone;
    return true;
}

uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION& out) {
    out = CurrentZone();
    // No transition rule means no daylight saving, so the C library is not consulted.
    if (out.StandardDate.wMonth == 0)
        return TIME_ZONE_ID_UNKNOWN;
    const time_t now = std::time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local))
        return TIME_ZONE_ID_UNKNOWN;
    // Whether daylight saving is in force now comes from localtime_r's tm_isdst; a negative value
    // (unknown) counts as standard time.
    return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

}  // namespace platform
