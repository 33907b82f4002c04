// Test support: child processes that tests start and stop themselves (Python peers from
// tests/fixtures/, dnsmasq), and scratch directories. Header-only, so every module's tests can use it.
//
//     TestProcess smtp({"/usr/bin/python3", NOLIX_FIXTURE_DIR "/smtp_server.py", "--spool", dir.Path()});
//     int port = smtp.WaitReadyPort();          // the "READY <port>" line the peer prints
//
// A TestProcess owns its child: the destructor closes the child's stdin, sends SIGTERM and reaps it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nolix-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class TestProcess {
  public:
    // Starts argv[0] with the arguments; stdout and stdin are pipes to the test, stderr is inherited
    // (or, with mergeStderr, goes into the same pipe as stdout).
    explicit TestProcess(const std::vector<std::string>& argv, bool mergeStderr = false) {
        int out[2] = {-1, -1}, in[2] = {-1, -1};
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
            for (int fd : {out[0], out[1], in[0], in[1]}) {
                if (fd >= 0)
                    close(fd);
            }
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (mergeStderr)
            posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        stdout_ = out[0];
        stdin_ = in[1];
        if (rc != 0) {
            // No destructor runs for a constructor that throws: close the pipes here.
            pid_ = -1;
            Stop();
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    ~TestProcess() { Stop(); }

    // Reads stdout lines until one starts with prefix; returns the rest of that line. Throws when the
    // child ends or nothing comes within timeoutMs.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 20000) {
        return WaitFor(prefix, timeoutMs, true);
    }

    // Reads stdout lines until one holds text anywhere; returns that line.
    std::string WaitForLineContaining(const std::string& text, int timeoutMs = 20000) {
        return WaitFor(text, timeoutMs, false);
    }

    int WaitReadyPort(int timeoutMs = 20000) { return std::stoi(WaitForLine("READY ", timeoutMs)); }

    // Reads stdout until the child closes it or timeoutMs has passed; returns all not yet returned.
    std::string ReadToEnd(int timeoutMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(stdout_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
        std::string all;
        all.swap(buffer_);
        return all;
    }

    // Stops the child (stdin closed, SIGTERM) and reaps it; returns its wait status.
    int Stop() {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
        int status = 0;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (stdout_ >= 0)
            close(stdout_);
        stdout_ = -1;
        return status;
    }

    pid_t Pid() const { return pid_; }

  private:
    std::string WaitFor(const std::string& text, int timeoutMs, bool atStart) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t nl;
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (atStart && line.rfind(text, 0) == 0)
                    return line.substr(text.size());
                if (!atStart && line.find(text) != std::string::npos)
                    return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("no '" + text + "' line from the child in time");
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            ssize_t got = read(stdout_, chunk, sizeof chunk);
            if (got <= 0)
                throw std::runtime_error("the child ended before printing '" + text + "'");
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    int stdin_ = -1;
    std::string buffer_;
};

// Runs a program to its end and returns its standard output.
inline std::string RunAndCapture(const std::vector<std::string>& argv) {
    TestProcess child(argv);
    std::string out;
    try {
        for (;;)
            out += child.WaitForLine("", 60000) + "\n";
    } catch (const std::runtime_error&) {
    }
    return out;
}

struct ProgramOutcome {
    int status = -1;     // the wait status
    std::string output;  // standard output and standard error together
};

// Runs a program to its end with no display named in its environment (a Qt program finds none), and
// stops it after timeoutMs (a program that opened a window would never end).
inline ProgramOutcome RunWithoutDisplay(const std::vector<std::string>& argv, int timeoutMs = 30000) {
    std::vector<std::string> command = {"/usr/bin/env",    "-u", "DISPLAY",        "-u",
                                        "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    command.insert(command.end(), argv.begin(), argv.end());
    TestProcess child(command, true);
    ProgramOutcome outcome;
    outcome.output = child.ReadToEnd(timeoutMs);
    outcome.status = child.Stop();
    return outcome;
}

}  // namespace test_support
