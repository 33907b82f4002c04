/*
 * Builds the XML request documents for SMS and mail from the caller's texts. Each text passes
 * through EscapeXmlText before it is appended, so a failed escape stops the build. The
 * attachment's bytes are base64-encoded. The builders assemble the document in a local string and
 * write it to the caller's output only on success.
 */
#include "nolixc/RequestDocument.h"

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Appends name="escaped value"; false when the value cannot be written.
bool AppendAttribute(std::string* out, const char* name, const std::string& value) {
    // Escaping into a separate string first means nothing is appended to out when the value is
    // refused.
    std::string escaped;
    if (!EscapeXmlText(value, &escaped))
        return false;
    *out += ' ';
    *out += name;
    *out += "=\"";
    *out += escaped;
    *out += '"';
    return true;
}

bool AppendElement(std::string* out, const char* name, const std::string& content) {
    std::string escaped;
    if (!EscapeXmlText(content, &escaped))
        return false;
    *out += '<';
    *out += name;
    *out += '>';
    *out += escaped;
    *out += "</";
    *out += name;
    *out += '>';
    return true;
}

// Each address becomes an empty addr element whose type attribute is the given literal, which is
// not escaped.
bool AppendAddresses(std::string* out, const std::vector<std::string>& addresses, const char* type) {
    for (const std::string& address : addresses) {
        *out += "<addr";
        if (!AppendAttribute(out, "address", address))
            return false;
        *out += " type=\"";
        *out += type;
        *out += "\"/>";
    }
    return true;
}

}  // namespace

bool EscapeXmlText(const std::string& text, std::string* out) {
    out->clear();
    out->reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '&':
                *out += "&amp;";
                break;
            case '<':
                *out += "&lt;";
                break;
            case '>':
                *out += "&gt;";
                break;
            case '"':
                *out += "&quot;";
                break;
            case '\'':
                *out += "&apos;";
                break;
            // Written as references so that attribute values keep them (a parser turns a literal
            // line break inside an attribute into a blank).
            case '\t':
                *out += "&#9;";
                break;
            case '\n':
                *out += "&#10;";
                break;
            case '\r':
                *out += "&#13;";
                break;
            default:
                // Bytes from 0x80 upward pass through unchanged, so UTF-8 text is kept; other
                // control bytes and DEL are refused.
                if (c < 0x20 || c == 0x7f)
                    return false;
                *out += static_cast<char>(c);
        }
    }
    return true;
}

std::string EncodeBase64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // This is the exact output length: every started group of three bytes gives four characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                         static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += kAlphabet[group & 63];
    }
    size_t rest = bytes.size() - i;
    // One or two leftover bytes are padded. For "Ma" the group is 0x4D6100, which gives "TWE=";
    // for "M" it is 0x4D0000, which gives "TQ==".
    if (rest > 0) {
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<std::string> SplitAddressList(const std::string& list) {
    std::vector<std::string> addresses;
    size_t start = 0;
    // The bound uses <= so that the text after the last separator is taken too. An empty list
    // gives one empty entry, which is dropped, so the result is empty; "a;" gives only "a".
    while (start <= list.size()) {
        size_t end = list.find_first_of(";,", start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        size_t first = entry.find_first_not_of(" \t");
        size_t last = entry.find_last_not_of(" \t");
        // An entry that is all blanks has no first non-blank character and is skipped.
        if (first != std::string::npos)
            addresses.push_back(entry.substr(first, last - first + 1));
        start = end + 1;
    }
    return addresses;
}

bool BuildSmsDocument(const std::string& number, const std::string& text, std::string* document) {
    std::string out = kXmlDeclaration;
    out += "<nloixsms";
    if (!AppendAttribute(&out, "number", number))
        return false;
    out += '>';
    if (!AppendElement(&out, "text", text))
        return false;
    out += "</nloixsms>\n";
    *document = std::move(out);
    return true;
}

bool BuildMailDocument(const MailRequest& mail, std::string* document) {
    std::string out = kXmlDeclaration;
    out += "<nolixmail";
    if (!AppendAttribute(&out, "from", mail.from) || !AppendAttribute(&out, "to", mail.to) ||
        !AppendAttribute(&out, "subject", mail.subject)) {
        return false;
    }
    out += '>';
    if (!AppendElement(&out, "body", mail.body))
        return false;
    // The html element is written only when html text was given.
    if (!mail.html.empty() && !AppendElement(&out, "ahtml", mail.html))
        return false;
    if (!AppendAddresses(&out, mail.cc, "cc") || !AppendAddresses(&out, mail.bcc, "bcc"))
        return false;
    // The attachment is written only with a file name; its content is base64 text, which needs no
    // escaping.
    if (!mail.attachmentName.empty()) {
        out += "<attachment";
        if (!AppendAttribute(&out, "filename", mail.attachmentName))
            return false;
        out += '>';
        out += EncodeBase64(mail.attachmentContent);
        out += "</attachment>";
    }
    out += "</nolixmail>\n";
    *document = std::move(out);
    return true;
}
