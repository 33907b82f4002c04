/*
 * Implements vkLongLong's checked arithmetic and its narrowing to 32 bits. Every refusal goes
 * through ThrowNotAllowed with vek_code::ValueNotAllowed and the words involved. The
 * vkLongLong-operand forms compute both words in locals and store them only at the end. The
 * uint32_t forms check before writing either word. The int32_t forms choose addition or
 * subtraction by sign, using Magnitude so that INT32_MIN works.
 */
#include "utils/vkLongLong.h"

#include "utils/VekExcept.h"

namespace {

[[noreturn]] void ThrowNotAllowed(const SourceLocation& location, const StrVector& args) {
    throw VekExceptBaseArg(vek_code::ValueNotAllowed, location, args);
}

}  // namespace

vkLongLong::vkLongLong(int32_t value) {
    // The check comes before low_ is written, so a refused value leaves the default zero words.
    if (value < 0)
        ThrowNotAllowed(VEK_LOCATION, StrVector().Add(0u).Add(value));
    low_ = static_cast<uint32_t>(value);
}

vkLongLong& vkLongLong::operator=(uint32_t value) {
    low_ = value;
    high_ = 0;
    return *this;
}

vkLongLong& vkLongLong::operator=(int32_t value) {
    if (value < 0)
        ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high_).Add(value));
    return *this = static_cast<uint32_t>(value);
}

// The words are worked on in locals and stored only when the whole operation succeeded, so a failed
// carry or borrow cannot leave a half-updated high word behind.
vkLongLong& vkLongLong::operator+=(const vkLongLong& other) {
    // The overflow test is written as a difference so the check itself cannot wrap.
    if (kWordMax - high_ < other.high_)
        ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high_).Add(other.high_));
    uint32_t high = high_ + other.high_;
    uint32_t low;
    // No carry when the low sum fits; otherwise low is the sum minus 2^32. For example, low_ =
    // kMax - 1 and other.low_ = 3 give 3 - 1 - 1 = 1, and high gains 1.
    if (kWordMax - low_ >= other.low_) {
        low = low_ + other.low_;
    } else {
        // A carry into a high word already at kWordMax would pass 2^64 - 1.
        if (high == kWordMax)
            ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high).Add(other.high_));
        high += 1;
        low = other.low_ - (kWordMax - low_) - 1;
    }
    low_ = low;
    high_ = high;
    return *this;
}

vkLongLong& vkLongLong::operator-=(const vkLongLong& other) {
    // kWordMin is 0, so this compares high_ with other.high_ directly.
    if (high_ - kWordMin < other.high_)
        ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high_).Add(other.high_));
    uint32_t high = high_ - other.high_;
    uint32_t low;
    if (low_ - kWordMin >= other.low_) {
        low = low_ - other.low_;
    } else {
        if (high == kWordMin)
            ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high).Add(other.high_));
        high -= 1;
        // A borrow gives low_ + 2^32 - other.low_. The intermediate unsigned wrap cancels out, so
        // low_ 4 minus 5 gives kWordMax.
        low = kWordMax + (low_ - kWordMin) - other.low_ + 1;
    }
    low_ = low;
    high_ = high;
    return *this;
}

vkLongLong& vkLongLong::operator+=(uint32_t value) {
    // Both words are written only after the checks pass, so a refusal keeps the value.
    if (kWordMax - low_ >= value) {
        low_ += value;
    } else {
        // A carry out of a full high word cannot be held.
        if (high_ == kWordMax)
            ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high_).Add(value));
        high_ += 1;
        low_ = value - (kWordMax - low_) - 1;
    }
    return *this;
}

vkLongLong& vkLongLong::operator-=(uint32_t value) {
    if (low_ - kWordMin >= value) {
        low_ -= value;
    } else {
        // A borrow from a high word of 0 would go below zero.
        if (high_ == kWordMin)
            ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high_).Add(value));
        high_ -= 1;
        low_ = kWordMax + (low_ - kWordMin) - value + 1;
    }
    return *this;
}

// The magnitude of INT32_MIN does not fit an int32_t; it is taken in unsigned arithmetic.
static uint32_t Magnitude(int32_t value) {
    // Negation in uint32_t: -5 gives 5, and INT32_MIN gives 2147483648, which int32_t could not
    // hold.
    return 0u - static_cast<uint32_t>(value);
}

vkLongLong& vkLongLong::operator+=(int32_t value) {
    return value < 0 ? *this -= Magnitude(value) : *this += static_cast<uint32_t>(value);
}

vkLongLong& vkLongLong::operator-=(int32_t value) {
    return value < 0 ? *this += Magnitude(value) : *this -= static_cast<uint32_t>(value);
}

uint32_t vkLongLong::ToULong() const {
    // Any non-zero high word means the value is at least 2^32.
    if (high_ != 0)
        ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high_));
    return low_;
}

int32_t vkLongLong::ToLong() const {
    // 2147483647 is INT32_MAX, the largest value an int32_t result can take.
    if (high_ != 0 || low_ > 2147483647u)
        ThrowNotAllowed(VEK_LOCATION, StrVector().Add(high_).Add(low_));
    return static_cast<int32_t>(low_);
}
