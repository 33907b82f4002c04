#include "utils/LocalTime.h"

#include <atomic>
#include <mutex>

#include "utils/VekDate.h"

namespace vekDate {

namespace {

// The process-wide offsets. Loaded under the mutex on first use; the flag is published with release
// order so that a reader that sees it set also sees the offsets.
struct TimeZoneCache {
    std::mutex mutex;
    std::atomic<bool> loaded{false};
    TimeZoneOffsets offsets;
};

TimeZoneCache& Cache() {
    static TimeZoneCache cache;
    return cache;
}

TimeZoneOffsets ReadOffsets() {
    platform::TIME_ZONE_INFORMATION zone;
    platform::GetTimeZoneInformation(zone);
    TimeZoneOffsets offsets;
    int32_t bias = zone.Bias;
    if (zone.StandardDate.wMonth != 0)
        bias += zone.StandardBias;
    offsets.bias = static_cast<int16_t>(bias);
    offsets.daylightBias = static_cast<int16_t>(zone.DaylightBias);
    return offsets;
}

// x in [from, to); a window whose start lies after its end wraps over the year end.
bool InWindow(const DateTimeValue& x, const DateTimeValue& from, const DateTimeValue& to) {
    const bool afterStart = !IsEarlier(x, from);
    const bool beforeEnd = IsEarlier(x, to);
    if (IsEarlier(to, from))
        return afterStart || beforeEnd;
    return afterStart && beforeEnd;
}

// Stores freshly read offsets; the caller holds the cache's mutex.
void StoreOffsets(TimeZoneCache& cache) {
    cache.offsets = ReadOffsets();
    cache.loaded.store(true, std::memory_order_release);
}

}  // namespace

void LoadTimeZone() {
    TimeZoneCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    StoreOffsets(cache);
}

void EnsureTimeZone() {
    TimeZoneCache& cache = Cache();
    if (cache.loaded.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.loaded.load(std::memory_order_relaxed))
        StoreOffsets(cache);
}

TimeZoneOffsets CurrentTimeZone() {
    EnsureTimeZone();
    return Cache().offsets;
}

void ResetTimeZoneCache() {
    TimeZoneCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.loaded.store(false, std::memory_order_release);
    cache.offsets = TimeZoneOffsets();
}

void TransitionDate(DateTimeValue& out, int16_t year, const platform::SYSTEMTIME& rule) {
    const auto month = static_cast<int16_t>(rule.wMonth);
    out = DateTimeValue();
    SetDateFields(out.date, year, month, 1, true, true);
    // The change time keeps its minutes: zones such as Chatham change at 2:45.
    SetTimeFields(out, static_cast<int16_t>(rule.wHour), static_cast<int16_t>(rule.wMinute),
                  static_cast<int16_t>(rule.wSecond), true, true);
    // The first weekday d of the month, then whole weeks on while they stay in the month: the n-th d,
    // or the last one for 5.
    const int16_t firstWeekday = DayOfWeek(year, month, 1);
    int16_t day =
        static_cast<int16_t>(1 + ((rule.wDayOfWeek % DaysInWeek) - firstWeekday + DaysInWeek) % DaysInWeek);
    for (int week = 1; week < rule.wDay && day + DaysInWeek <= DaysInMonth(year, month); ++week) {
        day = static_cast<int16_t>(day + DaysInWeek);
    }
    SetDay(out.date, day);
}

bool DaylightWindow(int16_t year, DateTimeValue& start, DateTimeValue& end) {
    platform::TIME_ZONE_INFORMATION zone;
    platform::GetTimeZoneInformation(zone);
    if (zone.StandardDate.wMonth == 0 || zone.DaylightDate.wMonth == 0)
        return false;
    TransitionDate(start, year, zone.DaylightDate);
    TransitionDate(end, year, zone.StandardDate);
    return true;
}

// The window's start is read on the standard clock and its end on the daylight clock. A standard-time
// value is tested against [start, end + daylight bias); a wall-clock value against
// [start - daylight bias, end).

DateTimeValue UtcToLocal(const DateTimeValue& value) {
    if (IsNullDateTime(value))
        return value;
    const TimeZoneOffsets offsets = CurrentTimeZone();
    DateTimeValue work = value;
    SubMinutesRaw(work, offsets.bias);
    DateTimeValue start;
    DateTimeValue end;
    if (DaylightWindow(YearOf(work.date), start, end)) {
        AddMinutesRaw(end, offsets.daylightBias);
        if (InWindow(work, start, end))
            SubMinutesRaw(work, offsets.daylightBias);
    }
    return work;
}

DateTimeValue LocalToUtc(const DateTimeValue& value) {
    if (IsNullDateTime(value))
        return value;
    const TimeZoneOffsets offsets = CurrentTimeZone();
    DateTimeValue work = value;
    DateTimeValue start;
    DateTimeValue end;
    bool daylight = false;
    if (DaylightWindow(YearOf(value.date), start, end)) {
        SubMinutesRaw(start, offsets.daylightBias);
        daylight = InWindow(value, start, end);
    }
    AddMinutesRaw(work, offsets.bias);
    if (daylight)
        AddMinutesRaw(work, offsets.daylightBias);
    return work;
}

}  // namespace vekDate
