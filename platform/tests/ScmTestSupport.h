// Test helpers for code that runs under the service manager: a private manager root and waits on a
// service's record without sleeping. Header-only, so tests of other modules can use it too.
#pragma once

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/scm/ScmManager.h"

namespace scm_test {

// A fresh manager root for one test, named by $NOLIX_SCM_ROOT while it lives; removed at the end.
// The path is short because the control socket's path must fit into a sockaddr_un.
class ScopedScmRoot {
  public:
    ScopedScmRoot() {
        char pattern[] = "/tmp/scmXXXXXX";
        path_ = mkdtemp(pattern);
        setenv("NOLIX_SCM_ROOT", path_.c_str(), 1);
    }
    ~ScopedScmRoot() {
        unsetenv("NOLIX_SCM_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedScmRoot(const ScopedScmRoot&) = delete;
    ScopedScmRoot& operator=(const ScopedScmRoot&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Registers a service with a name, a program and a start type; the manager's error number (0 when done).
inline uint32_t RegisterService(const scm::ServiceManager& manager, const std::string& name,
                                const std::string& binaryPath, uint32_t startType,
                                scm::ServiceHandle& service) {
    scm::ServiceConfig config;
    config.serviceName = name;
    config.binaryPath = binaryPath;
    config.startType = startType;
    return manager.CreateService(config, service);
}

// Waits until the service reads as `state`, re-reading whenever something in its record changes
// (a status renamed into place, the lock file closed by an ending service). Returns every distinct
// state seen, in order, the last one being `state` unless the time ran out.
inline std::vector<uint32_t> WaitForServiceState(
    const scm::ServiceHandle& service, uint32_t state,
    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::vector<uint32_t> seen;
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(watch, service.RecordDirectory().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        scm::ServiceStatus status{};
        const uint32_t error = service.QueryStatus(status);
        const uint32_t current = error == 0 ? status.currentState : 0;
        if (seen.empty() || seen.back() != current) {
            seen.push_back(current);
        }
        if (current == state || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        // The poll's time-out only guards against a change the watch cannot see (a record removed
        // and made again); every ordinary change wakes it at once.
        pollfd waiter{watch, POLLIN, 0};
        if (poll(&waiter, 1, 200) > 0) {
            char buffer[4096];
            while (read(watch, buffer, sizeof buffer) > 0) {
            }
        }
    }
    close(watch);
    return seen;
}

// Waits until the process ends (it need not be our child). False when the time ran out.
inline bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (processFd < 0) {
        return true;  // already gone
    }
    pollfd waiter{processFd, POLLIN, 0};
    const bool ended = poll(&waiter, 1, static_cast<int>(timeout.count())) > 0;
    close(processFd);
    return ended;
}

// What a command run as another user printed, and its exit code.
struct ChildOutcome {
    int exitCode = -1;
    std::string output;
};

// Runs `command` in a forked child as the unprivileged user "nobody", so that file permissions hold
// even when the tests run as root. nullopt when that cannot be done (not root, or no such user).
inline std::optional<ChildOutcome> RunAsNobody(const std::function<int(std::ostream& out)>& command) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
        return std::nullopt;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(126);
        }
        std::ostringstream out;
        const int exitCode = command(out);
        const std::string text = out.str();
        for (size_t written = 0; written < text.size();) {
            const ssize_t n = write(pipeFds[1], text.data() + written, text.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<size_t>(n);
        }
        _exit(exitCode);
    }
    close(pipeFds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        outcome.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return std::nullopt;
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace scm_test
