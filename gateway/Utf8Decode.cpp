/*
 * Decodes UTF-8 by its lead byte: the lead fixes the length, NextCodePoint folds in six bits per
 * continuation byte and refuses overlong forms, surrogates and values past U+10FFFF, and
 * FirstMalformedByte walks a text with it.
 */
#include "gateway/Utf8Decode.h"

namespace {

// Bytes a UTF-8 sequence announces by its lead byte; 0 for a byte that cannot lead one.
int Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

}  // namespace

int32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int length = Utf8SequenceLength(lead);
    if (length == 0 || pos + length > text.size())
        return -1;
    if (length == 1) {
        ++pos;
        return lead;
    }
    // The lead keeps 7 - length payload bits. For lead 0xC3, 0x7F >> 2 = 0x1F gives 3, and a next
    // byte 0xA9 then makes (3 << 6) | 0x29 = 0xE9.
    int32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr int32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    pos += length;
    return value;
}

std::size_t FirstMalformedByte(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // A failure leaves pos on the refused byte, which is the answer; a success moves pos on,
        // and that is the loop's only step.
        if (NextCodePoint(text, pos) < 0)
            return pos;
    }
    return std::string_view::npos;
}
