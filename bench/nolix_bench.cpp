// nolix_bench: round trips per second of a parameter query through libnolixc with 1, 8 and 64
// concurrent clients, against a bare loopback request/answer exchange of the same sizes, and the
// memory the gateway holds per idle connection.
//
//     build/bin/nolix_bench [seconds per measurement, default 3] [idle connections, default 1000]
// Any other command line (--help among them) prints the usage and exits with 2.
//
// The gateway runs in a child process (the server core on a free port with a temporary program
// directory), so its resident memory is measured apart from the clients'. The bare exchange runs in
// a child process too: one thread per connection that reads a 40-byte request and writes a 34-byte
// answer, which is what a parameter query and its answer weigh on the wire. Last, the memory held by
// clients that announce the largest packet and send only its first bytes, and by clients that send
// a request of the largest size and never read its answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "gateway/tests/GatewayHarness.h"
#include "nolixc/nolixc.h"
#include "tests/support/LoopbackSocket.h"

namespace {

constexpr int kRequestBytes = 40;  // header + "gtw_port\0" + padding to a round size
constexpr int kAnswerBytes = 34;   // header + "39422\0"

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A "Vm...:" figure of /proc/PID/status in KiB: VmRSS resident, VmData allocated (heap and mappings).
long StatusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    }
    return -1;
}

long ResidentKiB(pid_t pid) {
    return StatusKiB(pid, "VmRSS:");
}

// A child process that runs something until the parent closes the control pipe.
struct Child {
    pid_t pid = -1;
    int control = -1;  // parent's write end; closing it tells the child to stop
    uint16_t port = 0;

    void Stop() {
        if (control >= 0)
            ::close(control);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
    }
};

// Runs serve(readyFd, controlFd) in a child; the child writes its port to readyFd once it listens.
template <typename Serve>
Child StartChild(Serve serve) {
    int ready[2], control[2];
    if (pipe(ready) != 0 || pipe(control) != 0)
        std::exit(1);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        ::close(ready[0]);
        ::close(control[1]);
        serve(ready[1], control[0]);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(control[0]);
    child.control = control[1];
    if (read(ready[0], &child.port, sizeof child.port) != sizeof child.port) {
        std::fprintf(stderr, "child did not start\n");
        std::exit(1);
    }
    ::close(ready[0]);
    return child;
}

void WaitForParent(int controlFd) {
    char byte;
    while (read(controlFd, &byte, 1) > 0) {
    }
}

// The answer time limit of the benchmark's gateway: short, so that the clients that never read
// their answers are cut off within the run.
constexpr int32_t kAnswerTimeLimitMs = 3000;

void RunGateway(int readyFd, int controlFd) {
    GatewayHarness gateway;
    gateway.Server().SetAnswerTimeLimit(kAnswerTimeLimitMs);
    if (!gateway.Start())
        _exit(1);
    uint16_t port = gateway.Port();
    if (write(readyFd, &port, sizeof port) != sizeof port)
        _exit(1);
    WaitForParent(controlFd);
    gateway.Stop();
}

bool ReadExactly(int fd, char* buffer, size_t size) {
    while (size > 0) {
        ssize_t n = recv(fd, buffer, size, 0);
        if (n <= 0)
            return false;
        buffer += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void RunBareServer(int readyFd, int controlFd) {
    uint16_t port = 0;
    int listener = test_support::BindLoopback(SOCK_STREAM, 128, port).Release();
    std::thread acceptor([listener] {
        for (;;) {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            std::thread([fd] {
                char request[kRequestBytes], answer[kAnswerBytes] = {};
                while (ReadExactly(fd, request, sizeof request)) {
                    if (send(fd, answer, sizeof answer, MSG_NOSIGNAL) != sizeof answer)
                        break;
                }
                close(fd);
            }).detach();
        }
    });
    acceptor.detach();
    if (write(readyFd, &port, sizeof port) != sizeof port)
        _exit(1);
    WaitForParent(controlFd);
}

// Runs `clients` threads for `seconds`, each calling roundTrip(state) in a loop; round trips/second.
template <typename Setup, typename RoundTrip>
double Measure(int clients, double seconds, Setup setup, RoundTrip roundTrip) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<long> total{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            auto state = setup();
            ++ready;
            while (!go)
                std::this_thread::yield();
            long count = 0;
            while (!stop) {
                if (!roundTrip(state)) {
                    std::fprintf(stderr, "round trip failed\n");
                    break;
                }
                ++count;
            }
            total += count;
        });
    }
    while (ready < clients)
        std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(total) / elapsed;
}

struct GatewayClient {
    int32_t handle = 0;
    std::string expected;
    explicit GatewayClient(uint16_t port) : expected(std::to_string(port)) {
        NolixGetObject(&handle);
        std::string address = "127.0.0.1:" + expected;
        if (NolixConnect(handle, address.c_str()) != 0)
            std::fprintf(stderr, "connect failed\n");
    }
    GatewayClient(GatewayClient&& other) noexcept
        : handle(other.handle), expected(std::move(other.expected)) {
        other.handle = 0;
    }
    ~GatewayClient() {
        if (handle == 0)
            return;
        NolixClose(handle);
        NolixReleaseObject(handle);
    }
};

