/*
 * Helpers for the GSM tests: a temporary directory deleted with its content, file read and write,
 * gammurc writers for libGammu, a simulated AT modem run as a child Python process, a
 * pseudo-terminal phone that never answers, and a small reader for string fields of JSON lines.
 * AtModem spawns the fixture with its standard input on a pipe kept open and takes the device path
 * from the first line the fixture prints. The fixture appends events to a report file that Events
 * reads. Reap closes that input and then waits for the process; Kill sends SIGKILL before reaping.
 */
#include "gateway/tests/GsmTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Handed to posix_spawn so the fixture inherits the test's environment.
extern char** environ;

namespace gsm_test {

TempDirectory::TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp overwrites the six Xs in place, so afterwards
    // pattern holds the real directory name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nolix-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern + "/";
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Checked after the write, so both a failed open and a failed write fail the test.
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteDummyGammurc(const std::string& gammurcPath, const std::string& phoneDir) {
    std::filesystem::create_directories(phoneDir);
    // The dummy phone keeps its files in the directory named as its device.
    WriteFile(gammurcPath, "[gammu]\nmodel = dummy\nconnection = none\ndevice = " + phoneDir + "\n");
}

AtModem::AtModem(const std::string& directory, const std::vector<std::string>& options) {
    reportPath_ = directory + "modem-report.jsonl";
    // Emptied first so Events sees only this modem's events.
    WriteFile(reportPath_, "");
    int toModem[2], fromModem[2];
    // O_CLOEXEC keeps every pipe end out of the child; the dup2 copies onto descriptors 0 and 1 do
    // not carry the flag, so only those reach the fixture.
    if (pipe2(toModem, O_CLOEXEC) != 0 || pipe2(fromModem, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toModem[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromModem[1], 1);
    std::vector<std::string> args = {"/usr/bin/python3", std::string(NOLIX_FIXTURE_DIR) + "/at_modem.py",
                                     "--report", reportPath_};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay alive until posix_spawn returns.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start the modem fixture";
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(toModem[0]);
    // With the parent's copy of the write end closed, the read loop below gets end of file if the
    // fixture exits before printing a newline, instead of blocking.
    close(fromModem[1]);
    stdinFd_ = toModem[1];
    // The first line is the device path; it comes once the pseudo-terminal is open.
    char c;
    // Reads one byte at a time up to the newline, end of file or an error; an empty device_ means
    // the fixture gave no path.
    while (read(fromModem[0], &c, 1) == 1 && c != '\n')
        device_ += c;
    close(fromModem[0]);
    if (device_.empty())
        ADD_FAILURE() << "the modem fixture gave no device";
}

AtModem::~AtModem() {
    Reap();
}

// Standard input is closed before waitpid, since the fixture is waited for only after its input
// ends; resetting both fields makes a second call, as Kill followed by the destructor, do nothing.
void AtModem::Reap() {
    if (stdinFd_ >= 0)
        close(stdinFd_);
    stdinFd_ = -1;
    if (pid_ > 0)
        waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void AtModem::Kill() {
    if (pid_ > 0)
        kill(pid_, SIGKILL);
    Reap();
}

void AtModem::WriteGammurc(const std::string& gammurcPath) const {
    WriteFile(gammurcPath, "[gammu]\nconnection = at\ndevice = " + device_ + "\n");
}

// O_NOCTTY keeps the new terminal from becoming the test's controlling terminal; grantpt and
// unlockpt must succeed before ptsname gives a usable slave path, and any failure leaves master_
// at -1, so Opened() is false.
SilentPhone::SilentPhone() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0)
        return;
    const char* slave = grantpt(master_) == 0 && unlockpt(master_) == 0 ? ptsname(master_) : nullptr;
    if (slave == nullptr) {
        close(master_);
        master_ = -1;
        return;
    }
    device_ = slave;
}

SilentPhone::~SilentPhone() {
    if (master_ >= 0)
        close(master_);
}

void SilentPhone::WriteGammurc(const std::string& gammurcPath) const {
    WriteFile(gammurcPath, "[gammu]\nconnection = at\ndevice = " + device_ + "\n");
}

bool SilentPhone::WaitForFirstCommand(int timeoutMs) const {
    pollfd waiter{master_, POLLIN, 0};
    // Data on the master means something was written to the slave side; poll does not consume it.
    // Returns false on timeout or error.
    return poll(&waiter, 1, timeoutMs) == 1 && (waiter.revents & POLLIN) != 0;
}

// One entry per report line, newline removed; an empty report gives an empty vector.
std::vector<std::string> AtModem::Events() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(reportPath_));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

namespace {

// The character a JSON escape of one letter stands for; 0 for any other letter.
char JsonControlEscape(char letter) {
    switch (letter) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'f':
            return '\f';
        case 'b':
            return '\b';
        default:
            return 0;
    }
}

}  // namespace

// Looks for the first `"name": "` with exactly one space after the colon and copies up to the next
// unescaped quote; a missing field gives the text "<no name>" so it shows in failure output.
// Example: in {"text": "a\"b"} the field text is a"b, since the escaped quote is appended by the
// final branch.
std::string JsonField(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    std::size_t pos = line.find(key);
    if (pos == std::string::npos)
        return "<no " + name + ">";
    std::string value;
    for (pos += key.size(); pos < line.size() && line[pos] != '"'; ++pos) {
        if (line[pos] != '\\') {
            value += line[pos];
            continue;
        }
        const char escaped = line[++pos];
        if (const char control = JsonControlEscape(escaped)) {
            value += control;
        } else if (escaped == 'u') {
            const long code = std::strtol(line.substr(pos + 1, 4).c_str(), nullptr, 16);
            pos += 4;
            if (code < 0x80) {
                value += static_cast<char>(code);
            } else if (code < 0x800) {
                value += static_cast<char>(0xC0 | (code >> 6));
                value += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                value += static_cast<char>(0xE0 | (code >> 12));
                value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                value += static_cast<char>(0x80 | (code & 0x3F));
            }
        } else {
            // Other escaped characters, such as a quote or a backslash, stand for themselves.
            value += escaped;
        }
    }
    return value;
}

}  // namespace gsm_test
