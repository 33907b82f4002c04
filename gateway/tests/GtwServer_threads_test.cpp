// The server core under concurrency: many clients through libnolixc, and the stop sequence.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "gateway/GtwServer.h"
#include "gateway/tests/GatewayHarness.h"
#include "nolixc/nolixc.h"
#include "protocol/NolixExcept.h"
#include "tests/support/NolixClientObject.h"

namespace {

size_t CountOf(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

using Client = test_support::NolixClientObject;

TEST(GtwServerThreads, SixtyFourClientsTimesAThousandRoundTrips) {
    GatewayHarness gateway;
    ASSERT_TRUE(gateway.Start());
    const std::string port = std::to_string(gateway.Port());
    constexpr int kClients = 64;
    constexpr int kRoundTrips = 1000;
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> failedConnects{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            Client client;
            if (NolixConnect(client.handle(), gateway.Address().c_str()) != 0) {
                ++failedConnects;
                return;
            }
            for (int n = 0; n < kRoundTrips; ++n) {
                const char* value = nullptr;
                if (NolixGetParam(client.handle(), "gtw_port", &value) != 0 || port != value)
                    ++wrongAnswers;
            }
            NolixClose(client.handle());
        });
    }
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(failedConnects, 0);
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(gateway.Stop(), 0);
    std::string log = gateway.LogText();
    EXPECT_EQ(CountOf(log, " accepted.\n"), static_cast<size_t>(kClients));
    EXPECT_EQ(CountOf(log, " closed.\n"), static_cast<size_t>(kClients));
}

TEST(GtwServerThreads, SimultaneousConnectionsGetDistinctNumbers) {
    GatewayHarness gateway;
    ASSERT_TRUE(gateway.Start());
    constexpr int kClients = 16;
    std::vector<uint32_t> ids(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            RawClient client(gateway.Port());
            ids[i] = client.Hello();
        });
    }
    for (std::thread& t : clients)
        t.join();
    std::set<uint32_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kClients));
    EXPECT_EQ(*distinct.begin(), GtwServer::kFirstConnectionNumber);
    EXPECT_EQ(*distinct.rbegin(), GtwServer::kFirstConnectionNumber + kClients - 1);
}

TEST(GtwServerThreads, StopEndsIdleSessionsAndTheirClientsSeeTheLoss) {
    GatewayHarness gateway;
    ASSERT_TRUE(gateway.Start());
    Client a, b, c;
    for (const Client* client : {&a, &b, &c}) {
        ASSERT_EQ(NolixConnect(client->handle(), gateway.Address().c_str()), 0);
    }
    EXPECT_EQ(gateway.Server().SessionCount(), 3u);
    EXPECT_EQ(gateway.Stop(), 0);
    EXPECT_EQ(gateway.Server().SessionCount(), 0u);
    const char* value = nullptr;
    for (const Client* client : {&a, &b, &c}) {
        EXPECT_EQ(NolixGetParam(client->handle(), "gtw_port", &value), ErrNotConnected);
    }
    std::string log = gateway.LogText();
    EXPECT_EQ(CountOf(log, "Connection from 127.0.0.1 closed.\n"), 3u);
    EXPECT_EQ(CountOf(log, "stopping service\n"), 1u);
    EXPECT_LT(log.rfind("closed.\n"), log.find("stopping service\n"));
}

TEST(GtwServerThreads, ClientsConnectingDuringTheStopAreNotLeftRunning) {
    GatewayHarness gateway;
    ASSERT_TRUE(gateway.Start());
    std::atomic<bool> stopped{false};
    std::atomic<int> attempts{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            // Keep connecting until the stop is over; every connection either fails or is served.
            while (!stopped) {
                Client client;
                ++attempts;
                if (NolixConnect(client.handle(), gateway.Address().c_str()) == 0) {
                    const char* value = nullptr;
                    int32_t r = NolixGetParam(client.handle(), "gtw_timeout", &value);
                    EXPECT_TRUE(r == 0 || r == ErrNotConnected) << r;
                }
            }
        });
    }
    while (attempts < 20)
        std::this_thread::yield();
    gateway.Stop();  // returns only when ServiceRun has ended
    stopped = true;
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(gateway.Server().SessionCount(), 0u);
    std::string log = gateway.LogText();
    EXPECT_EQ(CountOf(log, " accepted.\n"), CountOf(log, " closed.\n"));
}

