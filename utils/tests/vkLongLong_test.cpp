/*
 * Exercises vkLongLong's checked arithmetic. It covers carries and borrows between the two 32-bit
 * words, and refused operations, which must throw vek_code::ValueNotAllowed with the expected
 * decimal arguments and keep the old value. It also covers mixed comparisons with plain 32-bit
 * numbers and a randomized cross-check against 128-bit arithmetic. ExpectRefused bundles the
 * throw, its arguments and the unchanged value into one check for each refused case.
 */
#include "utils/vkLongLong.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "utils/VekExcept.h"
#include "utils/tests/ExpectVekError.h"

namespace {

// The largest 32-bit word: adding 1 to a low word holding it is the smallest sum that carries.
constexpr uint32_t kMax = 4294967295u;

// Runs the operation, expects code 12 with the given arguments, and checks the value stayed as it was.
template <typename Op>
void ExpectRefused(vkLongLong value, Op op, std::vector<std::string> args) {
    // value is the function's own copy, so op works on it and before keeps the original for the
    // comparison after the throw.
    const vkLongLong before = value;
    // The lambda captures value by reference, so any word written before the throw would show up
    // in the EXPECT_EQ below.
    vekTest::ExpectVekError(
        "vkLongLong.cpp", [&] { op(value); }, vek_code::ValueNotAllowed, args);
    EXPECT_EQ(value, before);
}

TEST(vkLongLong, CarryAndBorrowAcrossTheWordBoundary) {
    vkLongLong v(kMax);
    // kMax + 1 carries: the low word becomes 0 and the high word 1; subtracting 1 below then
    // borrows back.
    v += 1u;
    EXPECT_EQ(v.GetHigh(), 1u);
    EXPECT_EQ(v.GetLow(), 0u);
    v -= 1u;
    EXPECT_EQ(v.GetHigh(), 0u);
    EXPECT_EQ(v.GetLow(), kMax);

    vkLongLong w(5, 3);
    // Low 5 plus kMax overflows: low = kMax - (kMax - 5) - 1 = 4 and high = 3 + 0 + 1 = 4, giving
    // 0x4_00000004.
    w += vkLongLong(kMax, 0);  // carry
    EXPECT_EQ(w.ToULongLong(), 0x400000004ull);
    // Low 4 minus 5 borrows: low = kMax + 4 - 5 + 1 = kMax and high = 4 - 1 = 3, giving
    // 0x3_FFFFFFFF.
    w -= vkLongLong(5, 0);  // borrow
    EXPECT_EQ(w.ToULongLong(), 0x3FFFFFFFFull);

    vkLongLong ten(10u);
    EXPECT_EQ((ten + int32_t{-5}).ToULong(), 5u);
    EXPECT_EQ((ten - int32_t{-5}).ToULong(), 15u);
    // INT32_MIN subtracts its magnitude 2^31 from 2^32, leaving low 0x80000000 and high 0.
    EXPECT_EQ(vkLongLong(0, 1) + INT32_MIN, vkLongLong(0x80000000u, 0));
}

TEST(vkLongLong, RefusedOperationsThrowAndLeaveTheValueUnchanged) {
    ExpectRefused(vkLongLong(0u), [](vkLongLong& v) { v -= 1u; }, {"0", "1"});
    ExpectRefused(vkLongLong(kMax, kMax), [](vkLongLong& v) { v += 1u; }, {"4294967295", "1"});
    // Adding -1 becomes subtracting 1 from 0, so the arguments are the high word 0 and the
    // magnitude 1.
    ExpectRefused(vkLongLong(0u), [](vkLongLong& v) { v += int32_t{-1}; }, {"0", "1"});
    ExpectRefused(vkLongLong(0u), [](vkLongLong& v) { v += INT32_MIN; }, {"0", "2147483648"});
    // Too big already in the high word.
    ExpectRefused(vkLongLong(0, 2), [](vkLongLong& v) { v += vkLongLong(0, kMax - 1); }, {"2", "4294967294"});
    ExpectRefused(vkLongLong(0, 2), [](vkLongLong& v) { v -= vkLongLong(0, 3); }, {"2", "3"});
    // The high words fit but the carry or borrow does not: the high word must not stay changed.
    ExpectRefused(vkLongLong(1, 2), [](vkLongLong& v) { v += vkLongLong(kMax, kMax - 2); },
                  {"4294967295", "4294967293"});
    // Low 1 minus low 2 needs a borrow, but the high word is already 2 - 2 = 0, so the refusal
    // reports 0 and the other high word 2.
    ExpectRefused(vkLongLong(1, 2), [](vkLongLong& v) { v -= vkLongLong(2, 2); }, {"0", "2"});
    ExpectRefused(vkLongLong(0, 1), [](vkLongLong& v) { v.ToULong(); }, {"1"});
    // 2147483648 is one past INT32_MAX, so ToLong reports the high word 0 and the low word.
    ExpectRefused(vkLongLong(2147483648u), [](vkLongLong& v) { v.ToLong(); }, {"0", "2147483648"});
    // Assigning a negative int32_t reports the current high word 3, not the low one, with the
    // value.
    ExpectRefused(vkLongLong(7, 3), [](vkLongLong& v) { v = int32_t{-4}; }, {"3", "-4"});
    EXPECT_THROW(vkLongLong(int32_t{-1}), VekExceptBaseArg);
    EXPECT_EQ(vkLongLong(2147483647u).ToLong(), 2147483647);
}

TEST(vkLongLong, ComparesWithValuesAndWords) {
    const vkLongLong big(0, 1);
    const vkLongLong seven(7, 0);
    // big is 2^32 (high 1, low 0), so it exceeds every 32-bit number, kMax included.
    EXPECT_TRUE(big > kMax);
    EXPECT_TRUE(kMax < big);
    EXPECT_FALSE(big == 0u);
    EXPECT_TRUE(seven == 7u);
    EXPECT_TRUE(7u == seven);
    EXPECT_TRUE(seven <= 7u && seven >= 7u && seven < 8u && seven > 6u && seven != 8u);
    EXPECT_TRUE(vkLongLong(kMax, 0) < big);
    // The high words decide before the low words are looked at: 2 > 1 even though 0 < kMax.
    EXPECT_TRUE(vkLongLong(0, 2) > vkLongLong(kMax, 1));
    EXPECT_TRUE(big >= big && big <= big && !(big != big));
}

TEST(vkLongLong, AgreesWithWideArithmeticOnRandomValues) {
    // A fixed seed makes every run draw the same 20000 cases.
    std::mt19937_64 rng(20261212);
    // 2^64: a sum at or above it cannot be held, so += must refuse it.
    const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 64;
    for (int i = 0; i < 20000; ++i) {
        // Mix full-range values with values near the word limits, where carries happen.
        unsigned long long a = rng(), b = rng();
        // On every third case the top 32 bits of b are forced to all ones, so carries into the
        // high word are frequent; on the next case a is shifted down by a random amount to mix
        // small and large values.
        if (i % 3 == 1)
            b = (b & 0xFFFFFFFFull) | 0xFFFFFFFF00000000ull;
        if (i % 3 == 2)
            a >>= (rng() % 64);
        const vkLongLong va = vkLongLong::FromULongLong(a), vb = vkLongLong::FromULongLong(b);
        const unsigned __int128 sum = static_cast<unsigned __int128>(a) + b;

        vkLongLong s = va;
        if (sum >= limit) {
            EXPECT_THROW(s += vb, VekExceptBaseArg);
            EXPECT_EQ(s, va);
        } else {
            s += vb;
            EXPECT_EQ(s.ToULongLong(), static_cast<unsigned long long>(sum));
        }
        vkLongLong d = va;
        if (a < b) {
            EXPECT_THROW(d -= vb, VekExceptBaseArg);
            EXPECT_EQ(d, va);
        } else {
            d -= vb;
            EXPECT_EQ(d.ToULongLong(), a - b);
        }
        // w is the low 32 bits of b, used to exercise the uint32_t overloads of += and >.
        const uint32_t w = static_cast<uint32_t>(b);
        vkLongLong s32 = va;
        if (static_cast<unsigned __int128>(a) + w >= limit) {
            EXPECT_THROW(s32 += w, VekExceptBaseArg);
        } else {
            s32 += w;
            EXPECT_EQ(s32.ToULongLong(), a + w);
        }
        EXPECT_EQ(va < vb, a < b);
        EXPECT_EQ(va == vb, a == b);
        EXPECT_EQ(va > w, a > w);
    }
}

}  // namespace
