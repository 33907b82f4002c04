/*
 * Provides what the mask header declares: the texts of the date exception codes, formatting
 * through strftime, position-aligned parsing of fields by a mask, the range check of decimal
 * date-time numbers, and table-driven text replacement. Formatting always runs fields → std::tm →
 * FormatTm. A date or date-time first passes through DateToTm or DateTimeToTm, which zero the
 * record for values they cannot represent. ParseByMask walks mask and text together with two
 * cursors and writes each field as soon as it is read, so a later failure leaves the earlier
 * fields already changed.
 */
#include "utils/VekDateMask.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "utils/VekDate.h"
#include "utils/VekDateTime.h"

namespace vekDate {

namespace {

// Indexed by code minus date_code::First, so the entries must stay in code order with one entry
// per code from First to Last; GetCodeText range-checks the code before indexing.
constexpr const char* kCodeTexts[] = {
    "Érvénytelen dátum, vagy idő!",  // 650
    "Érvénytelen dátum!",            // 651
    "Érvénytelen idő!",              // 652
    "Érvénytelen év!",               // 653
    "Érvénytelen hónap!",            // 654
    "Érvénytelen nap!",              // 655
    "Érvénytelen óra!",              // 656
    "Érvénytelen perc!",             // 657
    "Érvénytelen másodperc!",        // 658
    "Érvénytelen dátum maszk!",      // 659
    "Dátum maszk igazítási hiba!",   // 660
    "Dátum maszk túl hosszú!",       // 661
    "Dátum tár olvasási hiba!",      // 662
    "Dátum tár írási hiba",          // 663
};

// strftime writes at most this many characters and the terminating zero into the buffer.
constexpr size_t kFormatBufferSize = 260;
// The limit handed to strftime is one below the buffer size, so the result holds at most 258
// characters and its zero, and the buffer's last byte is never written.
constexpr size_t kFormatLimit = 259;
// A field of ParseByMask is never wider than this.
constexpr int kMaxFieldWidth = 10;

// Two-digit years: 0-35 are this century, 36-99 the last one.
constexpr int16_t kTwoDigitYearPivot = 36;

// n decimal digits from the text (which ends at its zero) as a number.
bool ReadNumberField(const char* at, int width, int16_t& out) {
    // The width also bounds the copy into digits below, which has room for kMaxFieldWidth
    // characters and a zero.
    if (width > kMaxFieldWidth)
        return false;
    // Zero-filled, so atoi sees exactly the digits copied followed by a terminating zero.
    char digits[kMaxFieldWidth + 1] = {};
    for (int i = 0; i < width; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(at[i])))
            return false;  // the end of the text, too
        digits[i] = at[i];
    }
    // ParseByMask asks for 2 or 4 digits, so the value is at most 9999 and fits int16_t.
    out = static_cast<int16_t>(std::atoi(digits));
    return true;
}

}  // namespace

VekExceptDateTime::VekExceptDateTime(int code, const StrVector& args) : VekExceptBaseArg(code, args) {}

VekExceptDateTime::VekExceptDateTime(int code, const SourceLocation& location, const StrVector& args)
    : VekExceptBaseArg(code, location, args) {}

VekExceptDateTime::~VekExceptDateTime() = default;

const char* VekExceptDateTime::GetCodeText() const {
    const int code = GetCode();
    if (code < date_code::First || code > date_code::Last)
        return nullptr;
    return kCodeTexts[code - date_code::First];
}

std::string FormatTm(const std::tm& tm, const char* mask) {
    if (!mask)
        return std::string();
    char buffer[kFormatBufferSize] = {};
    // strftime returns 0 both for an empty result and for one that does not fit, and the buffer
    // contents are then unspecified. Clearing the first byte makes the result the empty text
    // rather than a cut one.
    if (std::strftime(buffer, kFormatLimit, mask, &tm) == 0)
        buffer[0] = '\0';
    return buffer;
}

std::string FormatDate(const DateValue& value, const char* mask) {
    std::tm tm{};
    // The result of DateToTm is not needed: on failure it leaves a zeroed record, which formats as
    // the zeroed date.
    DateToTm(value, tm);
    return FormatTm(tm, mask);
}

std::string FormatDateTime(const DateTimeValue& value, const char* mask) {
    std::tm tm{};
    DateTimeToTm(value, tm);
    return FormatTm(tm, mask);
}

bool FieldsToTm(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                std::tm& out) {
    // Years before 1900 are refused, and out is zeroed so that the formatting callers print the
    // zeroed record.
    if (year < 1900) {
        out = std::tm{};
        return false;
    }
    out.tm_year = year - 1900;
    out.tm_mon = month - 1;
    out.tm_mday = day;
    out.tm_hour = hour;
    out.tm_min = minute;
    out.tm_sec = second;
    // The weekday and the day of the year, so that %a, %A, %u, %w, %j and the week numbers are right.
    if (ValidateDate(year, month, day, false)) {
        out.tm_wday = DayOfWeek(year, month, day);
        // DayOfYear counts from 1 and tm_yday counts from 0: 2009-02-12 is day 43 (31 + 12),
        // stored as 42.
        out.tm_yday = DayOfYear(year, month, day) - 1;
    }
    // An invalid date with a year from 1900 still returns true; tm_wday and tm_yday then keep what
    // out held, and the callers here pass a zeroed record.
    return true;
}

