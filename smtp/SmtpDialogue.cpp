// SmtpMailer::Run: the SMTP/ESMTP transaction with AUTH LOGIN and PLAIN, tried on each server address.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/SockLayer.h"
#include "smtp/Base64.h"
#include "smtp/DnsMx.h"
#include "smtp/SmtpConnection.h"
#include "smtp/SmtpMailer.h"
#include "smtp/SmtpMime.h"

namespace {

// RFC 5321 4.5.3.1.3: the longest path (address with its brackets) a server must accept. A longer
// address could not be delivered anyway, and its header line could pass the 998-byte limit.
constexpr size_t kMaxAddressBytes = 256;
// Our greeting name when neither a fully qualified name nor our end's address can be had.
constexpr const char* kFallbackLocalName = "localhost";

constexpr const char* kNoRecipient = "451 Requested action aborted: local error who am I mailing";
constexpr const char* kNoSender = "451 Requested action aborted: local error who am I";
constexpr const char* kNoServer = "451 Requested action aborted: local error no SMTP/name server/smtp server";
constexpr const char* kRelayNotResolved = "451 Requested action aborted: local error in processing";
constexpr const char* kNoMxRecords = "451 Requested action aborted: No MX records ascertained";
constexpr const char* kNoSocket = "451 Requested action aborted: socket function error";
constexpr const char* kUnaskedReply =
    "554 Transaction failed: the server answered a command before it was sent; the dialogue is out of step";
constexpr const char* kStopped =
    "451 Requested action aborted: the service is stopping; the mail was not sent";
constexpr const char* kStoppedWithoutReply =
    "451 The service stopped before the server answered the end of the data; whether the mail was "
    "delivered is unknown";
constexpr const char* kDataEndUnanswered =
    "451 The server did not answer the end of the data; whether the mail was delivered is unknown";
constexpr const char* kDataEndUnclear =
    "451 The server's answer to the end of the data is not clear; whether the mail was delivered is "
    "unknown; its answer: ";
constexpr const char* kAuthUnsupported = "554 Ostrel only handles LOGIN or PLAIN authentication at present!";

bool IsCode(const std::string& reply, int code) {
    return SmtpReplyCode(reply) == code;
}

bool IsPositive(const std::string& reply) {
    return SmtpReplyCode(reply) / 100 == 2;
}

// An address we can put into MAIL FROM or RCPT TO as it is: printable ASCII only. Anything else would
// need SMTPUTF8 (RFC 6531), which we do not speak; sent raw it reaches the server as bytes it may
// take for something else.
bool IsPlainAsciiAddress(const std::string& address) {
    for (char ch : address) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 126)
            return false;
    }
    return true;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Whether the EHLO reply offers the mechanism on one of its AUTH lines ("250-AUTH LOGIN PLAIN", or the
// older "250-AUTH=LOGIN").
bool OffersAuthMechanism(const std::string& ehloReply, const std::string& mechanism) {
    std::istringstream lines(Upper(ehloReply));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 8 || line.compare(4, 4, "AUTH") != 0)
            continue;
        std::string words = line.substr(8);
        std::replace(words.begin(), words.end(), '=', ' ');
        std::istringstream tokens(words);
        std::string token;
        while (tokens >> token) {
            if (token == mechanism)
                return true;
        }
    }
    return false;
}

std::string UnsafeFieldText(const char* field) {
    return std::string("554 Transaction failed: a line break or NUL byte in the ") + field +
           "; nothing was sent";
}

}  // namespace

std::string SmtpMailer::FindUnsafeHeaderText() const {
    using smtp_mime::HasLineBreakOrNul;
    // Every one of these texts goes into a header line or an SMTP command; a CR or LF there would add
    // header lines or commands of the request's choosing, a NUL would cut them short.
    if (HasLineBreakOrNul(subject_))
        return UnsafeFieldText("subject");
    if (HasLineBreakOrNul(sender_.name) || HasLineBreakOrNul(sender_.address))
        return UnsafeFieldText("sender");
    for (const auto& r : recipients_) {
        if (HasLineBreakOrNul(r.name) || HasLineBreakOrNul(r.address))
            return UnsafeFieldText("recipient");
    }
    for (const auto& a : attachments_) {
        if (HasLineBreakOrNul(a.name))
            return UnsafeFieldText("attachment name");
    }
    bool tooLong = sender_.address.size() > kMaxAddressBytes;
    bool plain = IsPlainAsciiAddress(sender_.address);
    for (const auto& r : recipients_) {
        tooLong = tooLong || r.address.size() > kMaxAddressBytes;
        plain = plain && IsPlainAsciiAddress(r.address);
    }
    if (tooLong)
        return "554 Transaction failed: an address longer than 256 bytes; nothing was sent";
    if (!plain)
        return "554 Transaction failed: an address that is not plain ASCII; nothing was sent";
    return {};
}

