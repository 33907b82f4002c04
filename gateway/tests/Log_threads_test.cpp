#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "gateway/Log.h"
#include "gateway/tests/LogTestSupport.h"

namespace {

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

    const std::regex shape(R"(\[W\] 2009\.03\.05 00:00:10 - thread (\d) line (\d+))");
    std::map<int, int> nextLineOf;
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), size_t{kThreads * kLinesPerThread});
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int thread = std::stoi(match[1]);
        // Each thread's lines appear once each, in the order it wrote them.
        EXPECT_EQ(std::stoi(match[2]), nextLineOf[thread]++) << line;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nextLineOf[t], kLinesPerThread) << t;
    }
}

}  // namespace
