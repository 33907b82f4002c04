#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "utils/LocalTime.h"
#include "utils/VekDateTime.h"
#include "utils/tests/ScopedTimeZone.h"

namespace {

// Threads that meet an empty offset cache at the same moment all load it once and all convert with
// the loaded offsets, whichever of them (a constructor or a bare conversion) comes first.
TEST(LocalTimeThreads, FirstUseFromManyThreads) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    for (int round = 0; round < 20; ++round) {
        vekDate::ResetTimeZoneCache();
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                if (i % 2 == 0) {
                    vekDate::DateTimeValue utc;
                    vekDate::SetDateFields(utc.date, 2009, 7, 1, false, false);
                    vekDate::SetTimeFields(utc, 12, 0, 0, false, false);
                    if (vekDate::UtcToLocal(utc).time != 140000)
                        ++wrong;
                } else {
                    const vekDate::VekDateTime value(2009, 1, 15, 13, 0, 0, true);
                    if (value.GetHour(false) != 12)
                        ++wrong;
                }
            });
        }
        go.store(true);
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0) << "round " << round;
    }
}

}  // namespace
