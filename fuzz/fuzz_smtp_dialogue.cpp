// The mail client's SMTP dialogue against a scripted server on loopback: the reply reader, every step
// of the transaction (EHLO/HELO, AUTH LOGIN and PLAIN, MAIL, RCPT, DATA, the end of the data, QUIT)
// and what it makes of each answer.
//
// Input: the first byte chooses the mail (bit 0: authentication, bit 1: PLAIN rather than LOGIN, bit 2:
// two Cc recipients, bit 3: an HTML part, bit 4: an attachment); the rest, split at each NUL byte, is
// what the server writes, one piece at a time: the first as its greeting, each further one when the
// client has sent its next command (or the end of the data), at once while the pieces so far hold no
// whole reply for the client to act on. After the last piece the server ends the connection.
//
// Properties checked beyond the sanitizers: the mail counts as delivered only when the server had the
// whole data stream and the reply it wrote after the end of the data was positive (its closing line),
// and Response() begins with "2" exactly when the mail was delivered. Once the server had the end of
// the data, the mail is delivered, of unknown outcome, or not sent only by the server's lone refusal
// (a closing line that begins with 4 or 5, and nothing written after it in the same answer). The
// outcome is unknown only when the server had the end of the data.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/SockLayer.h"
#include "platform/TcpSocket.h"
#include "smtp/SmtpMailer.h"
#include "tests/support/LoopbackSocket.h"

namespace {

// Longer than any wait of the client, so the server never gives up first on a client that is working.
constexpr int kPeerWaitMs = 5000;
constexpr const char* kEndOfData = "\r\n.\r\n";

// What the server saw of the dialogue, for the checks after it.
struct PeerRecord {
    bool endOfDataReceived = false;
    // What the server wrote after the end of the data, up to the client's next command.
    std::string answerToEndOfData;
};

// True when the bytes hold a whole reply the client can act on: a complete line ending the reply (one
// whose fourth character is not '-'). A line end is taken as LF, with or without CR, the most liberal
// reading, so the server never runs ahead of a client that still waits for the rest of a reply.
bool HoldsWholeReply(std::string_view sent) {
    bool whole = false;
    size_t start = 0;
    for (size_t lf; (lf = sent.find('\n', start)) != std::string_view::npos; start = lf + 1) {
        const std::string_view line = sent.substr(start, lf - start);
        whole = line.size() < 4 || line[3] != '-';
    }
    return whole && start == sent.size();
}

// The line that ends the first reply in the bytes (its first line whose fourth character is not '-'),
// or the first line when none ends it yet.
std::string_view ClosingLine(std::string_view answer) {
    std::string_view first;
    for (size_t start = 0; start < answer.size();) {
        const size_t lf = answer.find('\n', start);
        const std::string_view line = answer.substr(start, lf == std::string_view::npos ? lf : lf - start);
        if (start == 0)
            first = line;
        if (line.size() < 4 || line[3] != '-')
            return line;
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    return first;
}

// What the bytes hold after the line that ends their first reply; empty when nothing follows it, or
// when no reply in them is whole.
std::string_view AfterFirstReply(std::string_view answer) {
    for (size_t start = 0; start < answer.size();) {
        const size_t lf = answer.find('\n', start);
        if (lf == std::string_view::npos)
            break;
        const std::string_view line = answer.substr(start, lf - start);
        if (line.size() < 4 || line[3] != '-')
            return answer.substr(lf + 1);
        start = lf + 1;
    }
    return {};
}

// Waits until fd is readable (or closed); false when only stop is signalled, or after kPeerWaitMs. What
// the client sent before it finished is still read after the stop.
bool WaitReadable(int fd, int stop) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    return poll(fds, 2, kPeerWaitMs) > 0 && fds[0].revents != 0;
}

class ScriptedServer {
  public:
    ScriptedServer(int listener, int stop, std::vector<std::string> pieces)
        : listener_(listener), stop_(stop), pieces_(std::move(pieces)) {}