void SmtpMailer::Run() {
    reply_.clear();
    delivered_ = false;
    outcomeUnknown_ = false;
    refused_.clear();
    if (recipients_.empty()) {
        reply_ = kNoRecipient;
        return;
    }
    if (sender_.address.empty()) {
        reply_ = kNoSender;
        return;
    }
    if (server_.empty()) {
        reply_ = kNoServer;
        return;
    }
    std::string unsafe = FindUnsafeHeaderText();
    if (!unsafe.empty()) {
        reply_ = unsafe;
        return;
    }
    if (GiveUpWhenStopping())
        return;
    // Every wait from here on (DNS, connecting, each reply, the data) also counts against this bound.
    const SmtpDeadline deadline(timeouts_.wholeMailMs);
    std::vector<SmtpHostEntry> hosts;
    if (!BuildHostList(hosts, deadline))
        return;
    if (hosts.empty()) {
        reply_ = kNoMxRecords;
        return;
    }
    // Composed once, whatever the number of servers tried.
    const std::string data = smtp_mime::SmtpDataStream(MakeMessage());
    const std::string canonicalName = platform::LocalCanonicalName();
    for (const SmtpHostEntry& host : hosts) {
        if (GiveUpWhenStopping())
            break;
        if (TryHost(host, data, canonicalName, deadline) != Attempt::TryNext || deadline.Passed())
            break;
    }
    // Only the server's acceptance of the data is a delivery. A positive answer left over from another
    // step (a server out of step with us) must not read as one to a caller that looks at the text.
    if (!delivered_ && IsPositive(reply_))
        reply_ = "554 Transaction failed: the message was not accepted; last reply: " + reply_;
}

bool SmtpMailer::GiveUpWhenStopping() {
    if (!stop_.stop_requested())
        return false;
    reply_ = kStopped;
    return true;
}

bool SmtpMailer::BuildHostList(std::vector<SmtpHostEntry>& hosts, const SmtpDeadline& deadline) {
    hosts.clear();
    if (mxLookup_) {
        if (!LookUpExchangers(hosts, deadline)) {
            reply_ = kNoMxRecords;
            return false;
        }
        return true;
    }
    // A dotted relay address is used as it is; only a name goes to the resolver.
    SmtpHostEntry relay(server_, port_);
    if (!relay.IsValid() && !platform::ResolveIpv4(server_, relay.Host())) {
        reply_ = kRelayNotResolved;
        return false;
    }
    hosts.push_back(relay);
    return true;
}

std::string SmtpMailer::GreetingName(const std::string& canonicalName, uint32_t localAddress) {
    std::string name = canonicalName;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.find('.') != std::string::npos && dns_mx::IsValidQueryName(name))
        return name;
    if (localAddress != 0)
        return "[" + platform::Ipv4Text(localAddress) + "]";
    return kFallbackLocalName;
}

bool SmtpMailer::Exchange(SmtpConnection& conn, std::string_view command, const char* sendFailure,
                          const char* receiveFailure, int replyMs) {
    SmtpConnection::Status sent = conn.Send(command);
    if (sent == SmtpConnection::Status::Unasked) {
        reply_ = kUnaskedReply;
        return false;
    }
    if (sent != SmtpConnection::Status::Ok) {
        reply_ = sendFailure;
        return false;
    }
    std::string answer;
    if (conn.ReadReply(answer, replyMs) != SmtpConnection::Status::Ok) {
        reply_ = receiveFailure;
        return false;
    }
    reply_ = answer;
    return true;
}

bool SmtpMailer::Quit(SmtpConnection& conn) {
    // The answer to QUIT gets a short wait of its own, not the reply time-out.
    std::string answer;
    SmtpConnection::Status got = SmtpConnection::Status::Closed;
    if (conn.SendQuit() == SmtpConnection::Status::Ok)
        got = conn.ReadReply(answer, timeouts_.quitMs);
    // Replies come in the order of the commands: whatever the server writes before QUIT's own "221"
    // answers an earlier command, late. Silence or a close is no such sign, unless bytes came before
    // it that make no whole reply.
    bool inTurn = false;
    if (got == SmtpConnection::Status::Ok)
        inTurn = IsCode(answer, 221);
    else if (got != SmtpConnection::Status::Malformed)
        inTurn = answer.empty() && !conn.UnaskedReplyWaiting();
    conn.Close();
    return inTurn;
}

