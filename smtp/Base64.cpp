#include "smtp/Base64.h"

#include <cstdint>

namespace {

constexpr size_t kGroupsPerLine = 19;  // 19 groups of four characters = 76 characters per line

// The 6-bit value of an alphabet character, or -1.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsLineSpace(char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

}  // namespace

char Base64Char(int value) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    if (value < 0 || value > 64)
        return '\0';
    return kAlphabet[value];
}

std::string Base64Encode(std::string_view bytes, bool lineBreaks) {
    std::string out;
    size_t groups = (bytes.size() + 2) / 3;
    out.reserve(groups * 4 + (lineBreaks ? groups / kGroupsPerLine * 2 + 2 : 0));
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t length = bytes.size();
    size_t groupsOnLine = 0;
    for (size_t i = 0; i < length; i += 3) {
        uint32_t triple = uint32_t{in[i]} << 16;
        size_t have = length - i >= 3 ? 3 : length - i;
        if (have > 1)
            triple |= uint32_t{in[i + 1]} << 8;
        if (have > 2)
            triple |= in[i + 2];
        out += Base64Char((triple >> 18) & 63);
        out += Base64Char((triple >> 12) & 63);
        out += have > 1 ? Base64Char((triple >> 6) & 63) : '=';
        out += have > 2 ? Base64Char(triple & 63) : '=';
        if (lineBreaks && ++groupsOnLine == kGroupsPerLine) {
            out += "\r\n";
            groupsOnLine = 0;
        }
    }
    return out;
}

std::string Base64EncodeString(const std::string& text, bool lineBreaks) {
    return Base64Encode(text, lineBreaks);
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int filled = 0;   // characters of the current group
    int padding = 0;  // "=" seen; only more "=" and line space may follow
    for (char c : text) {
        if (IsLineSpace(c))
            continue;
        if (c == '=') {
            // Padding only completes a group that already holds two or three characters.
            if (filled + padding < 2)
                return false;
            if (++padding + filled > 4)
                return false;
            continue;
        }
        int value = Base64Value(static_cast<unsigned char>(c));
        if (value < 0 || padding > 0)
            return false;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++filled == 4) {
            bytes += static_cast<char>(group >> 16);
            bytes += static_cast<char>(group >> 8);
            bytes += static_cast<char>(group);
            group = 0;
            filled = 0;
        }
    }
    if (padding > 0) {
        if (filled + padding != 4)
            return false;
        if (filled == 2) {
            bytes += static_cast<char>(group >> 4);
        } else {
            bytes += static_cast<char>(group >> 10);
            bytes += static_cast<char>(group >> 2);
        }
        return true;
    }
    return filled == 0;
}
