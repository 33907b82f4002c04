#include "smtp/SmtpConnection.h"

#include <algorithm>
#include <climits>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool StartsWithThreeDigits(std::string_view text) {
    return text.size() >= 3 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]);
}

// A reply line: three digits, then nothing, a space or a "-" and any text.
bool IsReplyLineShape(std::string_view line) {
    if (!StartsWithThreeDigits(line))
        return false;
    return line.size() == 3 || line[3] == ' ' || line[3] == '-';
}

// The socket layer's outcome in the terms of this layer.
SmtpConnection::Status FromSockStatus(platform::SockStatus status) {
    switch (status) {
        case platform::SockStatus::Ok:
            return SmtpConnection::Status::Ok;
        case platform::SockStatus::TimedOut:
            return SmtpConnection::Status::TimedOut;
        case platform::SockStatus::Closed:
            return SmtpConnection::Status::Closed;
        default:
            return SmtpConnection::Status::Error;
    }
}

}  // namespace

int SmtpReplyCode(std::string_view reply) {
    if (!StartsWithThreeDigits(reply))
        return 0;
    return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

SmtpConnection::Status SmtpConnection::Open(const SmtpHostEntry& host) {
    pending_.clear();
    socketFailed_ = false;
    {
        std::lock_guard<std::mutex> lock(sockLock_);
        if (!platform::SockCreate(sock_, platform::SockType::Stream)) {
            socketFailed_ = true;
            return Status::Error;
        }
        inTransfer_ = true;
    }
    // From here a stop shuts the socket down, which also ends the wait for the connection.
    if (!interrupt_)
        interrupt_.emplace(stop_, StopInterrupt{this});
    if (Stopping())
        return Status::Error;
    Status connected = FromSockStatus(
        platform::SockConnect(sock_, host.Host(), host.Port(), whole_.Limit(timeouts_.connectMs)));
    {
        std::lock_guard<std::mutex> lock(sockLock_);
        inTransfer_ = false;
    }
    // A refused connection is an error like any other here.
    return connected == Status::Closed ? Status::Error : connected;
}

SmtpConnection::Server SmtpConnection::LookAtServer() {
    if (!pending_.empty())
        return Server::Answered;
    char buffer[256];
    size_t received = 0;
    switch (platform::SockRecv(sock_, buffer, sizeof buffer, received, 0)) {
        case platform::SockStatus::Ok:
            pending_.append(buffer, received);
            return Server::Answered;
        case platform::SockStatus::Closed:  // the end of the stream, or a reset
            return Server::Gone;
        default:
            return Server::Quiet;
    }
}

SmtpConnection::Status SmtpConnection::Send(std::string_view bytes) {
    const bool endsData = nextSendEndsData_;
    nextSendEndsData_ = false;
    // A server that answers ahead (a "354" and a "250" in one write) would have its early answer read
    // as the answer to what we send next. The data stream looks at the server before each piece.
    if (!endsData && UnaskedReplyWaiting())
        return Status::Unasked;
    return SendBytes(bytes, false, endsData);
}

SmtpConnection::Status SmtpConnection::SendQuit() {
    return SendBytes("QUIT\r\n", true, false);
}

bool SmtpConnection::DataSent() const {
    std::lock_guard<std::mutex> lock(sockLock_);
    return dataSent_;
}

void SmtpConnection::Close() {
    std::lock_guard<std::mutex> lock(sockLock_);
    platform::SockClose(sock_);
}

void SmtpConnection::Interrupt() noexcept {
    std::lock_guard<std::mutex> lock(sockLock_);
    // After the end of the data the reply is still wanted: the reply wait watches the stop itself.
    // While the data goes out, its sending loop watches the stop too: only that thread knows whether
    // the last bytes, the end mark among them, were already handed over, so a shutdown from here
    // could cut off the reply to a mail the server holds in full. Before the data, the receiving side
    // is shut down, so any wait for a reply ends at once and QUIT can still be sent; while connecting
    // or sending a command the sending side goes too, as no command can follow a connection not made
    // or a command cut short.
    if (!dataSent_ && !sendingData_)
        platform::SockShutdown(sock_, inTransfer_);
}

SmtpConnection::Status SmtpConnection::SendSome(std::string_view bytes, size_t& sent, bool isData) {
    if (!isData) {
        return FromSockStatus(
            platform::SockSendSome(sock_, bytes.data(), bytes.size(), sent, whole_.Limit(timeouts_.sendMs)));
    }
    // The data: the wait for room is cut into short looks for the stop. Before each piece the server
    // is looked at too: one that answered in the middle of the data is out of step (its answer may be
    // a refusal, and whatever follows the end mark would then be read as the data's answer), and one
    // that closed or reset the connection cannot take the data, though a small one would still fit
    // into the socket. Either way the end mark must not go, and the server never has the mail.
    const SmtpDeadline room(whole_.Limit(timeouts_.sendMs));
    for (;;) {
        if (Stopping())
            return Status::Error;
        const Server server = LookAtServer();
        if (server != Server::Quiet)
            return server == Server::Answered ? Status::Unasked : Status::Closed;
        Status got = FromSockStatus(
            platform::SockSendSome(sock_, bytes.data(), bytes.size(), sent, room.Limit(kStopLookMs)));
        if (got != Status::TimedOut || room.Passed())
            return got;
    }
}

SmtpConnection::Status SmtpConnection::SendBytes(std::string_view bytes, bool evenWhenStopping,
                                                 bool endsData) {
    {
        std::lock_guard<std::mutex> lock(sockLock_);
        if (!evenWhenStopping && stop_.stop_requested())
            return Status::Error;
        inTransfer_ = true;
        sendingData_ = endsData;
    }
    // Sent piece by piece so that every wait for room also counts against the whole deadline: a server
    // that reads the data slowly cannot stretch the transaction past it.
    Status got = Status::Ok;
    while (!bytes.empty()) {
        size_t sent = 0;
        got = SendSome(bytes, sent, endsData);
        if (got != Status::Ok)
            break;
        bytes.remove_prefix(sent);
    }
    std::lock_guard<std::mutex> lock(sockLock_);
    inTransfer_ = false;
    sendingData_ = false;
    if (!bytes.empty()) {
        // Data cut short (by the stop, a time-out or the server): nothing may follow it on this
        // connection, since the server would read a QUIT as more of the data.
        if (endsData)
            platform::SockShutdown(sock_, true);
        return got;
    }
    // Every byte went: with the data's end mark among them, the mail is in the server's hands.
    dataSent_ = dataSent_ || endsData;
    return sock_.IsOpen() ? Status::Ok : Status::Error;
}

uint32_t SmtpConnection::LocalAddress() const {
    uint32_t address = 0;
    return platform::SockLocalAddress(sock_, address) ? address : 0;
}

SmtpConnection::Status SmtpConnection::ReadLine(std::string& line, const SmtpDeadline& until) {
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            if (end > kMaxReplyLineBytes + 1)
                return Status::Malformed;
            line.assign(pending_, 0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending_.erase(0, end + 1);
            return Status::Ok;
        }
        if (pending_.size() > kMaxReplyLineBytes + 1)
            return Status::Malformed;
        char buffer[1024];
        size_t received = 0;
        Status got =
            FromSockStatus(platform::SockRecv(sock_, buffer, sizeof buffer, received, ReceiveWaitMs(until)));
        if (got == Status::TimedOut && !until.Passed() && !StopEndsWait())
            continue;  // only a look for the stop ended
        if (got != Status::Ok)
            return got;
        pending_.append(buffer, received);
    }
}

