// The client library's exports against a scripted gateway on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nolixc/NolixClient.h"
#include "nolixc/nolixc.h"
#include "nolixc/tests/ScriptedPeer.h"
#include "protocol/GatewayAddress.h"
#include "protocol/NolixExcept.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/NolixClientObject.h"
#include "tests/support/TestProcess.h"

namespace {

constexpr uint32_t kSessionId = 2143744;

// Answers hello with kSessionId, as a gateway does.
bool AnswerHello(int fd) {
    GtwHeader request;
    std::string data;
    if (!ReadPacket(fd, &request, &data) || request.command != CmdHello)
        return false;
    request.sessionId = kSessionId;
    WriteAnswer(fd, request, 0, data);
    return true;
}

using Client = test_support::NolixClientObject;

TEST(NolixClient, ConnectSaysHelloAndLaterRequestsCarryTheSessionId) {
    GtwHeader seenHello, seenQuery;
    std::string seenKey;
    ScriptedPeer peer([&](int fd) {
        ASSERT_TRUE(ReadPacket(fd, &seenHello, &seenKey));
        GtwHeader answer = seenHello;
        answer.sessionId = kSessionId;
        WriteAnswer(fd, answer, 0, "");
        ASSERT_TRUE(ReadPacket(fd, &seenQuery, &seenKey));
        WriteAnswer(fd, seenQuery, 0, std::string("39422\0", 6));
        GtwHeader close;
        std::string none;
        ASSERT_TRUE(ReadPacket(fd, &close, &none));
        EXPECT_EQ(close.command, CmdClose);
        EXPECT_EQ(close.sessionId, kSessionId);
    });
    Client client;
    ASSERT_EQ(NolixConnect(client.handle(), peer.Address().c_str()), 0);
    const char* value = nullptr;
    ASSERT_EQ(NolixGetParam(client.handle(), "gtw_port", &value), 0);
    EXPECT_STREQ(value, "39422");
    EXPECT_EQ(NolixClose(client.handle()), 0);
    peer.Join();

    EXPECT_EQ(seenHello.command, CmdHello);
    EXPECT_EQ(seenHello.totalLength, 28);
    EXPECT_EQ(seenQuery.command, CmdGetParam);
    EXPECT_EQ(seenQuery.sessionId, kSessionId);
    EXPECT_EQ(seenQuery.result, 0);
    EXPECT_EQ(seenKey, std::string("gtw_port\0", 9));
}

TEST(NolixClient, NotConnectedObjectAnswers11008WithoutIo) {
    Client client;
    const char* value = nullptr;
    EXPECT_EQ(NolixGetParam(client.handle(), "gtw_port", &value), ErrNotConnected);
    EXPECT_EQ(NolixCtrlGateway(client.handle(), "connect-gsm"), ErrNotConnected);
    EXPECT_EQ(NolixSetParam(client.handle(), "gtw_port", "1"), ErrNotConnected);
    EXPECT_EQ(NolixSms(client.handle(), "+3610", "x"), ErrNotConnected);
    EXPECT_EQ(NolixClose(client.handle()), ErrNotConnected);
}

TEST(NolixClient, RefusedConnectionLeavesTheObjectUnconnected) {
    uint16_t closedPort;
    {
        ScriptedPeer peer([](int) {});
        closedPort = peer.Port();
        // Connect once so the peer's thread ends; then the port is closed.
        Client probe;
        NolixConnect(probe.handle(), peer.Address().c_str());
    }
    Client client;
    std::string address = "127.0.0.1:" + std::to_string(closedPort);
    EXPECT_EQ(NolixConnect(client.handle(), address.c_str()), ErrNotConnected);
    const char* value = nullptr;
    EXPECT_EQ(NolixGetParam(client.handle(), "gtw_port", &value), ErrNotConnected);
}

// A listener whose accept queue is full drops further connection attempts, as a host that is down
// or filtered does: the connect must give up after its own time-out.
TEST(NolixClient, ConnectToAHostThatDropsTheAttemptTimesOut) {
    uint16_t port = 0;
    const platform::SocketHandle listener = test_support::BindLoopback(SOCK_STREAM, 1, port);
    // Fill the queue: on loopback the handshake is over when connect returns, so a socket that is not
    // writable at once had its attempt dropped.
    std::vector<platform::SocketHandle> fillers;
    for (bool full = false; !full && fillers.size() < 64;) {
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(fillers.back().Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd writable{fillers.back().Get(), POLLOUT, 0};
        full = ::poll(&writable, 1, 0) == 0;
    }
    ASSERT_LT(fillers.size(), 64u) << "the listener never stopped completing connections";

    auto attempt = std::async(std::launch::async, [port] {
        NolixClient client;
        client.SetConnectTimeout(300);
        return client.Connect("127.0.0.1:" + std::to_string(port));
    });
    // Without a time-out of its own the attempt would take the system's two minutes of retries.
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(attempt.get(), ErrNotConnected);
}

TEST(NolixClient, RequestOverTheSizeCapIsABadArgumentAndSendsNothing) {
    std::string received;
    ScriptedPeer peer([&](int fd) {
        ASSERT_TRUE(AnswerHello(fd));
        GtwHeader request;
        for (int i = 0; i < 2 && ReadPacket(fd, &request, &received); ++i)
            WriteAnswer(fd, request, 0, "");
    });
    Client client;
    ASSERT_EQ(NolixConnect(client.handle(), peer.Address().c_str()), 0);
    // The document and its NUL fill the largest packet exactly, or exceed it by one byte.
    const std::size_t largest = kGtwMaxPacketSize - kGtwHeaderSize - 1;
    EXPECT_EQ(NolixMailX(client.handle(), std::string(largest + 1, 'x').c_str()), ErrBadParam);
    EXPECT_EQ(NolixMailX(client.handle(), std::string(largest, 'x').c_str()), 0);
    EXPECT_EQ(received.size(), largest + 1);
    // The connection stayed usable.
    EXPECT_EQ(NolixSmsX(client.handle(), "<nloixsms/>"), 0);
    EXPECT_EQ(received, std::string("<nloixsms/>") + '\0');
}

// Each case answers a parameter query in one faulty way; the client must give the code and be
// unconnected afterwards (or stay connected, where the stream is still sound).
TEST(NolixClient, FaultyAnswersGiveCodesAndDropUntrustedStreams) {
    struct Case {
        const char* name;
        std::function<void(int fd, GtwHeader request)> answer;
        int32_t code;
        bool staysConnected;
    } cases[] = {
        {"peer closes", [](int, GtwHeader) {}, ErrNotConnected, false},
        {"other command echoed",
         [](int fd, GtwHeader r) {
             r.command = CmdSetParam;
             WriteAnswer(fd, r, 0, "");
         },
         ErrBadDataSize, false},
        {"total length below header",
         [](int fd, GtwHeader r) {
             r.totalLength = 20;
             r.dataLength = 0;
             WriteRaw(fd, r, "");
         },
         ErrBadDataSize, false},
        {"lengths disagree",
         [](int fd, GtwHeader r) {
             r.totalLength = 34;
             r.dataLength = 60;
             WriteRaw(fd, r, "39422");
         },
         ErrBadDataSize, false},
        {"over the size cap",
         [](int fd, GtwHeader r) {
             r.totalLength = kGtwMaxPacketSize + 1;
             r.dataLength = r.totalLength - kGtwHeaderSize;
             WriteRaw(fd, r, "");
         },
         ErrBadDataSize, false},
        {"data cut short",
         [](int fd, GtwHeader r) {
             r.totalLength = 40;
             r.dataLength = 12;
             WriteRaw(fd, r, "abc");
         },
         ErrNotConnected, false},
        {"wrong session answer",
         [](int fd, GtwHeader r) {
             WriteAnswer(fd, r, static_cast<int32_t>(kWrongSessionResult), "gtw_port");
         },
         ErrBadSessionId, true},
        {"unknown key", [](int fd, GtwHeader r) { WriteAnswer(fd, r, ErrNotSupported, ""); }, ErrNotSupported,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](int fd) {
            ASSERT_TRUE(AnswerHello(fd));
            GtwHeader request;
            std::string data;
            ASSERT_TRUE(ReadPacket(fd, &request, &data));
            c.answer(fd, request);
            if (c.staysConnected) {
                // The stream is still in step: a second query is answered normally.
                ASSERT_TRUE(ReadPacket(fd, &request, &data));
                WriteAnswer(fd, request, 0, std::string("1\0", 2));
            }
        });
        Client client;
        ASSERT_EQ(NolixConnect(client.handle(), peer.Address().c_str()), 0);
        const char* value = nullptr;
        EXPECT_EQ(NolixGetParam(client.handle(), "gtw_port", &value), c.code);
        if (c.staysConnected) {
            EXPECT_EQ(NolixGetParam(client.handle(), "sms_support", &value), 0);
            EXPECT_STREQ(value, "1");
        } else {
            EXPECT_EQ(NolixGetParam(client.handle(), "gtw_port", &value), ErrNotConnected);
        }
    }
}

TEST(NolixClient, SilentGatewayTimesOutAndLeavesTheObjectUnconnected) {
    ScriptedPeer peer([](int fd) {
        ASSERT_TRUE(AnswerHello(fd));
        GtwHeader request;
        std::string data;
        ASSERT_TRUE(ReadPacket(fd, &request, &data));
        // No answer; wait until the client gives up and closes.
        EXPECT_FALSE(ReadPacket(fd, &request, &data));
    });
    NolixClient client;
    client.SetAnswerTimeouts(200, 200);
    ASSERT_EQ(client.Connect(peer.Address()), 0);
    std::string value = "stale";
    EXPECT_EQ(client.GetParam("sms_support", &value), ErrNotConnected);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(value, "");
    EXPECT_EQ(client.GetParam("sms_support", &value), ErrNotConnected);
}

// The answer time-out belongs to the connection: a reconnected object must get it on its new socket
// too, or a silent gateway would hold it for ever.
TEST(NolixClient, ReconnectedObjectStillTimesOut) {
    NolixClient client;
    client.SetAnswerTimeouts(200, 200);
    {
        ScriptedPeer first([](int fd) {
            ASSERT_TRUE(AnswerHello(fd));
            GtwHeader close;
            std::string none;
            ReadPacket(fd, &close, &none);
        });
        ASSERT_EQ(client.Connect(first.Address()), 0);
        EXPECT_EQ(client.Close(), 0);
    }
    bool clientGaveUp = false;
    ScriptedPeer second([&](int fd) {
        ASSERT_TRUE(AnswerHello(fd));
        GtwHeader request;
        std::string data;
        ASSERT_TRUE(ReadPacket(fd, &request, &data));
        // No answer. A client that keeps its time-out closes the connection itself; the wait for
        // that is bounded so that a client without one fails the test instead of hanging it.
        pollfd waiter{fd, POLLIN, 0};
        clientGaveUp = ::poll(&waiter, 1, 20000) == 1 && !ReadPacket(fd, &request, &data);
    });
    ASSERT_EQ(client.Connect(second.Address()), 0);
    std::string value;
    EXPECT_EQ(client.GetParam("sms_support", &value), ErrNotConnected);
    EXPECT_FALSE(client.IsConnected());
    second.Join();
    EXPECT_TRUE(clientGaveUp);
}

// A request larger than the socket buffers fills them when the gateway does not read: the send waits
// for room only until the exchange's deadline, then the object is unconnected.
TEST(NolixClient, RequestTheGatewayNeverReadsEndsAtTheDeadline) {
    std::promise<void> clientReturned;
    ScriptedPeer peer([&](int fd) {
        ASSERT_TRUE(AnswerHello(fd));
        // Reads nothing more until the client has given up.
        clientReturned.get_future().wait();
    });
    NolixClient client;
    client.SetAnswerTimeouts(60'000, 300);
    const int32_t connected = client.Connect(peer.Address());
    const auto start = std::chrono::steady_clock::now();
    const int32_t result =
        connected == 0
            ? client.SendDocument(CmdMail, std::string(kGtwMaxPacketSize - kGtwHeaderSize - 1, 'x'))
            : connected;
    const auto took = std::chrono::steady_clock::now() - start;
    clientReturned.set_value();
    ASSERT_EQ(connected, 0);
    EXPECT_EQ(result, ErrNotConnected);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_LT(took, std::chrono::seconds(20));
}

// Sends bytes one at a time, gap apart, until all went or the client is gone.
void Trickle(int fd, const std::string& bytes, std::chrono::milliseconds gap) {
    for (char byte : bytes) {
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1)
            return;
        std::this_thread::sleep_for(gap);
    }
}

// The header of a successful answer to request carrying dataLength bytes of data.
std::string AnswerHeader(GtwHeader request, int32_t dataLength) {
    request.sessionId = kSessionId;
    request.result = 0;
    request.dataLength = dataLength;
    request.totalLength = kGtwHeaderSize + dataLength;
    std::string bytes(kGtwHeaderSize, '\0');
    EncodeHeader(request, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

// Every byte comes well within the time-out, the whole answer does not: the bound is for the whole
// exchange, the header and the data together.
TEST(NolixClient, TricklingAnswerIsBoundAsAWhole) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        bool hello;   // the hello's answer trickles, else an SMS request's answer
        int boundMs;  // the exchange's time-out
        std::function<void(int fd, GtwHeader request)> answer;
    } cases[] = {
        // 2.8 s for a bare header.
        {"hello header trickles", true, 300,
         [](int fd, GtwHeader r) { Trickle(fd, AnswerHeader(r, 0), milliseconds(100)); }},
        {"sms header trickles", false, 300,
         [](int fd, GtwHeader r) { Trickle(fd, AnswerHeader(r, 0), milliseconds(100)); }},
        // The header comes at once but late, after 600 ms of the 1000; its data then takes 800 ms:
        // within a time-out of its own, not within what was left of the exchange's.
        {"sms header late at once, data trickles", false, 1000,
         [](int fd, GtwHeader r) {
             const std::string data(15, 'x');
             std::this_thread::sleep_for(milliseconds(600));
             const std::string header = AnswerHeader(r, static_cast<int32_t>(data.size() + 1));
             if (::send(fd, header.data(), header.size(), MSG_NOSIGNAL) == kGtwHeaderSize)
                 Trickle(fd, data + '\0', milliseconds(50));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](int fd) {
            GtwHeader request;
            std::string data;
            if (!c.hello && !AnswerHello(fd))
                return;
            if (ReadPacket(fd, &request, &data))
                c.answer(fd, request);
        });
        NolixClient client;
        client.SetAnswerTimeouts(c.hello ? c.boundMs : 60'000, c.hello ? 60'000 : c.boundMs);
        const auto start = std::chrono::steady_clock::now();
        int32_t result = c.hello ? client.Connect(peer.Address()) : 0;
        if (!c.hello) {
            ASSERT_EQ(client.Connect(peer.Address()), 0);
            result = client.SendDocument(CmdSms, "<nloixsms number=\"1\"><text>a</text></nloixsms>");
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result, ErrNotConnected);
        EXPECT_FALSE(client.IsConnected());
        EXPECT_LT(took, milliseconds(c.boundMs + 1700));
    }
}

// Runs call on a thread of its own and returns the future of its result. The thread is detached, so
// a call that hangs fails its test through a bounded wait on the future instead of holding the test;
// call must therefore own everything it uses.
template <typename Call>
std::future<std::invoke_result_t<Call>> StartCall(Call call) {
    std::packaged_task<std::invoke_result_t<Call>()> task(std::move(call));
    std::future<std::invoke_result_t<Call>> result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
}

// A bound on a hang, not a speed check: far below the mail answer's time limit (16 minutes).
constexpr std::chrono::seconds kHangBound(30);
static_assert(std::chrono::milliseconds(NolixClient::kLongAnswerTimeoutMs) >= 20 * kHangBound);

constexpr const char* kMailDocument =
    "<nolixmail from=\"f@example.org\" to=\"t@example.org\" subject=\"s\"><body>b</body></nolixmail>";

// What a mail request on a new connection came to.
struct MailOutcome {
    int32_t connected = -1;
    int32_t answer = -1;
    bool stillConnected = true;
};

// Connects to address and sends one mail request with the library's own time limits.
std::future<MailOutcome> StartMail(const std::string& address) {
    return StartCall([address] {
        NolixClient client;
        MailOutcome outcome;
        outcome.connected = client.Connect(address);
        if (outcome.connected == 0)
            outcome.answer = client.SendDocument(CmdMail, kMailDocument);
        outcome.stillConnected = client.IsConnected();
        return outcome;
    });
}

// A gateway that closes the connection in the middle of an answer has ended the exchange:
// the call answers "not connected" at once, not when the answer's time limit runs out, or every call
// after a gateway restart would hang for up to 16 minutes.
TEST(NolixClient, AnswerCutByTheGatewayEndsTheCallAtOnce) {
    struct Case {
        const char* name;
        std::function<void(int fd, GtwHeader request)> answerPart;
    } cases[] = {
        {"closed before the answer", [](int, GtwHeader) {}},
        {"closed inside the header",
         [](int fd, GtwHeader r) {
             const std::string header = AnswerHeader(r, 0);
             ::send(fd, header.data(), 10, MSG_NOSIGNAL);
         }},
        {"closed after a header announcing data",
         [](int fd, GtwHeader r) {
             const std::string header = AnswerHeader(r, 6);
             ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
         }},
        {"closed inside the data",
         [](int fd, GtwHeader r) {
             const std::string part = AnswerHeader(r, 100) + std::string(40, 'x');
             ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](int fd) {
            GtwHeader request;
            std::string data;
            if (AnswerHello(fd) && ReadPacket(fd, &request, &data))
                c.answerPart(fd, request);
        });
        std::future<MailOutcome> mail = StartMail(peer.Address());
        if (mail.wait_for(kHangBound) != std::future_status::ready) {
            ADD_FAILURE() << "the call still waits for an answer whose connection is closed";
            continue;
        }
        const MailOutcome outcome = mail.get();
        ASSERT_EQ(outcome.connected, 0);
        EXPECT_EQ(outcome.answer, ErrNotConnected);
        EXPECT_FALSE(outcome.stillConnected);
    }
}

std::chrono::nanoseconds ProcessCpuTime() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// While the gateway works on a request, the caller sleeps in the wait for the answer. A wait that
// returns at once (one for room to send, say) spins a core until the answer comes, for up to
// 16 minutes per call.
//
// The process's CPU time is measured over 1.5 s of that wait. A sleeping wait uses next to none of
// it (tens of microseconds, however busy the machine); a spinning one uses a whole core on an idle
// machine and its share of one on a loaded machine (about a third beside 16 busy processes on 8
// cores), which stays above the 10 % limit unless more than ten threads want each core. The wait
// starts when the gateway has read the request (an event, not a pause), and ends when the gateway
// closes.
TEST(NolixClient, WaitForASilentGatewayUsesNoCpu) {
    std::promise<void> requestRead, letGo;
    std::shared_future<void> closeNow = letGo.get_future().share();
    ScriptedPeer peer([&requestRead, closeNow](int fd) {
        GtwHeader request;
        std::string data;
        if (!AnswerHello(fd) || !ReadPacket(fd, &request, &data))
            return;
        requestRead.set_value();
        closeNow.wait();
    });
    std::future<MailOutcome> mail = StartMail(peer.Address());

    const bool waiting = requestRead.get_future().wait_for(kHangBound) == std::future_status::ready;
    const std::chrono::nanoseconds cpuBefore = ProcessCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    if (waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the span measured
    const std::chrono::nanoseconds cpu = ProcessCpuTime() - cpuBefore;
    const std::chrono::nanoseconds wall = std::chrono::steady_clock::now() - wallBefore;
    letGo.set_value();

    ASSERT_TRUE(waiting) << "the gateway never read the request";
    EXPECT_LT(cpu, wall / 10) << "CPU " << cpu.count() / 1000 << " us in " << wall.count() / 1000
                              << " us of waiting";
    ASSERT_TRUE(mail.wait_for(kHangBound) == std::future_status::ready)
        << "the call still waits after the gateway closed";
    EXPECT_EQ(mail.get().answer, ErrNotConnected);
}

TEST(NolixClient, AnswerArrivingInPiecesIsAssembled) {
    ScriptedPeer peer([](int fd) {
        ASSERT_TRUE(AnswerHello(fd));
        GtwHeader request;
        std::string data;
        ASSERT_TRUE(ReadPacket(fd, &request, &data));
        request.totalLength = 34;
        request.dataLength = 6;
        std::string bytes(kGtwHeaderSize, '\0');
        EncodeHeader(request, reinterpret_cast<uint8_t*>(bytes.data()));
        bytes += std::string("39422\0", 6);
        for (char byte : bytes)
            ::send(fd, &byte, 1, MSG_NOSIGNAL);
    });
    Client client;
    ASSERT_EQ(NolixConnect(client.handle(), peer.Address().c_str()), 0);
    const char* value = nullptr;
    EXPECT_EQ(NolixGetParam(client.handle(), "gtw_port", &value), 0);
    EXPECT_STREQ(value, "39422");
}

TEST(NolixClient, DocumentsGoOutWhole) {
    const char* kSmsDocument = "<nloixsms number=\"1\"><text>a</text></nloixsms>";
    std::string smsData, mailData;
    ScriptedPeer peer([&](int fd) {
        ASSERT_TRUE(AnswerHello(fd));
        GtwHeader request;
        ASSERT_TRUE(ReadPacket(fd, &request, &smsData));
        EXPECT_EQ(request.command, CmdSms);
        WriteAnswer(fd, request, 0, smsData);
        ASSERT_TRUE(ReadPacket(fd, &request, &mailData));
        EXPECT_EQ(request.command, CmdMail);
        WriteAnswer(fd, request, ErrMailNotSent, mailData);
    });
    Client client;
    ASSERT_EQ(NolixConnect(client.handle(), peer.Address().c_str()), 0);
    EXPECT_EQ(NolixSmsX(client.handle(), kSmsDocument), 0);
    EXPECT_EQ(NolixMail(client.handle(), "to@example.org", "from@example.org", "s", "b", nullptr,
                        "c@x.org; d@x.org", nullptr, nullptr),
              ErrMailNotSent);
    peer.Join();
    EXPECT_EQ(smsData, std::string(kSmsDocument) + '\0');
    ASSERT_FALSE(mailData.empty());
    EXPECT_EQ(mailData.back(), '\0');
    EXPECT_NE(mailData.find("<addr address=\"c@x.org\" type=\"cc\"/><addr address=\"d@x.org\" type=\"cc\"/>"),
              std::string::npos);
}

// An attachment path that names no readable regular file is refused before anything is sent (a pipe
// without a writer at once, not after waiting for one); an empty file travels as an empty attachment.
TEST(NolixClient, AttachmentMustBeARegularFileAndMayBeEmpty) {
    test_support::TempDir dir;
    const std::string empty = dir.File("empty.txt");
    test_support::WriteWholeFile(empty, "");
    const std::string pipe = dir.File("pipe.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string firstRequest;
    ScriptedPeer peer([&](int fd) {
        ASSERT_TRUE(AnswerHello(fd));
        GtwHeader request;
        ASSERT_TRUE(ReadPacket(fd, &request, &firstRequest));
        WriteAnswer(fd, request, 0, firstRequest);
    });
    Client client;
    ASSERT_EQ(NolixConnect(client.handle(), peer.Address().c_str()), 0);
    for (const std::string& path : {dir.Path(), dir.File("missing.txt"), std::string("/dev/null"), pipe}) {
        EXPECT_EQ(NolixMail(client.handle(), "t@x.org", "f@x.org", "s", "b", nullptr, nullptr, nullptr,
                            path.c_str()),
                  ErrBadParam)
            << path;
    }
    EXPECT_EQ(
        NolixMail(client.handle(), "t@x.org", "f@x.org", "s", "b", nullptr, nullptr, nullptr, empty.c_str()),
        0);
    peer.Join();
    EXPECT_NE(firstRequest.find("<attachment filename=\"empty.txt\"></attachment>"), std::string::npos)
        << firstRequest;
}

TEST(NolixClient, BadArgumentsAndHandles) {
    EXPECT_EQ(NolixGetObject(nullptr), ErrBadParam);
    Client client;
    EXPECT_GT(client.handle(), 0);
    const char* value = nullptr;
    EXPECT_EQ(NolixConnect(client.handle(), nullptr), ErrBadParam);
    EXPECT_EQ(NolixConnect(client.handle(), "127.0.0.1:99999"), ErrBadParam);
    EXPECT_EQ(NolixGetParam(client.handle(), nullptr, &value), ErrBadParam);
    EXPECT_EQ(NolixSms(client.handle(), "1", "bell\a"), ErrBadParam);
    EXPECT_EQ(NolixMail(client.handle(), "t", "f", "s", "b", nullptr, nullptr, nullptr, "/nonexistent/file"),
              ErrBadParam);

    int32_t released = 0;
    ASSERT_EQ(NolixGetObject(&released), 0);
    EXPECT_NE(released, client.handle());
    EXPECT_EQ(NolixReleaseObject(released), 0);
    EXPECT_EQ(NolixReleaseObject(released), ErrBadParam);
    EXPECT_EQ(NolixGetParam(released, "gtw_port", &value), ErrBadParam);
    EXPECT_EQ(NolixClose(0), ErrBadParam);
}

TEST(NolixClient, HostAndPortTexts) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1", 39422},
        {"localhost:40000", true, "localhost", 40000},
        {"[::1]:5000", true, "::1", 5000},
        {"::1", true, "::1", 39422},
        {"[::1]", true, "::1", 39422},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12a", false, "", 0},
        {":80", false, "", 0},
        {"", false, "", 0},
        {"[::1", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(SplitGatewayAddress(c.text, &host, &port), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

}  // namespace
