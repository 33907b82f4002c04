// A scripted gateway for the client library's tests: listens on 127.0.0.1 on a free port, accepts
// one connection and runs a script on it in a thread of its own, so a test can answer exactly what a
// real gateway never would (wrong commands, bad lengths, silence, closing mid-answer).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "protocol/GtwWire.h"

class ScriptedPeer {
  public:
    explicit ScriptedPeer(std::function<void(int fd)> script);
    ~ScriptedPeer();

    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    uint16_t Port() const { return port_; }
    // Waits until the script has run and the connection is closed.
    void Join();

  private:
    void Serve(std::function<void(int fd)> script);

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads one request packet; false when the connection ended first.
bool ReadPacket(int fd, GtwHeader* header, std::string* data);
// Writes the header words exactly as given, then data (the lengths are not corrected).
void WriteRaw(int fd, const GtwHeader& header, const std::string& data);
// Answers a request: the request's header with result and data replaced, lengths made consistent.
void WriteAnswer(int fd, GtwHeader request, int32_t result, const std::string& data);
