// The gateway's log: dated, levelled lines appended to "nolix.log" in the program directory.
//
//     LogWrite(kLogError, "Unable to bind socket.\n");
//     // [E] 2009.03.05 00:00:10 - Unable to bind socket.
//
// Each line is "[L] yyyy.mm.dd hh:mm:ss - message" in local time, L being the level letter: 0 M
// (progress), 1 W (connection losses, recoverable faults), 2 E (errors), 3 D, any other U. The
// message is written as given, whatever its length; callers end it with "\n" themselves. Every call
// opens the file (creating it when missing), appends the line in one write and closes it again; the
// file only grows.
//
// LogWrite never throws and reports nothing: a line that cannot be written is lost and the caller
// goes on. Calls from the threads of one process are serialised, so their lines never mix. A line
// that meets another process appending at the same moment is tried again for a short while.
//
// Messages may hold text from the network; the log is for people and stores them unchanged, except
// that a byte which is not part of a well-formed UTF-8 character is written as "\xHH" (its value in
// hexadecimal), so the file stays UTF-8 text whatever a peer or a client sent.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

constexpr uint32_t kLogInfo = 0;
constexpr uint32_t kLogWarning = 1;
constexpr uint32_t kLogError = 2;
constexpr uint32_t kLogDebug = 3;

// Name of the log file inside the program directory.
constexpr const char* kLogFileName = "nolix.log";

void LogWrite(uint32_t level, const std::string& message) noexcept;

// The log file's path: the program directory of GlobalServerSettings() followed by kLogFileName.
std::string LogFilePath();

// The level letter and the line as LogWrite writes it, for a moment given in local time.
char LogLevelLetter(uint32_t level);
std::string FormatLogLine(uint32_t level, const std::tm& localTime, const std::string& message);

// Hands every message to `observer` as well (its level and text as given), before the line is written and
// whether or not it can be: the console modes show a failed start's reason with it. Called under the
// log's own lock, so the observer must not log. Null removes it.
void SetLogObserver(std::function<void(uint32_t level, const std::string& message)> observer);

// For tests: the clock that dates the lines (system time by default) and the pause between two
// tries of a line that met another writer's lock (a short sleep by default; it is told how many tries
// failed so far). Reset puts back both defaults.
void SetLogClock(std::function<std::time_t()> clock);
void SetLogRetryPause(std::function<void(int failedTries)> pause);
void ResetLogHooks();
