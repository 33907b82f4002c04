#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "gateway/Log.h"
#include "gateway/tests/LogTestSupport.h"

namespace {

// The thread and line numbers of a line as a thread below writes it,
// "[W] 2009.03.05 00:00:10 - thread 3 line 17"; false for a line of any other shape.
bool ReadThreadLine(const std::string& line, int& thread, int& number) {
    const char* const kShape = "[W] 2009.03.05 00:00:10 - thread %d line %d";
    char written[80];
    return std::sscanf(line.c_str(), kShape, &thread, &number) == 2 &&
           std::snprintf(written, sizeof written, kShape, thread, number) > 0 && line == written;
}

TEST(LogThreads, EightThreadsThousandLinesEachNoneLostNoneMixed) {
    test_support::ScratchLog log;
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesPerThread; ++i) {
                LogWrite(kLogWarning, "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::map<int, int> nextLineOf;
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), size_t{kThreads * kLinesPerThread});
    for (const std::string& line : lines) {
        int thread = -1;
        int number = -1;
        ASSERT_TRUE(ReadThreadLine(line, thread, number)) << line;
        // Each thread's lines appear once each, in the order it wrote them.
        EXPECT_EQ(number, nextLineOf[thread]++) << line;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nextLineOf[t], kLinesPerThread) << t;
    }
}

}  // namespace