int SmtpConnection::ReceiveWaitMs(const SmtpDeadline& until) {
    const int limit = until.Limit(INT_MAX);
    if (!stop_.stop_possible() || !DataSent())
        return Stopping() ? 0 : limit;  // before the data's end a stop has shut the socket down
    if (!Stopping())
        return std::min(limit, kStopLookMs);
    if (!stopReplyDeadline_)
        stopReplyDeadline_.emplace(timeouts_.stopReplyMs);
    return std::min(limit, stopReplyDeadline_->Limit(INT_MAX));
}

bool SmtpConnection::StopEndsWait() const {
    if (!Stopping())
        return false;
    return !DataSent() || (stopReplyDeadline_ && stopReplyDeadline_->Passed());
}

SmtpConnection::Status SmtpConnection::ReadReply(std::string& reply, int timeoutMs) {
    reply.clear();
    // One deadline for the whole reply: a server that trickles lines cannot stretch the wait.
    const SmtpDeadline until(whole_.Limit(timeoutMs));
    std::string line;
    for (;;) {
        Status got = ReadLine(line, until);
        if (got != Status::Ok)
            return got;
        if (!IsReplyLineShape(line))
            return Status::Malformed;
        if (!reply.empty() && line.compare(0, 3, reply, 0, 3) != 0)
            return Status::Malformed;
        if (reply.size() + line.size() + 2 > kMaxReplyBytes)
            return Status::Malformed;
        if (!reply.empty())
            reply += "\r\n";
        reply += line;
        if (line.size() == 3 || line[3] == ' ')
            return Status::Ok;
    }
}
