// TCP sockets for the gateway and its client library: an owning handle and the few calls they make.
//
// Ownership: a SocketHandle owns one descriptor and closes it exactly once (destructor or Reset). Other
// threads that must wake a blocked receive on it call SocketShutdown, never close: descriptor numbers
// are reused at once, so only the owner closes.
//
// Errors: every call that can fail returns the system error number (errno) or reports it through an
// `error` out-argument; 0 means success. Nothing here throws, nothing logs. Bytes received are
// untrusted; this layer does not look at them.
//
// Sends never raise SIGPIPE (MSG_NOSIGNAL): a peer that went away is an error number like any other.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class SocketHandle {
  public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd_(fd) {}
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    SocketHandle(SocketHandle&& other) noexcept : fd_(other.Release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    ~SocketHandle() { Reset(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int Release();
    // Closes the held descriptor (if any) and takes fd.
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// One receive call: > 0 bytes received, 0 = the peer closed the connection in order, -1 = failure with
// the error number in *error. An interrupted call is retried.
long SocketReceive(int fd, void* buffer, size_t size, int* error);

// As SocketReceive, but never waits for bytes: -1 with EAGAIN or EWOULDBLOCK when none are there.
long SocketReceiveNow(int fd, void* buffer, size_t size, int* error);

// One send call: the number of bytes taken (may be fewer than offered), or -1 with *error set.
long SocketSend(int fd, const void* data, size_t size, int* error);

// One send call that never waits for room: the number of bytes taken now (may be fewer than
// offered), or -1 with *error set; EAGAIN or EWOULDBLOCK when the socket cannot take a byte now.
long SocketSendNow(int fd, const void* data, size_t size, int* error);

// Shuts both directions down, which wakes a receive blocked in another thread. Errors are ignored.
void SocketShutdown(int fd);

// --- Server side ---

// A TCP/IPv4 stream socket with SO_REUSEADDR and SO_KEEPALIVE set, close-on-exec, and non-blocking so
// that an accept after a readiness poll never hangs on a connection the peer already reset.
SocketHandle CreateListenSocket(int* error);
// Binds to every local IPv4 address on port (0 = a free port chosen by the system).
int BindAnyIPv4(int fd, uint16_t port);
int ListenOn(int fd, int backlog);
// SO_RCVBUF and SO_SNDBUF as the system reports them (Linux reports twice the value set).
int ReceiveBufferSize(int fd, int32_t* size);
int SendBufferSize(int fd, int32_t* size);
// The local port a socket is bound to, or 0.
uint16_t LocalPort(int fd);

enum class PollResult { Ready, TimedOut, Failed };
// Waits at most timeoutMs for fd to become readable (for a listening socket: a connection waits).
PollResult PollReadable(int fd, int timeoutMs, int* error);
// Waits at most timeoutMs for fd to take more bytes. A connection that was shut down or reset is
// ready too: the next send reports what happened to it.
PollResult PollWritable(int fd, int timeoutMs, int* error);
// The same waits until a deadline instead of for a time: an interrupted wait goes on with the time left.
PollResult PollReadableUntil(int fd, std::chrono::steady_clock::time_point deadline, int* error);
PollResult PollWritableUntil(int fd, std::chrono::steady_clock::time_point deadline, int* error);
// True for the errors of a call that would have had to wait (EAGAIN, EWOULDBLOCK).
bool WouldBlock(int error);

// Accepts one waiting connection (blocking mode, close-on-exec). peer receives the client's IPv4
// address, first byte first; for a non-IPv4 peer it is 0.0.0.0. Returns a closed handle on failure.
SocketHandle AcceptConnection(int listenFd, uint8_t peer[4], int* error);

// --- Client side ---

// Resolves host and connects to the first address that accepts, IPv4 or IPv6. With timeoutMs >= 0
// each address tried gets at most that long to accept (a host that drops the attempt fails with
// ETIMEDOUT rather than after the system's minutes of retries); the name lookup is not bounded.
SocketHandle ConnectTcp(const std::string& host, uint16_t port, int* error, int timeoutMs = -1);
// Disables Nagle's algorithm: requests and answers are single small writes that wait for each other.
int SetNoDelay(int fd);

}  // namespace platform
