/*
 * Runs the two scripted test peers, each on its own thread over a loopback socket. The SMTP peer
 * accepts one connection per script and plays its steps in order, recording what the client sent
 * under a mutex that Received() also takes. The DNS responder records each datagram and sends back
 * whatever the test's responder returns. Shutdown goes through a stop pipe that every blocking
 * wait polls beside the socket; its byte is never read, so one write in the destructor ends every
 * later wait as well and the thread can be joined.
 */
#include "ScriptedPeers.h"
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Waits until fd is readable; false when the stop pipe fired first.
bool WaitReadable(int fd, int stopFd) {
    // Poll errors are retried. The stop pipe is checked first, so stopping wins when both are
    // ready.
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (poll(p, 2, -1) < 0)
            continue;
        if (p[1].revents)
            return false;
        if (p[0].revents)
            return true;
    }
}

// MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE. On an error or a
// zero return the rest of the text is dropped without notice.
void SendAll(int fd, const std::string& text, int flags = 0) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t sent = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | flags);
        if (sent <= 0)
            return;
        done += static_cast<size_t>(sent);
    }
}

}  // namespace

ScriptedSmtpPeer::ScriptedSmtpPeer(std::vector<std::vector<PeerStep>> scripts)
    : scripts_(std::move(scripts)) {
    listenFd_ = test_support::BindLoopback(SOCK_STREAM, 8, port_).Release();
    if (pipe2(stopPipe_, O_CLOEXEC) != 0 || pipe2(releasePipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The thread starts last, once the listener and both pipes exist, since Serve uses them.
    thread_ = std::thread([this] { Serve(); });
}

ScriptedSmtpPeer::~ScriptedSmtpPeer() {
    (void)!write(stopPipe_[1], "x", 1);
    // The thread is joined before any descriptor is closed, so it never uses a closed one.
    thread_.join();
    close(listenFd_);
    for (int fd : {stopPipe_[0], stopPipe_[1], releasePipe_[0], releasePipe_[1]})
        close(fd);
}

// Each call writes one byte and each Hold step consumes one, so a Release made before the script
// reaches its Hold is kept for it.
void ScriptedSmtpPeer::Release() {
    (void)!write(releasePipe_[1], "r", 1);
}

std::vector<std::string> ScriptedSmtpPeer::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedSmtpPeer::Record(std::string item) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(std::move(item));
}

void ScriptedSmtpPeer::Serve() {
    // One accept per script, in arrival order. When the scripts run out, Serve returns and later
    // connections are never accepted.
    for (const auto& script : scripts_) {
        if (!WaitReadable(listenFd_, stopPipe_[0]))
            return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int one = 1;
        // Turning off Nagle's algorithm lets each Send step leave at once instead of being merged
        // with the next.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Play(fd, script);
        close(fd);
    }
}

// buffer lives across the steps of one connection, so bytes after the terminator, such as
// pipelined commands, stay for the next step. item includes the terminator. The result is false on
// stop, close or a receive error.
bool ScriptedSmtpPeer::ReadUntil(int fd, std::string& buffer, const std::string& terminator,
                                 std::string& item) {
    for (;;) {
        size_t at = buffer.find(terminator);
        if (at != std::string::npos) {
            item = buffer.substr(0, at + terminator.size());
            buffer.erase(0, at + terminator.size());
            return true;
        }
        if (!WaitReadable(fd, stopPipe_[0]))
            return false;
        char chunk[65536];
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(got));
    }
}

