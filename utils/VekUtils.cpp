/*
 * Implements text helpers: placeholder substitution into pieces, hexadecimal encoding, dumping and
 * decoding, 32-bit radix parsing, locale punctuation lookup, fixed and exponent number text, and
 * whole-file reads and writes. SubstituteArgs is SubstituteArgPieces followed by JoinPieces.
 * Number output runs DoubleToFixedText through std::to_chars, then ExponentToFixed, then
 * FixDecimals. The decimal character comes from GetNumberPunct, either for the user's default
 * locale or for a given std::locale, and parsing swaps that character back to '.' before
 * std::from_chars. File helpers complete the path with FullPath, go through VekFile and close an
 * opened file before returning, quietly when an earlier step already failed.
 */
#include "utils/VekUtils.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "utils/FILE.h"
#include "utils/VekExcept.h"
#include "utils/VekPath.h"
#include "utils/VekText.h"

namespace {

// Keeps the rule that adjacent literal characters share one piece: text is merged into the last
// piece unless that piece is an inserted argument, which must stay separate.
void AppendText(std::vector<TextPiece>& pieces, const std::string& text, size_t from, size_t count) {
    // Zero counts add nothing, so no empty literal piece is ever created (for example between two
    // adjacent placeholders).
    if (count == 0)
        return;
    if (pieces.empty() || pieces.back().inserted)
        pieces.push_back(TextPiece{std::string(), false});
    pieces.back().text.append(text, from, count);
}

}  // namespace

std::vector<TextPiece> SubstituteArgPieces(const std::string& text, const StrVector& args, StrVector* rest) {
    std::vector<TextPiece> pieces;
    std::set<size_t> used;
    size_t pos = 0;
    while (pos < text.size()) {
        // Everything from pos up to the next '%' is literal; with no '%' left, the remainder is
        // appended and the loop ends.
        size_t percent = text.find('%', pos);
        if (percent == std::string::npos) {
            AppendText(pieces, text, pos, text.size() - pos);
            break;
        }
        AppendText(pieces, text, pos, percent - pos);
        // A lone '%' as the last character is kept as it is.
        if (percent + 1 == text.size()) {
            AppendText(pieces, text, percent, 1);
            break;
        }
        char next = text[percent + 1];
        if (next == '%') {
            AppendText(pieces, text, percent, 1);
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
            // Example: "%12" with three arguments gives number 12, and 11 is not below 3, so only
            // "12" is appended; the '%' is dropped.
            if (number - 1 < args.size()) {
                pieces.push_back(TextPiece{args[number - 1], true});
                // An argument used several times is recorded once; the set only decides what goes
                // to rest.
                used.insert(number - 1);
            } else {
                AppendText(pieces, text, percent + 1, digitsEnd - percent - 1);
            }
            pos = digitsEnd;
        } else {
            // Any other "%x" is kept as both characters, and scanning resumes after them.
            AppendText(pieces, text, percent, 2);
            pos = percent + 2;
        }
    }
    // rest receives the unused arguments in their original order and is appended to, not cleared.
    if (rest) {
        for (size_t i = 0; i < args.size(); ++i) {
            if (used.count(i) == 0)
                rest->push_back(args[i]);
        }
    }
    return pieces;
}

std::string JoinPieces(const std::vector<TextPiece>& pieces) {
    std::string result;
    for (const TextPiece& piece : pieces)
        result += piece.text;
    return result;
}