// A session sending a large answer to a client that reads none of it, under an answer time limit far
// beyond the stop's bounds: the stop's second, forced round ends it, so ServiceRun returns within
// grace + answer + wait with every session ended and none left running.
TEST(GtwServerThreads, AStopEndsASessionStuckSendingToAClientThatDoesNotRead) {
    constexpr int32_t kGraceMs = 300;
    GatewayHarness gateway;
    gateway.Server().SetStopGrace(kGraceMs);
    gateway.Server().SetAnswerTimeLimit(10 * 60 * 1000);
    ASSERT_TRUE(gateway.Start());
    RawClient client(gateway.Port());
    // A small receive window: the answer cannot vanish into socket buffers.
    const int small = 4096;
    ASSERT_EQ(setsockopt(client.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    const uint32_t id = client.Hello();
    ASSERT_NE(id, 0u);
    // A wrong session id: the request is answered with its own data, all of it.
    client.SendRequest(CmdGetParam, id + 1, std::string(kGtwMaxPacketSize - kGtwHeaderSize, 'a'));
    pollfd answerBegun{client.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&answerBegun, 1, 60000), 1);  // the session is sending; nothing more is read

    const auto stopped = std::chrono::steady_clock::now();
    gateway.Stop();
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_LT(took, std::chrono::milliseconds(kGraceMs + GtwServer::kStopAnswerMs + GtwServer::kStopWaitMs) +
                        std::chrono::seconds(10));
    EXPECT_FALSE(gateway.Server().ThreadsLeftRunning());
    const std::string log = gateway.LogText();
    EXPECT_EQ(CountOf(log, "Connection from 127.0.0.1 closed.\n"), 1u) << log;
    EXPECT_EQ(CountOf(log, "did not end within the stop"), 0u) << log;
}

TEST(GtwServerThreads, StopBeforeStartUpEndsIsNotLost) {
    GatewayHarness gateway;
    gateway.Server().ServiceStop();  // the stop arrives before the service has even started
    std::promise<void> ran;
    std::future<void> runEnded = ran.get_future();
    std::thread service([&] {
        gateway.Server().ServiceRun();
        ran.set_value();
    });
    // ServiceRun must end by itself: the early stop was kept. A lost one leaves it serving; the bound
    // and the second stop only keep such a failure from hanging the test.
    const bool endedByItself = runEnded.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!endedByItself)
        gateway.Server().ServiceStop();
    service.join();
    EXPECT_TRUE(endedByItself);
    EXPECT_EQ(CountOf(gateway.LogText(), "stopping service\n"), 1u);
}

// The listening socket's queue as the kernel reports it (the Send-Q of a listening socket).
int ListenQueueOf(uint16_t port) {
    const std::string command = "ss -ltnH 'sport = :" + std::to_string(port) + "'";
    FILE* ss = popen(command.c_str(), "r");
    if (ss == nullptr)
        return -1;
    char state[32] = {0};
    int received = -1, queue = -1;
    const int fields = fscanf(ss, "%31s %d %d", state, &received, &queue);
    pclose(ss);
    return fields == 3 ? queue : -1;
}

// A burst of connections waits in the listen queue; a short queue resets clients or leaves them to
// SYN retries while the accept loop catches up.
TEST(GtwServerThreads, ListenQueueIsTheSystemsLargest) {
    GatewayHarness gateway;
    ASSERT_TRUE(gateway.Start());
    std::ifstream limitFile("/proc/sys/net/core/somaxconn");
    int systemLimit = 0;
    ASSERT_TRUE(limitFile >> systemLimit);
    EXPECT_EQ(ListenQueueOf(gateway.Port()), std::min(systemLimit, SOMAXCONN));
}

