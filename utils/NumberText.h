// Integer-to-text conversion in radixes 2 to 36.
//
// Digits are 0-9 then a-z, without leading zeros. A signed conversion writes "-" only in radix 10; in
// any other radix a negative value is written as the unsigned number with the same bits. A radix
// outside 2..36 is taken as 10. Nothing is reported: every value has a text.
#pragma once

#include <cstdint>
#include <string>

std::string IntToText(int32_t value, int16_t radix = 10);
std::string UIntToText(uint32_t value, int16_t radix = 10);
std::string LongToText(int32_t value, int16_t radix = 10);
std::string ULongToText(uint32_t value, int16_t radix = 10);
std::string Int64ToText(long long value, int16_t radix = 10);
std::string UInt64ToText(unsigned long long value, int16_t radix = 10);
