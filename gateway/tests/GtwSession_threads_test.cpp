// One session over a real loopback connection, with buffer sizes and socket calls chosen by the test.
#include "gateway/GtwSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces the C library's, whose figures then say nothing.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define NOLIX_SANITIZER_ALLOCATOR 1
#endif

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "gateway/ServiceSettings.h"
#include "gateway/tests/GatewayHarness.h"
#include "protocol/NolixExcept.h"

namespace {

constexpr uint32_t kId = 2143744;

// Receives at most 5 bytes per call, so every header arrives in pieces.
long TrickleReceive(int fd, void* buffer, size_t size, int* error) {
    return DefaultSessionIo().receive(fd, buffer, size < 5 ? size : 5, error);
}

// Takes at most 7 bytes per call: every send of the session is a short one.
long ShortSend(int fd, const void* data, size_t size, int* error) {
    return DefaultSessionIo().send(fd, data, size < 7 ? size : 7, error);
}

// A session served on its own thread; the test holds the client's end.
class SessionUnderTest {
  public:
    SessionUnderTest(int32_t receiveSize, int32_t sendSize, SessionIo io = DefaultSessionIo(),
                     int32_t packetTimeLimitMs = GtwSession::kPacketTimeLimitMs,
                     int32_t answerTimeLimitMs = GtwSession::kAnswerTimeLimitMs) {
        auto pair = ConnectedLoopbackPair();
        client_ = std::make_unique<RawClient>(std::move(pair.first));
        served_ = std::move(pair.second);
        session_.SetSocket(served_.Get());
        session_.SetIo(io);
        session_.SetTimeout(5000);
        session_.SetPacketTimeLimit(packetTimeLimitMs);
        session_.SetAnswerTimeLimit(answerTimeLimitMs);
        EXPECT_EQ(session_.CreateBuffers(receiveSize, sendSize), 0);
        ended_ = ended.get_future();
        thread_ = std::thread([this] {
            GtwHeader first;
            first.sessionId = kId;
            result_ = session_.Run(first);
            ended.set_value();
        });
    }
    ~SessionUnderTest() {
        platform::SocketShutdown(served_.Get());
        Finish();
    }
    RawClient& client() { return *client_; }
    GtwSession& session() { return session_; }
    int ServedFd() const { return served_.Get(); }
    int32_t Finish() {
        if (thread_.joinable())
            thread_.join();
        return result_;
    }
    // The session's result when it ends on its own within the wait; nullopt when it is still running.
    std::optional<int32_t> FinishWithin(std::chrono::milliseconds wait) {
        if (ended_.wait_for(wait) != std::future_status::ready)
            return std::nullopt;
        return Finish();
    }

  private:
    std::promise<void> ended;
    std::future<void> ended_;
    std::unique_ptr<RawClient> client_;
    platform::SocketHandle served_;
    GtwSession session_;
    std::thread thread_;
    int32_t result_ = -1;
};

class GtwSessionTest : public ::testing::Test {
  protected:
    GatewayHarness directory_;  // program directory for the log; the server is not started
};

TEST_F(GtwSessionTest, HeaderArrivingInPiecesIsAssembled) {
    SessionUnderTest s(64, 64, SessionIo{TrickleReceive, DefaultSessionIo().send});
    s.client().SendRequest(CmdGetParam, kId, std::string("gtw_timeout\0", 12), 7, 9);
    GtwHeader answer;
    std::string data;
    ASSERT_TRUE(s.client().ReadAnswer(&answer, &data));
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.reserved1, 7u);
    EXPECT_EQ(answer.reserved2, 9u);
    EXPECT_EQ(data, std::string("5000\0", 5));
}

