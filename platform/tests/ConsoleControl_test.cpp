// Console control events arrive on the handler thread, one call per signal, with the event number.
#include "platform/ConsoleControl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

std::mutex eventsLock;
std::condition_variable eventArrived;
std::vector<uint32_t> events;

bool RecordEvent(uint32_t event) {
    std::lock_guard<std::mutex> lock(eventsLock);
    events.push_back(event);
    eventArrived.notify_all();
    return true;
}

// SIGTERM, the stop signal of every Linux tool, arrives as Ctrl+C.
TEST(ConsoleControlTest, CtrlCCtrlBreakAndSigtermReachTheHandlerAndTheProcessGoesOn) {
    ASSERT_TRUE(platform::SetConsoleCtrlHandler(RecordEvent));
    for (const auto& [signalNumber, event] :
         {std::pair{SIGINT, platform::kCtrlCEvent}, std::pair{SIGQUIT, platform::kCtrlBreakEvent},
          std::pair{SIGTERM, platform::kCtrlCEvent}, std::pair{SIGINT, platform::kCtrlCEvent}}) {
        std::unique_lock<std::mutex> lock(eventsLock);
        const size_t before = events.size();
        ASSERT_EQ(0, kill(getpid(), signalNumber));
        ASSERT_TRUE(
            eventArrived.wait_for(lock, std::chrono::seconds(30), [&] { return events.size() > before; }));
        EXPECT_EQ(event, events.back());
    }
}

}  // namespace
