/*
 * Tests for LogWrite, each against a ScratchLog that points the global base directory at a fresh
 * temporary directory and pins the clock and time zone, so every line's prefix is the fixed
 * "[letter] 2009.03.05 00:00:10 - ". Each test writes through LogWrite and reads the file back
 * through Contents or Lines. The observer and retry-pause hooks set here are undone by
 * ScratchLog's destructor. ForeignLock and a forked process stand in for a second writer, to show
 * how the log shares the file.
 */
#include "gateway/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "gateway/tests/LogTestSupport.h"

namespace {

using test_support::ForeignLock;
using test_support::ScratchLog;

constexpr std::time_t k20090305_000010 = 1236211210;  // 2009-03-05 00:00:10 UTC

TEST(Log, LineFormatWithInjectedClock) {
    ScratchLog log(k20090305_000010);
    LogWrite(kLogError, "x\n");
    EXPECT_EQ(log.Contents(), "[E] 2009.03.05 00:00:10 - x\n");
}

TEST(Log, DateAndTimeAreLocal) {
    // 23:00:10 UTC on the 4th is ten seconds past midnight of the 5th in Central Europe.
    ScratchLog log(k20090305_000010 - 3600, "CET-1CEST,M3.5.0,M10.5.0/3");
    LogWrite(kLogInfo, "local\n");
    // The expected text matches the UTC test's exactly, so only the conversion to local time can
    // produce it from an instant one hour earlier.
    EXPECT_EQ(log.Contents(), "[M] 2009.03.05 00:00:10 - local\n");
}

TEST(Log, LevelLetters) {
    struct Case {
        uint32_t level;
        const char* line;
    } cases[] = {
        {0, "[M] 2009.03.05 00:00:10 - m"},           {1, "[W] 2009.03.05 00:00:10 - m"},
        {2, "[E] 2009.03.05 00:00:10 - m"},           {3, "[D] 2009.03.05 00:00:10 - m"},
        {4, "[U] 2009.03.05 00:00:10 - m"},           {7, "[U] 2009.03.05 00:00:10 - m"},
        {0xFFFFFFFFu, "[U] 2009.03.05 00:00:10 - m"},
    };
    ScratchLog log(k20090305_000010);
    for (const Case& c : cases) {
        LogWrite(c.level, "m\n");
    }
    const std::vector<std::string> lines = log.Lines();
    // Checked with ASSERT so the loop below never indexes past the lines that were read.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], cases[i].line) << cases[i].level;
    }
}

TEST(Log, CreatesTheFileAppendsAndAddsNoLineEnd) {
    ScratchLog log(k20090305_000010);
    {
        std::ofstream earlier(log.Path());
        earlier << "earlier content\n";
    }
    // The message is written as given, so without its own line end the next entry continues the
    // same line, and an empty message still leaves its prefix.
    LogWrite(kLogInfo, "no line end");
    LogWrite(kLogWarning, "");
    LogWrite(kLogInfo, "end\n");
    EXPECT_EQ(log.Contents(),
              "earlier content\n"
              "[M] 2009.03.05 00:00:10 - no line end"
              "[W] 2009.03.05 00:00:10 - "
              "[M] 2009.03.05 00:00:10 - end\n");

    // A second ScratchLog moves the base directory to a new directory with no log file yet,
    // showing that LogWrite creates the file.
    ScratchLog fresh(k20090305_000010);
    LogWrite(kLogInfo, "first\n");
    EXPECT_EQ(fresh.Contents(), "[M] 2009.03.05 00:00:10 - first\n");
}

TEST(Log, LongMessageIsWrittenWhole) {
    ScratchLog log(k20090305_000010);
    // The 10000 bytes would show a fixed-size buffer cutting the message, and "%s%n" would show up
    // if the message were used as a printf-style format.
    const std::string message = std::string(10000, 'a') + "%s%n\n";
    LogWrite(kLogInfo, message);
    EXPECT_EQ(log.Contents(), "[M] 2009.03.05 00:00:10 - " + message);
}

