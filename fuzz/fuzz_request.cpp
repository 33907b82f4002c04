// The request documents as the gateway's mail and SMS handlers take them: parsed, then the mail
// composed (the message text and its SMTP data stream) or the SMS prepared up to the phone, without
// sending anything.
//
// Input: a first byte 'S' makes the rest an SMS request, any other a mail request.
//
// Properties checked beyond the sanitizers: a parse fails only with the project's own exceptions; for
// a mail the mailer would send (its Run connects to a relay that never greets it), the composed message has
// CR LF line ends only, no line over 998 bytes, header lines that are our own fields or their continuations,
// and a data stream that nothing can end before its end mark; an SMS is refused by the module's own checks or
// reaches the (absent) phone.
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "gateway/GsmModule.h"
#include "gateway/GtwXmlMailParser.h"
#include "gateway/GtwXmlSmsParser.h"
#include "platform/SockLayer.h"
#include "platform/TcpSocket.h"
#include "smtp/SmtpMailer.h"
#include "smtp/SmtpMime.h"
#include "tests/support/LoopbackSocket.h"
#include "utils/VekExceptBase.h"

namespace {

// A relay that never greets: the kernel completes the connection, nobody accepts it. A mail whose
// connection is waiting there afterwards is one the mailer would have sent.
class SilentRelay {
  public:
    SilentRelay() : listener_(test_support::BindLoopback(SOCK_STREAM, 16, port_)) {}
    uint16_t Port() const { return port_; }
    // Whether a connection came since the last call; it is closed.
    bool TakeConnection() {
        pollfd ready{listener_.Get(), POLLIN, 0};
        if (poll(&ready, 1, 0) != 1)
            return false;
        platform::SocketHandle(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        return true;
    }

  private:
    uint16_t port_ = 0;
    platform::SocketHandle listener_;
};

// No wait for the greeting that does not come.
SmtpTimeouts NoWaiting() {
    SmtpTimeouts t;
    t.replyMs = 0;
    t.quitMs = 0;
    return t;
}

std::unique_ptr<SilentRelay> relay;

// Builds the mailer as the mail handler does for a parsed request.
void FillMailer(SmtpMailer& mailer, const GtwXmlMailParser& request) {
    if (!request.Ahtml().empty())
        mailer.SetHtmlMessage(request.Ahtml());
    for (const std::string& cc : request.CcList())
        mailer.AddRecipient(cc, SmtpMailer::kCc);
    for (const std::string& bcc : request.BccList())
        mailer.AddRecipient(bcc, SmtpMailer::kBcc);
    for (const auto& [name, content] : request.Attachments())
        mailer.AttachData(name, content);
}

bool IsOwnHeaderLine(std::string_view line) {
    static constexpr const char* kFields[] = {"From: ",
                                              "Reply-To: ",
                                              "To: ",
                                              "Cc: ",
                                              "MIME-Version: ",
                                              "Content-Type: ",
                                              "Content-Transfer-Encoding: ",
                                              "Date: ",
                                              "Message-ID: ",
                                              "Subject: "};
    if (line.starts_with(' ') || line.starts_with('\t'))
        return true;  // a folded continuation
    for (const char* field : kFields) {
        if (line.starts_with(field))
            return true;
    }
    return false;
}

void CheckMessage(const std::string& message) {
    bool inHeader = true;
    size_t start = 0;
    while (start < message.size()) {
        const size_t lf = message.find('\n', start);
        const size_t cr = message.find('\r', start);
        FUZZ_CHECK(cr == std::string::npos || (cr + 1 < message.size() && message[cr + 1] == '\n'),
                   "a bare CR in the composed message");
        FUZZ_CHECK(lf == std::string::npos || (lf > 0 && message[lf - 1] == '\r'),
                   "a bare LF in the composed message");
        const size_t end = lf == std::string::npos ? message.size() : lf - 1;
        const std::string_view line(message.data() + start, end - start);
        FUZZ_CHECK(line.size() <= smtp_mime::kMaxLineBytes,
                   "a line of " + std::to_string(line.size()) +
                       " bytes in the composed message: " + std::string(line.substr(0, 120)));
        if (inHeader && line.empty())
            inHeader = false;
        else if (inHeader)
            FUZZ_CHECK(IsOwnHeaderLine(line), "a header line that is not ours: " + std::string(line));
        start = lf == std::string::npos ? message.size() : lf + 1;
    }
    FUZZ_CHECK(!inHeader, "the composed message has no end of its header");

    const std::string data = smtp_mime::SmtpDataStream(message);
    const size_t endMark = data.find("\r\n.\r\n");
    FUZZ_CHECK(endMark == data.size() - 5, "the data stream ends before its end mark");
}

void ComposeMail(std::string_view text) {
    GtwXmlMailParser request;
    try {
        request.Parse(text);
    } catch (const VekExceptBase&) {
        return;  // refused, with a code for the client
    }
    SmtpMailer mailer(request.To(), request.From(), request.Subject(), request.Body(), "127.0.0.1",
                      platform::NetworkPort(relay->Port()), false);
    FillMailer(mailer, request);
    // The mailer's own checks decide whether this mail would go out: it connects only then.
    mailer.SetTimeouts(NoWaiting());
    mailer.Run();
    if (relay->TakeConnection())
        CheckMessage(mailer.MakeMessage());
}

void PrepareSms(std::string_view text) {
    GtwXmlSmsParser request;
    try {
        request.Parse(text);
    } catch (const VekExceptBase&) {
        return;
    }
    GsmModule phoneless;
    try {
        phoneless.SendSms(request.Number(), request.Text());
        fuzz_support::Fail(__FILE__, __LINE__, "an SMS sent without a phone");
    } catch (const VekExceptBase&) {
        // refused by the module's checks before the phone
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(std::string_view(e.what()).find("Not initialized") != std::string_view::npos,
                   std::string("an SMS failed before the phone: ") + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::UseScratchProgramDirectory();
    relay = std::make_unique<SilentRelay>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 'S')
        PrepareSms(text);
    else
        ComposeMail(text);
    fuzz_support::ClearLog();
    return 0;
}
