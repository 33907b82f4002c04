/*
 * Serves one gateway connection: Run loops over receiving a whole packet, marking the session busy
 * in its stop gate, dispatching the command, sending the answer and marking it idle again, and
 * ends on the first non-zero code or a stop. Receiving goes through the session's receive buffer
 * (ReceiveBytes, FillReceiveBuffer) over ReceiveWithinDeadline, which starts a packet's deadline
 * at its first byte, so a silent client between packets is never timed out. Sending cuts the
 * answer into send-buffer-sized chunks, all under one deadline, and waits for socket room by
 * polling. The stop gate is shared through a pointer with the stopping thread and keeps the socket
 * and the busy and stopped flags under its own mutex. Parameter and control handlers copy the
 * request data out and report their outcome in the packet's result word.
 */
#include "gateway/GtwSession.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "gateway/GsmModule.h"
#include "gateway/Log.h"
#include "platform/SockLayer.h"
#include "platform/TcpSocket.h"
#include "protocol/NolixExcept.h"
#include "utils/NumberText.h"

namespace {

// A size of zero or less, or a failed allocation, gives a null pointer instead of an exception;
// callers test the pointer.
std::unique_ptr<uint8_t[]> AllocateBuffer(int32_t size) {
    if (size <= 0)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
}

// The outcome of one socket call that returned n: 0 when it moved bytes, otherwise 11008 with the log
// line that says whether the connection was lost (n < 0) or closed by the client (n == 0).
int32_t TransferResult(long n, int error) {
    // Every failure of the connection maps to the same code, so callers only tell 0 from non-zero;
    // the log line alone says which it was.
    if (n < 0) {
        LogWrite(kLogWarning, "Connection lost. WSA error code: WSA-" + IntToText(error) + "\n");
        return ErrNotConnected;
    }
    if (n == 0) {
        LogWrite(kLogInfo, "Connection closed by client\n");
        return ErrNotConnected;
    }
    return 0;
}

}  // namespace

// The lock is held only when a handle exists and the wait returned 0 within kGsmMutexWaitMs. Only
// a reference to the handle is kept, so the handle must outlive the lock.
GsmLock::GsmLock(const MutexHandle& mutex) : mutex_(mutex) {
    held_ = mutex_ && MutexWait(mutex_, GtwSession::kGsmMutexWaitMs) == 0;
}

GsmLock::~GsmLock() {
    if (held_)
        MutexRelease(mutex_);
}

// A function-local static, built once on first use, so every session refers to the same pair of
// calls.
const SessionIo& DefaultSessionIo() {
    static const SessionIo io{platform::SocketReceive, platform::SocketSendNow};
    return io;
}

// The copy allocates buffers of the same sizes but copies none of their bytes. The receive window
// and the packet deadline start empty, and gate_ gets its default, a fresh gate, which is then
// given the socket so that a stop can reach the copy's connection.
GtwSession::GtwSession(const GtwSession& other)
    : socket_(other.socket_),
      receiveBuffer_(AllocateBuffer(other.receiveSize_)),
      receiveSize_(other.receiveSize_),
      sendBuffer_(AllocateBuffer(other.sendSize_)),
      sendSize_(other.sendSize_),
      timeoutMs_(other.timeoutMs_),
      sessionId_(other.sessionId_),
      gsm_(other.gsm_),
      smtp_(other.smtp_),
      gsmMutex_(other.gsmMutex_),
      io_(other.io_),
      packetTimeLimitMs_(other.packetTimeLimitMs_),
      answerTimeLimitMs_(other.answerTimeLimitMs_),
      stop_(other.stop_),
      stopGraceMs_(other.stopGraceMs_) {
    std::memcpy(peer_, other.peer_, sizeof peer_);
    gate_->SetSocket(socket_);
}

// The gate needs the descriptor as well: without it, a stop could not shut the connection down.
void GtwSession::SetSocket(int fd) {
    socket_ = fd;
    gate_->SetSocket(fd);
}

void GtwSession::SetStop(std::stop_token stop, int32_t graceMs) {
    stop_ = std::move(stop);
    stopGraceMs_ = graceMs;
}

