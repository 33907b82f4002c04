// The text transformations behind SmtpMailer's message: line ends, line lengths, header encodings,
// quoted-printable, the SMTP data transparency. Pure functions over bytes; nothing throws except on
// allocation failure.
//
//     std::string subject = "Subject: " + EncodeHeaderText(text, 9) + "\r\n";
//     std::string data = SmtpDataStream(message);   // dot doubling and the end mark, for DATA
//
// Every input may be untrusted request text; none of these functions gives a line longer than 998
// bytes from text that holds no line break, and none lets a CR or LF through into a header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace smtp_mime {

// RFC 5322's limit for one line, without its CR LF.
constexpr size_t kMaxLineBytes = 998;
// The longest line our own encoders write (RFC 2045 for base64 and quoted-printable).
constexpr size_t kEncodedLineBytes = 76;

// True when the text holds CR, LF or NUL: such a text cannot stand in a header or an SMTP command.
bool HasLineBreakOrNul(std::string_view text);

// Every LF without a CR before it and every CR without an LF after it becomes CR LF.
std::string NormaliseLineEnds(std::string_view text);

// True when a line of text (CR LF line ends) is longer than kMaxLineBytes: such text must travel
// quoted-printable, whose soft line breaks the reader takes out again.
bool HasLongLine(std::string_view text);

// True when every byte is printable ASCII, space or tab.
bool IsPlainHeaderText(std::string_view text);

// True when the bytes need an 8-bit-clean transfer: a byte of 128 or more, or a control byte other
// than tab, CR and LF.
bool NeedsEncoding(std::string_view text);

// The header text as it is written after a field name that takes `used` columns: plain text when it is
// printable ASCII, fits, and reads back as written (no "=?" that a reader could take for an encoded
// word, no blank at either end), otherwise RFC 2047 encoded words ("=?utf-8?B?...?=") of at most 75
// characters, each on its own folded line, never splitting a UTF-8 character.
std::string EncodeHeaderText(std::string_view text, size_t used);

// Text for inside a header comment "( ... )": plain printable ASCII with "(", ")" and "\" escaped,
// unless it is long or holds an "=?", which go as EncodeHeaderText's encoded words.
std::string EncodeCommentText(std::string_view text);

// One MIME parameter (`name="value"`). Printable ASCII of modest length without an "=?" is a quoted
// string with '"' and '\' escaped; anything else is written by RFC 2231 as UTF-8 percent-encoded
// continuations (`name*0*=utf-8''...;` folded lines), each segment ending at the end of a whole
// UTF-8 character.
std::string MimeParameter(std::string_view name, std::string_view value);

// Quoted-printable (RFC 2045 6.7) of text with CR LF line ends: CR LF stays a hard line break, lines are
// soft-broken so none exceeds 76 characters, and a space or tab before a line end is encoded.
std::string QuotedPrintable(std::string_view text);

// The SMTP data stream for a message (RFC 5321 4.5.2): bare CR and LF become CR LF, a "." that starts a
// line is doubled, and the end mark CR LF "." CR LF follows.
std::string SmtpDataStream(std::string_view message);

// The Date header value "12 Dec 2026 14:05:09 +0100" for a local time and its offset from UTC.
std::string DateHeaderValue(const std::tm& local, int32_t utcOffsetSeconds);

// A multipart boundary for content: prefix and 16 hex digits of one 64-bit draw of random, drawn
// again while a line of content starts with "--" and the boundary. A part then cannot end early
// whatever its text holds, even a quoted earlier message of ours (RFC 2046 5.1.1).
std::string UnusedBoundary(std::string_view prefix, std::string_view content,
                           const std::function<uint64_t()>& random);

// The Content-Type line of an attachment, chosen by the last four characters of its name.
std::string AttachmentContentType(std::string_view name);

}  // namespace smtp_mime
