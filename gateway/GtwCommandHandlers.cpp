// The session's handlers for the gateway's real work: mail, SMS and reconnecting the GSM phone.
//
// Each handler answers its packet in every case: it returns 0 and puts the outcome into the packet's
// result word. None of them touches the packet's data, so the answers to mail and SMS requests carry
// the request document back unchanged.
//
// Failures become result codes here, in one place per handler: a NolixExcept gives its own code, any
// other std::exception 11016 (for SMS: by the GSM module's status word, 27 -> 11015, 14 -> 11023),
// anything else 11003. A mail the SMTP server refused after its data is answered 11014; one whose end
// of data reached the server without a clear answer to it (none, or one out of step) 11011, since
// the server may deliver it.
//
// Untrusted input: the request documents. Their texts reach the log only through LogSafe (one line,
// no control bytes, cut), and the SMTP password never reaches it.
#include <exception>

#include "gateway/GsmModule.h"
#include "gateway/GtwSession.h"
#include "gateway/GtwXmlMailParser.h"
#include "gateway/GtwXmlSmsParser.h"
#include "gateway/Log.h"
#include "platform/SockLayer.h"
#include "protocol/NolixExcept.h"
#include "protocol/RequestBounds.h"
#include "smtp/SmtpMailer.h"

// Clients wait for a mail's answer as long as the request bounds promise; the mailer must be done by then.
static_assert(SmtpTimeouts::kWholeMailMs <= request_bounds::kMailRequestMs);

namespace {

// loglevel bits: which request details are logged.
constexpr int32_t kLogAllRequests = 1;
constexpr int32_t kLogSmsRequests = 2;
constexpr int32_t kLogMailRequests = 4;

constexpr const char* kDashLine = "------------------------------------------------------\n\n";
constexpr const char* kUnhandledText = "Kezeletlen kivétel történt!";
// A peer's or a client's one-line text is cut to this many bytes before it is logged.
constexpr size_t kMaxLoggedText = 1000;

// A text from a request or a server made fit for one log line: control bytes become spaces (so it
// cannot start lines of its own in the log), and it is cut.
std::string LogSafe(const std::string& text) {
    std::string out = text.substr(0, kMaxLoggedText);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    }
    if (text.size() > kMaxLoggedText)
        out += "...";
    return out;
}

// "Name bare@address" as the log shows an address: the display name, or "<>" without one.
std::string LoggedAddress(const std::string& text) {
    SmtpAddress parsed = SmtpMailer::ParseAddress(text);
    return LogSafe((parsed.name.empty() ? "<>" : parsed.name) + parsed.address);
}

bool Logs(int32_t bits) {
    return (GlobalServerSettings().logLevel & bits) != 0;
}

int32_t AuthTypeOf(const std::string& configured) {
    return configured == "PLAIN" ? SmtpMailer::kAuthPlain : SmtpMailer::kAuthLogin;
}

int32_t SmsFailureCode(GsmModule* gsm) {
    switch (gsm ? gsm->TakeStatus() : gsm_status::kNone) {
        case gsm_status::kDeliveryError:
            return ErrSmsNotSent;
        case gsm_status::kTimeout:
            return ErrSmscNoAnswer;
        default:
            return ErrStdException;
    }
}

// The result code of the exception being handled, after its log line: a NolixExcept's own code,
// stdExceptionCode() for any other std::exception, 11003 for anything else. Called only from a catch
// block; stdExceptionCode runs only when it is needed.
template <typename StdExceptionCode>
int32_t HandledFailureCode(StdExceptionCode stdExceptionCode) {
    try {
        throw;
    } catch (const NolixExcept& e) {
        LogWrite(kLogError, std::string(e.what()) + "\n");
        return e.GetCode();
    } catch (const std::exception& e) {
        LogWrite(kLogError, std::string(e.what()) + "\n");
        return stdExceptionCode();
    } catch (...) {
        LogWrite(kLogError, std::string(kUnhandledText) + "\n");
        return ErrUnhandled;
    }
}

// Builds the mailer for a parsed request and the log block that describes it. An empty text means
// the mailer holds the whole request; otherwise it is the reason the request cannot be sent as asked
// (a recipient or an attachment the mailer refused: sending without it would lose it silently).
std::string FillMailer(SmtpMailer& mailer, const GtwXmlMailParser& request, const SmtpSettings& smtp,
                       std::string& logText) {
    std::string refusal;
    logText = "FROM: " + LoggedAddress(request.From()) + "\n" + "TO:   " + LoggedAddress(request.To()) + "\n";
    if (!request.Ahtml().empty())
        mailer.SetHtmlMessage(request.Ahtml());
    for (const std::string& cc : request.CcList()) {
        logText += "CC:   " + LoggedAddress(cc) + "\n";
        if (!mailer.AddRecipient(cc, SmtpMailer::kCc) && refusal.empty())
            refusal = "recipient refused: " + cc;
    }
    for (const std::string& bcc : request.BccList()) {
        logText += "BCC:  " + LoggedAddress(bcc) + "\n";
        if (!mailer.AddRecipient(bcc, SmtpMailer::kBcc) && refusal.empty())
            refusal = "recipient refused: " + bcc;
    }
    for (const auto& [name, content] : request.Attachments()) {
        if (!mailer.AttachData(name, content) && refusal.empty()) {
            refusal = "attachment is not base64: " + name;
        }
    }
    if (smtp.authentication) {
        logText += "USER: " + LogSafe(smtp.user) + "\n" + "PSW:  ********\n";
        mailer.SetUser(smtp.user);
        mailer.SetPassword(smtp.password);
        mailer.SetAuthType(AuthTypeOf(smtp.authType));
    }
    logText += "SUBJ: " + LogSafe(request.Subject()) + "\n" + "BODY:\n" + request.Body() + "\n" + kDashLine;
    return refusal;
}

}  // namespace

