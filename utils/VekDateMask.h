// Date masks, parsing, formatting and the date exception of the date classes (namespace vekDate).
//
// Formatting hands a mask to the C library's strftime (every directive it knows, in the process's
// current locale); the result is at most 258 characters, and a longer or empty result is the empty
// text, never a cut one. Parsing is ParseByMask, which knows the directives %Y %y %m %d %H %M %S and
// %% and aligns text and mask by position: the mask characters between directives are passed over in
// the text by count, whatever the text holds there. Texts and masks given to ParseByMask are untrusted:
// it never reads past the end of either.
//
// vekDate::VekExceptDateTime carries the codes 650-663 of the date classes with their own texts; for
// any other code (18 is thrown too) it has no text and what() gives the generic table's text.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "utils/VekExcept.h"

namespace vekDate {

namespace date_code {
constexpr int InvalidDateTime = 650;  // a decimal date-time number out of range
constexpr int InvalidDate = 651;      // invalid date, missing text or mask, unusable object
constexpr int InvalidTime = 652;      // local-time conversion failed
constexpr int InvalidYear = 653;
constexpr int InvalidMonth = 654;
constexpr int InvalidDay = 655;
constexpr int InvalidHour = 656;
constexpr int InvalidMinute = 657;
constexpr int InvalidSecond = 658;
constexpr int First = 650;
constexpr int Last = 663;
}  // namespace date_code

class VekExceptDateTime : public VekExceptBaseArg {
  public:
    explicit VekExceptDateTime(int code, const StrVector& args = StrVector());
    VekExceptDateTime(int code, const SourceLocation& location, const StrVector& args);
    VekExceptDateTime(const VekExceptDateTime&) = default;
    ~VekExceptDateTime() override;

    // The table text for 650-663; null for every other code.
    const char* GetCodeText() const override;
};

// The masks every date and date-time object uses by default.
inline constexpr const char DefaultDateFormat[] = "%Y.%m.%d.";
inline constexpr const char DefaultTimeFormat[] = "%H:%M:%S";
inline constexpr const char DefaultDateTimeFormat[] = "%Y.%m.%d. %H:%M:%S";

// strftime of the broken-down time through the mask; empty for a null mask, an empty result or one
// longer than 258 characters.
std::string FormatTm(const std::tm& tm, const char* mask);
inline std::string FormatTm(const std::tm& tm, const std::string& mask) {
    return FormatTm(tm, mask.c_str());
}

struct DateValue;
struct DateTimeValue;

// A date or date-time formatted through the mask (FormatTm of its broken-down time). The null value,
// an invalid one and years before 1900 format as the zeroed record ("%Y.%m.%d." gives "1900.01.00.").
std::string FormatDate(const DateValue& value, const char* mask);
std::string FormatDateTime(const DateTimeValue& value, const char* mask);

// Six fields into a broken-down time, not validated; the weekday and the day of the year are filled
// when the date is a real one. A year before 1900 gives a zeroed record and false.
bool FieldsToTm(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                std::tm& out);
// The fields formatted through the mask; a year before 1900 formats as the zeroed record.
std::string FormatFields(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                         int16_t second, const char* mask);
inline std::string FormatFields(int16_t year, int16_t month, int16_t day, const char* mask) {
    return FormatFields(year, month, day, 0, 0, 0, mask);
}

// Reads the fields the mask names from the text; the others keep the values they came in with.
// False when a field is not the expected number of digits, the text ends before a directive, or the
// mask ends in a lone "%". With throwOnError a null text or mask throws 651; other failures are
// reported by false in both modes, with the fields read so far already written.
bool ParseByMask(const char* text, const char* mask, int16_t& year, int16_t& month, int16_t& day,
                 int16_t& hour, int16_t& minute, int16_t& second, bool throwOnError);
bool ParseByMask(const char* text, const char* mask, int16_t& year, int16_t& month, int16_t& day,
                 bool throwOnError);

// A decimal date-time number: 0, or 10101 (0001-01-01 as yyyymmdd) to 99991231235959. Otherwise false,
// or with throwOnError VekExceptDateTime 650 with the number as its argument.
bool ValidateDateTimeNumber(double x, bool throwOnError);
// A decimal date-time number as the argument text of an exception (the library's number text; "nan"
// or "inf" for a value that is not finite).
std::string NumberArgument(double x);

// Replaces the keys of a table of text pairs in a text: at each position the first record (in table
// order) whose non-empty key matches exactly wins; where none matches the character is copied.
struct TextPair {
    std::string first;
    std::string second;
};
enum class PairMember { First, Second };
std::string ReplaceByTable(const std::string& text, const std::vector<TextPair>& table, PairMember key,
                           PairMember replacement);

}  // namespace vekDate
