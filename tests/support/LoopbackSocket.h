// Sockets on 127.0.0.1 with a port the kernel chose, for the test peers and the benchmarks.
//
//     uint16_t port = 0;
//     platform::SocketHandle listener = test_support::BindLoopback(SOCK_STREAM, 4, port);
//
// Every call throws std::runtime_error when a step fails; the caller owns the socket it gets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>

#include "platform/TcpSocket.h"

namespace test_support {

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to 127.0.0.1 on a free port, which goes to
// `port`; it listens with `backlog` when backlog > 0.
inline platform::SocketHandle BindLoopback(int type, int backlog, uint16_t& port) {
    platform::SocketHandle socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!socket.IsOpen() || ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (backlog > 0 && ::listen(socket.Get(), backlog) != 0) ||
        ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a socket on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return socket;
}

// A free loopback TCP port: bound, read and released, for a server that binds it again at once.
inline uint16_t FreeLoopbackPort() {
    uint16_t port = 0;
    BindLoopback(SOCK_STREAM, 0, port);
    return port;
}

}  // namespace test_support
