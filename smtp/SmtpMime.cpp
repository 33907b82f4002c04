#include "smtp/SmtpMime.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "smtp/Base64.h"

namespace smtp_mime {

namespace {

// Bytes of text per RFC 2047 encoded word: 45 bytes give 60 base64 characters, and with the 12 of
// "=?utf-8?B?" and "?=" the word stays within the 75 that RFC 2047 allows.
constexpr size_t kEncodedWordBytes = 45;
// Longest parameter value written as a plain quoted string; longer ones are split by RFC 2231.
constexpr size_t kMaxQuotedParameter = 200;
// Characters of one RFC 2231 continuation segment.
constexpr size_t kParameterSegment = 60;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// True when a reader could take part of the text for an RFC 2047 encoded word ("=?utf-8?B?...?="),
// which it would decode instead of showing: readers decode one even inside a word.
bool LooksLikeEncodedWord(std::string_view text) {
    return text.find("=?") != std::string_view::npos;
}

// True when plain header text would not read back as written: an encoded word's look-alike, or
// blanks at either end, which a reader drops with the folding white space around the field body.
bool PlainTextWouldChange(std::string_view text) {
    return LooksLikeEncodedWord(text) || (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back())));
}

bool IsUtf8Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Moves a cut position back to the first byte of the UTF-8 character it falls inside, when that byte
// lies within three bytes and after from; text that is not UTF-8 is cut where asked.
size_t CharacterStart(std::string_view text, size_t cut, size_t from) {
    size_t back = cut;
    for (int i = 0; i < 3 && back > from && IsUtf8Continuation(static_cast<unsigned char>(text[back])); ++i) {
        --back;
    }
    if (back == from || IsUtf8Continuation(static_cast<unsigned char>(text[back])))
        return cut;
    return back;
}

void AppendHex(std::string& out, char prefix, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += prefix;
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

bool IsParameterChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '&':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

// The bytes of the UTF-8 character that starts at `at`: its first byte and the continuation bytes after
// it (at most three); a stray byte of text that is not UTF-8 counts alone.
size_t CharacterLength(std::string_view text, size_t at) {
    size_t length = 1;
    while (length < 4 && at + length < text.size() &&
           IsUtf8Continuation(static_cast<unsigned char>(text[at + length]))) {
        ++length;
    }
    return length;
}

// RFC 2231 value characters: the attribute characters as they are, every other byte as %XX.
std::string ParameterEncoded(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (IsParameterChar(c)) {
            out += static_cast<char>(c);
        } else {
            AppendHex(out, '%', c);
        }
    }
    return out;
}

void AppendQuotedPrintableLine(std::string& out, std::string_view line) {
    size_t column = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        auto c = static_cast<unsigned char>(line[i]);
        bool last = i + 1 == line.size();
        bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        size_t width = literal ? 1 : 3;
        // Leave room for the "=" of a soft break: no encoded line goes past 76 characters.
        if (column + width > kEncodedLineBytes - 1) {
            out += "=\r\n";
            column = 0;
        }
        if (literal) {
            out += static_cast<char>(c);
        } else {
            AppendHex(out, '=', c);
        }
        column += width;
    }
}

}  // namespace

bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string NormaliseLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool HasLongLine(std::string_view text) {
    size_t start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos)
            return text.size() - start > kMaxLineBytes;
        if (end - start > kMaxLineBytes)
            return true;
        start = end + 2;
    }
}

bool IsPlainHeaderText(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 32 && c != '\t') || c >= 127)
            return false;
    }
    return true;
}

bool NeedsEncoding(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 128 || (c < 32 && c != '\t' && c != '\r' && c != '\n'))
            return true;
    }
    return false;
}

std::string EncodeHeaderText(std::string_view text, size_t used) {
    if (IsPlainHeaderText(text) && used + text.size() <= kMaxLineBytes && !PlainTextWouldChange(text))
        return std::string(text);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t cut = start + kEncodedWordBytes;
        if (cut >= text.size()) {
            cut = text.size();
        } else {
            cut = CharacterStart(text, cut, start);
        }
        if (!out.empty())
            out += "\r\n ";
        out += "=?utf-8?B?";
        out += Base64Encode(text.substr(start, cut - start), false);
        out += "?=";
        start = cut;
    }
    return out;
}

