// Test helpers for the date classes: the Central European zone rule the conversion tests run under,
// and a DateTimeValue built from plain fields without validation, so a test can also hand the
// functions values no constructor would accept.
#pragma once

#include <cstdint>

#include "utils/VekDateTime.h"

namespace dateTest {

inline constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";

inline vekDate::DateTimeValue Value(int year, int month, int day, int hour, int minute, int second) {
    vekDate::DateTimeValue value;
    vekDate::SetDateFields(value.date, static_cast<int16_t>(year), static_cast<int16_t>(month),
                           static_cast<int16_t>(day), false, false);
    vekDate::SetTimeFields(value, static_cast<int16_t>(hour), static_cast<int16_t>(minute),
                           static_cast<int16_t>(second), false, false);
    return value;
}

}  // namespace dateTest