void SessionStopGate::SetSocket(int fd) {
    std::lock_guard<std::mutex> lock(lock_);
    fd_ = fd;
}

bool SessionStopGate::BeginRequest() {
    std::lock_guard<std::mutex> lock(lock_);
    // Once stopped, a session never becomes busy again, so a stop's shutdown cannot be overtaken
    // by a new request.
    busy_ = !stopped_;
    return busy_;
}

// Clears busy even when stopped, and the caller ends the session on false after its answer has
// gone out.
bool SessionStopGate::EndRequest() {
    std::lock_guard<std::mutex> lock(lock_);
    busy_ = false;
    return !stopped_;
}

void SessionStopGate::Stop(bool evenWhenBusy) {
    std::lock_guard<std::mutex> lock(lock_);
    stopped_ = true;
    // Under the lock: a session cannot become busy between the look and the shutdown.
    if ((!busy_ || evenWhenBusy) && fd_ >= 0)
        platform::SocketShutdown(fd_);
}

void GtwSession::SetPeerAddress(const uint8_t address[4]) {
    std::memcpy(peer_, address, sizeof peer_);
}

std::string GtwSession::PeerText() const {
    // memcpy keeps the bytes in their stored order rather than converting them, so the text reads
    // in the order the bytes were set.
    uint32_t address = 0;  // the four bytes as they stand, first byte first: network byte order
    std::memcpy(&address, peer_, sizeof address);
    return platform::Ipv4Text(address);
}

// Resetting the window discards any bytes buffered before. On either failure both sizes drop to 0
// and no buffer is kept, so ReceivePacket and SendPacket refuse with 11005 instead of running on a
// half-built session.
int32_t GtwSession::CreateBuffers(int32_t receiveSize, int32_t sendSize) {
    receiveSize_ = receiveSize;
    sendSize_ = sendSize;
    receiveStart_ = receiveEnd_ = 0;
    receiveBuffer_ = AllocateBuffer(receiveSize);
    if (receiveSize != 0 && !receiveBuffer_) {
        LogWrite(kLogError, "Cannot create recivebuffer to " + PeerText() + ".\n");
        receiveSize_ = sendSize_ = 0;
        return ErrNoMemory;
    }
    sendBuffer_ = AllocateBuffer(sendSize);
    if (sendSize != 0 && !sendBuffer_) {
        LogWrite(kLogError, "Cannot create sendbuffer to " + PeerText() + ".\n");
        receiveBuffer_.reset();
        receiveSize_ = sendSize_ = 0;
        return ErrNoMemory;
    }
    return 0;
}

// The first header is checked only for close and supplies the session id; the loop reads the next
// packet before anything else. A close whose session id was wrong is answered by Dispatch and then
// ends the session here with 0 on the next pass.
int32_t GtwSession::Run(const GtwHeader& first) {
    sessionId_ = first.sessionId;
    GtwPacket packet(first);
    for (;;) {
        if (packet.command == CmdClose)
            return 0;
        int32_t result = ReceivePacket(packet);
        // A stop that came before the request was complete has shut the connection down.
        if (result == 0 && !gate_->BeginRequest())
            result = ErrNotConnected;
        if (result == 0)
            result = Dispatch(packet);
        if (result == 0)
            result = SendPacket(packet);
        // EndRequest runs on every path, successful or not, so busy never stays set after a
        // failure.
        const bool stopped = !gate_->EndRequest();
        if (result != 0)
            return result;
        // Stopped while busy: the answer went out, and the session ends with it.
        if (stopped)
            return ErrNotConnected;
        // Frees the answer's data before the next receive, so memory is not held across the wait
        // for a client that stays idle.
        FreePacketData(packet);
    }
}