TEST_F(GtwSessionTest, MalformedHeadersEndTheSessionBeforeAnyData) {
    struct Case {
        const char* name;
        int32_t total, data;
    } cases[] = {
        {"total below header", 27, -1},
        {"total zero", 0, 0},
        {"total negative", -5, -33},
        {"data length disagrees", 40, 11},
        {"data length without total", 28, 5},
        // Over the cap: refused at once, without waiting for (or allocating) 2 GiB of data.
        {"huge", INT32_MAX, INT32_MAX - 28},
        {"just over the cap", kGtwMaxPacketSize + 1, kGtwMaxPacketSize - 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionUnderTest s(4096, 4096);
        GtwHeader header;
        header.command = CmdGetParam;
        header.sessionId = kId;
        header.totalLength = c.total;
        header.dataLength = c.data;
        s.client().SendHeader(header);
        EXPECT_EQ(s.Finish(), ErrBadDataSize);
    }
    std::string log = directory_.LogText();
    size_t lines = 0;
    for (size_t at = log.find("Bad aligned tcp packet!\n"); at != std::string::npos;
         at = log.find("Bad aligned tcp packet!\n", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, std::size(cases));
}

TEST_F(GtwSessionTest, PacketLargerThanTheReceiveBufferAndPipelinedRequests) {
    SessionUnderTest s(64, 64);
    std::string longKey(5000, 'k');
    longKey.push_back('\0');
    GtwHeader header;
    header.command = CmdGetParam;
    header.sessionId = kId;
    header.dataLength = static_cast<int32_t>(longKey.size());
    header.totalLength = kGtwHeaderSize + header.dataLength;
    GtwHeader second = header;
    second.dataLength = 12;
    second.totalLength = kGtwHeaderSize + 12;
    // Both requests in one write: the bytes after the first packet belong to the second.
    s.client().SendBytes(PacketBytes(header, longKey) +
                         PacketBytes(second, std::string("gtw_timeout\0", 12)));

    GtwHeader answer;
    std::string data;
    ASSERT_TRUE(s.client().ReadAnswer(&answer, &data));
    EXPECT_EQ(answer.result, ErrNotSupported);
    EXPECT_EQ(answer.totalLength, 28);
    ASSERT_TRUE(s.client().ReadAnswer(&answer, &data));
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(data, std::string("5000\0", 5));
}

// The data block grows while the bytes arrive; a packet across several growth steps arrives whole.
// A request with a wrong session id is answered with its own data, byte for byte.
TEST_F(GtwSessionTest, PacketLargerThanTheFirstDataBlockArrivesWhole) {
    SessionUnderTest s(4096, 4096);
    std::string data(5 * GtwSession::kFirstDataBlock + 123, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    std::thread send([&] { s.client().SendRequest(CmdGetParam, kId + 1, data); });
    GtwHeader answer;
    std::string echoed;
    ASSERT_TRUE(s.client().ReadAnswer(&answer, &echoed));
    send.join();
    EXPECT_EQ(answer.result, static_cast<int32_t>(kWrongSessionResult));
    EXPECT_TRUE(echoed == data);
}

// A client that starts a packet and stops sending loses the connection once the packet's time limit
// is over, however much it announced.
TEST_F(GtwSessionTest, StartedPacketThatStopsEndsTheSessionAtItsTimeLimit) {
    GtwHeader announcesTheCap;
    announcesTheCap.command = CmdSms;
    announcesTheCap.sessionId = kId;
    announcesTheCap.totalLength = kGtwMaxPacketSize;
    announcesTheCap.dataLength = kGtwMaxPacketSize - kGtwHeaderSize;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"part of a header", PacketBytes(announcesTheCap).substr(0, 10)},
        {"a header and a few data bytes", PacketBytes(announcesTheCap) + "<nloixsms>"},
        {"a header and more than the first block",
         PacketBytes(announcesTheCap) + std::string(GtwSession::kFirstDataBlock + 10, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionUnderTest s(4096, 4096, DefaultSessionIo(), 200);
        s.client().SendBytes(c.bytes);
        // Bounded only so that a session that never gives up fails the test instead of hanging it.
        EXPECT_EQ(s.FinishWithin(std::chrono::seconds(10)), std::optional<int32_t>(ErrTimeout));
    }
    EXPECT_NE(
        directory_.LogText().find("Packet not completed within 200 ms from 0.0.0.0, connection closed.\n"),
        std::string::npos)
        << directory_.LogText();
}

// The limit runs from a packet's first byte: a session idle between packets, for longer than the
// limit, is still served, and so is a packet whose parts come within it.
TEST_F(GtwSessionTest, IdleSessionOutlivesThePacketTimeLimit) {
    SessionUnderTest s(64, 64, SessionIo{TrickleReceive, DefaultSessionIo().send}, 100);
    // A session that gave up leaves its socket open; the client's bounded read fails instead of hanging.
    const timeval wait{10, 0};
    ASSERT_EQ(setsockopt(s.client().Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    for (int round = 0; round < 2; ++round) {
        // Nothing to wait on: the session must simply still be there after the limit has passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.client().SendRequest(CmdGetParam, kId, std::string("gtw_timeout\0", 12));
        GtwHeader answer;
        std::string data;
        ASSERT_TRUE(s.client().ReadAnswer(&answer, &data)) << round;
        EXPECT_EQ(data, std::string("5000\0", 5));
    }
}

TEST_F(GtwSessionTest, AnswerLargerThanTheSendBufferGoesOutWholeDespiteShortSends) {
    std::string location = directory_.Directory() + std::string(300, 'd') + "/";
    GlobalServerSettings().baseDirectory = location;
    GtwHeader answer;
    std::string data;
    {
        SessionUnderTest s(64, 40, SessionIo{DefaultSessionIo().receive, ShortSend});
        s.client().SendRequest(CmdGetParam, kId, std::string("gtw_location\0", 13), 0xCAFE, 0xBEEF);
        EXPECT_TRUE(s.client().ReadAnswer(&answer, &data));
    }  // the session has ended before the settings change back
    GlobalServerSettings().baseDirectory = directory_.Directory();
    EXPECT_EQ(answer.command, CmdGetParam);
    EXPECT_EQ(answer.reserved1, 0xCAFEu);
    EXPECT_EQ(answer.reserved2, 0xBEEFu);
    EXPECT_EQ(answer.totalLength, static_cast<int32_t>(28 + location.size() + 1));
    EXPECT_EQ(data, location + '\0');
}

TEST_F(GtwSessionTest, FailedBufferAllocationLeavesTheSocketToItsOwner) {
    auto pair = ConnectedLoopbackPair();
    GtwSession session;
    session.SetSocket(pair.second.Get());
    EXPECT_EQ(session.CreateBuffers(-1, 4096), ErrNoMemory);
    EXPECT_NE(::fcntl(pair.second.Get(), F_GETFD), -1);  // still open: only its owner closes it
    GtwHeader first;
    first.sessionId = kId;
    EXPECT_EQ(session.Run(first), ErrNoMemory);  // a session without buffers never reads
    EXPECT_NE(directory_.LogText().find("Cannot create recivebuffer to 0.0.0.0.\n"), std::string::npos);
}

TEST_F(GtwSessionTest, CopyGetsBuffersOfItsOwn) {
    auto pair = ConnectedLoopbackPair();
    GtwSession original;
    original.SetSocket(pair.second.Get());
    const uint8_t peer[4] = {10, 1, 2, 3};
    original.SetPeerAddress(peer);
    ASSERT_EQ(original.CreateBuffers(256, 256), 0);
    GtwSession copy(original);
    EXPECT_EQ(copy.Socket(), pair.second.Get());
    EXPECT_EQ(copy.PeerText(), "10.1.2.3");
    {
        GtwSession dropped(copy);  // its end frees only its own buffers
    }
    RawClient client(std::move(pair.first));
    client.SendRequest(CmdHello, 0, "");
    GtwHeader first;
    first.sessionId = kId;
    std::thread serve([&] { copy.Run(first); });
    GtwHeader answer;
    std::string data;
    ASSERT_TRUE(client.ReadAnswer(&answer, &data));
    EXPECT_EQ(answer.sessionId, kId);
    platform::SocketShutdown(pair.second.Get());
    serve.join();
}

// The header of a request for a packet of the largest size, of which only some bytes will come.
GtwHeader AnnouncingTheCap(int32_t command = CmdSms) {
    GtwHeader header;
    header.command = command;
    header.sessionId = kId;
    header.totalLength = kGtwMaxPacketSize;
    header.dataLength = kGtwMaxPacketSize - kGtwHeaderSize;
    return header;
}

// Sends one byte every 100 ms on its own thread until it is stopped: the given bytes, then data bytes
// for as long as it runs, so that bytes keep coming whenever the session looks.
class Trickle {
  public:
    Trickle(RawClient& client, std::string bytes)
        : thread_([this, &client, bytes] {
              for (size_t sent = 0; !stop_; ++sent) {
                  client.SendBytes(std::string(1, sent < bytes.size() ? bytes[sent] : 'x'));
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~Trickle() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The packet's time limit runs from its first byte to its last, whatever arrives in between: bytes
// that keep coming, one every 100 ms, do not stretch a 200 ms limit.
TEST_F(GtwSessionTest, TricklingPacketEndsAtItsTimeLimitThoughBytesKeepComing) {
    SessionUnderTest s(4096, 4096, DefaultSessionIo(), 200);
    // The bytes never stop while the session runs: a session that took each byte for a new start
    // would run on until the bound below, however slowly the machine goes.
    Trickle trickle(s.client(), PacketBytes(AnnouncingTheCap()));
    // Bounded only so that a session that never gives up fails the test instead of hanging it.
    EXPECT_EQ(s.FinishWithin(std::chrono::seconds(30)), std::optional<int32_t>(ErrTimeout));
}

// A packet whose first bytes came in the read that completed the one before it is timed from then:
// when nothing more of it comes, the session ends at the limit after answering the first.
TEST_F(GtwSessionTest, PacketStartedInTheReadOfTheOneBeforeIsTimedToo) {
    SessionUnderTest s(4096, 4096, DefaultSessionIo(), 200);
    GtwHeader first;
    first.command = CmdGetParam;
    first.sessionId = kId;
    first.dataLength = 12;
    first.totalLength = kGtwHeaderSize + 12;
    s.client().SendBytes(PacketBytes(first, std::string("gtw_timeout\0", 12)) +
                         PacketBytes(AnnouncingTheCap()) + "<nloixsms");
    GtwHeader answer;
    std::string data;
    ASSERT_TRUE(s.client().ReadAnswer(&answer, &data));
    EXPECT_EQ(data, std::string("5000\0", 5));
    EXPECT_EQ(s.FinishWithin(std::chrono::seconds(10)), std::optional<int32_t>(ErrTimeout));
}

// Bytes the process has allocated and not freed.
size_t AllocatedBytes() {
#ifdef NOLIX_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A client that announces the largest packet and sends ten bytes of it makes the session allocate
// for the ten bytes (one first block), not for the eight MiB announced.
TEST_F(GtwSessionTest, AnnouncedLengthIsNotAllocatedBeforeItsBytesCome) {
    const size_t before = AllocatedBytes();
    SessionUnderTest s(4096, 4096);
    s.client().SendBytes(PacketBytes(AnnouncingTheCap()) + "<nloixsms>");
    // Nothing tells when the session has its block: look until the first block shows, bounded.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (AllocatedBytes() < before + GtwSession::kFirstDataBlock &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t grown = AllocatedBytes() - before;
    EXPECT_GE(grown, GtwSession::kFirstDataBlock);
    EXPECT_LT(grown, 1024u * 1024u);
}

// A client that sends a request and never reads its answer loses the connection at the answer's time
// limit, with a warning, instead of holding the session, its thread and the answer for as long as it
// stays connected.
TEST_F(GtwSessionTest, AnswerNotReadEndsTheSessionAtItsTimeLimit) {
    SessionUnderTest s(4096, 4096, DefaultSessionIo(), GtwSession::kPacketTimeLimitMs, 200);
    // A small receive window on the client's side: the answer cannot vanish into socket buffers.
    const int small = 4096;
    ASSERT_EQ(setsockopt(s.client().Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    // A wrong session id: the request is answered with its own data, all of it.
    const std::string data(kGtwMaxPacketSize - kGtwHeaderSize, 'a');
    s.client().SendRequest(CmdGetParam, kId + 1, data);
    EXPECT_EQ(s.FinishWithin(std::chrono::seconds(10)), std::optional<int32_t>(ErrTimeout));
    const std::string log = directory_.LogText();
    const size_t line = log.find("Answer not taken within 200 ms from 0.0.0.0, connection closed.\n");
    ASSERT_NE(line, std::string::npos) << log;
    const size_t lineStart = log.rfind('\n', line) == std::string::npos ? 0 : log.rfind('\n', line) + 1;
    EXPECT_EQ(log.compare(lineStart, 4, "[W] "), 0) << log;
}

// Reads exactly size bytes from fd; false when the connection ended first.
bool ReadBytes(int fd, char* buffer, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n <= 0)
            return false;
        buffer += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Small socket buffers on both ends, so that an answer larger than them cannot vanish into them.
void ShrinkSocketBuffers(SessionUnderTest& s) {
    const int small = 4096;
    ASSERT_EQ(setsockopt(s.client().Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_EQ(setsockopt(s.ServedFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
}

// The limit covers the whole answer from its first byte: a client that keeps reading, a little at a
// time and far more often than the limit, is still cut off once the limit has passed.
TEST_F(GtwSessionTest, AnswerReadSlowlyEndsAtItsTimeLimitThoughBytesKeepGoing) {
    SessionUnderTest s(4096, 4096, DefaultSessionIo(), GtwSession::kPacketTimeLimitMs, 500);
    // Buffers far smaller than the answer, and large enough that the answer flows as the client
    // reads: the session waits for room again and again, each time briefly.
    const int buffer = 256 * 1024;
    ASSERT_EQ(setsockopt(s.client().Fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer), 0);
    ASSERT_EQ(setsockopt(s.ServedFd(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer), 0);
    // A wrong session id: the request is answered with its own data. At 16 KiB every 2 ms, reading
    // the answer takes a second, twice the limit.
    const std::string data(kGtwMaxPacketSize - kGtwHeaderSize, 'a');
    s.client().SendRequest(CmdGetParam, kId + 1, data);
    size_t read = 0;
    std::thread reader([&] {
        std::vector<char> piece(16 * 1024);
        for (ssize_t n; (n = ::recv(s.client().Fd(), piece.data(), piece.size(), 0)) > 0;) {
            read += static_cast<size_t>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Bounded only so that a session that never gives up fails the test instead of hanging it.
    const std::optional<int32_t> result = s.FinishWithin(std::chrono::seconds(30));
    platform::SocketShutdown(s.ServedFd());  // ends the reader
    reader.join();
    EXPECT_EQ(result, std::optional<int32_t>(ErrTimeout));
    EXPECT_LT(read, kGtwHeaderSize + data.size());
}

// A forced stop ends a session that is busy sending its answer to a client that does not read it, at
// once, not at the answer's time limit.
TEST_F(GtwSessionTest, ForcedStopEndsASessionWhoseAnswerIsNotRead) {
    SessionUnderTest s(4096, 4096);  // the answer's time limit stays at two minutes
    ShrinkSocketBuffers(s);
    const std::string data(kGtwMaxPacketSize - kGtwHeaderSize, 'a');
    s.client().SendRequest(CmdGetParam, kId + 1, data);
    char header[kGtwHeaderSize];
    ASSERT_TRUE(ReadBytes(s.client().Fd(), header, sizeof header));  // the answer is under way
    s.session().Stop(true);
    EXPECT_EQ(s.FinishWithin(std::chrono::seconds(30)), std::optional<int32_t>(ErrNotConnected));
}

// What the session below does to the session that test puts here: its receive stops the session as
// soon as the request's last byte has arrived, and its send notes that an answer was tried.
struct StopAfterLastByte {
    std::atomic<GtwSession*> session{nullptr};
    std::atomic<long> bytesLeft{0};
    std::atomic<bool> answerTried{false};
};
StopAfterLastByte stopAfterLastByte;

long ReceiveThenStop(int fd, void* buffer, size_t size, int* error) {
    const long n = DefaultSessionIo().receive(fd, buffer, size, error);
    if (n > 0 && stopAfterLastByte.bytesLeft.fetch_sub(n) == n)
        stopAfterLastByte.session.load()->Stop(false);
    return n;
}

long NoteAnswer(int fd, const void* data, size_t size, int* error) {
    stopAfterLastByte.answerTried = true;
    return DefaultSessionIo().send(fd, data, size, error);
}

// A stop that comes after a request's last byte arrived but before the session took the request up:
// the request is not handled and the session ends.
TEST_F(GtwSessionTest, StopBetweenTheLastByteAndTheHandlingEndsTheSessionUnanswered) {
    stopAfterLastByte.answerTried = false;
    const std::string request = std::string("gtw_timeout\0", 12);
    stopAfterLastByte.bytesLeft = static_cast<long>(kGtwHeaderSize + request.size());
    SessionUnderTest s(4096, 4096, SessionIo{ReceiveThenStop, NoteAnswer});
    stopAfterLastByte.session = &s.session();
    s.client().SendRequest(CmdGetParam, kId, request);
    EXPECT_EQ(s.FinishWithin(std::chrono::seconds(30)), std::optional<int32_t>(ErrNotConnected));
    EXPECT_FALSE(stopAfterLastByte.answerTried);
    EXPECT_TRUE(s.client().SeesClose());
}

}  // namespace
