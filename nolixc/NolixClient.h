// One client object of libnolixc: a TCP connection to the gateway and the session opened on it.
//
// Every operation returns 0 or a result code as listed in nolixc.h. Operations on one object must not
// run concurrently (the export layer serialises them). Answers from the gateway are untrusted: their
// command, lengths and size are checked before anything is allocated or kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/TcpSocket.h"
#include "protocol/GtwWire.h"
#include "protocol/RequestBounds.h"

class NolixClient {
  public:
    // How long one answer may take. Parameter queries and control commands may wait for the
    // gateway's GSM lock (10 s) and a phone reconnect. A mail or SMS answer comes within the
    // gateway's bound for one request; the client waits a minute longer, so that it never gives up
    // on a request the gateway still carries out (a caller that then retried would send it twice).
    static constexpr int kShortAnswerTimeoutMs = 40'000;
    static constexpr int kLongAnswerTimeoutMs = request_bounds::kLongestRequestMs + 60'000;
    static_assert(kLongAnswerTimeoutMs > request_bounds::kSmsRequestMs &&
                  kLongAnswerTimeoutMs > request_bounds::kMailRequestMs);
    // How long a connection attempt to one address of the gateway may take.
    static constexpr int kConnectTimeoutMs = 10'000;

    NolixClient() = default;
    NolixClient(const NolixClient&) = delete;
    NolixClient& operator=(const NolixClient&) = delete;

    int32_t Connect(const std::string& hostAndPort);
    int32_t Close();
    // The value is the answer's text; empty when the result is not 0.
    int32_t GetParam(const std::string& key, std::string* value);
    int32_t SetParam(const std::string& key, const std::string& value);
    int32_t CtrlGateway(const std::string& command);
    // Sends a mail (CmdMail) or SMS (CmdSms) request document.
    int32_t SendDocument(GtwCommand command, const std::string& document);

    bool IsConnected() const { return socket_.IsOpen(); }
    // Replaces the two time-outs, each the bound of one whole exchange (tests use short ones).
    void SetAnswerTimeouts(int shortMs, int longMs) {
        shortTimeoutMs_ = shortMs;
        longTimeoutMs_ = longMs;
    }
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }

  private:
    using Deadline = std::chrono::steady_clock::time_point;

    // One request and its answer, both within timeoutMs. The answer's data is kept in answerData_.
    int32_t Exchange(GtwCommand command, const std::string& data, int timeoutMs);
    int32_t SendRequest(const GtwHeader& header, const std::string& data, Deadline deadline);
    int32_t ReceiveAnswer(GtwCommand command, GtwHeader* answer, Deadline deadline);
    // Reads size bytes. waitFirst: none can be there yet, so wait for them before the first read;
    // else read at once and wait only when nothing has come.
    bool ReceiveExactly(void* buffer, size_t size, Deadline deadline, bool waitFirst);
    static Deadline DeadlineIn(int timeoutMs);
    enum class Readiness { Readable, Writable };
    // Waits until the socket is ready or the deadline passes; false on time-out or failure. The
    // socket's own time-outs are never set: every send and receive is made without waiting, and only
    // this wait takes time.
    bool WaitUntilReady(Readiness readiness, Deadline deadline);
    // Drops the connection and returns code (a lost or untrustworthy stream).
    int32_t Disconnect(int32_t code);

    platform::SocketHandle socket_;
    int shortTimeoutMs_ = kShortAnswerTimeoutMs;
    int longTimeoutMs_ = kLongAnswerTimeoutMs;
    int connectTimeoutMs_ = kConnectTimeoutMs;
    uint32_t sessionId_ = 0;
    std::vector<char> answerData_;
};
