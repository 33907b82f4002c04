// vkLongLong: an unsigned 64-bit value kept in two 32-bit words, whose arithmetic refuses to wrap.
//
//     vkLongLong size(fileLow, fileHigh);
//     size += 4096u;          // throws instead of wrapping past 2^64 - 1
//     if (size > 65535u) ...
//
// Used for file sizes and free disk space. A plain value: copying is cheap, nothing is owned.
//
// Errors: every failure (overflow, underflow, a negative long assigned, a value that does not fit the
// 32-bit result of ToULong/ToLong) throws VekExceptBaseArg with code 12 (vek_code::ValueNotAllowed),
// a location in this module and the offending words as decimal arguments. A failed operation leaves
// the value unchanged.
//
// The "unsigned long" / "long" of the interface are 32-bit (uint32_t / int32_t); 64-bit values go
// through FromULongLong and ToULongLong.
#pragma once

#include <cstdint>

class vkLongLong {
  public:
    vkLongLong() = default;
    vkLongLong(uint32_t low, uint32_t high) : low_(low), high_(high) {}
    vkLongLong(uint32_t value) : low_(value) {}
    // A negative value throws code 12 with the arguments 0 and the value.
    vkLongLong(int32_t value);
    vkLongLong(const vkLongLong&) = default;
    vkLongLong& operator=(const vkLongLong&) = default;

    static vkLongLong FromULongLong(unsigned long long value) {
        return vkLongLong(static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
    }

    vkLongLong& operator=(uint32_t value);
    // A negative value throws code 12 with the arguments high and the value.
    vkLongLong& operator=(int32_t value);

    vkLongLong& operator+=(const vkLongLong& other);
    vkLongLong& operator-=(const vkLongLong& other);
    vkLongLong& operator+=(uint32_t value);
    vkLongLong& operator-=(uint32_t value);
    // A negative value subtracts (for +=) or adds (for -=) its magnitude.
    vkLongLong& operator+=(int32_t value);
    vkLongLong& operator-=(int32_t value);

    uint32_t GetLow() const noexcept { return low_; }
    uint32_t GetHigh() const noexcept { return high_; }
    unsigned long long ToULongLong() const noexcept {
        return (static_cast<unsigned long long>(high_) << 32) | low_;
    }
    // Throws code 12 with the argument high when the high word is not 0.
    uint32_t ToULong() const;
    // Throws code 12 with the arguments high and low when the value exceeds 2147483647.
    int32_t ToLong() const;

    friend bool operator==(const vkLongLong& a, const vkLongLong& b) noexcept {
        return a.high_ == b.high_ && a.low_ == b.low_;
    }
    friend bool operator<(const vkLongLong& a, const vkLongLong& b) noexcept {
        return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
    }
    friend bool operator!=(const vkLongLong& a, const vkLongLong& b) noexcept { return !(a == b); }
    friend bool operator>(const vkLongLong& a, const vkLongLong& b) noexcept { return b < a; }
    friend bool operator<=(const vkLongLong& a, const vkLongLong& b) noexcept { return !(b < a); }
    friend bool operator>=(const vkLongLong& a, const vkLongLong& b) noexcept { return !(a < b); }

    // A value with a non-zero high word is greater than every 32-bit number.
    friend bool operator==(const vkLongLong& a, uint32_t b) noexcept { return a.high_ == 0 && a.low_ == b; }
    friend bool operator<(const vkLongLong& a, uint32_t b) noexcept { return a.high_ == 0 && a.low_ < b; }
    friend bool operator!=(const vkLongLong& a, uint32_t b) noexcept { return !(a == b); }
    friend bool operator>(const vkLongLong& a, uint32_t b) noexcept { return a.high_ != 0 || a.low_ > b; }
    friend bool operator<=(const vkLongLong& a, uint32_t b) noexcept { return !(a > b); }
    friend bool operator>=(const vkLongLong& a, uint32_t b) noexcept { return !(a < b); }
    friend bool operator==(uint32_t a, const vkLongLong& b) noexcept { return b == a; }
    friend bool operator!=(uint32_t a, const vkLongLong& b) noexcept { return b != a; }
    friend bool operator<(uint32_t a, const vkLongLong& b) noexcept { return b > a; }
    friend bool operator>(uint32_t a, const vkLongLong& b) noexcept { return b < a; }
    friend bool operator<=(uint32_t a, const vkLongLong& b) noexcept { return b >= a; }
    friend bool operator>=(uint32_t a, const vkLongLong& b) noexcept { return b <= a; }

  private:
    static constexpr uint32_t kWordMin = 0;
    static constexpr uint32_t kWordMax = 4294967295u;

    uint32_t low_ = 0;
    uint32_t high_ = 0;
};

inline vkLongLong operator+(vkLongLong a, const vkLongLong& b) {
    return a += b;
}
inline vkLongLong operator-(vkLongLong a, const vkLongLong& b) {
    return a -= b;
}
inline vkLongLong operator+(vkLongLong a, uint32_t b) {
    return a += b;
}
inline vkLongLong operator-(vkLongLong a, uint32_t b) {
    return a -= b;
}
inline vkLongLong operator+(vkLongLong a, int32_t b) {
    return a += b;
}
inline vkLongLong operator-(vkLongLong a, int32_t b) {
    return a -= b;
}
