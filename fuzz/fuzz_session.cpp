// A gateway session fed a client's byte stream: the packet reader, the dispatcher and every command
// handler as a connection reaches them, with the session's own socket calls swapped for ones that
// read the input and collect the answers.
//
// Input: the first byte is the most a receive call returns (0: whatever is asked for), so headers and
// data arrive split at every place; the rest is the stream from the client. When it runs out the
// client has closed the connection.
//
// The session has no phone (SMS requests are parsed and then answered "busy") and mail goes to a
// loopback port where nothing listens, so a mail request is parsed and composed and its connection
// refused. Property checked beyond the sanitizers: what the session sends is a series of whole
// packets, each with lengths a client may trust.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "gateway/GtwSession.h"
#include "gateway/ServiceSettings.h"
#include "platform/TcpSocket.h"
#include "tests/support/LoopbackSocket.h"

namespace {

constexpr uint32_t kSessionId = 0x5A5A1234;
constexpr int32_t kReceiveBufferSize = 4096;
constexpr int32_t kSendBufferSize = 1024;

// The client's side of one run: what is left to deliver and what the session answered.
struct ClientStream {
    std::string_view unread;
    size_t mostPerReceive = 0;
    std::string answered;
};
ClientStream stream;

long ReceiveFromInput(int, void* buffer, size_t size, int*) {
    size_t n = std::min(size, stream.unread.size());
    if (stream.mostPerReceive > 0)
        n = std::min(n, stream.mostPerReceive);
    std::copy_n(stream.unread.data(), n, static_cast<char*>(buffer));
    stream.unread.remove_prefix(n);
    return static_cast<long>(n);  // 0 once the input is used up: the client closed
}

long CollectAnswer(int, const void* data, size_t size, int*) {
    stream.answered.append(static_cast<const char*>(data), size);
    return static_cast<long>(size);
}

// The session polls its socket before each receive of a packet's rest and sets its socket's time-outs
// before each send: one end of a socket pair whose other end has sent a byte (never read) is always
// ready, and the receive and send themselves go to the input and the collected answers.
int AlwaysReadableSocket() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 || write(ends[1], "x", 1) != 1)
        fuzz_support::Fail(__FILE__, __LINE__, "no socket pair for the session");
    return ends[0];
}

// A loopback port that is bound, never listening: connecting to it is refused at once, so a mail
// request is parsed, composed and then answered without waiting.
uint16_t RefusingLoopbackPort() {
    static uint16_t port = 0;
    static const platform::SocketHandle bound = test_support::BindLoopback(SOCK_STREAM, 0, port);
    return port;
}

void CheckAnswers(std::string_view answered) {
    while (!answered.empty()) {
        FUZZ_CHECK(answered.size() >= static_cast<size_t>(kGtwHeaderSize), "answer ends inside a header");
        const GtwHeader header = DecodeHeader(reinterpret_cast<const uint8_t*>(answered.data()));
        FUZZ_CHECK(HeaderLengthsValid(header), "answer header with lengths a client must refuse");
        FUZZ_CHECK(answered.size() >= static_cast<size_t>(header.totalLength), "answer ends inside its data");
        answered.remove_prefix(static_cast<size_t>(header.totalLength));
    }
}

int socketStandIn = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::UseScratchProgramDirectory();
    GlobalServerSettings().logLevel = 7;  // every request is logged, as the most talkative setting does
    SmtpSettings& smtp = GlobalSmtpSettings();
    smtp.mailSupport = true;
    smtp.server = "127.0.0.1";
    smtp.port = RefusingLoopbackPort();
    socketStandIn = AlwaysReadableSocket();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    stream.mostPerReceive = data[0];
    stream.unread = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
    stream.answered.clear();

    GtwSession session;
    session.SetSocket(socketStandIn);
    session.SetIo(SessionIo{ReceiveFromInput, CollectAnswer});
    session.SetSmtpSettings(GlobalSmtpSettings());
    if (session.CreateBuffers(kReceiveBufferSize, kSendBufferSize) != 0)
        return 0;
    GtwHeader first;
    first.sessionId = kSessionId;
    session.Run(first);
    CheckAnswers(stream.answered);
    fuzz_support::ClearLog();
    return 0;
}