bool SmtpMailer::Greet(SmtpConnection& conn, const std::string& localName) {
    if (!Exchange(conn, "EHLO " + localName + "\r\n", "554 Transaction failed: EHLO send",
                  "554 Transaction failed: EHLO receipt", timeouts_.replyMs)) {
        return false;
    }
    const std::string ehloReply = reply_;
    if (!IsCode(ehloReply, 250)) {
        if (authOn_) {
            reply_ = "554 possibly trying to use AUTH without ESMTP server, ERROR!";
            Quit(conn);
            return false;
        }
        if (!Exchange(conn, "HELO " + localName + "\r\n", "554 Transaction failed: HELO send",
                      "554 Transaction failed: HELO receipt", timeouts_.replyMs)) {
            return false;
        }
        if (!IsCode(reply_, 250)) {
            Quit(conn);
            return false;
        }
    }
    return !authOn_ || Authenticate(ehloReply, conn);
}

SmtpMailer::Attempt SmtpMailer::TryHost(const SmtpHostEntry& host, const std::string& data,
                                        const std::string& canonicalName, const SmtpDeadline& deadline) {
    refused_.clear();
    dataAnswered_ = false;
    SmtpConnection conn(timeouts_, deadline, stop_);
    const Attempt attempt = Converse(conn, host, data, canonicalName);
    if (attempt == Attempt::Delivered || !conn.Stopping())
        return attempt;
    return EndForStop(conn);
}

SmtpMailer::Attempt SmtpMailer::EndForStop(SmtpConnection& conn) {
    if (!conn.DataSent()) {
        // Nothing is delivered without the end of the data: say goodbye if the dialogue allows it.
        reply_ = kStopped;
        Quit(conn);
    } else if (!dataAnswered_) {
        reply_ = kStoppedWithoutReply;
        outcomeUnknown_ = true;
    }
    // Otherwise the server's own answer to the data (and what it means) stands.
    return Attempt::GiveUp;
}

SmtpMailer::Attempt SmtpMailer::Converse(SmtpConnection& conn, const SmtpHostEntry& host,
                                         const std::string& data, const std::string& canonicalName) {
    SmtpConnection::Status opened = conn.Open(host);
    if (conn.SocketFailed()) {
        reply_ = kNoSocket;
        return Attempt::GiveUp;
    }
    if (opened != SmtpConnection::Status::Ok) {
        reply_ = "554 Transaction failed: server connect error.";
        return Attempt::TryNext;
    }
    std::string greeting;
    if (conn.ReadReply(greeting, timeouts_.replyMs) != SmtpConnection::Status::Ok) {
        reply_ = "554 Transaction failed: server connect response error.";
        return Attempt::TryNext;
    }
    if (!Greet(conn, GreetingName(canonicalName, conn.LocalAddress())))
        return Attempt::TryNext;

    if (!Exchange(conn, "MAIL FROM:<" + sender_.address + ">\r\n", "554 MAIL FROM sending error",
                  "554 MAIL FROM receipt error", timeouts_.replyMs)) {
        return Attempt::TryNext;
    }
    if (!IsCode(reply_, 250)) {
        Quit(conn);
        return Attempt::TryNext;
    }
    if (!SendRecipients(conn))
        return Attempt::TryNext;
    if (!Exchange(conn, "DATA\r\n", "554 DATA send error", "554 DATA, server response error",
                  timeouts_.replyMs)) {
        return Attempt::TryNext;
    }
    if (!IsCode(reply_, 354)) {
        Quit(conn);
        return Attempt::TryNext;
    }
    const char* dataFailure = "554 DATA, server response error (actual send)";
    conn.NextSendEndsData();
    if (!Exchange(conn, data, dataFailure, dataFailure, timeouts_.dataEndMs)) {
        // Cut short before its end mark, the data is no mail: another exchanger may have it.
        if (!conn.DataSent())
            return Attempt::TryNext;
        return EndWithoutClearAnswer(kDataEndUnanswered);
    }
    return EndAfterDataAnswer(conn);
}

