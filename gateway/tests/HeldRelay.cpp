/*
 * Test relay that accepts one loopback connection on its own thread, answers commands line by line
 * and records each one. It can stall in one of three places: before answering DATA, right after
 * sending 354, or after the closing dot until Release supplies the reply. Test code and the relay
 * thread share held_, commands_, dataComplete_, release_ and ending_ under mutex_, and changed_ is
 * signalled on each change. The destructor sets ending_ and closes the stop pipe so the thread can
 * be joined.
 */
#include "gateway/tests/HeldRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/LoopbackSocket.h"

// The listener must be bound and the pipe created before the thread starts, since Serve polls both
// at once. A pipe failure throws before any thread exists.
HeldRelay::HeldRelay(Hold hold) : hold_(hold) {
    listener_ = test_support::BindLoopback(SOCK_STREAM, 4, port_);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the relay");
    thread_ = std::thread([this] { Serve(); });
}

HeldRelay::~HeldRelay() {
    {
        // Setting ending_ under the lock releases the condition waits in Converse, just as closing
        // the pipe ends its polls. join needs both, or the thread could stay blocked.
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        changed_.notify_all();
    }
    ::close(stopPipe_[1]);  // wakes the relay's socket waits
    thread_.join();
    ::close(stopPipe_[0]);
}

bool HeldRelay::WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_; });
}

// The reply and its delay are read only after the closing dot, and Release may come before the
// hold is reached because that wait tests release_.
void HeldRelay::Release(const std::string& reply, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = reply;
    releaseDelay_ = delay;
    changed_.notify_all();
}

std::vector<std::string> HeldRelay::Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

// Matches by prefix, with rfind at position 0. Returns false if no such command arrives within 30
// seconds.
bool HeldRelay::WaitForCommand(const std::string& start) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
        for (const std::string& command : commands_) {
            if (command.rfind(start, 0) == 0)
                return true;
        }
        return false;
    });
}

void HeldRelay::RecordCommand(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(line);
    changed_.notify_all();
}

bool HeldRelay::DataComplete() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dataComplete_;
}

void HeldRelay::MarkHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
}

// Serves only one connection. It returns without accepting if poll fails or the stop pipe becomes
// readable.
void HeldRelay::Serve() {
    pollfd waits[2] = {{listener_.Get(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) <= 0 || waits[1].revents != 0)
        return;
    platform::SocketHandle connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.IsOpen())
        Converse(connection.Get());
}

// Answers the greeting, then every command with 250, or 221 for QUIT, until DATA, where hold_
// decides what follows. Any failed send or read ends the conversation.
void HeldRelay::Converse(int fd) {
    if (!Reply(fd, "220 relay ready"))
        return;
    std::string line;
    while (ReadLine(fd, line)) {
        RecordCommand(line);
        if (line.rfind("DATA", 0) != 0) {
            if (!Reply(fd, line.rfind("QUIT", 0) == 0 ? "221 bye" : "250 ok"))
                return;
            continue;
        }
        if (hold_ == Hold::BeforeData) {
            MarkHeld();  // DATA is never answered; what follows is only recorded
            while (ReadLine(fd, line))
                RecordCommand(line);
            return;
        }
        if (!Reply(fd, "354 go ahead"))
            return;
        if (hold_ == Hold::DuringData) {
            MarkHeld();  // nothing more is read, until the relay ends
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return ending_; });
            return;
        }
        // Skips the message until a line that is only a dot. If ReadLine fails, line is not ".",
        // and the connection ends without a reply.
        while (ReadLine(fd, line) && line != ".") {
        }
        if (line != ".")
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set before MarkHeld, so a test woken by the hold already sees the data as complete.
            dataComplete_ = true;
        }
        MarkHeld();
        std::string reply;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits for Release or for the destructor. Ending without a release sends nothing.
            changed_.wait(lock, [&] { return release_.has_value() || ending_; });
            if (!release_)
                return;
            reply = *release_;
            // The relay's end cuts the delay short.
            if (changed_.wait_for(lock, releaseDelay_, [&] { return ending_; }))
                return;
        }
        if (!Reply(fd, reply))
            return;
    }
}

// Bytes after a line stay in pending_ for the next call, so several commands arriving in one recv
// are split correctly, and the CR LF is dropped. Returns false on the stop pipe, a poll failure,
// peer close or a recv error.
bool HeldRelay::ReadLine(int fd, std::string& line) {
    for (;;) {
        const size_t end = pending_.find("\r\n");
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 2);
            return true;
        }
        pollfd waits[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) <= 0 || waits[1].revents != 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a short send counts as failure.
bool HeldRelay::Reply(int fd, const std::string& text) {
    const std::string bytes = text + "\r\n";
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}