    PeerRecord Serve() {
        if (!WaitReadable(listener_, stop_))
            return record_;
        connection_ = platform::SocketHandle(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection_.IsOpen())
            return record_;
        // Each piece goes out at once, however small, as a server's separate writes would.
        const int on = 1;
        setsockopt(connection_.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SendUntilWholeReply();
        while (next_ < pieces_.size() && ReceiveCommand())
            SendUntilWholeReply();
        // The end: no more writes, then everything the client still sends is read, so the connection
        // closes in order and the client reads every answer before it sees the end.
        shutdown(connection_.Get(), SHUT_WR);
        while (ReceiveCommand()) {
        }
        return record_;
    }

  private:
    void SendUntilWholeReply() {
        std::string sent;
        while (next_ < pieces_.size() && !HoldsWholeReply(sent)) {
            const std::string& piece = pieces_[next_++];
            if (answeringEndOfData_)
                record_.answerToEndOfData += piece;
            if (!piece.empty() && send(connection_.Get(), piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
                return;
            sent += piece;
        }
    }

    // One command line, or the whole data stream after DATA; false when the client closed or stopped.
    bool ReceiveCommand() {
        for (;;) {
            if (inData_) {
                const size_t end = received_.find(kEndOfData);
                if (end != std::string::npos) {
                    received_.erase(0, end + 5);
                    inData_ = false;
                    record_.endOfDataReceived = true;
                    answeringEndOfData_ = record_.answerToEndOfData.empty();
                    return true;
                }
            } else if (const size_t lf = received_.find('\n'); lf != std::string::npos) {
                const std::string line = received_.substr(0, lf + 1);
                received_.erase(0, lf + 1);
                // The message the client composes always begins with its From field; any other line
                // after DATA is a command (the client did not take our answer for a go-ahead).
                if (afterData_ && line.starts_with("From: ")) {
                    inData_ = true;
                    received_.insert(0, line);
                    continue;
                }
                afterData_ = line.starts_with("DATA");
                answeringEndOfData_ = false;
                return true;
            }
            char buffer[4096];
            if (!WaitReadable(connection_.Get(), stop_))
                return false;
            const ssize_t n = recv(connection_.Get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            received_.append(buffer, static_cast<size_t>(n));
        }
    }

    int listener_;
    int stop_;
    std::vector<std::string> pieces_;
    size_t next_ = 0;
    platform::SocketHandle connection_;
    std::string received_;
    bool afterData_ = false;
    bool inData_ = false;
    bool answeringEndOfData_ = false;
    PeerRecord record_;
};

SmtpTimeouts ShortTimeouts() {
    SmtpTimeouts t;
    t.connectMs = 1000;
    t.replyMs = 500;
    t.dataEndMs = 500;
    t.sendMs = 1000;
    t.quitMs = 200;
    t.wholeMailMs = 3000;
    return t;
}

void ChooseMail(SmtpMailer& mailer, uint8_t choice) {
    if (choice & 1) {
        mailer.SetUser("fuzz");
        mailer.SetPassword("s3cret");
        mailer.SetAuthType(choice & 2 ? SmtpMailer::kAuthPlain : SmtpMailer::kAuthLogin);
    }
    if (choice & 4) {
        mailer.AddRecipient("Cc One <cc1@example.org>", SmtpMailer::kCc);
        mailer.AddRecipient("cc2@example.org", SmtpMailer::kCc);
    }
    if (choice & 8)
        mailer.SetHtmlMessage("<p>Hello</p>");
    if (choice & 16)
        mailer.AttachData("a.txt", "aGVsbG8=");
}

platform::SocketHandle listener;
uint16_t listenerPort = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::UseScratchProgramDirectory();
    listener = test_support::BindLoopback(SOCK_STREAM, 8, listenerPort);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const platform::SocketHandle stop(eventfd(0, EFD_CLOEXEC));
    ScriptedServer server(
        listener.Get(), stop.Get(),
        fuzz_support::SplitAtNul(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
    PeerRecord record;
    std::thread serving([&] { record = server.Serve(); });

    SmtpMailer mailer("To <to@example.org>", "From <from@example.org>", "Subject", "Hello\n.\n..dots\nend\n",
                      "127.0.0.1", platform::NetworkPort(listenerPort), false);
    mailer.SetTimeouts(ShortTimeouts());
    ChooseMail(mailer, data[0]);
    mailer.Run();
    const uint64_t one = 1;
    (void)!write(stop.Get(), &one, sizeof one);
    serving.join();

    FUZZ_CHECK(mailer.Delivered() == mailer.Response().starts_with("2"),
               "delivery and the response disagree: " + mailer.Response());
    if (mailer.Delivered()) {
        FUZZ_CHECK(record.endOfDataReceived, "delivered, but the server never had the end of the data");
        FUZZ_CHECK(
            ClosingLine(record.answerToEndOfData).starts_with("2"),
            "delivered, but the server's answer to the end of the data was: " + record.answerToEndOfData);
    }
    if (record.endOfDataReceived && !mailer.Delivered() && !mailer.OutcomeUnknown()) {
        const std::string_view closing = ClosingLine(record.answerToEndOfData);
        FUZZ_CHECK(
            closing.starts_with("4") || closing.starts_with("5"),
            "not sent, though the server had the end of the data and answered: " + record.answerToEndOfData);
        FUZZ_CHECK(AfterFirstReply(record.answerToEndOfData).empty(),
                   "not sent, though the server's refusal came with more: " + record.answerToEndOfData);
    }
    FUZZ_CHECK(!mailer.OutcomeUnknown() || record.endOfDataReceived,
               "outcome unknown, though the server never had the end of the data: " + mailer.Response());
    return 0;
}
