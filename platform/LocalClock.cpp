/*
 * Turns a moment into local broken-down time plus its offset from UTC, which is read from
 * tm_gmtoff.
 */
#include "platform/LocalClock.h"

namespace platform {

bool LocalTimeAt(std::time_t moment, std::tm& local, int32_t& utcOffsetSeconds) {
    // localtime_r need not read TZ itself, so tzset runs first.
    tzset();
    if (localtime_r(&moment, &local) == nullptr)
        return false;
    utcOffsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
    return true;
}

bool LocalTimeNow(std::tm& local, int32_t& utcOffsetSeconds) {
    return LocalTimeAt(std::time(nullptr), local, utcOffsetSeconds);
}

}  // namespace platform