int32_t GtwSession::ReceivePacket(GtwPacket& packet) {
    FreePacketData(packet);
    if (!receiveBuffer_)
        return ErrNoMemory;
    // The deadline is cleared so the wait for the next packet is unbounded; it is started here
    // only when bytes of this packet are already buffered from an earlier read.
    packetDeadline_.reset();
    if (receiveStart_ != receiveEnd_)  // the packet started in an earlier read
        packetDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(packetTimeLimitMs_);

    uint8_t headerBytes[kGtwHeaderSize];
    int32_t result = ReceiveBytes(headerBytes, sizeof headerBytes);
    if (result != 0)
        return result;
    GtwHeader header = DecodeHeader(headerBytes);
    // Lengths are checked before any allocation, so an announced length alone cannot make the
    // session reserve memory.
    if (!HeaderLengthsValid(header)) {
        LogWrite(kLogWarning, "Bad aligned tcp packet!\n");
        return ErrBadDataSize;
    }
    static_cast<GtwHeader&>(packet) = header;
    if (header.dataLength == 0)
        return 0;

    return ReceiveData(packet, static_cast<size_t>(header.dataLength));
}

// Growth example: an announced 200000 bytes gives a 65536-byte block, then 131072, then 200000,
// each filled before the next is allocated. A client that stops sending therefore never holds more
// than about twice what it actually sent.
int32_t GtwSession::ReceiveData(GtwPacket& packet, size_t length) {
    std::unique_ptr<uint8_t[]> block;
    size_t capacity = 0;
    size_t received = 0;
    while (received < length) {
        if (received == capacity) {
            capacity = std::min(length, std::max(kFirstDataBlock, capacity * 2));
            std::unique_ptr<uint8_t[]> grown = AllocatePacketData(capacity);
            if (!grown) {
                FreePacketData(packet);
                return ErrNoMemory;
            }
            if (received > 0)
                std::memcpy(grown.get(), block.get(), received);
            block = std::move(grown);
        }
        const int32_t result = ReceiveBytes(block.get() + received, capacity - received);
        if (result != 0)
            return result;
        // ReceiveBytes returns 0 only after filling all it was asked for, so the block is full up
        // to capacity here.
        received = capacity;
    }
    packet.data = std::move(block);
    return 0;
}

