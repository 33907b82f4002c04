// Test helper: runs a test under a given TZ and restores the previous zone afterwards. Both the C
// library (tzset) and the date classes' offset cache are switched, so the conversions and
// localtime_r read the same rule.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "utils/LocalTime.h"

class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        Apply(tz);
    }
    ~ScopedTimeZone() { Apply(previous_ ? previous_->c_str() : nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    static void Apply(const char* tz) {
        if (tz) {
            setenv("TZ", tz, 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        vekDate::ResetTimeZoneCache();
    }

    std::optional<std::string> previous_;
};
