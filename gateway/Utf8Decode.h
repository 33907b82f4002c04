// Decoding UTF-8 one character at a time, for text that comes from outside (request documents, peers'
// replies) and must be checked before it goes on: to the phone as UTF-16, or into the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Decodes the character at pos and moves pos past it. A byte there that does not begin a well-formed
// character (a stray continuation byte, a sequence cut short, an overlong form, a surrogate or a value
// beyond U+10FFFF) gives -1 and leaves pos where it was.
int32_t NextCodePoint(std::string_view text, std::size_t& pos);

// The offset of the first byte at which NextCodePoint finds no well-formed character (every byte
// before it belongs to one), or std::string_view::npos when the whole text is well-formed UTF-8.
std::size_t FirstMalformedByte(std::string_view text);
