#include "smtp/SmtpConnection.h"

#include <chrono>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A reply line: three digits, then nothing, a space or a "-" and any text.
bool IsReplyLineShape(std::string_view line) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return false;
    return line.size() == 3 || line[3] == ' ' || line[3] == '-';
}

int MsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

int SmtpReplyCode(std::string_view reply) {
    if (reply.size() < 3 || !IsDigit(reply[0]) || !IsDigit(reply[1]) || !IsDigit(reply[2]))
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
    switch (platform::SockConnect(sock_, host.Host(), host.Port(), timeouts_.connectMs)) {
        case platform::SockStatus::Ok:
            return Status::Ok;
        case platform::SockStatus::TimedOut:
            return Status::TimedOut;
        default:
            return Status::Error;
    }
}

SmtpConnection::Status SmtpConnection::Send(std::string_view bytes) {
    switch (platform::SockSendAll(sock_, bytes.data(), bytes.size(), timeouts_.sendMs)) {
        case platform::SockStatus::Ok:
            return Status::Ok;
        case platform::SockStatus::TimedOut:
            return Status::TimedOut;
        case platform::SockStatus::Closed:
            return Status::Closed;
        default:
            return Status::Error;
    }
}

SmtpConnection::Status SmtpConnection::ReadLine(std::string& line, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
        switch (platform::SockRecv(sock_, buffer, sizeof buffer, received, MsLeft(deadline))) {
            case platform::SockStatus::Ok:
                pending_.append(buffer, received);
                break;
            case platform::SockStatus::TimedOut:
                return Status::TimedOut;
            case platform::SockStatus::Closed:
                return Status::Closed;
            default:
                return Status::Error;
        }
    }
}

SmtpConnection::Status SmtpConnection::ReadReply(std::string& reply, int timeoutMs) {
    reply.clear();
    // One deadline for the whole reply: a server that trickles lines cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        Status got = ReadLine(line, MsLeft(deadline));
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
