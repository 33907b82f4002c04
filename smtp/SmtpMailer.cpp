// SmtpMailer: construction, setters, address operations and message composition. The SMTP dialogue is
// in SmtpDialogue.cpp, the MX lookup in SmtpMxLookup.cpp.
#include "smtp/SmtpMailer.h"

#include <fstream>
#include <iterator>
#include <random>

#include "platform/LocalClock.h"
#include "platform/SockLayer.h"
#include "smtp/Base64.h"
#include "smtp/SmtpMime.h"

namespace {

// The fixed starts of our boundaries; a random part follows. "=_" occurs neither in base64 nor in
// quoted-printable text, so only a plain 7-bit text could hold a boundary line, and UnusedBoundary
// draws again when it does. Neither start is a start of the other, so neither boundary is a prefix of
// the other (RFC 2046 5.1.1).
constexpr const char* kOuterBoundaryStart = "bounds=_NextP_";
constexpr const char* kInnerBoundaryStart = "inner=_part_";

// Reads a whole file as raw bytes; false when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A text with one trailing space removed.
std::string DropOneTrailingSpace(std::string text) {
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The host part of our Message-IDs: the computer's name reduced to the characters a domain may hold.
std::string MessageIdHost() {
    std::string host;
    for (char c : platform::LocalHostName()) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
        if (allowed)
            host += c;
    }
    return host.empty() ? "localhost" : host;
}

std::string NewMessageId() {
    std::random_device random;
    char id[96];
    std::snprintf(id, sizeof id, "<%08x%08x.%llx@", random(), random(),
                  static_cast<unsigned long long>(std::time(nullptr)));
    return id + MessageIdHost() + ">";
}

uint64_t RandomDraw() {
    std::random_device random;
    return static_cast<uint64_t>(random()) << 32 | random();
}

std::string JoinAddresses(const std::vector<SmtpMailer::Recipient>& recipients, int16_t type) {
    std::string joined;
    for (const auto& r : recipients) {
        if (r.type != type)
            continue;
        if (!joined.empty())
            joined += ",\r\n ";
        joined += r.address;
    }
    return joined;
}

// The text is UTF-8 (requests arrive as XML). Plain ASCII in lines SMTP carries goes as it is;
// anything else quoted-printable, which needs no 8BITMIME from the server and keeps every line, however
// long, as it was written.
bool NeedsQuotedPrintable(const std::string& text) {
    return smtp_mime::NeedsEncoding(text) || smtp_mime::HasLongLine(text);
}

// The header lines of the plain-text part.
std::string TextPartHeader(bool quoted) {
    const char* encoding = quoted ? "quoted-printable" : "7bit";
    return std::string("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: ") + encoding +
           "\r\n";
}

}  // namespace

SmtpMailer::SmtpMailer(const std::string& to, const std::string& from, const std::string& subject,
                       const std::string& message, const std::string& server, uint16_t port, bool mxLookup) {
    InitFilled(to, from, subject, server, port, mxLookup);
    SetMessage(message);
}

SmtpMailer::SmtpMailer(const std::string& to, const std::string& from, const std::string& subject,
                       const std::vector<uint8_t>& message, const std::string& server, uint16_t port,
                       bool mxLookup) {
    InitFilled(to, from, subject, server, port, mxLookup);
    SetMessage(message);
}

SmtpMailer::SmtpMailer(bool mxLookup, uint16_t port) : port_(port), mxLookup_(mxLookup) {
    platform::WinsockInit();
}

void SmtpMailer::InitFilled(const std::string& to, const std::string& from, const std::string& subject,
                            const std::string& server, uint16_t port, bool mxLookup) {
    platform::WinsockInit();
    subject_ = subject;
    server_ = server;
    mxDomain_ = DomainOf(to);
    port_ = port;
    mxLookup_ = mxLookup;
    SetSender(from);
    AddRecipient(to, kTo);
}

bool SmtpMailer::SetMessage(const std::string& text) {
    if (text.empty())
        return false;
    message_ = text;
    CheckMessage();
    return true;
}

bool SmtpMailer::SetMessage(const std::vector<uint8_t>& bytes) {
    return SetMessage(std::string(bytes.begin(), bytes.end()));
}