void ScriptedSmtpPeer::Play(int fd, const std::vector<PeerStep>& script) {
    std::string buffer;
    for (const PeerStep& step : script) {
        std::string item;
        switch (step.kind) {
            case PeerStep::Send:
                SendAll(fd, step.text);
                break;
            case PeerStep::Expect:
                if (!ReadUntil(fd, buffer, "\r\n", item))
                    return;
                // Strips the CR LF; rfind at position 0 is a starts-with test.
                item.resize(item.size() - 2);
                Record(item.rfind(step.text, 0) == 0 ? item : "UNEXPECTED: " + item);
                break;
            case PeerStep::ExpectData:
                // This looks only at bytes already buffered. An empty message's stream is just ".
                // CR LF", which has no leading CR LF for the search below to find.
                if (buffer.rfind(".\r\n", 0) == 0) {  // an empty message: the end mark comes first
                    buffer.erase(0, 3);
                    Record(".\r\n");
                    break;
                }
                if (!ReadUntil(fd, buffer, "\r\n.\r\n", item))
                    return;
                Record(item);
                break;
            case PeerStep::Stall:
                while (ReadUntil(fd, buffer, "\r\n", item))
                    Record("STALLED: " + item.substr(0, item.size() - 2));
                return;
            case PeerStep::Drop:
                return;
            case PeerStep::SendThenDrop:
                // Held back (MSG_MORE) until the close, which puts the end of the stream into the
                // same segment.
                SendAll(fd, step.text, MSG_MORE);
                return;
            case PeerStep::ReadToEnd: {
                // This starts from what earlier steps left unread. The trim runs before each wait,
                // so the recorded tail is at most 64 bytes.
                std::string tail = buffer;
                char chunk[65536];
                for (;;) {
                    if (tail.size() > 64)
                        tail.erase(0, tail.size() - 64);
                    if (!WaitReadable(fd, stopPipe_[0]))
                        break;
                    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
                    if (got <= 0)
                        break;
                    tail.append(chunk, static_cast<size_t>(got));
                }
                Record("END AFTER: " + tail);
                return;
            }
            case PeerStep::Pause: {
                pollfd stop{stopPipe_[0], POLLIN, 0};
                // Waits text milliseconds on the stop pipe alone. A timeout (0) moves to the next
                // step; a stop or a poll error ends the script.
                if (poll(&stop, 1, std::stoi(step.text)) != 0)
                    return;
                break;
            }
            case PeerStep::Hold: {
                if (!WaitReadable(releasePipe_[0], stopPipe_[0]))
                    return;
                char released;
                (void)!read(releasePipe_[0], &released, 1);
                break;
            }
            case PeerStep::Mute: {
                pollfd stop{stopPipe_[0], POLLIN, 0};
                // Nothing is read from the socket, so the client's data piles up in the buffers
                // until the stop pipe fires.
                while (poll(&stop, 1, -1) <= 0) {
                }
                return;
            }
        }
    }
    // Script done: take whatever else comes (QUIT) until the client closes.
    std::string rest;
    // Drains whole lines until the client closes or the peer stops, so the connection is closed
    // only after the client's side ends.
    while (ReadUntil(fd, buffer, "\r\n", rest)) {
    }
}

ScriptedDnsResponder::ScriptedDnsResponder(Responder respond) : respond_(std::move(respond)) {
    fd_ = test_support::BindLoopback(SOCK_DGRAM, 0, port_).Release();
    if (pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { Serve(); });
}

ScriptedDnsResponder::~ScriptedDnsResponder() {
    (void)!write(stopPipe_[1], "x", 1);
    thread_.join();
    close(fd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::vector<std::string> ScriptedDnsResponder::Queries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_;
}

void ScriptedDnsResponder::Serve() {
    // Each datagram is recorded before respond_ runs, and every answer goes back to the sender's
    // address. recvfrom cuts a datagram longer than 4096 bytes.
    while (WaitReadable(fd_, stopPipe_[0])) {
        char datagram[4096];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t got =
            recvfrom(fd_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0)
            continue;
        std::string query(datagram, static_cast<size_t>(got));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queries_.push_back(query);
        }
        for (const std::string& answer : respond_(query)) {
            sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
}

std::string BodyBeyondEveryBuffer() {
    std::string body;
    // 131072 lines of 62 letters plus LF, 63 bytes each: 8,257,536 bytes.
    for (int i = 0; i < 8 * 16384; ++i)
        body += std::string(62, 'a' + i % 26) + "\n";
    return body;
}