int32_t GtwSession::ReceiveBytes(uint8_t* dest, size_t size) {
    while (size > 0) {
        if (receiveStart_ == receiveEnd_) {
            // Nothing buffered: a large remainder goes straight into its destination.
            if (size >= static_cast<size_t>(receiveSize_)) {
                int32_t result = 0;
                long n = ReceiveWithinDeadline(dest, size, &result);
                if (result != 0)
                    return result;
                dest += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            int32_t result = FillReceiveBuffer();
            if (result != 0)
                return result;
        }
        size_t take = std::min(size, receiveEnd_ - receiveStart_);
        std::memcpy(dest, receiveBuffer_.get() + receiveStart_, take);
        receiveStart_ += take;
        dest += take;
        size -= take;
    }
    return 0;
}

int32_t GtwSession::FillReceiveBuffer() {
    int32_t result = 0;
    // One receive may bring fewer bytes than the buffer holds; the window then covers only those
    // bytes.
    long n = ReceiveWithinDeadline(receiveBuffer_.get(), static_cast<size_t>(receiveSize_), &result);
    if (result != 0)
        return result;
    receiveStart_ = 0;
    receiveEnd_ = static_cast<size_t>(n);
    return 0;
}

long GtwSession::ReceiveWithinDeadline(void* dest, size_t size, int32_t* code) {
    using Clock = std::chrono::steady_clock;
    int error = 0;
    while (packetDeadline_) {
        // Rounding up keeps a remainder below one millisecond from becoming a zero-length poll;
        // the check below catches the deadline on the next pass after a poll that timed out.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*packetDeadline_ - Clock::now()).count();
        if (left <= 0) {
            LogWrite(kLogWarning, "Packet not completed within " + IntToText(packetTimeLimitMs_) +
                                      " ms from " + PeerText() + ", connection closed.\n");
            *code = ErrTimeout;
            return -1;
        }
        const platform::PollResult ready = platform::PollReadable(socket_, static_cast<int>(left), &error);
        if (ready == platform::PollResult::Ready)
            break;
        if (ready == platform::PollResult::Failed) {
            *code = TransferResult(-1, error);
            return -1;
        }
    }
    const long n = io_.receive(socket_, dest, size, &error);
    *code = TransferResult(n, error);
    // The first successful receive of a packet starts its deadline, so the time limit runs from
    // the packet's first byte.
    if (*code == 0 && !packetDeadline_)
        packetDeadline_ = Clock::now() + std::chrono::milliseconds(packetTimeLimitMs_);
    return n;
}

int32_t GtwSession::SendPacket(const GtwPacket& packet) {
    // The header must fit in one chunk whole, since the first chunk begins with it.
    if (!sendBuffer_ || sendSize_ < kGtwHeaderSize)
        return ErrNoMemory;
    const size_t chunkSize = static_cast<size_t>(sendSize_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerTimeLimitMs_);
    EncodeHeader(packet, sendBuffer_.get());
    size_t dataLength = packet.data ? static_cast<size_t>(packet.dataLength) : 0;

    // The first chunk is the header and as much data as fits; every further chunk data only.
    size_t dataSent = std::min(dataLength, chunkSize - kGtwHeaderSize);
    if (dataSent > 0)
        std::memcpy(sendBuffer_.get() + kGtwHeaderSize, packet.data.get(), dataSent);
    // Example with a 4096-byte send buffer, a 28-byte header and 10000 data bytes: the first chunk
    // carries 28 + 4068 bytes, then 4096, then 1836, all within the one deadline set above.
    int32_t result = SendAll(sendBuffer_.get(), kGtwHeaderSize + dataSent, deadline);
    while (result == 0 && dataSent < dataLength) {
        size_t chunk = std::min(chunkSize, dataLength - dataSent);
        std::memcpy(sendBuffer_.get(), packet.data.get() + dataSent, chunk);
        result = SendAll(sendBuffer_.get(), chunk, deadline);
        dataSent += chunk;
    }
    return result;
}

int32_t GtwSession::SendAll(const uint8_t* bytes, size_t size,
                            std::chrono::steady_clock::time_point deadline) {
    while (size > 0) {
        // A send that does not wait: most answers fit into the socket at once and cost this one call.
        int error = 0;
        const long n = io_.send(socket_, bytes, size, &error);
        // Only a would-block failure waits for room; any other failure, or a send that returns 0,
        // ends through TransferResult.
        if (n < 0 && platform::WouldBlock(error)) {
            if (int32_t result = WaitForRoom(deadline))
                return result;
            continue;
        }
        if (int32_t result = TransferResult(n, error))
            return result;
        // A short send goes on with the first byte not yet taken.
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int32_t GtwSession::WaitForRoom(std::chrono::steady_clock::time_point deadline) {
    // The wait may last at most for what is left of the answer's time: a client that does not read
    // cannot hold the session, its thread and the answer's memory for longer.
    int error = 0;
    switch (platform::PollWritableUntil(socket_, deadline, &error)) {
        case platform::PollResult::Ready:
            return 0;
        case platform::PollResult::Failed:
            return TransferResult(-1, error);
        case platform::PollResult::TimedOut:
            break;
    }
    LogWrite(kLogWarning, "Answer not taken within " + IntToText(answerTimeLimitMs_) + " ms from " +
                              PeerText() + ", connection closed.\n");
    return ErrTimeout;
}

// Hello is answered with the session's id and nothing more. Any other command carrying a different
// id is answered with kWrongSessionResult in its result word and is not executed.
int32_t GtwSession::Dispatch(GtwPacket& packet) {
    if (packet.command == CmdHello) {
        packet.sessionId = sessionId_;
        return 0;
    }
    if (packet.sessionId != sessionId_) {
        packet.result = static_cast<int32_t>(kWrongSessionResult);
        return 0;
    }
    switch (packet.command) {
        case CmdMail:
            return SendMail(packet);
        case CmdSms:
            return SendSms(packet);
        case CmdGetParam:
            return GetParam(packet);
        case CmdSetParam:
            return SetParam(packet);
        case CmdCtrlGateway:
            return Command(packet);
        default:  // CmdClose and unknown commands end the session without an answer
            return ErrNotSupported;
    }
}

int32_t GtwSession::TakeRequestData(GtwPacket& packet, std::string* data) {
    // A non-zero result word in the request comes back as the handler's code, which ends the
    // session without an answer.
    if (packet.result != 0)
        return packet.result;
    try {
        if (packet.data)
            data->assign(reinterpret_cast<const char*>(packet.data.get()), packet.dataLength);
        else
            data->clear();
    } catch (const std::bad_alloc&) {
        packet.result = ErrNoMemory;
        return ErrNoMemory;
    }
    // The copy replaces the packet's data so the answer goes back without echoing the request, and
    // the bytes are not held twice.
    FreePacketData(packet);
    return 0;
}

namespace {

// The request text up to its first NUL (all of it without one).
std::string TextUpToNul(const std::string& data) {
    // With no NUL, find returns npos and substr takes the whole text.
    return data.substr(0, data.find('\0'));
}

}  // namespace

int32_t GtwSession::GetParam(GtwPacket& packet) {
    std::string data;
    int32_t result = TakeRequestData(packet, &data);
    if (result != 0)
        return result;
    packet.result = 0;

    std::string value;
    int32_t code = ErrNotSupported;
    // An unknown key or a busy phone is answered with its code in the result word; the session
    // goes on.
    if (!ParamValue(TextUpToNul(data), &value, &code)) {
        packet.result = code;
        return 0;
    }
    // The answer carries the terminating NUL as well, one byte more than the text.
    return SetPacketData(packet, value.c_str(), value.size() + 1);
}

bool GtwSession::ParamValue(const std::string& key, std::string* value, int32_t* code) {
    const ServerSettings& server = GlobalServerSettings();
    if (key == "xsd_location") {
        *value = server.xsdPath;
    } else if (key == "sms_support" || key == "gsm_port") {
        // Both ask the one phone, which the GSM lock serialises across sessions.
        if (!gsm_) {
            *code = ErrNotSupported;
            return false;
        }
        // Only the checks of the phone itself happen under the lock; the other keys read settings
        // without it.
        GsmLock lock(gsmMutex_);
        if (!lock.Held()) {
            *code = ErrTimeout;  // as the SMS handler answers when the phone stays busy
            return false;
        }
        if (key == "sms_support")
            *value = gsm_->CheckConnection() ? "1" : "0";
        else
            *value = gsm_->DeviceText();
    } else if (key == "mail_support") {
        *value = smtp_.mailSupport ? "1" : "0";
    } else if (key == "gtw_version") {
        *value = server.versionText;
    } else if (key == "gtw_location") {
        *value = server.baseDirectory;
    } else if (key == "gtw_port") {
        *value = UIntToText(server.listenPort);
    } else if (key == "gtw_timeout") {
        *value = UIntToText(static_cast<uint32_t>(timeoutMs_));
    } else if (key == "gtw_loglevel") {
        *value = IntToText(server.logLevel);
    } else if (key == "gsm_name") {
        *value = server.gsmName;
    } else if (key == "gtw_smtp_server") {
        *value = smtp_.server;
    } else if (key == "gtw_smtp_port") {
        *value = UIntToText(smtp_.port);
    } else if (key == "gtw_smtp_user") {
        *value = smtp_.user;
    } else if (key == "gtw_smtp_psw") {
        // Anyone who reaches the port may ask: the password itself never leaves the gateway, only
        // whether one is set.
        *value = smtp_.password.empty() ? "" : kPasswordMask;
    } else if (key == "gtw_smtp_auth") {
        *value = smtp_.authType;
    } else if (key == "gtw_smtp_mxlkup") {
        *value = smtp_.mxLookup ? "1" : "2";
    } else {
        *code = ErrNotSupported;
        return false;
    }
    return true;
}

int32_t GtwSession::SetParam(GtwPacket& packet) {
    std::string data;
    // The request data is still taken so that its memory is given back and the answer carries no
    // data.
    int32_t result = TakeRequestData(packet, &data);
    if (result != 0)
        return result;
    // No parameter can be changed over the wire, whatever the key.
    packet.result = ErrNotSupported;
    return 0;
}

int32_t GtwSession::Command(GtwPacket& packet) {
    std::string data;
    int32_t result = TakeRequestData(packet, &data);
    if (result != 0)
        return result;
    packet.result = 0;
    // Only the text up to the first NUL is compared, so bytes after a terminator do not change the
    // command; every other command is answered with 11010 in the result word.
    if (TextUpToNul(data) == "connect-gsm")
        return ConnectGsm(packet);
    packet.result = ErrNotSupported;
    return 0;
}
