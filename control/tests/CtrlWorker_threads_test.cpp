// The control program's worker: jobs run on its own thread in order, their completions only where and
// when the owner delivers them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "control/CtrlWorker.h"

namespace {

// Counts wake-ups and lets the test wait for a number of them.
class WakeCounter {
  public:
    // Notifies under the lock, so a waiter cannot miss a wake between its check and its wait.
    void Wake() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    void WaitFor(int count) {
        std::unique_lock lock(mutex_);
        // The predicate also covers wakes that came before the wait began, for example all five
        // before WaitFor(5).
        changed_.wait(lock, [&] { return count_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(CtrlWorker, JobsRunInOrderElsewhereAndCompletionsOnlyWhenDelivered) {
    WakeCounter wakes;
    // The test relies on one wake per finished job: five jobs, then WaitFor(5).
    CtrlWorker worker([&wakes] { wakes.Wake(); });
    const std::thread::id owner = std::this_thread::get_id();
    // Read only after Finish, once the worker's thread no longer runs jobs.
    std::vector<int> ran;  // written by the worker's thread only
    std::vector<int> completed;
    std::atomic<bool> jobOnOwnerThread{false};
    for (int i = 0; i < 5; ++i) {
        worker.Submit([&, i] {
            // Ored across jobs, so one job on the owner thread keeps the flag true.
            jobOnOwnerThread = jobOnOwnerThread || std::this_thread::get_id() == owner;
            ran.push_back(i);
            // Each job returns its completion, which must run on the owner's thread during
            // Deliver.
            return [&completed, &owner, i] {
                EXPECT_EQ(owner, std::this_thread::get_id());
                completed.push_back(i);
            };
        });
    }
    wakes.WaitFor(5);
    EXPECT_FALSE(jobOnOwnerThread);
    // Finished jobs have not completed anything before Deliver.
    EXPECT_TRUE(completed.empty());
    worker.Deliver();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), completed);
    worker.Finish();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), ran);
}

TEST(CtrlWorker, FinishLetsTheQueuedJobsEndAndKeepsTheirCompletions) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    CtrlWorker worker([] {});
    std::vector<int> completed;
    // The first job waits at the gate, so the second is most likely still queued when Finish comes.
    worker.Submit([opened, &completed] {
        opened.wait();
        return [&completed] { completed.push_back(1); };
    });
    worker.Submit([&completed] { return [&completed] { completed.push_back(2); }; });
    std::thread opener([&gate] { gate.set_value(); });
    worker.Finish();
    opener.join();
    // Submitted after Finish: it neither runs nor completes, so only 1 and 2 are delivered.
    worker.Submit([&completed] { return [&completed] { completed.push_back(3); }; });
    worker.Deliver();
    EXPECT_EQ((std::vector<int>{1, 2}), completed);
}

TEST(CtrlWorker, DropQueuedDropsTheJobsNotStartedAndSaysWhetherOneIsUnderWay) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::promise<void> startedPromise;
    std::future<void> started = startedPromise.get_future();
    CtrlWorker worker([] {});
    std::vector<int> completed;
    std::atomic<bool> laterJobRan{false};
    worker.Submit([opened, &startedPromise, &completed] {
        startedPromise.set_value();
        opened.wait();
        return [&completed] { completed.push_back(1); };
    });
    worker.Submit([&laterJobRan, &completed] {
        laterJobRan = true;
        return [&completed] { completed.push_back(2); };
    });
    // Waiting here makes sure the first job is under way, not merely queued, when DropQueued is
    // called.
    started.wait();
    // True because the first job is still running; the second is dropped without running.
    EXPECT_TRUE(worker.DropQueued());
    // Submitted after DropQueued, yet laterJobRan stays false, so this job is not run either,
    // although Finish would otherwise let a queued job end.
    worker.Submit([&laterJobRan, &completed] {
        laterJobRan = true;
        return [&completed] { completed.push_back(3); };
    });
    gate.set_value();
    worker.Finish();
    // After Finish no job is under way, so the answer is false.
    EXPECT_FALSE(worker.DropQueued());
    worker.Deliver();
    // Only the completion of the job that was under way survives the drop.
    EXPECT_EQ((std::vector<int>{1}), completed);
    EXPECT_FALSE(laterJobRan);
}

}  // namespace
