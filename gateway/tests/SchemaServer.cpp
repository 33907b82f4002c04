/*
 * A loopback HTTP/1.0 test server answers GET requests with canned documents, keyed by path, on
 * its own thread. Each Store method keeps a complete response string under mutex_. Serve takes one
 * connection at a time and reads it up to the blank line. It counts the request by name, then
 * either answers it or parks the socket for WaitUntilHeld and AnswerHeld. Closing the stop pipe
 * ends both poll loops.
 */
#include "gateway/tests/SchemaServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "gateway/tests/GsmTestSupport.h"
#include "tests/support/LoopbackSocket.h"

SchemaServer::SchemaServer(std::size_t answered)
    : answered_(answered), listener_(test_support::BindLoopback(SOCK_STREAM, 16, port_)) {
    Store("vkgateway.xsd", gsm_test::ReadFile(NOLIX_BIN_DIR "/vkgateway.xsd"));
    // The pipe must exist before the thread starts, because Serve and ReadRequest poll its read
    // end.
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the schema server");
    }
    thread_ = std::thread([this] { Serve(); });
}

SchemaServer::~SchemaServer() {
    // Closing the write end makes the read end report end of file, so the serving thread returns.
    // The read end is closed only after join, since that thread still polls it.
    close(stopPipe_[1]);
    thread_.join();
    close(stopPipe_[0]);
}

std::string SchemaServer::Url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void SchemaServer::Store(const std::string& name, const std::string& document) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[name] = "HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                     std::to_string(document.size()) + "\r\n\r\n" + document;
}

// With no Content-Length, the client can only find the end of the body when the connection closes.
void SchemaServer::StoreUnsized(const std::string& name, const std::string& document) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[name] = "HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\n\r\n" + document;
}

void SchemaServer::StoreRedirect(const std::string& name, const std::string& location) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[name] = "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

int SchemaServer::Requests(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = requests_.find(name);
    return found == requests_.end() ? 0 : found->second;
}

bool SchemaServer::WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; });
}

void SchemaServer::AnswerHeld() {
    std::vector<std::pair<platform::SocketHandle, std::string>> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Raising the limit makes later requests get answers at once. Swapping the list out lets
        // Answer run without holding the mutex.
        answered_ = std::numeric_limits<std::size_t>::max();
        held.swap(heldClients_);
    }
    for (const auto& [client, name] : held) {
        Answer(client.Get(), name);
    }
}

void SchemaServer::Serve() {
    for (;;) {
        pollfd waits[2] = {{listener_.Get(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) <= 0 || waits[1].revents != 0) {
            return;
        }
        platform::SocketHandle client(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.IsOpen()) {
            continue;
        }
        const std::string request = ReadRequest(client.Get());
        if (request.empty()) {
            continue;
        }
        // For "GET /vkgateway.xsd HTTP/1.1", this takes from index 5 up to the next space, giving
        // "vkgateway.xsd".
        const std::string name = request.substr(5, request.find(' ', 5) - 5);  // "GET /name HTTP/1.1"
        std::unique_lock<std::mutex> lock(mutex_);
        ++requests_[name];
        // With answered_ set to 2, the first two requests get answers and the third is held. The
        // count grows for held requests too.
        if (requestCount_++ >= answered_) {
            held_ = true;
            changed_.notify_all();
            // The socket moves into the list, so the connection stays open until AnswerHeld
            // replies.
            heldClients_.emplace_back(std::move(client), name);
            continue;
        }
        // Answer takes mutex_ itself, so the lock is released first.
        lock.unlock();
        Answer(client.Get(), name);
    }
}

std::string SchemaServer::ReadRequest(int client) const {
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd waits[2] = {{client, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) <= 0 || waits[1].revents != 0) {
            return std::string();
        }
        char buffer[1024];
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) {
            return std::string();
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // Anything not starting with "GET /" returns empty, and Serve then drops the connection.
    return request.rfind("GET /", 0) == 0 ? request : std::string();
}

void SchemaServer::Answer(int client, const std::string& name) {
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = answers_.find(name);
        answer =
            found == answers_.end() ? "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n" : found->second;
    }
    // send may write only part of the buffer, so this loops until the whole answer is sent.
    for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;  // the client gave up (a document larger than it takes)
        }
        sent += static_cast<std::size_t>(n);
    }
}
