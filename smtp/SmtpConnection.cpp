#include "smtp/SmtpConnection.h"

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
    if (!platform::SockCreate(sock_, platform::SockType::Stream)) {
        socketFailed_ = true;
        return Status::Error;
    }
    Status connected = FromSockStatus(
        platform::SockConnect(sock_, host.Host(), host.Port(), whole_.Limit(timeouts_.connectMs)));
    // A refused connection is an error like any other here.
    return connected == Status::Closed ? Status::Error : connected;
}

bool SmtpConnection::UnaskedReplyWaiting() {
    if (!pending_.empty())
        return true;
    char buffer[256];
    size_t received = 0;
    if (platform::SockRecv(sock_, buffer, sizeof buffer, received, 0) != platform::SockStatus::Ok)
        return false;
    pending_.append(buffer, received);
    return true;
}

SmtpConnection::Status SmtpConnection::Send(std::string_view bytes) {
    // A server that answers ahead (a "354" and a "250" in one write) would have its early answer read
    // as the answer to what we send next.
    if (UnaskedReplyWaiting())
        return Status::Unasked;
    // Sent piece by piece so that every wait for room also counts against the whole deadline: a server
    // that reads the data slowly cannot stretch the transaction past it.
    while (!bytes.empty()) {
        size_t sent = 0;
        Status got = FromSockStatus(
            platform::SockSendSome(sock_, bytes.data(), bytes.size(), sent, whole_.Limit(timeouts_.sendMs)));
        if (got != Status::Ok)
            return got;
        bytes.remove_prefix(sent);
    }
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
            FromSockStatus(platform::SockRecv(sock_, buffer, sizeof buffer, received, until.Limit(INT_MAX)));
        if (got != Status::Ok)
            return got;
        pending_.append(buffer, received);
    }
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