bool SmtpMailer::SetHtmlMessage(const std::string& text) {
    if (text.empty())
        return false;
    htmlMessage_ = Base64Encode(text, true);
    return true;
}

bool SmtpMailer::SetHtmlMessage(const std::vector<uint8_t>& bytes) {
    return SetHtmlMessage(std::string(bytes.begin(), bytes.end()));
}

bool SmtpMailer::SetHtmlMessageFile(const std::string& path) {
    std::string bytes;
    if (path.empty() || !ReadFileBytes(path, bytes))
        return false;
    return SetHtmlMessage(bytes);
}

bool SmtpMailer::SetSubject(const std::string& subject) {
    if (subject.empty())
        return false;
    subject_ = subject;
    return true;
}

bool SmtpMailer::SetServer(const std::string& server) {
    if (server.empty())
        return false;
    server_ = server;
    return true;
}

bool SmtpMailer::SetSender(const std::string& from) {
    if (from.empty())
        return false;
    sender_ = ParseAddress(from);
    return true;
}

bool SmtpMailer::AddRecipient(const std::string& text, int type) {
    if (recipients_.size() >= kMaxRecipients || text.empty())
        return false;
    if (recipients_.empty())
        mxDomain_ = DomainOf(text);
    if (type < kTo || type > kBcc)
        type = kBcc;
    SmtpAddress parsed = ParseAddress(text);
    recipients_.push_back(Recipient{parsed.name, parsed.address, static_cast<int16_t>(type)});
    return true;
}

bool SmtpMailer::RemoveRecipient(const std::string& address) {
    if (address.empty())
        return false;
    for (auto it = recipients_.begin(); it != recipients_.end(); ++it) {
        if (it->address == address) {
            recipients_.erase(it);
            return true;
        }
    }
    return false;
}

bool SmtpMailer::ClearRecipients() {
    recipients_.clear();
    return true;
}

bool SmtpMailer::ClearAttachments() {
    attachments_.clear();
    return true;
}

bool SmtpMailer::Reset() {
    recipients_.clear();
    attachments_.clear();
    mxDomain_.clear();
    message_.clear();
    htmlMessage_.clear();
    reply_.clear();
    return true;
}

bool SmtpMailer::Attach(const std::string& path) {
    std::string bytes;
    if (path.empty() || !ReadFileBytes(path, bytes))
        return false;
    attachments_.push_back(Attachment{Base64Encode(bytes, true), BaseName(path)});
    return true;
}

bool SmtpMailer::AttachData(const std::string& name, const std::string& content) {
    // An empty content is an empty file: it goes as an empty part under its name.
    if (name.empty())
        return false;
    // The client's base64 arrives in lines of any length (or none): decode it to refuse what is not
    // base64, and encode it again so no line of the message exceeds 76 characters.
    std::string bytes;
    if (!Base64Decode(content, bytes))
        return false;
    attachments_.push_back(Attachment{Base64Encode(bytes, true), name});
    return true;
}

bool SmtpMailer::RemoveAttachment(const std::string& name) {
    if (name.empty() || attachments_.empty())
        return false;
    std::string base = BaseName(name);
    for (auto it = attachments_.begin(); it != attachments_.end(); ++it) {
        if (it->name == base) {
            attachments_.erase(it);
            return true;
        }
    }
    return false;
}

bool SmtpMailer::SetAuthType(int32_t type) {
    authType_ = type;
    return true;
}

bool SmtpMailer::SetUser(const std::string& user) {
    user_ = user;
    authOn_ = !user.empty();
    return true;
}

bool SmtpMailer::SetPassword(const std::string& password) {
    password_ = password;
    return true;
}

SmtpAddress SmtpMailer::ParseAddress(const std::string& text) {
    SmtpAddress parsed;
    size_t open = text.find('<');
    size_t close = text.find('>');
    bool hasOpen = open != std::string::npos;
    bool hasClose = close != std::string::npos;
    if (text.empty() || hasOpen != hasClose)
        return parsed;
    if (!hasOpen) {
        parsed.address = text;
        return parsed;
    }
    if (close < open)
        return parsed;  // "a> <b": no address between the brackets
    parsed.address = text.substr(open + 1, close - open - 1);
    if (open > 0) {
        parsed.name = text.substr(0, open);
    } else if (close + 2 < text.size()) {
        parsed.name = DropOneTrailingSpace(text.substr(close + 2));
    }
    return parsed;
}

