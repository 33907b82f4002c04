/*
 * Exercises named mutexes from several threads. Handles opened under one name share one object,
 * which a thread may take recursively and must release as often; a bounded wait times out while
 * another thread owns it. When the owning thread ends, the next waiter gets the mutex with
 * Abandoned. OnOtherThread runs a body on a fresh thread and joins it, so a test can act as a
 * thread that does not own the mutex. It can also leave the mutex held by a thread that has
 * already ended.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using platform::MutexWaitResult;
using platform::OpenNamedMutex;

// Runs `body` on a thread of its own and waits for the thread to end.
template <typename Body>
auto OnOtherThread(Body body) {
    // The packaged_task hands the body's return value, or its exception, through the future, so
    // get() yields it on the calling thread after the join.
    std::packaged_task<decltype(body())()> task(body);
    auto result = task.get_future();
    std::thread(std::move(task)).join();
    return result.get();
}

TEST(NamedMutex, SameNameSameMutexOtherNameOtherMutex) {
    auto first = OpenNamedMutex("test_same_name");
    auto second = OpenNamedMutex("test_same_name");
    auto other = OpenNamedMutex("test_other_name");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), other.get());
    // An empty name never shares: two opens give two distinct mutexes.
    EXPECT_NE(OpenNamedMutex("").get(), OpenNamedMutex("").get());
}

TEST(NamedMutex, GoesAwayWithItsLastHandle) {
    // The temporary shared_ptr is the only handle, so the mutex is gone by the next line; the
    // following open must create a fresh, unowned mutex under the same name.
    std::weak_ptr<platform::NamedMutex> gone = OpenNamedMutex("test_last_handle");
    EXPECT_TRUE(gone.expired());
    auto fresh = OpenNamedMutex("test_last_handle");
    ASSERT_EQ(fresh->Wait(0), MutexWaitResult::Acquired);
    EXPECT_TRUE(fresh->Release());
}

TEST(NamedMutex, WaitTimesOutWhileAnotherThreadOwnsIt) {
    auto mutex = OpenNamedMutex("test_timeout");
    ASSERT_EQ(mutex->Wait(0), MutexWaitResult::Acquired);
    EXPECT_EQ(OnOtherThread([&] { return mutex->Wait(0); }), MutexWaitResult::TimedOut);
    // A wait with a nonzero timeout also ends in TimedOut rather than blocking until the owner
    // releases.
    EXPECT_EQ(OnOtherThread([&] { return mutex->Wait(30); }), MutexWaitResult::TimedOut);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(OnOtherThread([&] {
                  MutexWaitResult result = mutex->Wait(0);
                  mutex->Release();
                  return result;
              }),
              MutexWaitResult::Acquired);
}

TEST(NamedMutex, OwnerWaitsAgainAndMustReleaseAsOften) {
    auto mutex = OpenNamedMutex("test_recursion");
    ASSERT_EQ(mutex->Wait(0), MutexWaitResult::Acquired);
    ASSERT_EQ(mutex->Wait(0), MutexWaitResult::Acquired);
    // The owner's wait returns at once even with kWaitForever, raising the count to three.
    ASSERT_EQ(mutex->Wait(platform::kWaitForever), MutexWaitResult::Acquired);
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(mutex->Release());
    // After two of three releases the count is still one, so another thread still cannot take it.
    EXPECT_EQ(OnOtherThread([&] { return mutex->Wait(0); }), MutexWaitResult::TimedOut);
    EXPECT_TRUE(mutex->Release());
    // The count is now zero and the thread no longer owns it, so a fourth release fails.
    EXPECT_FALSE(mutex->Release());
}

TEST(NamedMutex, ReleaseByAThreadThatDoesNotOwnItFails) {
    auto mutex = OpenNamedMutex("test_foreign_release");
    EXPECT_FALSE(mutex->Release());
    ASSERT_EQ(mutex->Wait(0), MutexWaitResult::Acquired);
    EXPECT_FALSE(OnOtherThread([&] { return mutex->Release(); }));
    EXPECT_TRUE(mutex->Release());
}

TEST(NamedMutex, OwnerThreadThatEndsAbandonsItToTheNextWaiter) {
    auto mutex = OpenNamedMutex("test_abandon");
    // Held twice: abandonment frees every level at once.
    OnOtherThread([&] {
        // The thread returns while holding two levels and so ends as the owner.
        mutex->Wait(0);
        return mutex->Wait(0);
    });
    // Abandoned still gives ownership to the caller, which is why the following Release succeeds.
    EXPECT_EQ(mutex->Wait(0), MutexWaitResult::Abandoned);
    EXPECT_TRUE(mutex->Release());
    // Only the first waiter after the abandonment hears of it.
    EXPECT_EQ(mutex->Wait(0), MutexWaitResult::Acquired);
    EXPECT_TRUE(mutex->Release());
}

TEST(NamedMutex, WaiterBlockedOnAnOwnerThatEndsGetsTheMutex) {
    auto mutex = OpenNamedMutex("test_abandon_while_waiting");
    std::promise<void> taken;
    std::promise<void> finish;
    std::thread owner([&] {
        mutex->Wait(0);
        taken.set_value();
        finish.get_future().wait();
    });
    taken.get_future().wait();
    // This waiter blocks because the owner thread still holds the mutex; it is released only when
    // that thread ends after finish is set.
    auto waiter = std::async(std::launch::async, [&] {
        MutexWaitResult result = mutex->Wait(platform::kWaitForever);
        mutex->Release();
        return result;
    });
    finish.set_value();
    owner.join();
    EXPECT_EQ(waiter.get(), MutexWaitResult::Abandoned);
}

TEST(NamedMutex, SerialisesManyThreads) {
    auto mutex = OpenNamedMutex("test_many_threads");
    // A plain int: increments would be lost unless Wait and Release exclude each other; 8 threads
    // × 2000 increments must give exactly 16000.
    int counter = 0;  // guarded by the named mutex only
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Each thread opens its own handle, so this also checks that separate handles under
            // one name share one lock.
            auto mine = OpenNamedMutex("test_many_threads");
            for (int i = 0; i < 2000; ++i) {
                // Abandoned also means ownership, so only TimedOut counts as a failure here.
                ASSERT_NE(mine->Wait(platform::kWaitForever), MutexWaitResult::TimedOut);
                ++counter;
                ASSERT_TRUE(mine->Release());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 8 * 2000);
}

}  // namespace
