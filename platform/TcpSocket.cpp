/*
 * SocketHandle owns socket descriptors. The TCP helpers are thin calls over raw descriptors that
 * report failures as errno values instead of throwing. Send and receive retry EINTR and never
 * raise SIGPIPE; the Now variants add MSG_DONTWAIT. The poll helpers either wait once for a number
 * of milliseconds or loop until a steady-clock deadline. Listening sockets get address reuse and
 * keep-alive, and ConnectTcp tries each resolved address in turn, each with its own bounded
 * connect.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

// Hands the descriptor out without closing it; from then on the caller owns it.
int SocketHandle::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void SocketHandle::Reset(int fd) {
    // Any negative value means empty, so resetting an empty handle closes nothing.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

namespace {

// Returns the byte count (0 at end of stream), or -1 with errno in *error. EINTR is retried, so a
// signal never surfaces as a failure.
long ReceiveWithFlags(int fd, void* buffer, size_t size, int flags, int* error) {
    for (;;) {
        ssize_t n = ::recv(fd, buffer, size, flags);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        *error = errno;
        return -1;
    }
}

long SendWithFlags(int fd, const void* data, size_t size, int flags, int* error) {
    for (;;) {
        // MSG_NOSIGNAL is added to every send, whatever flags the caller gives.
        ssize_t n = ::send(fd, data, size, flags | MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        *error = errno;
        return -1;
    }
}

// One poll of fd for events; an interrupted poll counts as one that timed out (callers loop).
PollResult PollFor(int fd, short events, int timeoutMs, int* error) {
    pollfd entry{fd, events, 0};
    int n = ::poll(&entry, 1, timeoutMs);
    if (n < 0) {
        if (errno == EINTR)
            return PollResult::TimedOut;
        *error = errno;
        return PollResult::Failed;
    }
    // With a single entry, poll returns 0 or 1; a 1 may also come from POLLHUP or POLLERR.
    return n == 0 ? PollResult::TimedOut : PollResult::Ready;
}

PollResult PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline, int* error) {
    for (;;) {
        // Rounded up, so that a wait never ends before the deadline and then finds time left over.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Each pass polls only for what remains, and after an interrupted poll the span is
        // recomputed. Example: 2.3 ms left rounds up to 3.
        if (left <= 0)
            return PollResult::TimedOut;
        const PollResult result =
            PollFor(fd, events, static_cast<int>(std::min<long long>(left, INT_MAX)), error);
        if (result != PollResult::TimedOut)
            return result;
    }
}

}  // namespace

long SocketReceive(int fd, void* buffer, size_t size, int* error) {
    return ReceiveWithFlags(fd, buffer, size, 0, error);
}

long SocketReceiveNow(int fd, void* buffer, size_t size, int* error) {
    return ReceiveWithFlags(fd, buffer, size, MSG_DONTWAIT, error);
}

long SocketSend(int fd, const void* data, size_t size, int* error) {
    return SendWithFlags(fd, data, size, 0, error);
}

long SocketSendNow(int fd, const void* data, size_t size, int* error) {
    return SendWithFlags(fd, data, size, MSG_DONTWAIT, error);
}

void SocketShutdown(int fd) {
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

static int SetIntOption(int fd, int level, int option, int value) {
    // Returns 0 on success and errno otherwise, like the other int-returning helpers.
    return ::setsockopt(fd, level, option, &value, sizeof value) == 0 ? 0 : errno;
}

static int GetIntOption(int fd, int option, int32_t* value) {
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(fd, SOL_SOCKET, option, &result, &length) != 0)
        return errno;
    // A reply of another size is rejected as EINVAL rather than read as an int.
    if (length != sizeof result)
        return EINVAL;
    *value = result;
    return 0;
}

SocketHandle CreateListenSocket(int* error) {
    // The listener is non-blocking, so accepting with nothing pending fails with EAGAIN, which
    // WouldBlock recognises, instead of blocking.
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!socket.IsOpen()) {
        *error = errno;
        return socket;
    }
    // SO_REUSEADDR lets a restarted listener bind its port while old connections linger in
    // TIME_WAIT. Keep-alive is set only after that succeeds.
    int failure = SetIntOption(socket.Get(), SOL_SOCKET, SO_REUSEADDR, 1);
    if (failure == 0)
        failure = SetIntOption(socket.Get(), SOL_SOCKET, SO_KEEPALIVE, 1);
    if (failure != 0) {
        *error = failure;
        // A failed option closes the descriptor; the caller gets an empty handle and the error in
        // *error.
        socket.Reset();
    }
    return socket;
}

int BindAnyIPv4(int fd, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The socket is bound on every local interface. Unlike in SockLayer, port arrives in host
    // order and is converted here.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

int ListenOn(int fd, int backlog) {
    return ::listen(fd, backlog) == 0 ? 0 : errno;
}

int ReceiveBufferSize(int fd, int32_t* size) {
    return GetIntOption(fd, SO_RCVBUF, size);
}

int SendBufferSize(int fd, int32_t* size) {
    return GetIntOption(fd, SO_SNDBUF, size);
}

uint16_t LocalPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    // The port is returned in host order; it is 0 when getsockname fails or the family is neither
    // IPv4 nor IPv6.
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

PollResult PollReadable(int fd, int timeoutMs, int* error) {
    return PollFor(fd, POLLIN, timeoutMs, error);
}

PollResult PollWritable(int fd, int timeoutMs, int* error) {
    // POLLHUP and POLLERR come without being asked for: a dead connection wakes the wait as well.
    return PollFor(fd, POLLOUT, timeoutMs, error);
}

PollResult PollReadableUntil(int fd, std::chrono::steady_clock::time_point deadline, int* error) {
    return PollUntil(fd, POLLIN, deadline, error);
}

PollResult PollWritableUntil(int fd, std::chrono::steady_clock::time_point deadline, int* error) {
    return PollUntil(fd, POLLOUT, deadline, error);
}

bool WouldBlock(int error) {
    // Both names are checked because the two values may differ on some systems.
    return error == EAGAIN || error == EWOULDBLOCK;
}

SocketHandle AcceptConnection(int listenFd, uint8_t peer[4], int* error) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Only SOCK_CLOEXEC is requested. On Linux the new socket does not inherit the listener's
    // O_NONBLOCK, so it starts out blocking.
    SocketHandle socket(::accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
    if (!socket.IsOpen()) {
        *error = errno;
        return socket;
    }
    std::memset(peer, 0, 4);
    if (address.ss_family == AF_INET) {
        std::memcpy(peer, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr, 4);
    }
    return socket;
}

namespace {

// Connects a blocking socket, giving up after timeoutMs (< 0: the system's own time-out). The socket
// is blocking again afterwards. 0 or the error number.
int ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    // A negative time-out leaves connect blocking as it is.
    if (timeoutMs < 0)
        return ::connect(fd, address, length) == 0 ? 0 : errno;
    // The flags are kept so the socket can be made blocking again after the attempt.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    int result = ::connect(fd, address, length) == 0 ? 0 : errno;
    // EINPROGRESS means the attempt continues in the background: writability marks its end and
    // SO_ERROR gives its outcome.
    if (result == EINPROGRESS) {
        pollfd entry{fd, POLLOUT, 0};
        int ready;
        while ((ready = ::poll(&entry, 1, timeoutMs)) < 0 && errno == EINTR) {
        }
        socklen_t size = sizeof result;
        // No readiness within timeoutMs is reported as ETIMEDOUT.
        if (ready == 0) {
            result = ETIMEDOUT;
        } else if (ready < 0) {
            result = errno;
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) {
            result = errno;
        }
    }
    // Blocking mode is restored only on success; ConnectTcp closes a socket that failed.
    if (result == 0 && ::fcntl(fd, F_SETFL, flags) != 0)
        result = errno;
    return result;
}

}  // namespace

SocketHandle ConnectTcp(const std::string& host, uint16_t port, int* error, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    // The port goes in as a decimal service string, so 25 becomes "25" and is read as a number.
    int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (status != 0) {
        *error = status == EAI_SYSTEM ? errno : EHOSTUNREACH;
        return SocketHandle();
    }
    // ECONNREFUSED is what the caller sees if the list yields no attempt at all.
    int lastError = ECONNREFUSED;
    SocketHandle socket;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        // Each entry gets a socket of its own family, so IPv6 addresses are tried as well as IPv4.
        socket.Reset(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
        if (!socket.IsOpen()) {
            lastError = errno;
            continue;
        }
        lastError = ConnectWithin(socket.Get(), entry->ai_addr, entry->ai_addrlen, timeoutMs);
        // The first address that connects wins. Either way, the list is freed after the loop.
        if (lastError == 0)
            break;
        socket.Reset();
    }
    ::freeaddrinfo(list);
    // After a fully failed pass the handle is empty, and *error holds the last entry's error.
    if (!socket.IsOpen())
        *error = lastError;
    return socket;
}

int SetNoDelay(int fd) {
    // Turns off Nagle's algorithm so small writes go out without waiting to be coalesced. The
    // result is 0 or errno.
    return SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

}  // namespace platform
