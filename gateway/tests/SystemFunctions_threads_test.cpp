/*
 * Exercises the mutex wrappers and service status reporting across threads. It checks that a wait
 * times out while another thread holds the mutex, and that a mutex whose owning thread ended is
 * handed to the next waiter. It also checks that concurrent reports each take their own
 * checkpoint.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "gateway/SystemFunctions.h"
#include "platform/EventLog.h"
#include "platform/scm/ScmStatus.h"
#include "platform/tests/TempDirectory.h"

namespace {

TEST(MutexWrappers, WaitTimesOutOnAMutexAnotherThreadHolds) {
    MutexHandle mutex;
    ASSERT_EQ(CreateNamedMutex("wrapper_timeout", mutex), 0);
    ASSERT_EQ(MutexWait(mutex, 0), 0);
    int32_t other = -1;
    // A wait of 20 ms from a second thread fails while this thread holds the mutex.
    std::thread([&] { other = MutexWait(mutex, 20); }).join();
    EXPECT_EQ(other, ErrMutexWait);
    EXPECT_EQ(MutexRelease(mutex), 0);
    std::thread([&] {
        other = MutexWait(mutex, 0);
        MutexRelease(mutex);
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(CloseMutex(mutex), 0);
}

TEST(MutexWrappers, AbandonedMutexIsGivenToTheWaiter) {
    MutexHandle mutex;
    ASSERT_EQ(CreateNamedMutex("wrapper_abandoned", mutex), 0);
    // The thread ends while still holding the mutex, and the next wait still succeeds.
    std::thread([&] { MutexWait(mutex, 0); }).join();
    EXPECT_EQ(MutexWait(mutex, 0), 0);
    EXPECT_EQ(MutexRelease(mutex), 0);
    EXPECT_EQ(CloseMutex(mutex), 0);
}

TEST(ServiceStatusThreads, ReportsFromTwoThreadsKeepDistinctCheckpoints) {
    test_support::TempDirectory record;
    test_support::ScopedEnv env("NOLIX_SCM_SERVICE", record.Path().c_str());
    auto events = std::make_shared<platform::EventLogRecorder>();
    platform::ScopedEventLogWriter scope(events);
    ResetServiceStatus();
    SetNoServiceManager(false);

    constexpr int kReportsPerThread = 200;
    std::vector<std::thread> threads;
    // Two threads send 200 pending reports each, so 400 checkpoints are handed out in all.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kReportsPerThread; ++i) {
                ReportServiceStatus(scm::SERVICE_STOP_PENDING, 0, 100);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(events->Records().empty());
    // Every report took its own checkpoint, so the last one written is the highest.
    std::ifstream in(record.File("status"));
    std::string line;
    std::string checkpoint;
    while (std::getline(in, line)) {
        // rfind with position 0 tests only for the prefix, and substr(11) skips the 11 characters
        // of "checkpoint=".
        if (line.rfind("checkpoint=", 0) == 0) {
            checkpoint = line.substr(11);
        }
    }
    EXPECT_EQ(checkpoint, std::to_string(2 * kReportsPerThread));
    ResetServiceStatus();
}

}  // namespace
