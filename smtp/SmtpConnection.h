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
// nothing we asked: Send refuses to go on then (Status::Unasked).
#pragma once

#include <cstddef>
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
    SmtpConnection(const SmtpTimeouts& timeouts, const SmtpDeadline& whole)
        : timeouts_(timeouts), whole_(whole) {}

    // A new socket connected to host; Status::Error also when no socket could be created (see SocketFailed).
    Status Open(const SmtpHostEntry& host);
    bool SocketFailed() const noexcept { return socketFailed_; }

    // Sends every byte; each wait for room takes at most timeouts.sendMs. Status::Unasked, with nothing
    // sent, when reply bytes are already waiting (see UnaskedReplyWaiting).
    Status Send(std::string_view bytes);

    // True when bytes of a reply are waiting that no command sent so far asked for: left over after the
    // last reply read, or in the socket now (looked at without waiting).
    bool UnaskedReplyWaiting();

    // Reads one whole reply within timeoutMs; reply := its lines joined by CR LF (no final line end).
    Status ReadReply(std::string& reply, int timeoutMs);

    // Our end's IPv4 address (network byte order) on the open connection; 0 when it cannot be had.
    uint32_t LocalAddress() const;

    void Close() { platform::SockClose(sock_); }

  private:
    // The next line (without its line end) into line; reads from the socket as needed.
    Status ReadLine(std::string& line, const SmtpDeadline& until);

    SmtpTimeouts timeouts_;
    const SmtpDeadline& whole_;
    platform::SockHandle sock_;
    std::string pending_;  // bytes received after the last complete line
    bool socketFailed_ = false;
};

// The reply code of a reply text: its first three characters when they are digits, else 0.
int SmtpReplyCode(std::string_view reply);