SmtpMailer::Attempt SmtpMailer::EndAfterDataAnswer(SmtpConnection& conn) {
    // From here on this server holds the whole data: whatever it answered, no other exchanger gets
    // the mail, so it cannot arrive twice.
    dataAnswered_ = true;
    const int code = SmtpReplyCode(reply_);
    const bool refused = code / 100 == 4 || code / 100 == 5;
    // Any answer but 250, 4xx or 5xx is no clear answer, and neither is one that does not stand
    // alone: the server is out of step then, and the answer read may belong to an earlier command
    // while the data's own is still to come. A "250" beside a refusal, or after one sent in the
    // middle of the data, means the mail was taken.
    if ((code != 250 && !refused) || !AnswerStandsAlone(conn))
        return EndWithoutClearAnswer(kDataEndUnclear + reply_);
    if (refused)
        return Attempt::GiveUp;  // the mail was not taken
    delivered_ = true;
    return Attempt::Delivered;
}

bool SmtpMailer::AnswerStandsAlone(SmtpConnection& conn) {
    // A further answer that came with it: nothing more is said to a server out of step.
    if (conn.UnaskedReplyWaiting())
        return false;
    // One that comes a moment later may not be here yet; it shows before the answer to QUIT.
    return Quit(conn);
}

SmtpMailer::Attempt SmtpMailer::EndWithoutClearAnswer(const std::string& reply) {
    // The server may deliver the mail or not: "not sent" would make a caller send it again. Nothing
    // more is said on the connection; it is closed when the attempt ends.
    reply_ = reply;
    outcomeUnknown_ = true;
    return Attempt::GiveUp;
}

bool SmtpMailer::SendRecipients(SmtpConnection& conn) {
    // A refused recipient does not stop the others from getting the message; each refusal is kept with
    // the server's answer. A command that is not sent or not answered ends the attempt: an answer that
    // comes late would otherwise be read as the answer to the next command.
    for (const Recipient& r : recipients_) {
        if (!Exchange(conn, "RCPT TO:<" + r.address + ">\r\n", "554 Transaction failed",
                      "554 RCPT TO receipt error", timeouts_.replyMs)) {
            return false;
        }
        if (!IsPositive(reply_))
            refused_.push_back(Refusal{r.address, reply_});
    }
    if (refused_.size() < recipients_.size())
        return true;
    // Nobody to deliver to: no DATA, and the first refusal tells why (later ones often only repeat it).
    reply_ = refused_.front().reply;
    Quit(conn);
    return false;
}

bool SmtpMailer::Authenticate(const std::string& ehloReply, SmtpConnection& conn) {
    if (authType_ != kAuthLogin && authType_ != kAuthPlain) {
        reply_ = kAuthUnsupported;
        Quit(conn);
        return false;
    }
    const std::string mechanism = authType_ == kAuthLogin ? "LOGIN" : "PLAIN";
    if (!OffersAuthMechanism(ehloReply, mechanism)) {
        reply_ = kAuthUnsupported;
        Quit(conn);
        return false;
    }
    return authType_ == kAuthLogin ? AuthenticateLogin(conn) : AuthenticatePlain(conn);
}

bool SmtpMailer::AuthenticateLogin(SmtpConnection& conn) {
    // Servers word the 334 prompts differently ("Username:", "User Name" ...): any 334 is the prompt.
    if (!Exchange(conn, "AUTH LOGIN\r\n", "554 send failure: \"auth LOGIN\"",
                  "554 receive failure: waiting on username question!", timeouts_.replyMs)) {
        return false;
    }
    if (!IsCode(reply_, 334)) {
        Quit(conn);
        return false;
    }
    if (!Exchange(conn, Base64EncodeString(user_, false) + "\r\n", "554 send failure: sending username",
                  "554 receive failure: waiting on password question!", timeouts_.replyMs)) {
        return false;
    }
    if (!IsCode(reply_, 334)) {
        Quit(conn);
        return false;
    }
    if (!Exchange(conn, Base64EncodeString(password_, false) + "\r\n", "554 send failure: sending password",
                  "554 receive failure: waiting on auth login response!", timeouts_.replyMs)) {
        return false;
    }
    if (!IsCode(reply_, 235)) {
        Quit(conn);
        return false;
    }
    return true;
}

bool SmtpMailer::AuthenticatePlain(SmtpConnection& conn) {
    // RFC 4616: authorisation identity, NUL, authentication identity, NUL, password.
    std::string credentials = user_ + '\0' + user_ + '\0' + password_;
    if (!Exchange(conn, "AUTH PLAIN " + Base64EncodeString(credentials, false) + "\r\n",
                  "554 send failure: sending login:plain authenication info",
                  "554 receive failure: waiting on auth plain autheticated response!", timeouts_.replyMs)) {
        return false;
    }
    if (!IsCode(reply_, 235)) {
        Quit(conn);
        return false;
    }
    return true;
}
