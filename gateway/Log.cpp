#include "gateway/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "gateway/ServiceSettings.h"
#include "gateway/Utf8Decode.h"
#include "utils/FILE.h"

namespace {

// How often a line that meets another process's lock is tried before it is given up. The other
// writer holds its lock only for one write, but a busy machine can keep a writer from running for a
// while, so the pause grows from 1 ms to 10 ms: about 1.5 s in all before a line is dropped.
constexpr int kMaxAppendTries = 200;
constexpr int kLongestRetryPauseMs = 10;

std::time_t SystemClock() {
    return std::time(nullptr);
}

void SleepBeforeRetry(int tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(tries, kLongestRetryPauseMs)));
}

struct LogState {
    // Serialises the writers of this process: lines from different threads would otherwise compete
    // for the same end of the file, and the byte-range lock lets only one of them through.
    std::mutex writeLock;
    std::function<std::time_t()> clock = SystemClock;
    std::function<void(int)> retryPause = SleepBeforeRetry;
    std::function<void(uint32_t, const std::string&)> observer;
};

LogState& State() {
    static LogState state;
    return state;
}

// A lock conflict with another handle: worth another try. Any other failure is not.
bool MetAnotherWritersLock() {
    return errno == EAGAIN || errno == EACCES;
}

void AppendLine(const std::string& line, const std::function<void(int)>& retryPause) {
    VekFile file(LogFilePath().c_str(), 'w', false);
    if (!file.IsOpen()) {
        return;
    }
    for (int tries = 1;; ++tries) {
        errno = 0;
        if (file.Append(line.data(), static_cast<uint32_t>(line.size())) >= 0 || !MetAnotherWritersLock() ||
            tries == kMaxAppendTries) {
            return;
        }
        retryPause(tries);
    }
}

// The message as the log stores it: UTF-8 as it is, every byte that is not part of a well-formed
// character as "\xHH". Messages may carry text from the network or from a client's document; the
// log stays a UTF-8 text that every reader of it can show.
std::string AsLogText(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (size_t at = 0; at < message.size();) {
        const size_t start = at;
        if (NextCodePoint(message, at) < 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(message[at]));
            out += escaped;
            ++at;
            continue;
        }
        out.append(message, start, at - start);
    }
    return out;
}

}  // namespace

char LogLevelLetter(uint32_t level) {
    switch (level) {
        case kLogInfo:
            return 'M';
        case kLogWarning:
            return 'W';
        case kLogError:
            return 'E';
        case kLogDebug:
            return 'D';
        default:
            return 'U';
    }
}

std::string FormatLogLine(uint32_t level, const std::tm& localTime, const std::string& message) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%c] %i.%02i.%02i %02i:%02i:%02i - ", LogLevelLetter(level),
                  localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour,
                  localTime.tm_min, localTime.tm_sec);
    return prefix + message;
}

std::string LogFilePath() {
    return GlobalServerSettings().baseDirectory + kLogFileName;
}

void LogWrite(uint32_t level, const std::string& message) noexcept {
    try {
        LogState& state = State();
        std::lock_guard<std::mutex> guard(state.writeLock);
        if (state.observer) {
            state.observer(level, message);
        }
        const std::time_t now = state.clock();
        std::tm localTime{};
        localtime_r(&now, &localTime);
        AppendLine(FormatLogLine(level, localTime, AsLogText(message)), state.retryPause);
    } catch (...) {
        // The log is the last resort of error reporting: a line that cannot be written is lost.
    }
}

void SetLogClock(std::function<std::time_t()> clock) {
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.writeLock);
    state.clock = clock ? std::move(clock) : SystemClock;
}

void SetLogRetryPause(std::function<void(int)> pause) {
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.writeLock);
    state.retryPause = pause ? std::move(pause) : SleepBeforeRetry;
}

void SetLogObserver(std::function<void(uint32_t, const std::string&)> observer) {
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.writeLock);
    state.observer = std::move(observer);
}

void ResetLogHooks() {
    SetLogClock(nullptr);
    SetLogRetryPause(nullptr);
    SetLogObserver(nullptr);
}