// A message may carry bytes from a client's document or a peer's reply that are no UTF-8; the log stays
// UTF-8 text: well-formed characters as they are, every other byte as \xHH.
TEST(Log, BytesThatAreNoUtf8AreEscapedAndTheRestKept) {
    const struct {
        const char* name;
        std::string message;
        std::string stored;
    } cases[] = {
        {"accented and four-byte characters", "K\u0151m\u0171ves \U0001F600 \u20AC\n",
         "K\u0151m\u0171ves \U0001F600 \u20AC\n"},
        {"a Latin-2 byte", "K\xF5m\xFBves\n", "K\\xF5m\\xFBves\n"},
        {"a stray continuation byte",
         "a\x80"
         "b\n",
         "a\\x80b\n"},
        {"a sequence cut short by the end", "ab\xC3", "ab\\xC3"},
        {"a sequence cut short by an ASCII byte", "\xE2\x82x\n", "\\xE2\\x82x\n"},
        {"an overlong slash", "\xC0\xAF\n", "\\xC0\\xAF\n"},
        {"an overlong three-byte form", "\xE0\x80\xAF\n", "\\xE0\\x80\\xAF\n"},
        {"a surrogate", "\xED\xA0\x80\n", "\\xED\\xA0\\x80\n"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80\n", "\\xF4\\x90\\x80\\x80\n"},
        {"bytes that never start a character", "\xFE\xFF\xF8\n", "\\xFE\\xFF\\xF8\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ScratchLog for each case keeps that case's single line alone in the file.
        ScratchLog log(k20090305_000010);
        LogWrite(kLogError, c.message);
        EXPECT_EQ("[E] 2009.03.05 00:00:10 - " + c.stored, log.Contents());
    }
}

TEST(Log, UnwritableLogLosesTheLineQuietly) {
    ScratchLog log(k20090305_000010);
    {
        std::ofstream earlier(log.Path());
        earlier << "kept\n";
    }
    // With the file read-only, the append fails and the existing content must stay untouched.
    ASSERT_EQ(chmod(log.Path().c_str(), 0444), 0);
    LogWrite(kLogError, "lost\n");
    EXPECT_EQ(log.Contents(), "kept\n");

    // The base directory now names a subdirectory that does not exist; the log does not create it.
    GlobalServerSettings().baseDirectory = log.Directory().File("missing/");
    LogWrite(kLogError, "lost\n");
    EXPECT_FALSE(std::ifstream(log.Directory().File("missing/nolix.log")).good());
}

// The console modes show a failed start's errors through the observer, also when the log takes no line.
TEST(Log, ObserverSeesEveryMessageEvenWhenTheFileTakesNone) {
    ScratchLog log(k20090305_000010);
    std::vector<std::pair<uint32_t, std::string>> seen;
    SetLogObserver([&](uint32_t level, const std::string& message) { seen.emplace_back(level, message); });
    GlobalServerSettings().baseDirectory = log.Directory().File("missing/");
    LogWrite(kLogError, "lost\n");
    LogWrite(kLogInfo, "too");
    const std::vector<std::pair<uint32_t, std::string>> expected{{kLogError, "lost\n"}, {kLogInfo, "too"}};
    EXPECT_EQ(expected, seen);
    // Once the hooks are reset the observer is gone, so the later message leaves seen unchanged.
    ResetLogHooks();
    LogWrite(kLogError, "unseen\n");
    EXPECT_EQ(expected, seen);
}

TEST(Log, LineThatMeetsAnotherWritersLockIsRetried) {
    ScratchLog log(k20090305_000010);
    // ForeignLock takes an open-file-description lock, which conflicts even with a lock in the
    // same process; a classic POSIX record lock held by this process would not block it.
    ForeignLock other(log.Path());
    ASSERT_TRUE(other.Locked());
    int pauses = 0;
    // The pause hook replaces the real wait; releasing on the third pause lets the next attempt
    // succeed, so exactly three pauses occur.
    SetLogRetryPause([&](int) {
        if (++pauses == 3) {
            other.Release();
        }
    });
    LogWrite(kLogInfo, "waited\n");
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(log.Contents(), "[M] 2009.03.05 00:00:10 - waited\n");
}

TEST(Log, LockThatStaysIsGivenUpAfterAWhile) {
    ScratchLog log(k20090305_000010);
    ForeignLock other(log.Path());
    ASSERT_TRUE(other.Locked());
    int pauses = 0;
    // The lock is never released, so LogWrite runs out of retries and drops the line; the file
    // exists only because ForeignLock created it.
    SetLogRetryPause([&](int) { ++pauses; });
    LogWrite(kLogInfo, "dropped\n");
    EXPECT_GT(pauses, 0);
    EXPECT_EQ(log.Contents(), "");
}

TEST(Log, TwoProcessesWritingAtOnceLoseNoLine) {
    ScratchLog log(k20090305_000010);
    constexpr int kLines = 1000;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    const char* who = child == 0 ? "child" : "parent";
    // Both start writing once the child runs.
    if (child == 0) {
        close(ready[0]);
        (void)!write(ready[1], "r", 1);
    } else {
        char signal;
        close(ready[1]);
        // The parent blocks until the child's byte arrives, so both processes are alive before
        // either writes.
        ASSERT_EQ(read(ready[0], &signal, 1), 1);
    }
    for (int i = 0; i < kLines; ++i) {
        LogWrite(kLogInfo, std::string(who) + " " + std::to_string(i) + "\n");
    }
    if (child == 0) {
        // _exit ends the child without running its destructors or gtest's exit handling, leaving
        // the shared directory and file to the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::set<std::string> expected;
    for (const char* writer : {"child", "parent"}) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert("[M] 2009.03.05 00:00:10 - " + std::string(writer) + " " + std::to_string(i));
        }
    }
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(lines.size(), expected.size());
    // The two writers may interleave in any order, but a torn line would fall outside the set and
    // a lost or doubled line would change the count.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

}  // namespace
