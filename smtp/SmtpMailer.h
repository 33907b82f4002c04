// SmtpMailer: one e-mail transaction of the mail client (message, MIME composition, SMTP dialogue,
// MX lookup).
//
//     SmtpMailer mailer(to, from, subject, body, settings.server, htons(settings.port), settings.mxLookup);
//     mailer.AddRecipient(cc, SmtpMailer::kCc);
//     mailer.SetUser(user);
//     mailer.SetPassword(password);
//     mailer.Run();
//     bool sent = mailer.Delivered();   // Response() then begins with the server's "250"
//     for (const auto& r : mailer.RefusedRecipients()) log(r.address + ": " + r.reply);
//
// Ownership: the object owns all of its data; nothing is shared between objects. One object is used
// by one thread at a time.
// Errors: nothing throws (except allocation failure). Setters return false when they refuse and then
// leave the object unchanged. Run never throws: its outcome is Delivered() and the reply text of
// Response(), the server's last answer or a failure text of our own in the form of an SMTP reply
// ("451 ...", "554 ..."). Response() begins with "2" only when the mail was delivered: only the
// server's acceptance of the data counts as delivery, never a positive answer to another step. Once a
// server has the whole data, its end mark included, no other server gets the mail; without a clear
// answer from it the outcome is unknown (OutcomeUnknown), never "not sent".
// Recipients the server refused while others got the mail are listed by RefusedRecipients().
// Untrusted input: every text given to the object (addresses, names, subject, bodies, attachment names
// and content) comes from a network request; Run refuses a CR, LF or NUL byte in any header text and
// an address that is not plain printable ASCII, and sends nothing then. Server replies and DNS replies
// are read through size-capped, time-limited readers.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "smtp/SmtpHostEntry.h"

// How long each wait of a transaction may last. RFC 5321 (4.5.3.2) gives the server minutes for each
// reply, ten for the end of the data; every wait also takes at most what is left of kWholeMailMs, so
// a silent or slow server holds a session at most that long in all.
// Tests and benchmarks shorten them through SmtpMailer::SetTimeouts.
struct SmtpTimeouts {
    static constexpr int kConnectMs = 60'000;
    static constexpr int kReplyMs = 5 * 60'000;
    static constexpr int kDataEndMs = 10 * 60'000;
    static constexpr int kSendMs = 5 * 60'000;
    static constexpr int kDnsReplyMs = 3'000;  // each DNS try; RFC 1536 advises seconds, not minutes
    static constexpr int kDnsTries = 2;        // the query is sent once more when the first try is unanswered
    // The answer to QUIT: the mail is delivered or given up by then, so nothing waits on it for long.
    static constexpr int kQuitMs = 5'000;
    // The whole of one Run (MX lookup, every host tried, every step of the dialogue): the bound a
    // client of the gateway can wait for before it gives up on a mail.
    static constexpr int kWholeMailMs = 15 * 60'000;
    // Once the caller's stop has come: how long the reply to an end of data already sent is still
    // waited for (the reply decides whether the mail went out, so it is worth a short wait).
    static constexpr int kStopReplyMs = 20'000;

    int connectMs = kConnectMs;
    int replyMs = kReplyMs;
    int dataEndMs = kDataEndMs;
    int sendMs = kSendMs;
    int dnsReplyMs = kDnsReplyMs;
    int dnsTries = kDnsTries;
    int quitMs = kQuitMs;
    int wholeMailMs = kWholeMailMs;
    int stopReplyMs = kStopReplyMs;
};

struct SmtpAddress {
    std::string name;
    std::string address;
};

class SmtpConnection;
class SmtpDeadline;

class SmtpMailer {
  public:
    enum RecipientType : int16_t { kTo = 0, kCc = 1, kBcc = 2 };
    enum AuthType : int32_t { kAuthLogin = 1, kAuthPlain = 2 };
    static constexpr size_t kMaxRecipients = 100;
    static constexpr uint16_t kDnsPort = 53;

    struct Recipient {
        std::string name;
        std::string address;
        int16_t type = kTo;
    };
    // A recipient the server did not accept, with the server's own answer.
    struct Refusal {
        std::string address;
        std::string reply;
    };
    struct Attachment {
        std::string content;  // base64 text, CR LF after every 76 characters
        std::string name;     // without directories
    };

