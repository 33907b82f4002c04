// GtwSession: serves one client connection of the gateway, one request packet at a time.
//
// The server core creates a session per accepted connection, configures it with the setters and
// CreateBuffers, and calls Run on the connection's own thread:
//
//     GtwSession session;
//     session.SetSocket(fd);  session.SetPeerAddress(peer);
//     if (session.CreateBuffers(receiveSize, sendSize) == 0) {
//         session.SetTimeout(ms);  session.SetGsmModule(&gsm);
//         session.SetSmtpSettings(smtp);  session.SetGsmMutex(gsmMutex);
//         session.Run(firstPacket);       // returns when the session ends
//     }
//
// Ownership: the session owns its two buffers; it never closes its socket (the thread that accepted
// the connection does, once). Copying a session gives the copy buffers of its own.
//
// Untrusted input: every byte received. A header whose lengths disagree, lie below 28 or above
// kGtwMaxPacketSize is refused ("Bad aligned tcp packet!", 11009) before anything is allocated for it.
//
// Results: 0 or a GtwError code. A command handler returns 0 when the packet is to be answered (the
// outcome is in its result word) and a code when the session is to end without an answer.
//
// Command handlers: hello, close and the parameter commands live in GtwSession.cpp; the mail, SMS and
// GSM reconnect handlers (SendMail, SendSms, ConnectGsm) each live in a file of their own kind
// (GtwCommandHandlers.cpp), so they can grow without touching the protocol code.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "gateway/GtwPacket.h"
#include "gateway/ServiceSettings.h"
#include "gateway/SystemFunctions.h"
#include "protocol/RequestBounds.h"

class GsmModule;

// The two socket calls a session makes; tests substitute a send that takes fewer bytes than offered.
// The send must not wait for room in the socket (EAGAIN when there is none): the session waits for
// room itself, within the answer's time limit.
struct SessionIo {
    long (*receive)(int fd, void* buffer, size_t size, int* error);
    long (*send)(int fd, const void* data, size_t size, int* error);
};

// The platform's socket calls.
const SessionIo& DefaultSessionIo();

// Holds the GSM mutex from a successful wait (at most GtwSession::kGsmMutexWaitMs) to the end of the
// scope; Held() is false when the wait failed or there is no mutex. Every session use of the phone
// goes through one, so a throw cannot leave the phone locked for all other sessions.
class GsmLock {
  public:
    explicit GsmLock(const MutexHandle& mutex);
    GsmLock(const GsmLock&) = delete;
    GsmLock& operator=(const GsmLock&) = delete;
    ~GsmLock();
    bool Held() const { return held_; }

  private:
    const MutexHandle& mutex_;
    bool held_ = false;
};

// What the server core's stop does to a session's connection. A session waiting for or receiving a
// request has its connection shut down at once; one busy with a request (from its last byte received
// to the last byte of its answer) finishes it and sends its answer first, then ends. A forced stop
// shuts the connection down whatever the session does.
class SessionStopGate {
  public:
    void SetSocket(int fd);
    // Marks the session busy; false when the stop came first (the connection is shut down then).
    bool BeginRequest();
    // Marks it idle again; false when the stop came meanwhile: the session is to end.
    bool EndRequest();
    void Stop(bool evenWhenBusy);

  private:
    std::mutex lock_;
    int fd_ = -1;
    bool busy_ = false;
    bool stopped_ = false;
};

class GtwSession {
  public:
    // The answer to gtw_smtp_psw when a password is set (an empty text when none is).
    static constexpr const char* kPasswordMask = "********";
    // How long a session waits for the GSM lock before it answers 11011.
    static constexpr uint32_t kGsmMutexWaitMs = request_bounds::kGsmLockWaitMs;
    // How long a packet may take from its first byte to its last; a client that starts a packet and
    // stops sending loses the connection (11011). Between packets a session waits without limit.
    static constexpr int32_t kPacketTimeLimitMs = 120000;
    // How long an answer may take to go out, from its first byte to its last; a client that stops
    // reading its answers loses the connection (11011), and the answer's memory is given back.
    static constexpr int32_t kAnswerTimeLimitMs = 120000;
    // The first block for a packet's data; it doubles as the bytes arrive, up to the announced length.
    static constexpr size_t kFirstDataBlock = 64 * 1024;

    GtwSession() = default;
    GtwSession(const GtwSession& other);
    GtwSession& operator=(const GtwSession&) = delete;
    GtwSession(GtwSession&& other) noexcept = default;
    ~GtwSession() = default;

    void SetSocket(int fd);
    void SetTimeout(int32_t milliseconds) { timeoutMs_ = milliseconds; }
    void SetPeerAddress(const uint8_t address[4]);
    void SetGsmModule(GsmModule* module) { gsm_ = module; }
    void SetSmtpSettings(const SmtpSettings& settings) { smtp_ = settings; }
    void SetGsmMutex(MutexHandle mutex) { gsmMutex_ = std::move(mutex); }
    void SetIo(const SessionIo& io) { io_ = io; }
    void SetPacketTimeLimit(int32_t milliseconds) { packetTimeLimitMs_ = milliseconds; }
    void SetAnswerTimeLimit(int32_t milliseconds) { answerTimeLimitMs_ = milliseconds; }
    // The service's stop, which the mail and SMS handlers watch: work not yet handed over is given
    // up, and an answer already under way (a mail server's reply to the end of the data, the phone's
    // send status) is waited for at most graceMs after the stop.
    void SetStop(std::stop_token stop, int32_t graceMs);
    // Called by the server core's stop (from another thread): see SessionStopGate.
    void Stop(bool evenWhenBusy) { gate_->Stop(evenWhenBusy); }

