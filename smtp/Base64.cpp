/*
 * Encodes and decodes base64. Base64Encode packs each three input bytes into four alphabet
 * characters, pads a short last group with "=", and can put CR LF after every 19 groups.
 * Base64Decode looks each byte up in a table built at compile time and shifts six bits per
 * character into a group, writing three bytes per four characters. At the end it checks that the
 * padding completes the last group. Base64EncodeString only forwards to Base64Encode.
 */
#include "smtp/Base64.h"

#include <cstdint>

namespace {

constexpr size_t kGroupsPerLine = 19;  // 19 groups of four characters = 76 characters per line

// The 6-bit value of every byte: 0..63 for the alphabet, kSpace for line space, kBad for the rest.
constexpr int8_t kSpace = -2;
constexpr int8_t kBad = -1;
struct DecodeTable {
    int8_t value[256];
    constexpr DecodeTable() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = kBad;
        for (int v = 0; v < 26; ++v) {
            value['A' + v] = static_cast<int8_t>(v);
            value['a' + v] = static_cast<int8_t>(v + 26);
        }
        for (int v = 0; v < 10; ++v)
            value['0' + v] = static_cast<int8_t>(v + 52);
        value[static_cast<int>('+')] = 62;
        value[static_cast<int>('/')] = 63;
        value[static_cast<int>('\r')] = value[static_cast<int>('\n')] = kSpace;
        value[static_cast<int>(' ')] = value[static_cast<int>('\t')] = kSpace;
    }
};
constexpr DecodeTable kDecode;

}  // namespace

char Base64Char(int value) {
    // "=" sits at index 64, so Base64Char(64) gives the padding character.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    if (value < 0 || value > 64)
        return '\0';
    return kAlphabet[value];
}

std::string Base64Encode(std::string_view bytes, bool lineBreaks) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t length = bytes.size();
    const size_t groups = (length + 2) / 3;
    // The loop adds a break each time a line reaches 19 groups, so there are exactly groups / 19
    // of them. For 57 bytes that is 19 groups and one break: 76 + 2 = 78 characters, ending in CR
    // LF.
    const size_t breaks = lineBreaks ? groups / kGroupsPerLine : 0;
    std::string out(groups * 4 + breaks * 2, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* next = out.data();
    size_t groupsOnLine = 0;
    for (size_t i = 0; i < length; i += 3) {
        // Only the last group can hold fewer than three bytes. For 4 bytes, the second group has
        // one byte, gives two characters and then "==".
        size_t have = length - i >= 3 ? 3 : length - i;
        uint32_t triple = uint32_t{in[i]} << 16;
        if (have > 1)
            triple |= uint32_t{in[i + 1]} << 8;
        if (have > 2)
            triple |= in[i + 2];
        *next++ = kAlphabet[(triple >> 18) & 63];
        *next++ = kAlphabet[(triple >> 12) & 63];
        *next++ = have > 1 ? kAlphabet[(triple >> 6) & 63] : '=';
        *next++ = have > 2 ? kAlphabet[triple & 63] : '=';
        if (lineBreaks && ++groupsOnLine == kGroupsPerLine) {
            *next++ = '\r';
            *next++ = '\n';
            groupsOnLine = 0;
        }
    }
    return out;
}

std::string Base64EncodeString(const std::string& text, bool lineBreaks) {
    return Base64Encode(text, lineBreaks);
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    // Complete groups give at most 3 bytes per 4 characters, and the +3 leaves room for a padded
    // group. The string is cut to what was written at the end.
    bytes.assign(text.size() / 4 * 3 + 3, '\0');
    char* out = bytes.data();
    uint32_t group = 0;
    int filled = 0;   // characters of the current group
    int padding = 0;  // "=" seen; only more "=" and line space may follow
    for (char ch : text) {
        int8_t value = kDecode.value[static_cast<unsigned char>(ch)];
        // Once "=" has been seen, an alphabet character falls through to the check below and
        // fails, because it is not "=".
        if (value >= 0 && padding == 0) {
            group = (group << 6) | static_cast<uint32_t>(value);
            if (++filled == 4) {
                *out++ = static_cast<char>(group >> 16);
                *out++ = static_cast<char>(group >> 8);
                *out++ = static_cast<char>(group);
                group = 0;
                filled = 0;
            }
            continue;
        }
        if (value == kSpace)
            continue;
        // Padding only completes a group that already holds two or three characters.
        if (ch != '=' || filled + padding < 2 || ++padding + filled > 4)
            return false;
    }
    if (padding > 0) {
        if (filled + padding != 4)
            return false;
        // Two characters hold 12 bits and the byte is the top 8 (>> 4). Three hold 18 bits, giving
        // two bytes at >> 10 and >> 2. The leftover low bits are dropped.
        if (filled == 2) {
            *out++ = static_cast<char>(group >> 4);
        } else {
            *out++ = static_cast<char>(group >> 10);
            *out++ = static_cast<char>(group >> 2);
        }
    } else if (filled != 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(out - bytes.data()));
    return true;
}