int32_t GtwSession::SendMail(GtwPacket& packet) {
    const SmtpSettings& smtp = Smtp();
    if (!smtp.mailSupport) {
        packet.result = ErrNotSupported;
        return 0;
    }
    try {
        GtwXmlMailParser request;
        request.Parse(PacketText(packet));
        SmtpMailer mailer(request.To(), request.From(), request.Subject(), request.Body(), smtp.server,
                          platform::NetworkPort(smtp.port), smtp.mxLookup);
        // A stop gives the mail up unless its end of data went out; then the server's reply is still
        // waited for, within the stop's grace.
        SmtpTimeouts timeouts;
        timeouts.stopReplyMs = StopGraceMs();
        mailer.SetTimeouts(timeouts);
        mailer.SetStop(StopToken());
        std::string logText;
        std::string refusal = FillMailer(mailer, request, smtp, logText);
        if (Logs(kLogAllRequests | kLogMailRequests))
            LogWrite(kLogInfo, logText);
        std::string outcome;
        if (!refusal.empty()) {
            packet.result = ErrMailNotSent;
            outcome = "554 Transaction failed: " + LogSafe(refusal) + "; nothing was sent";
        } else {
            mailer.Run();
            // Recipients the server refused while the others got the mail: the answer stays 0 (a
            // resend would reach those others twice), so the log is where the refusals show.
            for (const SmtpMailer::Refusal& r : mailer.RefusedRecipients())
                LogWrite(kLogInfo,
                         "recipient refused: " + LogSafe(r.address) + ": " + LogSafe(r.reply) + "\n");
            bool sent = mailer.Delivered();
            packet.result = sent ? GtwSuccess : ErrMailNotSent;
            outcome = sent ? "mail sent to " + LogSafe(request.To()) : LogSafe(mailer.Response());
            if (mailer.OutcomeUnknown()) {
                // Handed over but not answered: "not sent" could make the client send it twice.
                packet.result = ErrTimeout;
                outcome = "mail to " + LogSafe(request.To()) + ": outcome unknown: " + outcome;
            }
        }
        LogWrite(packet.result == ErrTimeout ? kLogWarning : kLogInfo, outcome + "\n");
    } catch (...) {
        packet.result = HandledFailureCode([] { return ErrStdException; });
    }
    return 0;
}

int32_t GtwSession::SendSms(GtwPacket& packet) {
    // The document is read before the phone is locked: however long a client's document takes to
    // parse, other sessions' SMS do not wait for it.
    GtwXmlSmsParser request;
    try {
        request.Parse(PacketText(packet));
    } catch (...) {
        packet.result = HandledFailureCode([] { return ErrStdException; });
        return 0;
    }
    GsmLock lock(GsmMutex());
    if (!lock.Held()) {
        packet.result = ErrTimeout;
        return 0;
    }
    try {
        if (Logs(kLogAllRequests | kLogSmsRequests)) {
            LogWrite(kLogInfo, "NUMBER: " + LogSafe(request.Number()) + "\n" + "TEXT:   " + request.Text() +
                                   "\n" + kDashLine);
        }
        if (!Gsm())
            throw NolixExcept(ErrNotSupported, VEK_LOCATION);
        Gsm()->SendSms(request.Number(), request.Text(), SmsStop{StopToken(), StopGraceMs()});
        LogWrite(kLogInfo, "sms sent to: " + LogSafe(request.Number()) + "\n");
        // Sent: the answer says so, whatever the client put into the result word.
        packet.result = GtwSuccess;
    } catch (...) {
        // Still under the lock: the module's status word belongs to this send.
        packet.result = HandledFailureCode([this] { return SmsFailureCode(Gsm()); });
    }
    return 0;
}

int32_t GtwSession::ConnectGsm(GtwPacket& packet) {
    GsmLock lock(GsmMutex());
    if (!Gsm() || !lock.Held()) {
        packet.result = ErrTimeout;
        return 0;
    }
    const ServerSettings& server = GlobalServerSettings();
    try {
        Gsm()->Close();
        Gsm()->Init(server.baseDirectory + "gammurc", server.smsSendTimeoutSeconds, server.pin);
        packet.result = GtwSuccess;
    } catch (const std::exception& e) {
        LogWrite(kLogError, std::string(e.what()) + "\n");
        packet.result = ErrStdException;
    } catch (...) {
        LogWrite(kLogError, std::string(kUnhandledText) + "\n");
        packet.result = ErrUnhandled;
    }
    return 0;
}
