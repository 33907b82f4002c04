// mail_bench: the mail path's figures.
//   1. MIME composition throughput: a message with a 10 MB attachment given as base64 (as a client sends
//      it), checked and re-encoded by AttachData, composed by MakeMessage and made into the SMTP data
//      stream; MB of attachment per second for each step.
//   2. Mails per second through the gateway: clients send NolixMailX requests through libnolixc to the
//      gateway (run in this process on a free port), which relays each to a local SMTP server: a
//      minimal in-process SMTP sink (the gateway's own cost) and aiosmtpd (a real server that parses
//      and spools every message).
//   3. How long a stop takes with a mail in flight that the relay holds, and what the client is told.
//
//     build/bin/mail_bench [seconds per measurement, default 3]
// Any other command line (--help among them) prints the usage and exits with 2.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "gateway/tests/GatewayHarness.h"
#include "gateway/tests/HeldRelay.h"
#include "nolixc/nolixc.h"
#include "smtp/Base64.h"
#include "smtp/SmtpMailer.h"
#include "smtp/SmtpMime.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/SmtpServerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void MeasureComposition() {
    constexpr size_t kAttachmentBytes = 10 * 1024 * 1024;
    constexpr int kRounds = 5;
    std::string bytes(kAttachmentBytes, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const std::string clientBase64 = Base64Encode(bytes, false);  // one long line, as clients send it
    double attachSeconds = 0, composeSeconds = 0, streamSeconds = 0;
    size_t messageBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "Melléklet", "Szöveg", "127.0.0.1", 25, false);
        auto start = Clock::now();
        if (!mailer.AttachData("adat.bin", clientBase64))
            std::abort();
        attachSeconds += SecondsSince(start);
        start = Clock::now();
        std::string message = mailer.MakeMessage();
        composeSeconds += SecondsSince(start);
        start = Clock::now();
        std::string data = smtp_mime::SmtpDataStream(message);
        streamSeconds += SecondsSince(start);
        messageBytes = data.size();
    }
    const double mb = kAttachmentBytes / 1e6 * kRounds;
    std::printf("MIME composition, 10 MB attachment (%d rounds, %zu bytes on the wire each):\n", kRounds,
                messageBytes);
    std::printf("  AttachData (base64 check + re-encode): %8.1f MB/s\n", mb / attachSeconds);
    std::printf("  MakeMessage (compose):                 %8.1f MB/s\n", mb / composeSeconds);
    std::printf("  SmtpDataStream (dot transparency):     %8.1f MB/s\n", mb / streamSeconds);
    std::printf("  all three:                             %8.1f MB/s\n",
                mb / (attachSeconds + composeSeconds + streamSeconds));
    std::printf("  peak resident memory so far: %ld KiB\n", PeakResidentKiB());
}

// The smallest SMTP server that accepts every message: one thread per connection.
class SmtpSink {
  public:
    SmtpSink() {
        uint16_t port = 0;
        listen_ = test_support::BindLoopback(SOCK_STREAM, 128, port).Release();
        port_ = port;
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~SmtpSink() {
        shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        close(listen_);
        for (auto& t : sessions_)
            t.join();
    }
    uint16_t Port() const { return port_; }
    long Messages() const { return messages_; }

  private:
    void Accept() {
        for (;;) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            sessions_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    static void Put(int fd, const char* text) {
        send(fd, text, std::char_traits<char>::length(text), MSG_NOSIGNAL);
    }
    void Serve(int fd) {
        Put(fd, "220 sink\r\n");
        std::string buffer;
        bool inData = false;
        char chunk[65536];
        for (;;) {
            if (inData) {
                size_t end = buffer.find("\r\n.\r\n");
                if (end != std::string::npos) {
                    buffer.erase(0, end + 5);
                    inData = false;
                    ++messages_;
                    Put(fd, "250 ok\r\n");
                    continue;
                }
            } else {
                size_t nl = buffer.find("\r\n");
                if (nl != std::string::npos) {
                    std::string line = buffer.substr(0, nl);
                    buffer.erase(0, nl + 2);
                    if (line.rfind("EHLO", 0) == 0) {
                        Put(fd, "250-sink\r\n250 8BITMIME\r\n");
                    } else if (line == "DATA") {
                        inData = true;
                        buffer.insert(0, "\r\n");  // the end mark may follow the 354 at once
                        Put(fd, "354 go\r\n");
                    } else if (line == "QUIT") {
                        Put(fd, "221 bye\r\n");
                        break;
                    } else {
                        Put(fd, "250 ok\r\n");
                    }
                    continue;
                }
            }
            ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            buffer.append(chunk, static_cast<size_t>(got));
        }
        close(fd);
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<long> messages_{0};
    std::thread acceptor_;
    std::vector<std::thread> sessions_;
};

std::string Parameters(uint16_t smtpPort) {
    return "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" loglevel=\"0\"/>\n"
           "<mail host=\"127.0.0.1\" port=\"" +
           std::to_string(smtpPort) + "\" mx_lookup=\"0\"/>\n";
}

const char* kDocument =
    "<nolixmail from=\"Küldő &lt;from@pelda.hu&gt;\" to=\"to@pelda.hu\" subject=\"Mérés\">"
    "<body>Egy rövid levél a méréshez.\nMásodik sor.</body></nolixmail>";

// Mails per second with `clients` concurrent libnolixc clients for about `seconds`.
double MailsPerSecond(uint16_t smtpPort, int clients, double seconds, long& failures) {
    GatewayHarness gateway(Parameters(smtpPort));
    if (!gateway.Start())
        std::abort();
    std::atomic<long> sent{0}, failed{0};
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            int32_t client = 0;
            NolixGetObject(&client);
            if (NolixConnect(client, gateway.Address().c_str()) != 0) {
                ++failed;
                return;
            }
            while (SecondsSince(start) < seconds) {
                if (NolixMailX(client, kDocument) == 0) {
                    ++sent;
                } else {
                    ++failed;
                }
            }
            NolixClose(client);
            NolixReleaseObject(client);
        });
    }
    for (auto& t : threads)
        t.join();
    double elapsed = SecondsSince(start);
    gateway.Stop();
    failures = failed;
    return sent / elapsed;
}

