// A child of fork may create and release client objects of its own, whatever the parent's other
// threads were doing with the library at the moment of the fork.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "nolixc/nolixc.h"

namespace {

// What the child does: one object of its own, created, used and released. Exits 0 when all worked.
[[noreturn]] void UseOwnObjectAndExit() {
    int32_t client = 0;
    const char* value = nullptr;
    const bool fine = NolixGetObject(&client) == NOLIX_OK &&
                      NolixGetParam(client, "gtw_port", &value) == NOLIX_ERR_NOT_CONNECTED &&
                      NolixReleaseObject(client) == NOLIX_OK;
    ::_exit(fine ? 0 : 1);
}

// Waits for the child to end, at most timeoutMs; kills it when it does not. Its exit code, or -1
// when it was killed or hung.
int WaitForChild(pid_t child, int timeoutMs) {
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd ended{pidFd, POLLIN, 0};
    const bool endedInTime = pidFd >= 0 && ::poll(&ended, 1, timeoutMs) == 1;
    if (pidFd >= 0)
        ::close(pidFd);
    if (!endedInTime)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return endedInTime && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Fork, ChildUsesItsOwnObjectsWhileTheParentsThreadsKeepCalling) {
    std::atomic<bool> stop{false};
    // Creates, looks up and releases objects without pause, so that forks land inside those calls.
    std::thread busy([&stop] {
        while (!stop.load()) {
            int32_t client = 0;
            const char* value = nullptr;
            if (NolixGetObject(&client) == NOLIX_OK) {
                NolixGetParam(client, "gtw_port", &value);
                NolixReleaseObject(client);
            }
        }
    });
    constexpr int kForks = 200;
    for (int i = 0; i < kForks; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            UseOwnObjectAndExit();
        // A child that found the table locked by a thread it does not have hangs for ever.
        const int exitCode = WaitForChild(child, 30'000);
        if (exitCode != 0) {
            stop = true;
            busy.join();
            FAIL() << "child " << i << " of " << kForks << " did not end cleanly";
        }
    }
    stop = true;
    busy.join();
}

}  // namespace