std::string SmtpMailer::DomainOf(const std::string& text) {
    // The domain of the bare address: a display name may hold "@" and the brackets are no part of it.
    // The last "@" counts, since a quoted local part may hold one as well.
    std::string address = ParseAddress(text).address;
    size_t at = address.rfind('@');
    if (at == std::string::npos || at + 1 >= address.size())
        return {};
    return address.substr(at + 1);
}

void SmtpMailer::CheckMessage() {
    // Dot doubling is no part of the text: it is applied to the whole data stream when it is sent, after
    // every line break has been made, so no line can lose its leading dot. Lines stay as written: one
    // too long for SMTP makes the part quoted-printable (see NeedsQuotedPrintable), whose soft breaks the
    // reader takes out again.
    message_ = smtp_mime::NormaliseLineEnds(message_);
}

std::string SmtpMailer::ComposeHeader(const std::string& contentLines) const {
    using smtp_mime::EncodeHeaderText;
    std::string header;
    if (!sender_.name.empty()) {
        header += "From: " + sender_.address + " (" + smtp_mime::EncodeCommentText(sender_.name) + ") \r\n";
    } else {
        header += "From: " + sender_.address + " \r\n";
    }
    header += "Reply-To: " + sender_.address + "\r\n";
    std::string to = JoinAddresses(recipients_, kTo);
    if (!to.empty())
        header += "To: " + to + "\r\n";
    std::string cc = JoinAddresses(recipients_, kCc);
    if (!cc.empty())
        header += "Cc: " + cc + "\r\n";
    header += "MIME-Version: 1.0\r\n";
    header += contentLines;
    std::tm local{};
    int32_t offset = 0;
    if (platform::LocalTimeNow(local, offset))
        header += "Date: " + smtp_mime::DateHeaderValue(local, offset) + "\r\n";
    header += "Message-ID: " + NewMessageId() + "\r\n";
    header += "Subject: " + EncodeHeaderText(subject_, 9) + "\r\n\r\n";
    return header;
}

std::string SmtpMailer::ComposeHtmlPart() const {
    return "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           htmlMessage_;
}

std::string SmtpMailer::MakeMessage() const {
    bool multipart = !attachments_.empty() || !htmlMessage_.empty();
    const bool quoted = NeedsQuotedPrintable(message_);
    const std::string textPart = TextPartHeader(quoted);
    std::string text = quoted ? smtp_mime::QuotedPrintable(message_) : message_;
    const std::string outer = smtp_mime::UnusedBoundary(kOuterBoundaryStart, text, RandomDraw);
    const std::string inner = smtp_mime::UnusedBoundary(kInnerBoundaryStart, text, RandomDraw);
    std::string out = ComposeHeader(
        multipart ? "Content-Type: multipart/mixed;\r\n\tboundary=\"" + outer + "\"\r\n" : textPart);
    if (!multipart) {
        out += text;
        return out;
    }
    out += "This is a MIME encapsulated message\r\n\r\n--" + outer + "\r\n";
    if (!htmlMessage_.empty()) {
        out += "Content-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n";
        out += "\r\n\r\n--" + inner + "\r\n" + textPart + "\r\n" + text;
        out += "\r\n\r\n--" + inner + "\r\n" + ComposeHtmlPart();
        out += "\r\n\r\n--" + inner + "--\r\n";
        out += attachments_.empty() ? "\r\n--" + outer + "--\r\n" : "\r\n--" + outer + "\r\n";
    } else {
        out += textPart + "\r\n" + text + "\r\n\r\n--" + outer + "\r\n";
    }
    for (size_t i = 0; i < attachments_.size(); ++i) {
        const Attachment& a = attachments_[i];
        out += smtp_mime::AttachmentContentType(a.name);
        out += "\t" + smtp_mime::MimeParameter("name", a.name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out +=
            "Content-Disposition: attachment; " + smtp_mime::MimeParameter("filename", a.name) + "\r\n\r\n";
        out += a.content;
        out += i + 1 == attachments_.size() ? "\r\n\r\n--" + outer + "--\r\n" : "\r\n\r\n--" + outer + "\r\n";
    }
    return out;
}
