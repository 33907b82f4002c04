// Test helpers for the date classes: the Central European zone rule the conversion tests run under,
// a DateTimeValue built from plain fields without validation, so a test can also hand the functions
// values no constructor would accept, and the two numbers of a value as text ("20090212 153005").
#pragma once

#include <cstdint>
#include <string>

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

inline std::string Text(const vekDate::DateTimeValue& value) {
    return std::to_string(value.date.number) + " " + std::to_string(value.time);
}

}  // namespace dateTest
