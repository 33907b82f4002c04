#include "utils/VekUtils.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "utils/VekExcept.h"

std::string SubstituteArgs(const std::string& text, const StrVector& args, StrVector* rest) {
    std::string result;
    result.reserve(text.size());
    std::set<size_t> used;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t percent = text.find('%', pos);
        if (percent == std::string::npos) {
            result.append(text, pos, std::string::npos);
            break;
        }
        result.append(text, pos, percent - pos);
        if (percent + 1 == text.size()) {
            result += '%';
            break;
        }
        char next = text[percent + 1];
        if (next == '%') {
            result += '%';
            pos = percent + 2;
        } else if (next >= '1' && next <= '9') {
            size_t digitsEnd = percent + 1;
            uint64_t number = 0;
            while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') {
                // Saturate: a digit run longer than any argument count names no argument.
                number =
                    number > UINT32_MAX ? number : number * 10 + static_cast<uint64_t>(text[digitsEnd] - '0');
                ++digitsEnd;
            }
            if (number - 1 < args.size()) {
                result += args[number - 1];
                used.insert(number - 1);
            } else {
                result.append(text, percent + 1, digitsEnd - percent - 1);
            }
            pos = digitsEnd;
        } else {
            result += '%';
            result += next;
            pos = percent + 2;
        }
    }
    if (rest) {
        for (size_t i = 0; i < args.size(); ++i) {
            if (used.empty() || used.count(i) == 0)
                rest->push_back(args[i]);
        }
    }
    return result;
}

// ---- Number punctuation ----------------------------------------------------------------------------

void PunctSet::SetDefaults() {
    decimalPoint = '.';
    thousandsSep = ',';
    grouping = "3";
}

void NumberPunct::SetDefaults(int which) {
    if (which != 1) {
        numeric.SetDefaults();
        trueName = "true";
        falseName = "false";
    }
    if (which != 0) {
        monetary.SetDefaults();
        positiveSign.clear();
        negativeSign = "-";
    }
}

// ---- Hexadecimal text ------------------------------------------------------------------------------

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t HexText(const void* data, uint32_t len, std::string& out) {
    out.clear();
    if (data == nullptr)
        return 0;
    out.reserve(size_t{len} * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < len; ++i)
        AppendHexByte(out, bytes[i]);
    return len;
}

uint32_t HexText(const VekBuf& buf, std::string& out) {
    return HexText(buf.GetData(), static_cast<uint32_t>(buf.GetSize()), out);
}

void HexDump(const void* data, uint32_t len, std::string& out, uint32_t width, const std::string& sep,
             uint32_t indent) {
    out.clear();
    if (data == nullptr)
        len = 0;
    const size_t perLine = width > indent ? width - indent : 1;
    out.reserve(size_t{len} * (2 + sep.size()) + (size_t{len} * 2 / perLine + 1) * (2 + indent) + 2);
    out.append(indent, ' ');
    size_t lineStart = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < len; ++i) {
        AppendHexByte(out, bytes[i]);
        if (out.size() - lineStart + sep.size() + 2 > width) {
            out += "\r\n";
            lineStart = out.size();
            out.append(indent, ' ');
        } else {
            out += sep;
        }
    }
}

void HexDump(const VekBuf& buf, std::string& out, uint32_t width, const std::string& sep, uint32_t indent) {
    HexDump(buf.GetData(), static_cast<uint32_t>(buf.GetSize()), out, width, sep, indent);
}

void HexTextToBuf(const std::string& text, VekBuf& out, const std::string& separators) {
    if (text.empty())
        return;
    const std::string delimiters = separators + "\r\n \t";
    std::string bytes;
    bytes.reserve(text.size() / 2);
    size_t at = 0;
    while (at < text.size()) {
        const size_t runStart = text.find_first_not_of(delimiters, at);
        if (runStart == std::string::npos)
            break;
        size_t runEnd = text.find_first_of(delimiters, runStart);
        if (runEnd == std::string::npos)
            runEnd = text.size();
        if ((runEnd - runStart) % 2 != 0)
            throw VekExceptBase(vek_code::InvalidData, VEK_LOCATION);
        for (size_t i = runStart; i < runEnd; i += 2) {
            const int high = HexValue(text[i]);
            const int low = HexValue(text[i + 1]);
            if (high < 0 || low < 0)
                throw VekExceptBase(vek_code::InvalidData, VEK_LOCATION);
            bytes += static_cast<char>(high << 4 | low);
        }
        at = runEnd;
    }
    out.Assign(bytes.data(), static_cast<int>(bytes.size()));
}

void HexTextToBytes(const std::string& text, unsigned char*& data, int& len, const std::string& separators) {
    VekBuf buf;
    HexTextToBuf(text, buf, separators);
    buf.Detach(data, len);
}

// ---- Number parsing --------------------------------------------------------------------------------

namespace {

// Unsigned arithmetic: a long digit run wraps instead of overflowing a signed value.
int32_t ParseRadix(const char* s, uint32_t radix, int (*digitValue)(char)) {
    if (s == nullptr)
        return 0;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-')
        ++s;
    uint32_t value = 0;
    for (int digit = digitValue(*s); digit >= 0; digit = digitValue(*++s)) {
        value = value * radix + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int OctValue(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

}  // namespace

int32_t ParseHex(const char* s) {
    return ParseRadix(s, 16, HexValue);
}

int32_t ParseOct(const char* s) {
    return ParseRadix(s, 8, OctValue);
}

int32_t TextToLong(const std::string& s) {
    const long long value = std::strtoll(s.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}
