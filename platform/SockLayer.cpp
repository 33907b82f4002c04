/*
 * Wraps non-blocking IPv4 sockets so that every wait is a poll bounded by a deadline. Each send or
 * receive first tries the system call and retries on EINTR. On EAGAIN it polls through WaitFor for
 * the milliseconds left before a deadline fixed at the call's start, then tries again. SockSendAll
 * loops over SockSendSome, giving each partial send a fresh time limit. Host names go to the
 * system resolver. Addresses and ports pass through in network byte order and are converted only
 * by NetworkPort, HostPort and Ipv4Text.
 */
#include "platform/SockLayer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// The result is clamped to poll's int range. A passed deadline, or one built from a negative
// timeoutMs, gives 0, so poll only checks readiness. A span beyond INT_MAX milliseconds gives
// INT_MAX. Example: a 30000 ms deadline with 12.4 s gone leaves 17600.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits until the socket is ready for the events or the deadline passes.
SockStatus WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // After EINTR the loop polls again with only the time still left, so interruptions do not
        // stretch the total wait.
        int ready = poll(&p, 1, MsLeft(deadline));
        if (ready > 0)
            return SockStatus::Ok;
        if (ready == 0)
            return SockStatus::TimedOut;
        if (errno != EINTR)
            return SockStatus::Error;
    }
}

sockaddr_in Ipv4SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Both values are stored unchanged, because callers pass them already in network byte order.
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    return sa;
}

}  // namespace

bool SockCreate(SockHandle& sock, SockType type) {
    // Non-blocking from the start: every wait goes through poll with a time limit.
    int kind = (type == SockType::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    int fd = ::socket(AF_INET, kind, 0);
    if (fd < 0)
        return false;
    sock = SockHandle(fd);
    return true;
}

SockStatus SockConnect(const SockHandle& sock, uint32_t address, uint16_t port, int timeoutMs) {
    if (!sock.IsOpen())
        return SockStatus::Error;
    sockaddr_in sa = Ipv4SocketAddress(address, port);
    // Immediate success needs no wait. EINPROGRESS, or EINTR, with the connect going on in the
    // background, means waiting for writability.
    if (::connect(sock.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return SockStatus::Ok;
    if (errno != EINPROGRESS && errno != EINTR)
        return SockStatus::Error;
    SockStatus waited = WaitFor(sock.Get(), POLLOUT, DeadlineAfter(timeoutMs));
    if (waited != SockStatus::Ok)
        return waited;
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the attempt ended; SO_ERROR tells whether it ended in a connection. A
    // refused connect, for example, shows up here as a nonzero error.
    if (getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return SockStatus::Error;
    return SockStatus::Ok;
}

SockStatus SockSendAll(const SockHandle& sock, const void* data, size_t length, int timeoutMs) {
    const char* next = static_cast<const char*>(data);
    // Each round hands SockSendSome its own timeoutMs, so a slow peer can stretch the whole send:
    // three partial sends may each wait up to that limit.
    while (length > 0) {
        size_t sent = 0;
        SockStatus status = SockSendSome(sock, next, length, sent, timeoutMs);
        if (status != SockStatus::Ok)
            return status;
        next += sent;
        length -= sent;
    }
    // With length 0 the loop never runs, so the result then only says whether the handle is open.
    return sock.IsOpen() ? SockStatus::Ok : SockStatus::Error;
}

SockStatus SockSendSome(const SockHandle& sock, const void* data, size_t length, size_t& sent,
                        int timeoutMs) {
    sent = 0;
    if (!sock.IsOpen())
        return SockStatus::Error;
    if (length == 0)
        return SockStatus::Ok;
    // One deadline covers every retry of this call, however many EAGAIN rounds it takes.
    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        // MSG_NOSIGNAL makes a write to a dropped peer fail with EPIPE rather than raise SIGPIPE.
        ssize_t done = ::send(sock.Get(), data, length, MSG_NOSIGNAL);
        if (done > 0) {
            sent = static_cast<size_t>(done);
            return SockStatus::Ok;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            SockStatus waited = WaitFor(sock.Get(), POLLOUT, deadline);
            if (waited != SockStatus::Ok)
                return waited;
            continue;
        }
        // EPIPE and ECONNRESET mean the peer is gone. A zero return for a non-empty buffer, or any
        // other errno, counts as Error.
        return (done < 0 && (errno == EPIPE || errno == ECONNRESET)) ? SockStatus::Closed : SockStatus::Error;
    }
}

SockStatus SockRecv(const SockHandle& sock, void* buffer, size_t size, size_t& received, int timeoutMs) {
    received = 0;
    if (!sock.IsOpen())
        return SockStatus::Error;
    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        ssize_t got = ::recv(sock.Get(), buffer, size, 0);
        if (got > 0) {
            received = static_cast<size_t>(got);
            return SockStatus::Ok;
        }
        // recv returns 0 both at end of stream and for a zero-size buffer; only the first case is
        // Closed.
        if (got == 0)
            return size == 0 ? SockStatus::Ok : SockStatus::Closed;
        if (errno == EINTR)
            continue;
        // A reset connection is reported like an orderly close.
        if (errno == ECONNRESET)
            return SockStatus::Closed;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return SockStatus::Error;
        SockStatus waited = WaitFor(sock.Get(), POLLIN, deadline);
        if (waited != SockStatus::Ok)
            return waited;
    }
}

void SockClose(SockHandle& sock) {
    sock.Reset();
}

void SockShutdown(const SockHandle& sock, bool alsoSending) {
    // With SHUT_RD alone, sends stay possible. A poll for input on this descriptor in another
    // thread wakes, because reading now meets end of stream.
    if (sock.IsOpen())
        ::shutdown(sock.Get(), alsoSending ? SHUT_RDWR : SHUT_RD);
}

bool WinsockInit() {
    // Nothing needs starting on this platform; the result is always true.
    return true;
}

bool ParseDottedIpv4(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

bool ResolveIpv4(const std::string& host, uint32_t& address) {
    // c_str would cut a name at an embedded NUL, so such a name is refused rather than its prefix
    // being resolved.
    if (host.empty() || host.find('\0') != std::string::npos)
        return false;
    // A dotted address needs no lookup.
    if (ParseDottedIpv4(host, address))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    // Only the first entry is used; with AF_INET hints its ai_addr is a sockaddr_in.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

std::string LocalHostName() {
    char name[1024] = {};
    // Passing one byte less than the zeroed buffer keeps a terminator even when the name is
    // truncated.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string LocalCanonicalName() {
    std::string host = LocalHostName();
    if (host.empty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};
    // AI_CANONNAME fills ai_canonname only in the first entry, and it may be null.
    std::string canonical = found->ai_canonname ? found->ai_canonname : "";
    freeaddrinfo(found);
    return canonical;
}

bool SockLocalAddress(const SockHandle& sock, uint32_t& address) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!sock.IsOpen() || getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET) {
        return false;
    }
    address = local.sin_addr.s_addr;
    return true;
}

uint16_t NetworkPort(uint16_t hostOrderPort) {
    // htons and ntohs: on a little-endian host, 25 (0x0019) becomes 0x1900 (6400) and back.
    return htons(hostOrderPort);
}

uint16_t HostPort(uint16_t networkOrderPort) {
    return ntohs(networkOrderPort);
}

std::string Ipv4Text(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace platform
