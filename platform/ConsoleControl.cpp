/*
 * Turns SIGINT, SIGQUIT and SIGTERM into console control events delivered on a thread of their
 * own, and detaches the process from its terminal. SetConsoleCtrlHandler blocks the three signals
 * in the caller and then starts a detached thread. That thread waits for them with sigwait and
 * passes each one to the handler as kCtrlBreakEvent (SIGQUIT) or kCtrlCEvent (SIGINT and SIGTERM).
 * FreeConsole is independent of this.
 */
#include "platform/ConsoleControl.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace platform {

namespace {

sigset_t ConsoleSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGQUIT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Restores the default disposition and unblocks just this signal in the delivering thread, so
// raise ends the process by that signal; _exit with 128 plus the signal number is reached only if
// raise returns.
[[noreturn]] void TakeDefaultAction(int signalNumber) {
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

void DeliverConsoleEvents(ConsoleCtrlHandlerFunction handler) {
    const sigset_t signals = ConsoleSignals();
    for (;;) {
        int signalNumber = 0;
        // A failed sigwait is simply retried; the loop never ends.
        if (sigwait(&signals, &signalNumber) != 0) {
            continue;
        }
        const uint32_t event = signalNumber == SIGQUIT ? kCtrlBreakEvent : kCtrlCEvent;
        if (!handler(event)) {
            TakeDefaultAction(signalNumber);
        }
    }
}

}  // namespace

bool SetConsoleCtrlHandler(ConsoleCtrlHandlerFunction handler) {
    const sigset_t signals = ConsoleSignals();
    sigset_t previous;
    // Blocking before the thread starts lets the new thread inherit the mask, and sigwait only
    // receives blocked signals; previous is kept so a failed start can restore it.
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    try {
        // The thread lives as long as the process: it ends with it, blocked in sigwait.
        std::thread(DeliverConsoleEvents, handler).detach();
    } catch (const std::system_error& e) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = e.code().value();
        return false;
    }
    return true;
}

bool FreeConsole() {
    // A process group leader cannot start a session; it still lets go of the streams.
    setsid();
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        return false;
    }
    for (int fd = 0; fd <= 2; ++fd) {
        dup2(devNull, fd);
    }
    if (devNull > 2) {
        close(devNull);
    }
    return true;
}

}  // namespace platform
