// The mail client's stream layer: one TCP connection to an SMTP server, with whole-reply reading.
//
//     SmtpDeadline whole(timeouts.wholeMailMs);
//     SmtpConnection conn(timeouts, whole);
//     if (conn.Open(host) == SmtpConnection::Status::Ok && conn.ReadReply(reply, timeouts.replyMs) ==
//     Status::Ok) ...
//
// Ownership: the object owns its socket and closes it when it ends.
// Errors: nothing throws. Every wait is limited by the caller's SmtpTimeouts and by what is left of
// the whole transaction's deadline; a silent or trickling server gives Status::TimedOut, never a hang.
// Untrusted input: server replies. ReadReply accepts only well-formed replies (RFC 5321 4.2: each
// line three digits, then "-" on every line but the last and a space or the line end on the last, all
// with the same code), at most kMaxReplyLineBytes per line and kMaxReplyBytes in all. We send one
// command at a time (no PIPELINING), so reply bytes that are there before a command is sent answer
// nothing we asked: Send refuses to go on then (Status::Unasked). The data stream is looked at that way
// before every piece of it, and also for a server that closed or reset the connection (Status::Closed):
// either cuts the stream off before its end mark.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/SockLayer.h"
#include "smtp/SmtpDeadline.h"
#include "smtp/SmtpHostEntry.h"
#include "smtp/SmtpMailer.h"

class SmtpConnection {
  public:
    // RFC 5321 4.5.3.1.5 allows 512 bytes per reply line; servers with long texts exceed it, so we allow
    // more.
    static constexpr size_t kMaxReplyLineBytes = 4096;
    // Caps a whole (multi-line) reply, so an endless reply cannot eat the memory.
    static constexpr size_t kMaxReplyBytes = 64 * 1024;

    enum class Status { Ok, TimedOut, Closed, Malformed, Unasked, Error };

    // whole: the deadline of the whole transaction; it must outlive the connection.
    // stop: the caller's stop. Until the end of the data has been sent, a stop breaks every wait off
    // (at once while connecting or waiting for a reply: the socket is shut down; within kStopLookMs
    // while the data goes out, which then ends without its end mark) and nothing more is sent but
    // QUIT, where the dialogue allows it; afterwards the reply to the data is still waited for, at
    // most timeouts.stopReplyMs from the moment the stop was seen.
    SmtpConnection(const SmtpTimeouts& timeouts, const SmtpDeadline& whole, std::stop_token stop = {})
        : timeouts_(timeouts), whole_(whole), stop_(std::move(stop)) {}
    SmtpConnection(const SmtpConnection&) = delete;
    SmtpConnection& operator=(const SmtpConnection&) = delete;

    // A new socket connected to host; Status::Error also when no socket could be created (see SocketFailed).
    Status Open(const SmtpHostEntry& host);
    bool SocketFailed() const noexcept { return socketFailed_; }

    // Sends every byte; each wait for room takes at most timeouts.sendMs. Status::Unasked, with nothing
    // sent, when reply bytes are already waiting (see UnaskedReplyWaiting); Status::Error without
    // sending when the stop has come. The data stream is looked at before each piece handed to the
    // socket: reply bytes (Status::Unasked) or a connection the server closed or reset
    // (Status::Closed) cut it off there, so its end mark never goes to a server that answered in the
    // middle of it or is gone.
    Status Send(std::string_view bytes);
    // The next Send is the data stream, its end mark included: once it is sent, a stop no longer
    // breaks off the wait for the reply (DataSent()).
    void NextSendEndsData() { nextSendEndsData_ = true; }
    // Sends QUIT, stop or not: the last words of a mail delivered or given up.
    Status SendQuit();
    bool DataSent() const;
    bool Stopping() const noexcept { return stop_.stop_requested(); }

    // True when bytes of a reply are waiting that no command sent so far asked for: left over after the
    // last reply read, or in the socket now (looked at without waiting).
    bool UnaskedReplyWaiting() { return LookAtServer() == Server::Answered; }

    // Reads one whole reply within timeoutMs; reply := its lines joined by CR LF (no final line end).
    Status ReadReply(std::string& reply, int timeoutMs);

    // Our end's IPv4 address (network byte order) on the open connection; 0 when it cannot be had.
    uint32_t LocalAddress() const;

    void Close();

  private:
    // What the server did since the last reply read: nothing yet, wrote reply bytes, or closed (or
    // reset) the connection.
    enum class Server { Quiet, Answered, Gone };

    // Calls Interrupt when the stop comes.
    struct StopInterrupt {
        SmtpConnection* connection;
        void operator()() const noexcept { connection->Interrupt(); }
    };

    // The next line (without its line end) into line; reads from the socket as needed.
    Status ReadLine(std::string& line, const SmtpDeadline& until);
    // Looks without waiting; bytes that came are kept for the next reply read.
    Server LookAtServer();
    Status SendBytes(std::string_view bytes, bool evenWhenStopping, bool endsData);
    // One send of as many bytes as the socket takes after a wait for room of at most timeouts.sendMs;
    // for the data stream, that wait looks for the stop every kStopLookMs and ends (Status::Error)
    // when it has come, and every send is preceded by a look at the server (see Send).
    Status SendSome(std::string_view bytes, size_t& sent, bool isData);
    // Runs on the stopping thread: breaks off the waits of a dialogue whose data has not been sent.
    void Interrupt() noexcept;
    // How long the next receive may wait, and whether a receive that timed out ends the wait: a
    // stop after the data was sent gives the reply at most stopReplyMs more, and is looked for
    // every kStopLookMs until it comes.
    int ReceiveWaitMs(const SmtpDeadline& until);
    bool StopEndsWait() const;

    static constexpr int kStopLookMs = 100;

    SmtpTimeouts timeouts_;
    const SmtpDeadline& whole_;
    std::stop_token stop_;
    // Guards the socket handle and the two flags against Interrupt on the stopping thread.
    mutable std::mutex sockLock_;
    platform::SockHandle sock_;
    bool inTransfer_ = false;   // connecting, or sending bytes
    bool sendingData_ = false;  // sending the data stream, which watches the stop itself
    bool nextSendEndsData_ = false;
    bool dataSent_ = false;
    // From the stop being seen after the data was sent: the end of the wait for its reply.
    std::optional<SmtpDeadline> stopReplyDeadline_;
    std::string pending_;  // bytes received after the last complete line
    bool socketFailed_ = false;
    // Declared last: it is unregistered (and a running Interrupt finished) before anything else ends.
    std::optional<std::stop_callback<StopInterrupt>> interrupt_;
};

// The reply code of a reply text: its first three characters when they are digits, else 0.
int SmtpReplyCode(std::string_view reply);
