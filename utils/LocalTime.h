// Local time of the date classes: the process's time-zone offsets and the conversion of a
// DateTimeValue between UTC and the local wall clock.
//
// The offsets (bias, daylight bias) are cached once per process, on first use, whichever object or
// conversion comes first; loading is thread-safe. The daylight-saving window is computed from the
// zone's transition rules for the year in question on every conversion, by the library's own
// calendar arithmetic: a rule names the n-th (5 = last) weekday d of month m at an hour of the clock in
// force before the change. A window may cross the year end (southern zones).
//
// A local time in the hour skipped in spring is read as standard time; one in the hour repeated in
// autumn as daylight time (the earlier of the two instants).
//
// Errors: a value whose year is outside 1-9999, or a rule with a month or hour out of range, throws
// VekExceptDateTime 653, 654 or 656 out of the conversion. The null value passes through unchanged.
#pragma once

#include <cstdint>

#include "platform/WinTime.h"
#include "utils/VekDateTime.h"

namespace vekDate {

struct TimeZoneOffsets {
    int16_t bias = 0;          // minutes added to local standard time to get UTC
    int16_t daylightBias = 0;  // minutes added to that during daylight saving (-60 in the usual zones)
};

// Reads the zone's offsets afresh and stores them in the process-wide cache. Must not run while
// another thread converts.
void LoadTimeZone();
// Loads the offsets when they are not loaded yet.
void EnsureTimeZone();
// The offsets, loading them first when needed.
TimeZoneOffsets CurrentTimeZone();
// Forgets the loaded offsets so that the next use reads the zone again (tests that switch $TZ).
// Must not run while another thread converts.
void ResetTimeZoneCache();

// The daylight window of a year on the local wall clock: start from the daylight rule (a standard-time
// reading), end from the standard rule (a daylight-time reading). False when the zone has no
// daylight saving.
bool DaylightWindow(int16_t year, DateTimeValue& start, DateTimeValue& end);
// The day the rule names in the year, at the rule's hour, minute and second.
void TransitionDate(DateTimeValue& out, int16_t year, const platform::SYSTEMTIME& rule);

DateTimeValue LocalToUtc(const DateTimeValue& value);
DateTimeValue UtcToLocal(const DateTimeValue& value);

}  // namespace vekDate
