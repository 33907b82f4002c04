/*
 * Turns integers into digit text: each public function widens its argument to unsigned long long
 * and hands it, with a sign flag and a radix mended by ValidRadix, to NumberToText. The signed
 * ones go by way of SignedToText, which chooses between a minus sign and the raw bits.
 */
#include "utils/NumberText.h"

namespace {

// Any radix below 2 or above 36 falls back to 10, so 1 and 37 both give decimal text.
int16_t ValidRadix(int16_t radix) {
    return (radix < 2 || radix > 36) ? 10 : radix;
}

// The one conversion all six functions share. 64 digits hold any 64-bit value in radix 2.
std::string NumberToText(unsigned long long magnitude, bool negative, int16_t radix) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Digits fill from the end backwards and the last byte stays 0 to end the string, leaving room
    // for 64 digits and a sign.
    char buffer[66] = {};
    size_t pos = sizeof buffer - 1;
    // A do-while, so that a magnitude of 0 still writes the single digit 0.
    do {
        buffer[--pos] = kDigits[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    if (negative)
        buffer[--pos] = '-';
    return std::string(buffer + pos);
}

std::string SignedToText(long long value, unsigned long long sameBits, int16_t radix) {
    radix = ValidRadix(radix);
    if (radix == 10 && value < 0) {
        // Negate in unsigned arithmetic: the smallest value has no positive counterpart.
        return NumberToText(0ULL - static_cast<unsigned long long>(value), true, radix);
    }
    // Other radixes print the bits at the argument's own width: IntToText(-1, 16) passes
    // 0xFFFFFFFF and yields ffffffff, not sixteen f's.
    return NumberToText(sameBits, false, radix);
}

}  // namespace

std::string IntToText(int32_t value, int16_t radix) {
    return SignedToText(value, static_cast<uint32_t>(value), radix);
}
std::string UIntToText(uint32_t value, int16_t radix) {
    return NumberToText(value, false, ValidRadix(radix));
}
std::string LongToText(int32_t value, int16_t radix) {
    return IntToText(value, radix);
}
std::string ULongToText(uint32_t value, int16_t radix) {
    return UIntToText(value, radix);
}
std::string Int64ToText(long long value, int16_t radix) {
    return SignedToText(value, static_cast<unsigned long long>(value), radix);
}
std::string UInt64ToText(unsigned long long value, int16_t radix) {
    return NumberToText(value, false, ValidRadix(radix));
}