TEST(GtwServerThreads, StopRacingTheStartUpIsNotLost) {
    // The stop lands somewhere in start-up, just after it or in the accept loop; the service must end
    // by itself every time.
    for (int round = 0; round < 20; ++round) {
        GatewayHarness gateway;
        std::thread service([&] { gateway.Server().ServiceRun(); });
        if (round % 2 == 1)
            gateway.Server().WaitUntilStarted();
        gateway.Server().ServiceStop();
        service.join();
        EXPECT_EQ(CountOf(gateway.LogText(), "stopping service\n"), 1u);
    }
}

// Holds the process's descriptor limit at the lowest free descriptor, so that no new one can be had,
// and puts the old limit back when it ends.
class NoFreeDescriptors {
  public:
    explicit NoFreeDescriptors(int anyOpenFd) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = fcntl(anyOpenFd, F_DUPFD_CLOEXEC, 0);
        close(lowestFree);
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(lowestFree);
        set_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~NoFreeDescriptors() { Lift(); }
    bool Set() const { return set_; }
    void Lift() {
        if (set_)
            setrlimit(RLIMIT_NOFILE, &saved_);
        set_ = false;
    }

  private:
    rlimit saved_{};
    bool set_ = false;
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The whole log, read through a descriptor opened beforehand (none can be opened meanwhile).
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Out of file descriptors, the accept loop rests between tries and says so once for the whole
// episode, instead of spinning at full speed in silence; the waiting client is served afterwards. A
// second episode, after connections were accepted again, is told again.
TEST(GtwServerThreads, RunningOutOfDescriptorsPausesTheAcceptLoopAndSaysSoOncePerEpisode) {
    GatewayHarness gateway;
    ASSERT_TRUE(gateway.Start());
    const std::string line = "Cannot accept connection: ";
    const int log = open((gateway.Directory() + "nolix.log").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(log, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(gateway.Port());
    // Kept connected: a session that ended would free a descriptor in the middle of the next episode.
    std::vector<std::unique_ptr<RawClient>> served;
    for (size_t episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE(episode);
        platform::SocketHandle waiting(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        {
            NoFreeDescriptors limit(log);
            ASSERT_TRUE(limit.Set());
            // The connection completes in the listen queue; the gateway cannot accept it.
            ASSERT_EQ(connect(waiting.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            // Bounded look at the log: nothing can signal the line.
            for (int tries = 0; tries < 1000 && CountOf(ReadAll(log), line) < episode; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(CountOf(ReadAll(log), line), episode);
            // Several more failed tries go by: still one line for the episode, and the loop rested
            // between them (a loop that retries at once keeps a core busy for the whole window).
            const double cpuBefore = ProcessCpuSeconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * GtwServer::kAcceptPauseMs));
            EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 2.5 * GtwServer::kAcceptPauseMs / 1000.0);
            EXPECT_EQ(CountOf(ReadAll(log), line), episode);
        }
        served.push_back(std::make_unique<RawClient>(std::move(waiting)));
        EXPECT_EQ(served.back()->Hello(), GtwServer::kFirstConnectionNumber + episode - 1);
    }
    close(log);
    gateway.Stop();
    EXPECT_EQ(CountOf(gateway.LogText(), line), 2u);
}

TEST(GtwServerThreads, OccupiedPortFailsTheStartWithItsLogLine) {
    GatewayHarness gateway;
    // Hold the port with a listening socket of our own.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(gateway.Port());
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    EXPECT_FALSE(gateway.Start());
    gateway.Stop();
    ::close(holder);
    std::string log = gateway.LogText();
    EXPECT_NE(log.find("Cannot bind socket to srv port. (ERRORCODE: 98)\n"), std::string::npos) << log;
    // It names the port and says how to keep it from outgoing connections.
    EXPECT_NE(log.find("        Port " + std::to_string(gateway.Port()) + " is in use"), std::string::npos)
        << log;
    EXPECT_NE(log.find("net.ipv4.ip_local_reserved_ports"), std::string::npos) << log;
    EXPECT_NE(log.find("stopping service\n"), std::string::npos);
}

}  // namespace
