// The reader thread of the configuration program: reads run one after another away from the caller,
// their results come back through the poster, and a read that never ends blocks neither the caller
// nor the reads' order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/ParamReader.h"

namespace {

// Stands in for the user-interface thread: deliveries wait here until the test runs them.
class DeliveryQueue {
  public:
    ParamReader::Poster Poster() {
        return [this](ParamReader::Delivery delivery) {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(std::move(delivery));
            arrived_.notify_all();
        };
    }
    // Waits (30 s at most) until `count` deliveries arrived in all, then runs them here.
    bool RunWhenArrived(size_t count) {
        std::vector<ParamReader::Delivery> ready;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!arrived_.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return taken_ + pending_.size() >= count; }))
                return false;
            ready.swap(pending_);
            taken_ += ready.size();
        }
        for (ParamReader::Delivery& delivery : ready)
            delivery();
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<ParamReader::Delivery> pending_;
    size_t taken_ = 0;
};

TEST(ParamReaderTest, RunsTheReadsInOrderOnItsOwnThreadAndDeliversTheirResults) {
    DeliveryQueue ui;
    std::vector<std::string> shown;  // touched by the deliveries only, on this thread
    const std::thread::id caller = std::this_thread::get_id();
    {
        ParamReader reader(ui.Poster());
        for (const char* page : {"main", "mail", "sms"}) {
            reader.Post([page, caller, &shown]() -> ParamReader::Delivery {
                const bool elsewhere = std::this_thread::get_id() != caller;
                return [page, elsewhere, &shown] {
                    shown.push_back(std::string(page) + (elsewhere ? "" : "!"));
                };
            });
        }
        // A read with nothing to show posts nothing.
        reader.Post([] { return ParamReader::Delivery(); });
        ASSERT_TRUE(ui.RunWhenArrived(3));
    }
    EXPECT_EQ((std::vector<std::string>{"main", "mail", "sms"}), shown);
}

TEST(ParamReaderTest, AReadThatHangsKeepsTheCallerFreeAndTheOthersWaiting) {
    DeliveryQueue ui;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::vector<std::string> shown;
    {
        ParamReader reader(ui.Poster());
        EXPECT_FALSE(reader.Busy());
        reader.Post([answered]() -> ParamReader::Delivery {
            answered.wait();
            return [] {};
        });
        reader.Post([&shown]() -> ParamReader::Delivery { return [&shown] { shown.push_back("second"); }; });
        // Posting returned while the first read still waits.
        EXPECT_TRUE(reader.Busy());
        EXPECT_TRUE(shown.empty());
        answer.set_value();
        ASSERT_TRUE(ui.RunWhenArrived(2));
        EXPECT_EQ(std::vector<std::string>{"second"}, shown);
    }
}

// The program decides at its end whether a read still runs from Busy(); a result that is shown must
// find the reader idle unless more reads wait. The poster here shows each result at once, on the
// reader's thread, so the delivery sees the reader as it was when the result was handed over.
TEST(ParamReaderTest, InsideTheDeliveryTheReaderIsIdleUnlessMoreReadsWait) {
    std::promise<void> secondPosted;
    std::shared_future<void> posted = secondPosted.get_future().share();
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::pair<std::string, bool>> busyWhenShown;
    ParamReader* readerOfDeliveries = nullptr;
    {
        ParamReader reader([](ParamReader::Delivery delivery) { delivery(); });
        readerOfDeliveries = &reader;
        const auto readShowing = [&](const char* page, bool waitForTheSecond) {
            return [&, page, waitForTheSecond]() -> ParamReader::Delivery {
                if (waitForTheSecond)
                    posted.wait();
                return [&, page] {
                    std::lock_guard<std::mutex> lock(mutex);
                    busyWhenShown.emplace_back(page, readerOfDeliveries->Busy());
                    done.notify_all();
                };
            };
        };
        reader.Post(readShowing("main", true));
        reader.Post(readShowing("mail", false));
        secondPosted.set_value();
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return busyWhenShown.size() == 2; }));
    }
    const std::vector<std::pair<std::string, bool>> expected = {{"main", true}, {"mail", false}};
    EXPECT_EQ(expected, busyWhenShown);
}

// The program's end waits for the Saves already clicked: WaitUntilIdle returns once the running job and
// those queued behind it have ended, and at once when none is left.
TEST(ParamReaderTest, WaitUntilIdleReturnsOnceTheRunningAndTheQueuedJobsHaveEnded) {
    DeliveryQueue ui;
    std::promise<void> started;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<int> ended{0};
    ParamReader reader(ui.Poster());
    reader.Post([&started, &ended, answered]() -> ParamReader::Delivery {
        started.set_value();
        answered.wait();
        ++ended;
        return ParamReader::Delivery();
    });
    reader.Post([&ended]() -> ParamReader::Delivery {
        ++ended;
        return ParamReader::Delivery();
    });
    started.get_future().wait();
    std::thread release([&answer] { answer.set_value(); });
    reader.WaitUntilIdle();
    EXPECT_EQ(2, ended.load());
    EXPECT_FALSE(reader.Busy());
    release.join();
    reader.WaitUntilIdle();
}

// The reads refer to the pages; the pages end after the reader, so the reader must not outlive a read.
TEST(ParamReaderTest, EndingWaitsForTheRunningRead) {
    DeliveryQueue ui;
    std::promise<void> started;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    bool finished = false;
    std::thread release;
    {
        ParamReader reader(ui.Poster());
        reader.Post([&started, &finished, answered]() -> ParamReader::Delivery {
            started.set_value();
            answered.wait();
            finished = true;
            return ParamReader::Delivery();
        });
        started.get_future().wait();
        // The answer comes while the reader is being ended.
        release = std::thread([&answer] { answer.set_value(); });
    }
    EXPECT_TRUE(finished);
    release.join();
}

}  // namespace