    // Allocates the receive and send buffers (a size of 0 means no buffer). 11005 when one cannot be
    // allocated: the session then holds no buffer and must not be run; the socket stays open for its
    // owner to close.
    int32_t CreateBuffers(int32_t receiveSize, int32_t sendSize);

    // Serves requests until the session ends: 0 after a close request answered for a wrong session
    // id, otherwise the code that ended it (11008 connection lost or closed, 11009 malformed header,
    // 11010 close or unknown command, 11005 no memory, or a handler's code). A stop ends it with 11008:
    // at once when it is idle, after its answer when it is busy with a request.
    int32_t Run(const GtwHeader& first);

    // Reads one whole packet (the header may arrive in pieces): 0, 11005, 11008, 11009, or 11011 when
    // the packet did not complete within the packet time limit.
    int32_t ReceivePacket(GtwPacket& packet);
    // 0 = answer the packet (as changed); non-zero = end the session without an answer.
    int32_t Dispatch(GtwPacket& packet);
    // Sends the packet in chunks of at most the send buffer's size: 0, 11008, or 11011 when the client
    // did not take the whole packet within the answer time limit.
    int32_t SendPacket(const GtwPacket& packet);

    // Hands a handler a copy of the request data and frees the packet's: 0, or the request's non-zero
    // result word, or 11005.
    int32_t TakeRequestData(GtwPacket& packet, std::string* data);

    int32_t GetParam(GtwPacket& packet);
    int32_t SetParam(GtwPacket& packet);
    int32_t Command(GtwPacket& packet);
    // Mail, SMS and GSM reconnect (GtwCommandHandlers.cpp).
    int32_t SendMail(GtwPacket& packet);
    int32_t SendSms(GtwPacket& packet);
    int32_t ConnectGsm(GtwPacket& packet);

    int Socket() const { return socket_; }
    uint32_t SessionId() const { return sessionId_; }
    int32_t Timeout() const { return timeoutMs_; }
    const SmtpSettings& Smtp() const { return smtp_; }
    GsmModule* Gsm() const { return gsm_; }
    const MutexHandle& GsmMutex() const { return gsmMutex_; }
    const std::stop_token& StopToken() const { return stop_; }
    int32_t StopGraceMs() const { return stopGraceMs_; }
    // "a.b.c.d" of the peer, for log lines.
    std::string PeerText() const;

  private:
    // Fills dest with exactly size bytes, from what an earlier read left over and then from the socket.
    int32_t ReceiveBytes(uint8_t* dest, size_t size);
    // Receives the data into a block that grows with the bytes that arrived, not with the length the
    // header announced.
    int32_t ReceiveData(GtwPacket& packet, size_t length);
    // One receive into the receive buffer; 0, 11008 (with its log line) or 11011.
    int32_t FillReceiveBuffer();
    // One receive call; it waits at most until the packet's deadline once the packet has started.
    long ReceiveWithinDeadline(void* dest, size_t size, int32_t* code);
    // Sends every byte before the deadline: 0, 11008 or 11011.
    int32_t SendAll(const uint8_t* bytes, size_t size, std::chrono::steady_clock::time_point deadline);
    // Waits until the socket takes more bytes: 0, 11008 when the connection failed, or 11011 (with its
    // log line) when the deadline came first.
    int32_t WaitForRoom(std::chrono::steady_clock::time_point deadline);
    // The value of a parameter key; false for an unknown key. 11011 in *code when the GSM lock could
    // not be had for a key that needs the phone.
    bool ParamValue(const std::string& key, std::string* value, int32_t* code);

    int socket_ = -1;
    std::unique_ptr<uint8_t[]> receiveBuffer_;
    int32_t receiveSize_ = 0;
    std::unique_ptr<uint8_t[]> sendBuffer_;
    int32_t sendSize_ = 0;
    // Bytes of the receive buffer not yet handed out: [receiveStart_, receiveEnd_).
    size_t receiveStart_ = 0;
    size_t receiveEnd_ = 0;
    int32_t timeoutMs_ = 1000;
    uint32_t sessionId_ = 0;
    uint8_t peer_[4] = {0, 0, 0, 0};
    GsmModule* gsm_ = nullptr;
    SmtpSettings smtp_;
    MutexHandle gsmMutex_;
    SessionIo io_ = DefaultSessionIo();
    int32_t packetTimeLimitMs_ = kPacketTimeLimitMs;
    int32_t answerTimeLimitMs_ = kAnswerTimeLimitMs;
    std::stop_token stop_;
    int32_t stopGraceMs_ = 0;
    // Shared with nothing but the session's own moves; a copy gets a gate of its own.
    std::shared_ptr<SessionStopGate> gate_ = std::make_shared<SessionStopGate>();
    // Set when the first byte of the packet being received has arrived.
    std::optional<std::chrono::steady_clock::time_point> packetDeadline_;
};