std::string SubstituteArgs(const std::string& text, const StrVector& args, StrVector* rest) {
    return JoinPieces(SubstituteArgPieces(text, args, rest));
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

// Upper-case digits only; HexValue below accepts the same set, so lower-case hex text is rejected
// when decoded.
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

// Returns len, or 0 with out empty when data is null; each byte gives two characters.
uint32_t HexText(const void* data, uint32_t len, std::string& out) {
    out.clear();
    if (data == nullptr)
        return 0;
    // Widened to size_t so that len * 2 cannot wrap in 32 bits.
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
    // perLine only feeds the capacity estimate below; the actual breaking is decided per byte
    // against width.
    const size_t perLine = width > indent ? width - indent : 1;
    out.reserve(size_t{len} * (2 + sep.size()) + (size_t{len} * 2 / perLine + 1) * (2 + indent) + 2);
    out.append(indent, ' ');
    size_t lineStart = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < len; ++i) {
        AppendHexByte(out, bytes[i]);
        // Measures the current line including the separator and the next byte's two digits.
        // Example with width 10, indent 2 and sep " ": after the third byte the line is 10
        // characters, 10+1+2 > 10, so "\r\n" and two blanks follow. The last byte is also followed
        // by a separator or by a line break with indent.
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
    // Delimiters are the caller's separators plus CR, LF, blank and tab.
    const std::string delimiters = separators + "\r\n \t";
    // Bytes collect in a local string so that a throw part-way leaves out unchanged.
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
        // Each run between delimiters must hold whole pairs: "0A 1B\r\n2C" gives three runs and
        // three bytes, while "ABC" throws.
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
    // Detach hands the decoded block to the caller; it runs only when decoding did not throw.
    buf.Detach(data, len);
}

// ---- Number parsing --------------------------------------------------------------------------------

namespace {

// Unsigned arithmetic: a long digit run wraps instead of overflowing a signed value.
int32_t ParseRadix(const char* s, uint32_t radix, int (*digitValue)(char)) {
    if (s == nullptr)
        return 0;
    // Skips blanks and the control characters tab through carriage return.
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-')
        ++s;
    uint32_t value = 0;
    // The string's terminating NUL maps to -1, so the loop stops at the end of the text as well as
    // at the first non-digit.
    for (int digit = digitValue(*s); digit >= 0; digit = digitValue(*++s)) {
        value = value * radix + static_cast<uint32_t>(digit);
    }
    // Negation in unsigned arithmetic keeps two's-complement wrapping: "-10" in hex gives 16, then
    // 0u - 16, which is -16.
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
    // strtoll stops at the first non-digit and gives 0 for no digits; clamping then maps, for
    // example, "3000000000" to INT32_MAX.
    const long long value = std::strtoll(s.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// ---- Floating-point text ---------------------------------------------------------------------------

namespace {

constexpr int kMaxSignificantDigits = 15;
// No double needs a decimal exponent beyond this; a larger one in a text is refused rather than
// expanded into that many zeros.
constexpr long kMaxExponent = 400;

PunctSet ReadPunct(char decimalPoint, char thousandsSep, std::string grouping) {
    PunctSet set;
    set.decimalPoint = decimalPoint;
    set.thousandsSep = thousandsSep;
    set.grouping = std::move(grouping);
    return set;
}

char DecimalOf(const std::locale& loc, bool monetary) {
    const NumberPunct punct = GetNumberPunct(&loc);
    return monetary ? punct.monetary.decimalPoint : punct.numeric.decimalPoint;
}

[[noreturn]] void ThrowBadNumber(const std::string& text) {
    throw VekExceptBaseArg(vek_code::InvalidParameter, VEK_LOCATION, StrVector(text));
}

bool HasExponent(const std::string& text) {
    return text.find_first_of("eE") != std::string::npos;
}

// Number of digits of the integer part of |value| (at least 1).
int IntegerDigits(double value) {
    // The largest finite double has 309 integer digits, so 400 characters hold any fixed output
    // with no decimals.
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof(digits), std::trunc(std::fabs(value)),
                                      std::chars_format::fixed, 0);
    // Zero and values below 1 print as "0", giving 1 digit.
    return static_cast<int>(result.ptr - digits);
}

std::string ToChars(double value, std::chars_format format, int precision) {
    // DoubleToFixedText calls this only after limiting the digits to 15, so the buffer is far
    // larger than needed.
    char text[800];
    const auto result = std::to_chars(text, text + sizeof(text), value, format, precision);
    return std::string(text, result.ptr);
}

}  // namespace

std::locale UserDefaultLocale() {
    try {
        // std::locale("") takes the locale from the environment and throws std::runtime_error when
        // it names one that cannot be built.
        return std::locale("");
    } catch (const std::runtime_error&) {
        // The environment names a locale that is not installed.
        return std::locale::classic();
    }
}

NumberPunct GetNumberPunct(const std::locale* loc, const std::string& name) {
    std::locale named = std::locale::classic();
    // With no locale given, name chooses it; an unknown name keeps the classic locale that named
    // was initialised with.
    if (loc == nullptr) {
        if (name.empty()) {
            named = UserDefaultLocale();
        } else {
            try {
                named = std::locale(name);
            } catch (const std::runtime_error&) {
            }
        }
        loc = &named;
    }
    NumberPunct punct;
    if (std::has_facet<std::numpunct<char>>(*loc)) {
        const auto& facet = std::use_facet<std::numpunct<char>>(*loc);
        punct.numeric = ReadPunct(facet.decimal_point(), facet.thousands_sep(), facet.grouping());
        punct.trueName = facet.truename();
        punct.falseName = facet.falsename();
    } else {
        // Resets both halves, but this runs before the monetary facet is read, so that facet's
        // values still overwrite the monetary half.
        punct.SetDefaults(2);
    }
    if (std::has_facet<std::moneypunct<char>>(*loc)) {
        // moneypunct<char> here is the local (not international) money punctuation.
        const auto& facet = std::use_facet<std::moneypunct<char>>(*loc);
        punct.monetary = ReadPunct(facet.decimal_point(), facet.thousands_sep(), facet.grouping());
        punct.positiveSign = facet.positive_sign();
        punct.negativeSign = facet.negative_sign();
    } else {
        punct.SetDefaults(1);
    }
    return punct;
}

std::string DoubleToText(double value, int decimals) {
    // The locale is looked up again on every call; no punctuation is cached.
    return DoubleToFixedText(value, decimals, GetNumberPunct().numeric.decimalPoint);
}

std::string DoubleToTextLocale(double value, int decimals, const std::locale& loc, bool monetary) {
    return DoubleToFixedText(value, decimals, DecimalOf(loc, monetary));
}

std::string DoubleToFixedText(double value, int decimals, char decimal) {
    if (std::isnan(value))
        throw VekExceptBaseArg(vek_code::ValueNotAllowed, VEK_LOCATION, StrVector());
    // Tiny, subnormal and negative zero values become +0, so "-0" is never produced.
    if (std::fabs(value) < DBL_MIN)
        value = 0;
    // Only +infinity is above DBL_MAX, and only -infinity is below -DBL_MAX.
    if (value > DBL_MAX)
        throw VekExceptBaseArg(vek_code::ValueTooLarge, VEK_LOCATION, StrVector());
    if (value < -DBL_MAX)
        throw VekExceptBaseArg(vek_code::ValueTooSmall, VEK_LOCATION, StrVector());
    if (decimals < 0)
        decimals = -1;
    // Example: 123.4 with 2 decimals needs 3 + 2 = 5 digits; 1e15 with 1 decimal needs 16 and
    // throws. With a negative count, 15 is used and never exceeds the limit.
    const int digits = decimals < 0 ? kMaxSignificantDigits : IntegerDigits(value) + decimals;
    if (digits > kMaxSignificantDigits) {
        throw VekExceptBaseArg(vek_code::ValueTooLarge, VEK_LOCATION,
                               StrVector("Számjegyek/Korlát").Add(digits).Add(kMaxSignificantDigits));
    }
    // With a count of decimals the value is rounded to exactly that many; counting significant digits
    // instead would round 0.7 to "0" with no decimals and keep 0.05 whole with one.
    std::string text = decimals < 0 ? ToChars(value, std::chars_format::general, kMaxSignificantDigits)
                                    : ToChars(value, std::chars_format::fixed, decimals);
    // std::to_chars always writes '.', which is replaced by the requested character here.
    const size_t point = text.find('.');
    if (point != std::string::npos)
        text[point] = decimal;
    // The general format may give "1e+20" for large values, which is spelled out in full;
    // FixDecimals then only trims or pads to the requested count.
    return FixDecimals(ExponentToFixed(text, decimal), decimals, decimal);
}

std::string FixDecimals(const std::string& text, int decimals) {
    return FixDecimals(text, decimals, GetNumberPunct().monetary.decimalPoint);
}

std::string FixDecimals(const std::string& text, int decimals, const std::locale& loc, bool monetary) {
    return FixDecimals(text, decimals, DecimalOf(loc, monetary));
}

std::string FixDecimals(const std::string& text, int decimals, char decimal) {
    // Decimals are never rounded here: "1,5" with 0 decimals is cut to "1", and "1,5" with 3
    // becomes "1,500".
    std::string result = text;
    size_t point = result.find(decimal);
    if (decimals > 0) {
        if (point == std::string::npos) {
            point = result.size();
            result += decimal;
        }
        const size_t fraction = result.size() - point - 1;
        if (fraction < static_cast<size_t>(decimals))
            result.append(static_cast<size_t>(decimals) - fraction, '0');
    } else if (decimals == 0) {
        if (point != std::string::npos)
            result.erase(point);
    } else if (point != std::string::npos && point + 1 == result.size()) {
        result.erase(point);
    }
    return result;
}

std::string ExponentToFixed(const std::string& text, const std::locale& loc, bool monetary) {
    return ExponentToFixed(text, DecimalOf(loc, monetary));
}

std::string ExponentToFixed(const std::string& text, char decimal) {
    const size_t e = text.find_first_of("eE");
    if (e == std::string::npos)
        return text;
    // The exponent is accepted when it passes IsDigits as a whole, or when its first character
    // passes IsPuncts and the rest IsDigits; anything else throws with the text.
    const std::string exponentText = text.substr(e + 1);
    const bool signedDigits =
        !exponentText.empty() && IsPuncts(exponentText, 0, 1) && IsDigits(exponentText, 1);
    if (!signedDigits && !IsDigits(exponentText))
        ThrowBadNumber(text);

    // The exponent's digits may run long: the value saturates, and anything beyond the range of a
    // double is refused.
    const bool negativeExponent = !exponentText.empty() && exponentText[0] == '-';
    // Only '+', '-' or a digit may lead a valid exponent; another leading punctuation character
    // yields an exponent of 0.
    const bool numericSign = exponentText.empty() || exponentText[0] == '-' || exponentText[0] == '+' ||
                             IsDigits(exponentText, 0, 1);
    long magnitude = 0;
    for (char c : exponentText) {
        if (c >= '0' && c <= '9')
            magnitude = std::min(magnitude * 10 + (c - '0'), kMaxExponent + 1);
    }
    if (!numericSign)
        magnitude = 0;
    if (magnitude > kMaxExponent)
        ThrowBadNumber(text);
    const long exponent = negativeExponent ? -magnitude : magnitude;

    std::string mantissa = text.substr(0, e);
    std::string sign;
    // Only a leading '-' is taken as the sign; it is put back in front of the result at the end.
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    const size_t point = mantissa.find(decimal);
    std::string result;
    if (exponent < 0) {
        // The decimal character moves left by |x| places; integer digits it passes go behind it, and
        // where there are too few, zeros fill in ("12,5e-1" is "1,25", "2e-3" is "0,002").
        const std::string integer = mantissa.substr(0, point);
        const std::string fraction = point == std::string::npos ? std::string() : mantissa.substr(point + 1);
        const size_t shift = static_cast<size_t>(-exponent);
        // Shift smaller than the integer part keeps some integer digits: "12,5e-1" keeps 1, giving
        // "1,25".
        if (shift < integer.size()) {
            const size_t kept = integer.size() - shift;
            result = integer.substr(0, kept) + decimal + integer.substr(kept) + fraction;
        } else {
            // Otherwise zeros fill the gap after "0" and the decimal character: "2e-3" gives "0,"
            // + "00" + "2".
            result =
                std::string("0") + decimal + std::string(shift - integer.size(), '0') + integer + fraction;
        }
    } else if (exponent == 0) {
        result = mantissa;
    } else if (point == std::string::npos) {
        // With no decimal character, the mantissa gains exponent zeros: "2e3" becomes "2000".
        result = mantissa + std::string(static_cast<size_t>(exponent), '0');
    } else {
        const std::string fraction = mantissa.substr(point + 1);
        const size_t shift = static_cast<size_t>(exponent);
        // Fraction digits move into the integer part; "1,2345e+2" gives "123" and then ",45"
        // below, while "1,5e+3" gives "15" and two padding zeros.
        result = mantissa.substr(0, point) + fraction.substr(0, std::min(shift, fraction.size()));
        if (shift < fraction.size()) {
            result += decimal;
            result += fraction.substr(shift);
        } else {
            result.append(shift - fraction.size(), '0');
        }
    }
    return sign + result;
}

std::string FixedToExponent(const std::string& text, const std::locale& loc, bool monetary) {
    return FixedToExponent(text, DecimalOf(loc, monetary));
}

std::string FixedToExponent(const std::string& text, char decimal) {
    if (HasExponent(text))
        return text;
    std::string sign;
    std::string t = text;
    if (!t.empty() && t[0] == '-') {
        sign = "-";
        t.erase(0, 1);
    }
    const size_t point = t.find(decimal);
    size_t first = 0;  // the first significant digit
    // first skips leading zeros and decimal characters to reach the first non-zero digit; the
    // exponent is counted from it.
    while (first < t.size() && (t[first] == decimal || t[first] == '0'))
        ++first;
    if (first == t.size()) {
        // Only zeros (and decimal characters): the value 0, also when written with decimals.
        return "0.0e+0";
    }
    auto exponentText = [](long exponent) {
        return (exponent < 0 ? "-" : "+") + std::to_string(std::labs(exponent));
    };
    // Without a decimal character this branch writes '.' in the result, as in "1200" -> "1.2e+3":
    // first 0, last 1, exponent 4 - 1 - 0 = 3.
    if (point == std::string::npos) {
        if (!IsDigits(t))
            ThrowBadNumber(text);
        // Trailing zeros are dropped from the mantissa, but only in this branch; "1,50" keeps its
        // zero.
        const size_t last = t.find_last_not_of('0');
        // Leading zeros do not count towards the exponent.
        return sign + t[first] + "." + t.substr(first + 1, last - first) + "e" +
               exponentText(static_cast<long>(t.size() - 1 - first));
    }
    if (!IsDigits(t, 0, point) || !IsDigits(t, point + 1))
        ThrowBadNumber(text);
    // Non-zero digit before the decimal character: "123,45" has point 3 and first 0, giving "1"
    // "," "23" "45" and exponent +2.
    if (point > first) {
        return sign + t[first] + decimal + t.substr(first + 1, point - first - 1) + t.substr(point + 1) +
               "e" + exponentText(static_cast<long>(point - first - 1));
    }
    // All digits lie after the decimal character: "0,0125" has point 1 and first 3, giving "1,25"
    // and exponent 1 - 3 = -2.
    return sign + t[first] + decimal + t.substr(first + 1) + "e" +
           exponentText(static_cast<long>(point) - static_cast<long>(first));
}

namespace {

double ParseDouble(const std::string& text, char decimal) {
    std::string copy = text;
    if (decimal != '.')
        std::replace(copy.begin(), copy.end(), decimal, '.');
    size_t at = 0;
    while (at < copy.size() && (copy[at] == ' ' || (copy[at] >= '\t' && copy[at] <= '\r')))
        ++at;
    // std::from_chars does not accept a leading '+', so it is skipped; "+-" keeps the '+' so that
    // the text is not read as negative.
    if (at < copy.size() && copy[at] == '+' && at + 1 < copy.size() && copy[at + 1] != '-')
        ++at;
    const char* first = copy.data() + at;
    const char* last = copy.data() + copy.size();
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    // On a range error std::from_chars leaves value unset, so the result is rebuilt from the
    // matched text: "1e-400" gives 0 and "-1e400" gives -HUGE_VAL.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, with the number's sign.
        const std::string number(first, result.ptr);
        const size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < number.size() && number[e + 1] == '-';
        const bool negative = *first == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        return negative ? -value : value;
    }
    // Any other error, such as no digits at all, gives 0.
    return result.ec == std::errc() ? value : 0.0;
}

}  // namespace

double TextToDouble(const std::string& text, bool monetary) {
    const NumberPunct punct = GetNumberPunct();
    return ParseDouble(text, monetary ? punct.monetary.decimalPoint : punct.numeric.decimalPoint);
}

double TextToDouble(const std::string& text, const std::locale& loc, bool monetary) {
    return ParseDouble(text, DecimalOf(loc, monetary));
}

// ---- Floating-point elements of StrVector ------------------------------------------------------------

StrVector::StrVector(double value) {
    // Arguments of type double become text with 15 significant digits and the user's default
    // decimal character; NaN and infinities throw from DoubleToText.
    push_back(DoubleToText(value, -1));
}
StrVector& StrVector::Add(double value) {
    return Add(DoubleToText(value, -1));
}
StrVector& StrVector::Add(float value) {
    return Add(static_cast<double>(value));
}

// ---- File text ---------------------------------------------------------------------------------------

namespace {

// Reads the open file whole into buf; false (or a throw) on failure.
bool ReadWholeFile(VekFile& file, const std::string& path, VekBuf& buf, bool throwOnError) {
    const uint64_t size = file.GetSize(throwOnError);
    // kSizeFailed is the size call's failure value; with throwOnError the call itself may throw
    // instead.
    if (size == VekFile::kSizeFailed)
        return false;
    // VekBuf sizes are int, so files beyond INT_MAX bytes cannot be held.
    if (size > static_cast<uint64_t>(INT_MAX)) {
        if (!throwOnError)
            return false;
        throw VekExceptBaseArg(vek_code::ValueTooLarge, VEK_LOCATION,
                               StrVector(path).Add(static_cast<unsigned long long>(size)));
    }
    buf.AssignFill(0, static_cast<int>(size));
    // An empty file needs no read; buf is left empty and this counts as success.
    if (size == 0)
        return true;
    uint32_t read = 0;
    // A non-zero result from ReadAt is treated as failure.
    if (file.ReadAt(buf.GetData(), static_cast<uint32_t>(size), 0, &read, throwOnError) != 0)
        return false;
    if (read < size) {
        // The file shrank while it was read: keep only the bytes that came from it.
        VekBuf shorter(buf.GetData(), static_cast<int>(read));
        // Copies only the bytes that were read, so buf's size matches the data and no zero padding
        // remains.
        buf = std::move(shorter);
    }
    return true;
}

}  // namespace

bool ReadFileToBuffer(const std::string& path, VekBuf& buf, bool throwOnError) {
    const std::string fullPath = FullPath(path, true);
    VekFile file;
    if (!file.Open(fullPath.c_str(), "rs", false, throwOnError))
        return false;
    if (!ReadWholeFile(file, fullPath, buf, throwOnError)) {
        // Closing without throwing leaves the read failure as the outcome instead of replacing it
        // with a close error.
        file.Close(false);
        return false;
    }
    // Success also needs a clean close; a failing close makes the whole read report false or
    // throw.
    return file.Close(throwOnError);
}

bool ReadFileText(const std::string& path, std::string& text, bool throwOnError) {
    // Cleared first, so that text is empty after any failure.
    text.clear();
    VekBuf buf;
    if (!ReadFileToBuffer(path, buf, throwOnError))
        return false;
    if (!buf.IsEmpty())
        text.assign(reinterpret_cast<const char*>(buf.GetData()), static_cast<size_t>(buf.GetSize()));
    return true;
}

bool WriteBufferToFile(const VekBuf& buf, const std::string& path, bool throwOnError, bool clearReadOnly,
                       bool createDirectories) {
    const std::string fullPath = FullPath(path, true);
    // The result of SetAttributes is not checked here; a file that stays read-only surfaces when
    // it is opened.
    if (clearReadOnly && IsReadOnly(fullPath)) {
        SetAttributes(fullPath, vek_attr::ReadOnly, false, throwOnError);
    }
    VekFile file;
    if (!file.Open(fullPath.c_str(), "Ws", createDirectories, throwOnError))
        return false;
    // An empty buffer skips the write, so the file is only opened and closed.
    if (!buf.IsEmpty()) {
        const auto size = static_cast<uint32_t>(buf.GetSize());
        uint32_t written = 0;
        // A short write counts as failure even when WriteAtEnd reports no error.
        if (file.WriteAtEnd(buf.GetData(), size, &written, throwOnError) != 0 || written != size) {
            file.Close(false);
            return false;
        }
    }
    return file.Close(throwOnError);
}

bool WriteFileText(const std::string& text, const std::string& path, bool throwOnError, bool clearReadOnly,
                   bool createDirectories) {
    // VekBuf takes an int size, so longer texts are refused before any file is touched.
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        if (!throwOnError)
            return false;
        throw VekExceptBaseArg(vek_code::ValueTooLarge, VEK_LOCATION,
                               StrVector(path).Add(static_cast<unsigned long long>(text.size())));
    }
    // The whole text goes out: a NUL byte inside it is data, not its end.
    const VekBuf buf(text.data(), static_cast<int>(text.size()));
    return WriteBufferToFile(buf, path, throwOnError, clearReadOnly, createDirectories);
}
