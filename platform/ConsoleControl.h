// Console control events and detaching from the console.
//
//     platform::SetConsoleCtrlHandler(OnConsoleEvent);   // before any other thread is started
//
// Ctrl+C arrives as SIGINT (event kCtrlCEvent), Ctrl+Break as SIGQUIT (kCtrlBreakEvent). SIGTERM, the
// signal every Linux tool sends to stop a program, is taken as Ctrl+C (kCtrlCEvent). The handler
// runs on a thread of its own that takes the two signals with sigwait, one event at a time, so it may
// do anything a normal thread does (print, lock, stop the server). A handler that returns false lets
// the event take its default course: the process ends by that signal.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kCtrlCEvent = 0;
constexpr uint32_t kCtrlBreakEvent = 1;

using ConsoleCtrlHandlerFunction = bool (*)(uint32_t event);

// Blocks SIGINT, SIGQUIT and SIGTERM in the calling thread, so every thread it starts later inherits the
// block, and starts the thread that delivers them to the handler. Call it once, before other threads
// exist: a thread started earlier would still take the signals' default action. False with errno
// when the thread cannot be started (the signals are then unblocked again).
bool SetConsoleCtrlHandler(ConsoleCtrlHandlerFunction handler);

// Leaves the terminal: a new session when the process may start one, and standard input, output and
// error on /dev/null. False with errno when /dev/null cannot be opened.
bool FreeConsole();

}  // namespace platform
