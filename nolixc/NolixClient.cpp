#include "nolixc/NolixClient.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "protocol/GatewayAddress.h"
#include "protocol/NolixExcept.h"

int32_t NolixClient::Connect(const std::string& hostAndPort) {
    std::string host;
    uint16_t port = 0;
    if (!SplitGatewayAddress(hostAndPort, &host, &port))
        return ErrBadParam;
    if (IsConnected())
        Close();

    int error = 0;
    socket_ = platform::ConnectTcp(host, port, &error, connectTimeoutMs_);
    if (!socket_.IsOpen())
        return ErrNotConnected;
    platform::SetNoDelay(socket_.Get());

    int32_t result = Exchange(CmdHello, std::string(), shortTimeoutMs_);
    if (result != 0)
        return Disconnect(result == ErrBadDataSize ? ErrBadDataSize : ErrNotConnected);
    return 0;
}

int32_t NolixClient::Close() {
    if (!IsConnected())
        return ErrNotConnected;
    GtwHeader request;
    request.command = CmdClose;
    request.sessionId = sessionId_;
    // The gateway ends the session without an answer; a failed send changes nothing for the caller.
    SendRequest(request, std::string(), DeadlineIn(shortTimeoutMs_));
    platform::SocketShutdown(socket_.Get());
    socket_.Reset();
    return 0;
}

int32_t NolixClient::GetParam(const std::string& key, std::string* value) {
    value->clear();
    int32_t result = Exchange(CmdGetParam, std::string(key.c_str(), key.size() + 1), shortTimeoutMs_);
    if (result != 0)
        return result;
    // The value is the text up to its NUL; an answer without one is taken up to its end.
    size_t length = 0;
    while (length < answerData_.size() && answerData_[length] != '\0')
        ++length;
    value->assign(answerData_.data(), length);
    return 0;
}

int32_t NolixClient::SetParam(const std::string& key, const std::string& value) {
    std::string data = key;
    data.push_back('\0');
    data += value;
    data.push_back('\0');
    return Exchange(CmdSetParam, data, shortTimeoutMs_);
}

int32_t NolixClient::CtrlGateway(const std::string& command) {
    return Exchange(CmdCtrlGateway, std::string(command.c_str(), command.size() + 1), shortTimeoutMs_);
}

int32_t NolixClient::SendDocument(GtwCommand command, const std::string& document) {
    return Exchange(command, std::string(document.c_str(), document.size() + 1), longTimeoutMs_);
}

int32_t NolixClient::Exchange(GtwCommand command, const std::string& data, int timeoutMs) {
    answerData_.clear();
    if (!IsConnected())
        return ErrNotConnected;
    // A request the gateway would refuse for its size is the caller's bad argument; nothing is sent
    // and the connection stays usable.
    if (data.size() > static_cast<size_t>(kGtwMaxPacketSize - kGtwHeaderSize))
        return ErrBadParam;
    // The time-out bounds the whole exchange, not each receive: a gateway that trickles its answer
    // byte by byte cannot hold the caller longer than a silent one.
    const Deadline deadline = DeadlineIn(timeoutMs);

    GtwHeader request;
    request.command = command;
    request.sessionId = sessionId_;
    int32_t result = SendRequest(request, data, deadline);
    if (result != 0)
        return Disconnect(result);

    GtwHeader answer;
    result = ReceiveAnswer(command, &answer, deadline);
    if (result != 0)
        return Disconnect(result);

    if (static_cast<uint32_t>(answer.result) == kWrongSessionResult)
        return ErrBadSessionId;
    if (command == CmdHello)
        sessionId_ = answer.sessionId;
    return answer.result;
}

int32_t NolixClient::SendRequest(const GtwHeader& header, const std::string& data, Deadline deadline) {
    GtwHeader request = header;
    request.totalLength = kGtwHeaderSize + static_cast<int32_t>(data.size());
    request.dataLength = static_cast<int32_t>(data.size());
    std::string packet(kGtwHeaderSize, '\0');
    EncodeHeader(request, reinterpret_cast<uint8_t*>(packet.data()));
    packet += data;

    // Sent without waiting; only a full socket buffer waits, with what is left of the exchange.
    size_t sent = 0;
    while (sent < packet.size()) {
        int error = 0;
        const long n =
            platform::SocketSendNow(socket_.Get(), packet.data() + sent, packet.size() - sent, &error);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (!(n < 0 && platform::WouldBlock(error) && WaitUntilReady(Readiness::Writable, deadline))) {
            return ErrNotConnected;
        }
    }
    return 0;
}

int32_t NolixClient::ReceiveAnswer(GtwCommand command, GtwHeader* answer, Deadline deadline) {
    uint8_t bytes[kGtwHeaderSize];
    // The answer cannot be there the moment its request went out: wait for its first bytes.
    if (!ReceiveExactly(bytes, sizeof bytes, deadline, true))
        return ErrNotConnected;
    *answer = DecodeHeader(bytes);
    if (!HeaderLengthsValid(*answer) || answer->command != command)
        return ErrBadDataSize;
    answerData_.resize(static_cast<size_t>(answer->dataLength));
    // The data usually came with its header: read it at once.
    if (!answerData_.empty() && !ReceiveExactly(answerData_.data(), answerData_.size(), deadline, false)) {
        return ErrNotConnected;
    }
    return 0;
}

bool NolixClient::ReceiveExactly(void* buffer, size_t size, Deadline deadline, bool waitFirst) {
    char* at = static_cast<char*>(buffer);
    bool bytesMayBeThere = !waitFirst;
    while (size > 0) {
        if (!bytesMayBeThere && !WaitUntilReady(Readiness::Readable, deadline))
            return false;
        int error = 0;
        const long n = platform::SocketReceiveNow(socket_.Get(), at, size, &error);
        if (n == 0)
            return false;  // the gateway closed the connection
        if (n < 0 && !platform::WouldBlock(error))
            return false;
        // After bytes more may be waiting; after "nothing there" wait first.
        bytesMayBeThere = n > 0;
        if (n > 0) {
            at += n;
            size -= static_cast<size_t>(n);
        }
    }
    return true;
}

NolixClient::Deadline NolixClient::DeadlineIn(int timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

bool NolixClient::WaitUntilReady(Readiness readiness, Deadline deadline) {
    // Ready also for an error or hang-up, which the next send or receive reports.
    int error = 0;
    const platform::PollResult result = readiness == Readiness::Readable
                                            ? platform::PollReadableUntil(socket_.Get(), deadline, &error)
                                            : platform::PollWritableUntil(socket_.Get(), deadline, &error);
    return result == platform::PollResult::Ready;
}

int32_t NolixClient::Disconnect(int32_t code) {
    socket_.Reset();
    answerData_.clear();
    return code;
}