std::string EncodeCommentText(std::string_view text) {
    if (!IsPlainHeaderText(text) || text.size() > kMaxQuotedParameter || LooksLikeEncodedWord(text))
        return EncodeHeaderText(text, kMaxLineBytes);
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string MimeParameter(std::string_view name, std::string_view value) {
    std::string out;
    // An encoded word's look-alike goes by RFC 2231 too: readers decode encoded words even inside a
    // quoted parameter value, though RFC 2047 has none there. Blanks at the ends of a quoted value
    // are kept by readers, so they need nothing.
    if (IsPlainHeaderText(value) && value.size() <= kMaxQuotedParameter && !LooksLikeEncodedWord(value)) {
        out.append(name).append("=\"");
        for (char c : value) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
        return out;
    }
    // Whole characters to a segment: a reader that decodes each segment on its own gets no character
    // cut in two.
    std::vector<std::string> segments(1);
    for (size_t at = 0; at < value.size();) {
        size_t length = CharacterLength(value, at);
        std::string encoded = ParameterEncoded(value.substr(at, length));
        if (!segments.back().empty() && segments.back().size() + encoded.size() > kParameterSegment)
            segments.emplace_back();
        segments.back() += encoded;
        at += length;
    }
    for (size_t part = 0; part < segments.size(); ++part) {
        if (part > 0)
            out += ";\r\n\t";
        out.append(name).append("*").append(std::to_string(part)).append("*=");
        if (part == 0)
            out += "utf-8''";
        out += segments[part];
    }
    return out;
}

std::string QuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            AppendQuotedPrintableLine(out, text.substr(start));
            return out;
        }
        AppendQuotedPrintableLine(out, text.substr(start, end - start));
        out += "\r\n";
        start = end + 2;
    }
}

std::string SmtpDataStream(std::string_view message) {
    std::string out;
    out.reserve(message.size() + message.size() / 64 + 8);
    bool lineStart = true;
    for (size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

std::string DateHeaderValue(const std::tm& local, int32_t utcOffsetSeconds) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    int32_t offsetMinutes = std::abs(utcOffsetSeconds) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%02d %s %04d %02d:%02d:%02d %c%02d%02d", local.tm_mday, kMonths[month],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  utcOffsetSeconds < 0 ? '-' : '+', static_cast<int>(offsetMinutes / 60),
                  static_cast<int>(offsetMinutes % 60));
    return text;
}

namespace {

bool AnyLineStartsWith(std::string_view content, std::string_view start) {
    for (size_t at = 0; at < content.size();) {
        if (content.compare(at, start.size(), start) == 0)
            return true;
        size_t end = content.find('\n', at);
        if (end == std::string_view::npos)
            return false;
        at = end + 1;
    }
    return false;
}

}  // namespace

std::string UnusedBoundary(std::string_view prefix, std::string_view content,
                           const std::function<uint64_t()>& random) {
    for (;;) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
        std::string boundary = std::string(prefix) + digits;
        if (!AnyLineStartsWith(content, "--" + boundary))
            return boundary;
    }
}

std::string AttachmentContentType(std::string_view name) {
    std::string_view tail = name.size() >= 4 ? name.substr(name.size() - 4) : std::string_view();
    if (tail == ".gif")
        return "Content-Type: image/gif;\r\n";
    if (tail == ".jpg" || tail == "jpeg")
        return "Content-Type: image/jpg;\r\n";
    if (tail == ".txt")
        return "Content-Type: plain/txt;\r\n";
    if (tail == ".bmp")
        return "Content-Type: image/bmp;\r\n";
    if (tail == ".htm" || tail == "html")
        return "Content-Type: plain/htm;\r\n";
    if (tail == ".png")
        return "Content-Type: image/png;\r\n";
    if (tail == ".exe")
        return "Content-Type: application/X-exectype-1;\r\n";
    return "Content-Type: application/X-other-1;\r\n";
}

}  // namespace smtp_mime