std::string FormatFields(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                         int16_t second, const char* mask) {
    std::tm tm{};
    FieldsToTm(year, month, day, hour, minute, second, tm);
    return FormatTm(tm, mask);
}

bool ParseByMask(const char* text, const char* mask, int16_t& year, int16_t& month, int16_t& day,
                 int16_t& hour, int16_t& minute, int16_t& second, bool throwOnError) {
    // Only a missing text or mask can throw; every later failure returns false, even with
    // throwOnError.
    if (!text || !mask) {
        if (throwOnError)
            throw VekExceptDateTime(date_code::InvalidDate);
        return false;
    }
    const size_t textLength = std::strlen(text);
    const char* textEnd = text + textLength;
    const char* t = text;
    const char* m = mask;
    // Each pass handles one directive. With the text "2009.02.12." and the mask "%Y.%m.%d.", %Y
    // reads 2009 at offset 0. The mask is then ".%m.%d.", so one text character is passed over and
    // %m reads 02, and %d reads 12 the same way. The final "." holds no directive, so the loop
    // returns true without comparing it or any text that is left.
    for (;;) {
        const char* directive = std::strchr(m, '%');
        if (!directive)
            return true;
        const size_t skipped = static_cast<size_t>(directive - m);
        // The mask characters before the directive stand for as many text characters.
        if (static_cast<size_t>(textEnd - t) <= skipped)
            return false;
        // The length check above keeps x before textEnd. The field reader stops at the text's
        // zero, so neither path reads past the end.
        const char* x = t + skipped;
        const char letter = directive[1];
        if (letter == '\0')
            return false;

        int16_t* field = nullptr;
        int width = 0;
        switch (letter) {
            case 'Y':
                field = &year, width = 4;
                break;
            case 'y':
                field = &year, width = 2;
                break;
            case 'm':
                field = &month, width = 2;
                break;
            case 'd':
                field = &day, width = 2;
                break;
            case 'H':
                field = &hour, width = 2;
                break;
            case 'M':
                field = &minute, width = 2;
                break;
            case 'S':
                field = &second, width = 2;
                break;
            default:
                break;  // "%%" and every other letter stand for one text character
        }
        if (field) {
            int16_t number = 0;
            if (!ReadNumberField(x, width, number))
                return false;
            // Two-digit years pivot at 36: 35 becomes 2035 and 36 becomes 1936.
            if (letter == 'y')
                number = static_cast<int16_t>(number + (number < kTwoDigitYearPivot ? 2000 : 1900));
            *field = number;
            t = x + width;
        } else {
            // A directive without a field consumes exactly one text character, whatever it holds.
            // Since x lies before textEnd, t reaches at most textEnd.
            t = x + 1;
        }
        // Every directive is two mask characters; this also skips the second % of %%.
        m = directive + 2;
    }
}

bool ParseByMask(const char* text, const char* mask, int16_t& year, int16_t& month, int16_t& day,
                 bool throwOnError) {
    // Holders for the time fields a date-only caller does not want; %H, %M and %S in the mask
    // still parse into them, and the values are dropped.
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
    return ParseByMask(text, mask, year, month, day, hour, minute, second, throwOnError);
}

std::string NumberArgument(double x) {
    // The library's number text throws for a value that is not finite; the argument of an exception
    // that reports such a value must not.
    if (std::isfinite(x))
        return StrVector(x)[0];
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%g", x);
    return buffer;
}

bool ValidateDateTimeNumber(double x, bool throwOnError) {
    // Only the numeric range is checked here. NaN fails every comparison, so it is rejected.
    if (x == 0 || (x >= 10101 && x <= 99991231235959.0))
        return true;
    if (throwOnError)
        throw VekExceptDateTime(date_code::InvalidDateTime, StrVector(NumberArgument(x)));
    return false;
}

std::string ReplaceByTable(const std::string& text, const std::vector<TextPair>& table, PairMember key,
                           PairMember replacement) {
    auto member = [](const TextPair& pair, PairMember which) -> const std::string& {
        return which == PairMember::First ? pair.first : pair.second;
    };
    std::string result;
    size_t pos = 0;
    // Empty keys are skipped, so each pass advances pos by at least one. Example: the table
    // {("ab","X"),("a","Y")} keyed by First on "aab". At 0, "ab" does not match "aa" but "a" does,
    // giving Y; at 1, "ab" matches, giving X. The result is "YX".
    while (pos < text.size()) {
        const TextPair* match = nullptr;
        for (const TextPair& pair : table) {
            const std::string& k = member(pair, key);
            if (!k.empty() && text.compare(pos, k.size(), k) == 0) {
                match = &pair;
                break;
            }
        }
        if (match) {
            result += member(*match, replacement);
            pos += member(*match, key).size();
        } else {
            result += text[pos++];
        }
    }
    return result;
}

}  // namespace vekDate