    // port: network byte order throughout.
    SmtpMailer(const std::string& to, const std::string& from, const std::string& subject,
               const std::string& message, const std::string& server, uint16_t port, bool mxLookup);
    SmtpMailer(const std::string& to, const std::string& from, const std::string& subject,
               const std::vector<uint8_t>& message, const std::string& server, uint16_t port, bool mxLookup);
    SmtpMailer(bool mxLookup, uint16_t port);

    bool SetMessage(const std::string& text);
    bool SetMessage(const std::vector<uint8_t>& bytes);
    bool SetHtmlMessage(const std::string& text);
    bool SetHtmlMessage(const std::vector<uint8_t>& bytes);
    bool SetHtmlMessageFile(const std::string& path);
    bool SetSubject(const std::string& subject);
    bool SetServer(const std::string& server);
    bool SetSender(const std::string& from);
    // A type outside To, Cc and Bcc is taken as Bcc. Refused when empty or kMaxRecipients are held.
    bool AddRecipient(const std::string& text, int type = kTo);
    bool RemoveRecipient(const std::string& address);
    bool ClearRecipients();
    bool ClearAttachments();
    bool Reset();
    bool Attach(const std::string& path);
    // content is base64 text (untrusted): it is checked and re-encoded in lines of 76 characters; an
    // empty content is an empty file. Refused when the name is empty or the content is not base64.
    bool AttachData(const std::string& name, const std::string& content);
    bool RemoveAttachment(const std::string& name);
    bool SetAuthType(int32_t type);
    bool SetUser(const std::string& user);
    bool SetPassword(const std::string& password);

    // The waits of Run; the defaults are the named constants of SmtpTimeouts.
    void SetTimeouts(const SmtpTimeouts& timeouts) { timeouts_ = timeouts; }
    // The caller's stop (a service that stops). A mail whose end of data has not been sent when it
    // comes is given up at once (QUIT when the dialogue allows it, then the connection is closed) and
    // not delivered; one whose end of data was sent waits for the server's reply at most
    // SmtpTimeouts::stopReplyMs more, and when none comes, OutcomeUnknown() tells so.
    void SetStop(std::stop_token stop) { stop_ = std::move(stop); }
    // The UDP port of the DNS server asked with MX lookup on (53 unless a test points it elsewhere).
    void SetDnsPort(uint16_t hostOrderPort) { dnsPort_ = hostOrderPort; }

    // Runs the whole transaction, bounded by SmtpTimeouts::wholeMailMs; the outcome is Delivered()
    // and Response().
    void Run();
    const std::string& Response() const noexcept { return reply_; }
    // True when the server accepted the message after the end of its data.
    bool Delivered() const noexcept { return delivered_; }
    // True when the end of the data was sent but no clear answer to it came: none (the connection
    // closed, the wait ran out, a stop came first), one that is neither 250 nor a refusal (4xx, 5xx),
    // or a 250 or a refusal beside another answer (with it, or before the answer to QUIT). The
    // server may or may not deliver the mail; Response() then begins with "451". Before its end mark
    // the data is cut off (and the mail not sent, another exchanger may have it) when the server
    // answers in the middle of it or has closed the connection.
    bool OutcomeUnknown() const noexcept { return outcomeUnknown_; }
    // The recipients refused in the last attempt (the one that delivered, when one did), in order.
    const std::vector<Refusal>& RefusedRecipients() const noexcept { return refused_; }

    // The composed message (RFC 5322 header and MIME body, CR LF line ends, no line over 998 bytes),
    // as it is to arrive; the SMTP data transparency (dot doubling, end mark) is added when it is sent.
    std::string MakeMessage() const;

    // The exchangers of the MX domain in the order Run tries them with MX lookup on: lowest preference
    // first, equal preferences in the order of the DNS reply; false when the lookup failed.
    // Bounded by SmtpTimeouts::wholeMailMs on its own.
    bool GetHostAddresses(std::vector<SmtpHostEntry>& hosts) const;

    // The name we greet a server with (EHLO/HELO): the computer's fully qualified name, or, when it
    // has none (no dot, or not a valid domain name), the address literal "[a.b.c.d]" of our end of the
    // connection (RFC 5321 4.1.4). localAddress is in network byte order.
    static std::string GreetingName(const std::string& canonicalName, uint32_t localAddress);

