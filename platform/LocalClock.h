// The current local time with its real offset from UTC, for time stamps written into messages.
//
// Thread-safe (localtime_r); honours $TZ as the C library reads it. Nothing throws.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// The broken-down local time of now and the offset of that moment from UTC in seconds (east
// positive, daylight saving included); false when the local time cannot be had.
bool LocalTimeNow(std::tm& local, int32_t& utcOffsetSeconds);

// The same for a given moment.
bool LocalTimeAt(std::time_t moment, std::tm& local, int32_t& utcOffsetSeconds);

}  // namespace platform
