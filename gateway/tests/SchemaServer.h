// A web server on loopback for the parameter file's schema, as an administrator's server would hold it.
//
//     SchemaServer server(1);                      // answers the first request, holds the later ones
//     run(... "xpath:" + server.Url() ...);
//     ASSERT_TRUE(server.WaitUntilHeld());
//
// It answers "GET /<name>" with what is stored under that name: a document (from the start the shipped
// vkgateway.xsd) with its Content-Length, or one without (its end is the connection's), or a redirection;
// 404 for any other name. It counts the requests by name. A client that sends nothing (an FTP client waits
// for the server's greeting) is never answered. From request number `answered` on (counted from 0) it holds
// every request: it reads it and does not answer, as a server that hangs, until AnswerHeld() or the end of
// the object. It stops and closes every connection when the object ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/TcpSocket.h"

class SchemaServer {
  public:
    explicit SchemaServer(std::size_t answered = std::numeric_limits<std::size_t>::max());
    ~SchemaServer();
    SchemaServer(const SchemaServer&) = delete;
    SchemaServer& operator=(const SchemaServer&) = delete;

    // "http://127.0.0.1:<port>/", or with another scheme ("ftp://127.0.0.1:<port>/").
    std::string Url(const std::string& scheme = "http") const;
    // Serves `document` as /name from now on.
    void Store(const std::string& name, const std::string& document);
    // Serves `document` as /name with no Content-Length: it ends when the server closes the connection.
    void StoreUnsized(const std::string& name, const std::string& document);
    // Answers /name with "302 Found" to `location`.
    void StoreRedirect(const std::string& name, const std::string& location);
    // The requests for /name so far.
    int Requests(const std::string& name) const;
    // Waits until a request is held (at most 30 s); false when none came.
    bool WaitUntilHeld();
    // Answers the requests held so far, and from now on every request, as a slow server that answers at last.
    void AnswerHeld();

  private:
    void Serve();
    // The request's head, read until its blank line; empty when the client or the server went first.
    std::string ReadRequest(int client) const;
    void Answer(int client, const std::string& name);

    std::size_t answered_;  // guarded by mutex_ once the thread runs
    uint16_t port_ = 0;     // before the listener, which sets it
    platform::SocketHandle listener_;
    int stopPipe_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> answers_;  // by name, whole
    std::map<std::string, int> requests_;
    std::size_t requestCount_ = 0;
    bool held_ = false;
    std::vector<std::pair<platform::SocketHandle, std::string>> heldClients_;  // with the names asked for
    std::thread thread_;
};