void MeasureGateway(double seconds) {
    std::printf(
        "\nMails per second through the gateway (libnolixc -> gateway -> SMTP on loopback, %.0f s each):\n",
        seconds);
    std::printf("clients  to SMTP sink (mails/s)  to aiosmtpd (mails/s)\n");
    SmtpSink sink;
    test_support::SmtpServerProcess aiosmtpd;
    for (int clients : {1, 8}) {
        long sinkFailures = 0, realFailures = 0;
        double sinkRate = MailsPerSecond(sink.Port(), clients, seconds, sinkFailures);
        double realRate = MailsPerSecond(aiosmtpd.Port(), clients, seconds, realFailures);
        std::printf("%7d  %22.0f  %21.0f", clients, sinkRate, realRate);
        if (sinkFailures + realFailures > 0)
            std::printf("   (%ld failed requests)", sinkFailures + realFailures);
        std::printf("\n");
    }
}

// How long a stop takes with one mail in flight, held by a relay that does not answer: before the
// end of the data (the mail is given up at once) and after it (its reply is waited for within the
// stop grace, here the service's own), and what the client is told.
void MeasureStopWithAMailInFlight() {
    std::printf("\nStop with one mail in flight (stop grace %d ms):\n", GtwServer::kStopGraceMs);
    const struct {
        HeldRelay::Hold hold;
        const char* what;
    } cases[] = {
        {HeldRelay::Hold::BeforeData, "relay silent before the end of the data"},
        {HeldRelay::Hold::DuringData, "relay stops reading in the data (6 MB body)"},
        {HeldRelay::Hold::AfterDataEnd, "relay silent after the end of the data"},
    };
    for (const auto& c : cases) {
        HeldRelay relay(c.hold);
        GatewayHarness gateway(Parameters(relay.Port()));
        if (!gateway.Start())
            std::abort();
        int32_t client = 0;
        NolixGetObject(&client);
        NolixConnect(client, gateway.Address().c_str());
        const std::string body(c.hold == HeldRelay::Hold::DuringData ? 6'000'000 : 10, 'x');
        int32_t answer = -1;
        std::thread mail([&] {
            answer = NolixMail(client, "to@pelda.hu", "from@pelda.hu", "Mérés", body.c_str(), nullptr,
                               nullptr, nullptr, nullptr);
        });
        relay.WaitUntilHeld();
        const auto start = Clock::now();
        gateway.Stop();
        const double stopSeconds = SecondsSince(start);
        mail.join();
        std::printf("  %-46s stop took %6.3f s, the client was answered %d\n", c.what, stopSeconds, answer);
        NolixClose(client);
        NolixReleaseObject(client);
    }
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3.0;
    if (!bench::ReadBenchArguments(argc, argv, {&seconds}))
        return bench::PrintBenchUsage(argv[0], "[seconds per measurement, default 3]");
    MeasureComposition();
    MeasureGateway(seconds);
    MeasureStopWithAMailInFlight();
    return 0;
}