    // "Name <a@b.hu>", "<a@b.hu> Name" or "a@b.hu" split into display name and bare address.
    static SmtpAddress ParseAddress(const std::string& text);
    // The domain of the bare address ("Name <a@b.hu>" gives "b.hu"); empty without one.
    static std::string DomainOf(const std::string& text);

    // Read access for the gateway's log and for tests.
    const std::vector<Recipient>& Recipients() const noexcept { return recipients_; }
    const std::vector<Attachment>& Attachments() const noexcept { return attachments_; }
    const SmtpAddress& Sender() const noexcept { return sender_; }
    const std::string& Message() const noexcept { return message_; }
    const std::string& MxDomain() const noexcept { return mxDomain_; }
    int32_t GetAuthType() const noexcept { return authType_; }

  private:
    enum class Attempt { Delivered, TryNext, GiveUp };

    void InitFilled(const std::string& to, const std::string& from, const std::string& subject,
                    const std::string& server, uint16_t port, bool mxLookup);
    void CheckMessage();
    std::string FindUnsafeHeaderText() const;
    bool BuildHostList(std::vector<SmtpHostEntry>& hosts, const SmtpDeadline& deadline);
    bool LookUpExchangers(std::vector<SmtpHostEntry>& hosts, const SmtpDeadline& deadline) const;
    Attempt TryHost(const SmtpHostEntry& host, const std::string& data, const std::string& canonicalName,
                    const SmtpDeadline& deadline);
    Attempt Converse(SmtpConnection& conn, const SmtpHostEntry& host, const std::string& data,
                     const std::string& canonicalName);
    // The end of an attempt whose end of data reached the server, by the server's answer in reply_.
    Attempt EndAfterDataAnswer(SmtpConnection& conn);
    // True when no further answer came with the one just read, nor after it before the answer to
    // QUIT (sent only then); the connection is closed either way.
    bool AnswerStandsAlone(SmtpConnection& conn);
    // The end of an attempt whose end of data went out without a clear answer: of unknown outcome.
    Attempt EndWithoutClearAnswer(const std::string& reply);
    // The end of an attempt that a stop broke off: given up before the end of the data, or of
    // unknown outcome after it when the server's reply did not come.
    Attempt EndForStop(SmtpConnection& conn);
    // True (with the reply text of a mail given up) when the stop has come.
    bool GiveUpWhenStopping();
    bool Greet(SmtpConnection& conn, const std::string& localName);
    bool SendRecipients(SmtpConnection& conn);
    bool Authenticate(const std::string& ehloReply, SmtpConnection& conn);
    bool AuthenticateLogin(SmtpConnection& conn);
    bool AuthenticatePlain(SmtpConnection& conn);
    // Sends command and reads its answer into reply_; false (reply_ := the failure text) when either fails.
    bool Exchange(SmtpConnection& conn, std::string_view command, const char* sendFailure,
                  const char* receiveFailure, int replyMs);
    // Sends QUIT, reads its answer (a short wait) and closes the connection. False when what came
    // back before the answer to QUIT, or in its place, was something else: a late reply to an
    // earlier command, or bytes left over from one.
    bool Quit(SmtpConnection& conn);
    // contentLines: the message's Content-Type lines (multipart/mixed with its boundary, or those of
    // its one text part).
    std::string ComposeHeader(const std::string& contentLines) const;
    std::string ComposeHtmlPart() const;

    int32_t authType_ = kAuthLogin;
    std::vector<Recipient> recipients_;
    SmtpAddress sender_;
    std::string subject_;
    std::string message_;
    std::string htmlMessage_;  // base64 with line breaks
    std::vector<Attachment> attachments_;
    std::string mxDomain_;
    std::string server_;
    uint16_t port_ = 0;  // network byte order
    bool mxLookup_ = false;
    bool authOn_ = false;
    std::string user_;
    std::string password_;
    std::string reply_;
    bool delivered_ = false;
    // The server answered the end of the data in the current attempt.
    bool dataAnswered_ = false;
    bool outcomeUnknown_ = false;
    std::stop_token stop_;
    std::vector<Refusal> refused_;
    SmtpTimeouts timeouts_;
    uint16_t dnsPort_ = kDnsPort;
};