struct BareClient {
    int fd = -1;
    explicit BareClient(uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    BareClient(BareClient&& other) noexcept : fd(other.fd) { other.fd = -1; }
    ~BareClient() {
        if (fd >= 0)
            close(fd);
    }
};

void PrintMemory(const char* when, pid_t pid, long residentBefore, long dataBefore) {
    std::printf("  %-44s RSS %7ld KiB (%+8ld), allocated (VmData) %8ld KiB (%+8ld)\n", when, ResidentKiB(pid),
                ResidentKiB(pid) - residentBefore, StatusKiB(pid, "VmData:"),
                StatusKiB(pid, "VmData:") - dataBefore);
}

// Clients that each send one request of the largest size and never read the answer (a request with
// a wrong session id is answered with its own data): the gateway's memory while they hang, after
// the answer time limit has cut them off, and after they have gone.
void MeasureClientsThatNeverRead(pid_t gatewayPid, uint16_t port) {
    constexpr int kClients = 40;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the sessions before have ended
    const long residentBefore = ResidentKiB(gatewayPid);
    const long dataBefore = StatusKiB(gatewayPid, "VmData:");
    std::printf(
        "%d clients that each send a %d MiB request and never read the answer (answer time limit "
        "%d ms):\n",
        kClients, kGtwMaxPacketSize / (1024 * 1024), kAnswerTimeLimitMs);
    PrintMemory("before:", gatewayPid, residentBefore, dataBefore);
    const std::string data(kGtwMaxPacketSize - kGtwHeaderSize, 'x');
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        auto client = std::make_unique<RawClient>(port);
        const int small = 4096;
        setsockopt(client->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const uint32_t id = client->Hello();
        client->SendRequest(CmdGetParam, id + 1, data);  // returns when the gateway has read it all
        clients.push_back(std::move(client));
    }
    PrintMemory("all requests read, answers not taken:", gatewayPid, residentBefore, dataBefore);
    // Every answer began within its time limit after its request: one more second covers the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(kAnswerTimeLimitMs) + std::chrono::seconds(1));
    PrintMemory("after the answer time limit:", gatewayPid, residentBefore, dataBefore);
    clients.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    PrintMemory("after the clients closed:", gatewayPid, residentBefore, dataBefore);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3.0;
    long idleConnections = 1000;
    if (!bench::ReadBenchArguments(argc, argv, {&seconds}, {&idleConnections})) {
        return bench::PrintBenchUsage(
            argv[0], "[seconds per measurement, default 3] [idle connections, default 1000]");
    }
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();

    Child gateway = StartChild(RunGateway);
    Child bare = StartChild(RunBareServer);

    std::printf("clients  bare loopback (rt/s)  gateway via libnolixc (rt/s)  gateway/bare\n");
    for (int clients : {1, 8, 64}) {
        double bareRate = Measure(
            clients, seconds, [&] { return BareClient(bare.port); },
            [](BareClient& c) {
                char request[kRequestBytes] = {}, answer[kAnswerBytes];
                return send(c.fd, request, sizeof request, MSG_NOSIGNAL) == sizeof request &&
                       ReadExactly(c.fd, answer, sizeof answer);
            });
        double gatewayRate = Measure(
            clients, seconds, [&] { return GatewayClient(gateway.port); },
            [](GatewayClient& c) {
                const char* value = nullptr;
                return NolixGetParam(c.handle, "gtw_port", &value) == 0 && c.expected == value;
            });
        std::printf("%7d  %20.0f  %28.0f  %11.0f%%\n", clients, bareRate, gatewayRate,
                    100.0 * gatewayRate / bareRate);
    }
    bare.Stop();

    // The sessions' buffers take the listening socket's buffer sizes.
    int error = 0;
    platform::SocketHandle probe = platform::CreateListenSocket(&error);
    int32_t receiveSize = 0, sendSize = 0;
    platform::ReceiveBufferSize(probe.Get(), &receiveSize);
    platform::SendBufferSize(probe.Get(), &sendSize);
    std::printf("session buffers: %d bytes receive + %d bytes send, allocated per connection\n", receiveSize,
                sendSize);

    long before = ResidentKiB(gateway.pid);
    std::vector<GatewayClient> idle;
    idle.reserve(static_cast<size_t>(idleConnections));
    for (int i = 0; i < idleConnections; ++i)
        idle.emplace_back(gateway.port);
    // Every connection has said hello, so its session is in the table and waiting in its receive.
    long after = ResidentKiB(gateway.pid);
    std::printf("gateway RSS: %ld KiB before, %ld KiB with %ld idle connections: %.1f KiB per connection\n",
                before, after, idleConnections, static_cast<double>(after - before) / idleConnections);
    idle.clear();

    // Clients that announce the largest packet and send only its first bytes: the gateway's data block
    // grows with the bytes that arrived, not with the length the header announced.
    constexpr int kHalfSent = 30;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the idle sessions have ended
    before = ResidentKiB(gateway.pid);
    const long dataBefore = StatusKiB(gateway.pid, "VmData:");
    std::vector<std::unique_ptr<RawClient>> halfSent;
    for (int i = 0; i < kHalfSent; ++i) {
        auto client = std::make_unique<RawClient>(gateway.port);
        GtwHeader header;
        header.command = CmdSms;
        header.sessionId = client->Hello();
        header.totalLength = kGtwMaxPacketSize;
        header.dataLength = kGtwMaxPacketSize - kGtwHeaderSize;
        client->SendBytes(PacketBytes(header, "<nloixsms number=\"1\">"));
        halfSent.push_back(std::move(client));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the sessions read what was sent
    after = ResidentKiB(gateway.pid);
    const long dataAfter = StatusKiB(gateway.pid, "VmData:");
    std::printf(
        "%d clients each in the middle of an announced %d MiB packet, per client: RSS %.1f KiB, "
        "allocated (VmData) %.1f KiB\n",
        kHalfSent, kGtwMaxPacketSize / (1024 * 1024), static_cast<double>(after - before) / kHalfSent,
        static_cast<double>(dataAfter - dataBefore) / kHalfSent);
    halfSent.clear();

    MeasureClientsThatNeverRead(gateway.pid, gateway.port);
    gateway.Stop();
    return 0;
}
