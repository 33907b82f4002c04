/*
 * Runs a one-connection test gateway: the constructor binds a loopback listener and starts Serve
 * on its own thread, Serve accepts the first client and hands the socket to the script, and the
 * destructor stops and joins that thread before closing the listener. The free functions frame
 * packets on the script's socket with the gateway header codec.
 */
#include "nolixc/tests/ScriptedPeer.h"
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

bool ReadExactly(int fd, void* buffer, size_t size) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::recv(fd, at, size, 0);
        // Zero means the peer closed and a negative value an error; either ends the read as
        // failed.
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a write to a client that already closed from raising SIGPIPE in the
        // test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::function<void(int fd)> script) {
    listenFd_ = test_support::BindLoopback(SOCK_STREAM, 4, port_).Release();
    thread_ = std::thread(&ScriptedPeer::Serve, this, std::move(script));
}

ScriptedPeer::~ScriptedPeer() {
    // Set before joining so an idle Serve leaves its loop within one 20 ms poll; a script that is
    // still running is waited for in full.
    stop_ = true;
    Join();
    ::close(listenFd_);
}

void ScriptedPeer::Join() {
    if (thread_.joinable())
        thread_.join();
}

void ScriptedPeer::Serve(std::function<void(int fd)> script) {
    // Poll in short steps so that a test whose client never connects still ends.
    while (!stop_) {
        pollfd entry{listenFd_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        script(fd);
        ::close(fd);
        // Only the first connection is served; later clients are never accepted.
        return;
    }
}

bool ReadPacket(int fd, GtwHeader* header, std::string* data) {
    uint8_t bytes[kGtwHeaderSize];
    if (!ReadExactly(fd, bytes, sizeof bytes))
        return false;
    *header = DecodeHeader(bytes);
    if (!HeaderLengthsValid(*header))
        return false;
    data->assign(static_cast<size_t>(header->dataLength), '\0');
    return data->empty() || ReadExactly(fd, data->data(), data->size());
}

void WriteRaw(int fd, const GtwHeader& header, const std::string& data) {
    std::string bytes(kGtwHeaderSize, '\0');
    EncodeHeader(header, reinterpret_cast<uint8_t*>(bytes.data()));
    WriteAll(fd, bytes + data);
}

void WriteAnswer(int fd, GtwHeader request, int32_t result, const std::string& data) {
    request.result = result;
    request.dataLength = static_cast<int32_t>(data.size());
    request.totalLength = kGtwHeaderSize + request.dataLength;
    WriteRaw(fd, request, data);
}
