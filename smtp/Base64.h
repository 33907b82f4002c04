// Base64 (RFC 2045) for the mail client: attachments, the HTML alternative and the AUTH credentials.
//
//     std::string body = Base64Encode(fileBytes, true);   // CR LF after every 76 characters
//
// Nothing here throws except on allocation failure. Base64Decode reads untrusted text (attachment
// content from a request) and refuses anything that is not well-formed base64.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The alphabet character of a 6-bit value (64 gives "="); the NUL byte for any other value.
char Base64Char(int value);

// Encodes the bytes; with lineBreaks a CR LF follows every 76th output character (every 57 input bytes),
// never before the "=" padding.
std::string Base64Encode(std::string_view bytes, bool lineBreaks);

// The same encoding of a text's bytes, returned as text.
std::string Base64EncodeString(const std::string& text, bool lineBreaks);

// Decodes base64 text that may be broken into lines (CR, LF, space and tab are skipped). False when a
// byte lies outside the alphabet, the padding is misplaced or the data does not end on a whole group;
// bytes is then left unspecified.
bool Base64Decode(std::string_view text, std::string& bytes);
