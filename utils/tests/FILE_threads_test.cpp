#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "utils/FILE.h"

namespace {

// Writers on separate objects meet only through the region locks: a writer that finds the end taken
// gets -1 and tries again, and no line is lost, doubled or torn.
TEST(VekFileThreads, AppendersOnSeparateObjectsNeverOverwriteEachOther) {
    ScratchDir dir;
    const std::string path = dir.Path("shared.log");
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&path, t] {
            VekFile file(path.c_str(), 'w', false);
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "writer " + std::to_string(t) + " line " + std::to_string(i) + "\n";
                while (file.Append(line.data(), static_cast<uint32_t>(line.size())) < 0)
                    std::this_thread::yield();
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    std::istringstream content(dir.ReadFile("shared.log"));
    std::set<std::string> seen;
    std::string line;
    int count = 0;
    while (std::getline(content, line)) {
        ++count;
        seen.insert(line);
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            ASSERT_EQ(seen.count("writer " + std::to_string(t) + " line " + std::to_string(i)), 1u)
                << t << " " << i;
        }
    }
}

}  // namespace
