// The request documents that libnolixc writes for NolixSms and NolixMail.
//
// The caller's texts (UTF-8) are written as XML character data or attribute values with every markup
// character escaped, so no text can change the document's structure. A text that holds a control
// character XML cannot carry (below 0x20 other than tab, line feed and carriage return) is refused:
// the builders return false and the caller answers 11013.
#pragma once

#include <string>
#include <vector>

struct MailRequest {
    std::string to, from, subject, body, html;
    std::vector<std::string> cc, bcc;
    std::string attachmentName;     // empty = no attachment
    std::string attachmentContent;  // raw bytes; written base64-encoded
};

// Escapes text for an attribute value or element content; false for a character XML cannot carry.
bool EscapeXmlText(const std::string& text, std::string* out);

// Standard base64 (RFC 4648) with '=' padding, no line breaks.
std::string EncodeBase64(const std::string& bytes);

// Splits an address list at ';' and ',', trimming blanks and dropping empty entries.
std::vector<std::string> SplitAddressList(const std::string& list);

bool BuildSmsDocument(const std::string& number, const std::string& text, std::string* document);
bool BuildMailDocument(const MailRequest& mail, std::string* document);
