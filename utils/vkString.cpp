/*
 * Implements vkString, a std::string that optionally owns a copy of a std::locale in locale_; a
 * null locale_ means the global locale applies. Construction, number text and appending go through
 * the NumberText helpers, and only the double form of SetNumber consults the locale. Format builds
 * text in 1000-byte steps before touching the string, so a failure keeps the old text. Case,
 * search and replace operations check their ranges first, and the Copy forms copy the string,
 * locale included, and then run the in-place form. Equality of two vkStrings requires equal
 * locales, and ordering them with different locales throws.
 */
#include "utils/vkString.h"

#include <algorithm>
#include <cstdio>

#include "utils/NumberText.h"
#include "utils/VekExcept.h"
#include "utils/VekText.h"
#include "utils/VekUtils.h"

namespace {

// Formatting grows its buffer in steps of this many bytes.
constexpr size_t kFormatStep = 1000;

// Retries vsnprintf with 1000, 2000, ... bytes until the text fits, and returns an empty string
// for a null format.
std::string FormatText(const char* format, va_list args) {
    if (format == nullptr)
        return std::string();
    std::string buffer;
    // Example: 1500 written bytes with a 1000-byte buffer set size to 1000, and the increment
    // makes it 2000. Exactly 2000 bytes lead to a 3000-byte buffer, since the NUL also needs room.
    for (size_t size = kFormatStep;; size += kFormatStep) {
        buffer.resize(size);
        va_list attempt;
        // vsnprintf consumes the va_list it is given, so each attempt works on a copy and args
        // stays usable for the next one.
        va_copy(attempt, args);
        const int written = std::vsnprintf(buffer.data(), size, format, attempt);
        va_end(attempt);
        if (written < 0) {
            // The C library refused the arguments (an unconvertible wide character): growing the
            // buffer would never help.
            throw VekExceptBaseArg(vek_code::InvalidParameter, StrVector(format));
        }
        // written excludes the NUL, so the text fits only when written is strictly below size.
        if (static_cast<size_t>(written) < size) {
            buffer.resize(static_cast<size_t>(written));
            return buffer;
        }
        // Jump straight to the first step that holds the text and its NUL.
        size = (static_cast<size_t>(written) / kFormatStep) * kFormatStep;
    }
}

// Clamps a range to the text; false when nothing of it lies inside.
bool ClampRange(const std::string& s, size_t pos, size_t& len) {
    // A position at or past the end selects nothing; otherwise len is cut to what is left. For
    // example, size 6, position 4 and length 99 give length 2.
    if (pos >= s.size())
        return false;
    len = std::min(len, s.size() - pos);
    return len > 0;
}

std::string LocaleName(const std::locale& loc) {
    return loc.name();
}

// Builds the arguments as label, left locale name, label, right locale name; the caller supplies
// the location value.
[[noreturn]] void ThrowDifferentLocales(const std::locale& left, const std::locale& right, int line) {
    throw VekExceptBaseArg(
        vek_code::NotAllowed, SourceLocation("vkString.cpp", "NULL", line),
        StrVector("value1.locale: ").Add(LocaleName(left)).Add("  value2.locale: ").Add(LocaleName(right)));
}

}  // namespace

// ---- Construction and locale ------------------------------------------------------------------------

vkString::vkString(char c) : std::string(1, c) {}

// The locale is copied into storage owned by this string; a null pointer leaves none.
vkString::vkString(const std::locale* loc, char c) {
    SetLocale(loc);
    assign(1, c);
}

// The short and unsigned short forms widen to int and reuse the int constructor; 65535 fits in an
// int.
vkString::vkString(const std::locale* loc, short value, int radix)
    : vkString(loc, static_cast<int>(value), radix) {}

vkString::vkString(const std::locale* loc, unsigned short value, int radix)
    : vkString(loc, static_cast<int>(value), radix) {}

vkString::vkString(const std::locale* loc, int value, int radix) {
    SetLocale(loc);
    SetNumber(value, radix);
}

// Formats through UIntToText directly, with the radix narrowed to int16_t.
vkString::vkString(const std::locale* loc, unsigned value, int radix) {
    SetLocale(loc);
    assign(UIntToText(value, static_cast<int16_t>(radix)));
}

vkString::vkString(const std::locale* loc, long value, int radix) {
    SetLocale(loc);
    SetNumber(value, radix);
}

vkString::vkString(const std::locale* loc, unsigned long value, int radix) {
    SetLocale(loc);
    SetNumber(value, radix);
}

vkString::vkString(const std::locale* loc, double value, int decimals) {
    SetLocale(loc);
    SetNumber(value, decimals);
}

vkString::vkString(const std::string& s) : std::string(s) {}

vkString::vkString(const std::locale* loc, const std::string& s) : std::string(s) {
    SetLocale(loc);
}

// Deep-copies the locale, so each string owns a separate locale object and dropping one leaves the
// other.
vkString::vkString(const vkString& other) : std::string(other) {
    if (other.locale_)
        locale_ = std::make_unique<std::locale>(*other.locale_);
}

vkString::~vkString() = default;

// A null pointer drops the own locale; an existing one is overwritten in place; otherwise a new
// one is allocated.
void vkString::SetLocale(const std::locale* loc) {
    if (loc == nullptr) {
        locale_.reset();
    } else if (locale_) {
        *locale_ = *loc;
    } else {
        locale_ = std::make_unique<std::locale>(*loc);
    }
}

// Without an own locale this returns a default-constructed std::locale, which is the current
// global locale.
std::locale vkString::GetLocale() const {
    return locale_ ? *locale_ : std::locale();
}

// Returns the locale that was in effect, so a caller can restore it by imbuing it again.
std::locale vkString::Imbue(const std::locale& loc) {
    std::locale previous = GetLocale();
    SetLocale(&loc);
    return previous;
}

// ---- Assignment and appending -----------------------------------------------------------------------

vkString& vkString::operator=(const vkString& other) {
    // Self-assignment leaves both the text and the locale as they are.
    if (this != &other) {
        // The whole text: a copy that ended at an embedded NUL would lose what follows it.
        assign(other.data(), other.size());
        // Copies the other string's locale, or drops this one's when the other has none.
        SetLocale(other.locale_.get());
    }
    return *this;
}

vkString& vkString::operator=(const std::string& s) {
    // Text-only assignments change the characters but keep the locale.
    assign(s);
    return *this;
}

vkString& vkString::operator=(const char* s) {
    // A null pointer assigns empty text instead of reading through it.
    assign(s != nullptr ? s : "");
    return *this;
}

vkString& vkString::operator=(char c) {
    assign(1, c);
    return *this;
}

vkString& vkString::operator=(bool value) {
    // A bool becomes the single character '1' or '0'.
    assign(1, value ? '1' : '0');
    return *this;
}

vkString& vkString::operator+=(const std::string& s) {
    append(s);
    return *this;
}

vkString& vkString::operator+=(const char* s) {
    // A null pointer appends nothing.
    if (s != nullptr)
        append(s);
    return *this;
}

vkString& vkString::operator+=(char c) {
    push_back(c);
    return *this;
}

// The numeric appends produce plain decimal text whatever locale the string holds; the double form
// gives "0.25" for 0.25.
vkString& vkString::operator+=(short value) {
    return *this += IntToText(value);
}
vkString& vkString::operator+=(unsigned short value) {
    return *this += IntToText(value);
}
vkString& vkString::operator+=(int value) {
    return *this += IntToText(value);
}
vkString& vkString::operator+=(unsigned value) {
    return *this += UIntToText(value);
}
vkString& vkString::operator+=(long value) {
    return *this += Int64ToText(value);
}
vkString& vkString::operator+=(unsigned long value) {
    return *this += UInt64ToText(value);
}
vkString& vkString::operator+=(long long value) {
    return *this += Int64ToText(value);
}
vkString& vkString::operator+=(unsigned long long value) {
    return *this += UInt64ToText(value);
}
vkString& vkString::operator+=(double value) {
    return *this += DoubleToText(value, -1);
}

// The radix is narrowed to int16_t for the NumberText helpers.
vkString& vkString::SetNumber(int value, int radix) {
    assign(IntToText(value, static_cast<int16_t>(radix)));
    return *this;
}

vkString& vkString::SetNumber(long value, int radix) {
    assign(Int64ToText(value, static_cast<int16_t>(radix)));
    return *this;
}

vkString& vkString::SetNumber(unsigned long value, int radix) {
    assign(UInt64ToText(value, static_cast<int16_t>(radix)));
    return *this;
}

vkString& vkString::SetNumber(double value, int decimals) {
    // Only this double form uses the string's own locale, for example a comma decimal point;
    // without one it uses DoubleToText.
    assign(locale_ ? DoubleToTextLocale(value, decimals, *locale_, false) : DoubleToText(value, decimals));
    return *this;
}

// ---- Formatting -------------------------------------------------------------------------------------

vkString& vkString::Format(const char* format, ...) {
    // va_end has to run whether FormatV returns or throws, so the exception is caught, the list is
    // closed, and the exception is rethrown.
    va_list args;
    va_start(args, format);
    try {
        FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}

vkString& vkString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        AppendFormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}

vkString& vkString::FormatV(const char* format, va_list args) {
    // FormatText finishes before assign, so a thrown error leaves the old text in place.
    assign(FormatText(format, args));
    return *this;
}

vkString& vkString::AppendFormatV(const char* format, va_list args) {
    // Appends only a fully built text, so a failure adds nothing.
    append(FormatText(format, args));
    return *this;
}

// ---- Case -------------------------------------------------------------------------------------------

vkString& vkString::ToUpper(size_t pos, size_t len, bool useLocale) {
    // A zero length returns before the range check, so any position is accepted. CheckPos takes
    // len by reference, and the pointers below use the length it leaves.
    if (len == 0)
        return *this;
    CheckPos(pos, len);
    return ToUpper(data() + pos, data() + pos + len, useLocale);
}

vkString& vkString::ToLower(size_t pos, size_t len, bool useLocale) {
    if (len == 0)
        return *this;
    CheckPos(pos, len);
    return ToLower(data() + pos, data() + pos + len, useLocale);
}

vkString vkString::ToUpperCopy(size_t pos, size_t len, bool useLocale) const {
    // The conversion runs on a copy, so this string and its locale stay untouched.
    vkString copy(*this);
    copy.ToUpper(pos, len, useLocale);
    return copy;
}

vkString vkString::ToLowerCopy(size_t pos, size_t len, bool useLocale) const {
    vkString copy(*this);
    copy.ToLower(pos, len, useLocale);
    return copy;
}

vkString& vkString::ToUpper(bool useLocale) {
    // npos with position 0 covers the whole text.
    return ToUpper(0, npos, useLocale);
}
vkString& vkString::ToLower(bool useLocale) {
    return ToLower(0, npos, useLocale);
}
vkString vkString::ToUpperCopy(bool useLocale) const {
    return ToUpperCopy(0, npos, useLocale);
}
vkString vkString::ToLowerCopy(bool useLocale) const {
    return ToLowerCopy(0, npos, useLocale);
}

vkString& vkString::ToUpper(char* first, char* last, bool useLocale) {
    // Both pointers are checked against the text before any byte is written. Without the locale,
    // the ASCII-only free functions below are used; with it, the string's effective locale is
    // used.
    CheckIterators(first, last);
    if (useLocale) {
        ::ToUpper(first, last, GetLocale());
    } else {
        ::ToUpper(first, last);
    }
    return *this;
}

vkString& vkString::ToLower(char* first, char* last, bool useLocale) {
    CheckIterators(first, last);
    if (useLocale) {
        ::ToLower(first, last, GetLocale());
    } else {
        ::ToLower(first, last);
    }
    return *this;
}

// ---- Search and counting ----------------------------------------------------------------------------

std::string vkString::UpperForSearch(const std::string& s) const {
    // Upper-cases with the string's effective locale, for case-blind matching.
    return ::ToUpperCopy(s, GetLocale());
}

size_t vkString::Find(const std::string& needle, size_t pos, bool ignoreCase) const {
    if (!ignoreCase)
        return find(needle, pos);
    // Both sides are upper-cased, so pos is a byte offset into the upper-cased copy of the text.
    return UpperForSearch(*this).find(UpperForSearch(needle), pos);
}

size_t vkString::RFind(const std::string& needle, size_t pos, bool ignoreCase) const {
    if (!ignoreCase)
        return rfind(needle, pos);
    return UpperForSearch(*this).rfind(UpperForSearch(needle), pos);
}

size_t vkString::FindWord(const std::string& needle, size_t pos, size_t len) const {
    // Delegates to the free FindWord, which skips matches inside longer words such as "concat".
    return ::FindWord(*this, needle, pos, len);
}

size_t vkString::RFindWord(const std::string& needle, size_t pos, size_t len) const {
    return ::RFindWord(*this, needle, pos, len);
}

int vkString::Count(char c) const {
    // Counting is delegated; the tests show non-overlapping matches and 0 for an empty needle.
    return CountChar(*this, c);
}
int vkString::Count(const std::string& needle) const {
    return CountString(*this, needle);
}

// ---- Trimming ---------------------------------------------------------------------------------------

namespace {

// Applies trim to the text again and again over the list until no entry changes it.
std::string TrimByList(std::string text, const std::vector<std::string>& list,
                       std::string (*trim)(const std::string&, const std::string&)) {
    // A change restarts the scan at the first entry, so earlier entries get another chance. For
    // example, "abxabxy" with {"x", "ab"} trims "ab", "x", "ab" and "x" in turn and leaves "y".
    for (size_t i = 0; i < list.size();) {
        // Empty entries are treated as no change, so they cannot keep the loop going.
        std::string trimmed = list[i].empty() ? text : trim(text, list[i]);
        // A trim that removes anything makes the text shorter, so comparing sizes detects a
        // change.
        if (trimmed.size() != text.size()) {
            text = std::move(trimmed);
            i = 0;
        } else {
            ++i;
        }
    }
    return text;
}

}  // namespace

vkString& vkString::TrimLeft(char c) {
    // Assigning the trimmed std::string through operator= keeps the string's locale.
    return *this = TrimLeftChar(*this, c);
}
vkString& vkString::TrimRight(char c) {
    return *this = TrimRightChar(*this, c);
}
vkString& vkString::Trim(char c) {
    // Trims the left side first and then the right side of the result.
    return TrimLeft(c).TrimRight(c);
}
vkString& vkString::TrimLeftChars(const std::string& set) {
    return *this = ::TrimLeftChars(*this, set);
}
vkString& vkString::TrimRightChars(const std::string& set) {
    return *this = ::TrimRightChars(*this, set);
}
vkString& vkString::TrimChars(const std::string& set) {
    return TrimLeftChars(set).TrimRightChars(set);
}
vkString& vkString::TrimLeftString(const std::string& s) {
    return *this = ::TrimLeftString(*this, s);
}
vkString& vkString::TrimRightString(const std::string& s) {
    return *this = ::TrimRightString(*this, s);
}
vkString& vkString::TrimString(const std::string& s) {
    return TrimLeftString(s).TrimRightString(s);
}
vkString& vkString::TrimLeftStrings(const std::vector<std::string>& list) {
    return *this = TrimByList(*this, list, ::TrimLeftString);
}
vkString& vkString::TrimRightStrings(const std::vector<std::string>& list) {
    return *this = TrimByList(*this, list, ::TrimRightString);
}
vkString& vkString::TrimStrings(const std::vector<std::string>& list) {
    return TrimLeftStrings(list).TrimRightStrings(list);
}

// Defines each Copy form as copy, then the in-place call on the copy, then return; the copy
// constructor carries the locale over.
#define VK_STRING_COPY_FORM(Copy, InPlace, ArgType) \
    vkString vkString::Copy(ArgType arg) const {    \
        vkString copy(*this);                       \
        copy.InPlace(arg);                          \
        return copy;                                \
    }
VK_STRING_COPY_FORM(TrimLeftCopy, TrimLeft, char)
VK_STRING_COPY_FORM(TrimRightCopy, TrimRight, char)
VK_STRING_COPY_FORM(TrimCopy, Trim, char)
VK_STRING_COPY_FORM(TrimLeftCharsCopy, TrimLeftChars, const std::string&)
VK_STRING_COPY_FORM(TrimRightCharsCopy, TrimRightChars, const std::string&)
VK_STRING_COPY_FORM(TrimCharsCopy, TrimChars, const std::string&)
VK_STRING_COPY_FORM(TrimLeftStringCopy, TrimLeftString, const std::string&)
VK_STRING_COPY_FORM(TrimRightStringCopy, TrimRightString, const std::string&)
VK_STRING_COPY_FORM(TrimStringCopy, TrimString, const std::string&)
VK_STRING_COPY_FORM(TrimLeftStringsCopy, TrimLeftStrings, const std::vector<std::string>&)
VK_STRING_COPY_FORM(TrimRightStringsCopy, TrimRightStrings, const std::vector<std::string>&)
VK_STRING_COPY_FORM(TrimStringsCopy, TrimStrings, const std::vector<std::string>&)
#undef VK_STRING_COPY_FORM

// ---- Replace and remove -----------------------------------------------------------------------------

vkString vkString::ReplaceCopy(const std::string& needle, const std::string& repl, size_t pos, size_t len,
                               bool ignoreCase) const {
    // The range is checked before the empty-needle shortcut, so a bad range throws even with an
    // empty needle.
    CheckPos(pos, len);
    vkString result(*this);
    if (needle.empty())
        return result;
    // With ignoreCase the matches are found in upper-cased copies, which keep every position.
    const std::string haystack = ignoreCase ? UpperForSearch(*this) : std::string();
    const std::string wanted = ignoreCase ? UpperForSearch(needle) : needle;
    const std::string& searched = ignoreCase ? haystack : static_cast<const std::string&>(*this);
    // Matches are located in searched, but the text copied into the result comes from the original
    // string, so unmatched parts keep their case.
    result.assign(ReplaceMatchesInRange(*this, searched, wanted, repl, pos, len));
    return result;
}

vkString& vkString::Replace(const std::string& needle, const std::string& repl, size_t pos, size_t len,
                            bool ignoreCase) {
    // The result is built before assignment, so a throw keeps both the text and the locale.
    return *this = ReplaceCopy(needle, repl, pos, len, ignoreCase);
}

vkString& vkString::Remove(const std::string& needle, size_t pos, size_t len, bool ignoreCase) {
    // Removing is replacing with empty text, under the same range rules.
    return Replace(needle, std::string(), pos, len, ignoreCase);
}

vkString vkString::RemoveCopy(const std::string& needle, size_t pos, size_t len, bool ignoreCase) const {
    return ReplaceCopy(needle, std::string(), pos, len, ignoreCase);
}

vkString vkString::ReplaceReverseCopy(const std::string& needle, const std::string& repl, size_t pos,
                                      size_t len, bool ignoreCase) const {
    // CheckReversePos may adjust pos and len. pos marks the end of the region, and len counts back
    // from it.
    CheckReversePos(pos, len);
    vkString result(*this);
    // A needle longer than the region cannot match anywhere in it.
    if (needle.empty() || needle.size() > len)
        return result;
    const size_t first = pos - len;
    const std::string haystack = ignoreCase ? UpperForSearch(*this) : std::string();
    const std::string wanted = ignoreCase ? UpperForSearch(needle) : needle;
    const std::string& searched = ignoreCase ? haystack : static_cast<const std::string&>(*this);
    // Pieces are collected from the end: tail is what lies behind the last replaced match.
    std::string tail = substr(pos);
    size_t current = pos;  // end of the part not yet copied
    // The last start at which a match still ends at or before pos.
    size_t from = pos - wanted.size();
    while (true) {
        // rfind returns a match starting at or before from; one starting before first lies outside
        // the region.
        const size_t at = searched.rfind(wanted, from);
        if (at == npos || at < first)
            break;
        // Prepends the replacement and the untouched text between this match and the previous
        // match.
        tail = repl + substr(at + wanted.size(), current - at - wanted.size()) + tail;
        current = at;
        // Stops when no further match can fit between first and at without overlapping, before at
        // - wanted.size() could underflow. For "aaa" with "aa" over the whole text, at is 1 < 0 +
        // 2, so the loop stops and the result is "a" + "X".
        if (at < first + wanted.size())
            break;
        from = at - wanted.size();
    }
    // Everything in front of the first replaced match is copied unchanged.
    result.assign(*this, 0, current);
    result.append(tail);
    return result;
}

vkString& vkString::ReplaceReverse(const std::string& needle, const std::string& repl, size_t pos, size_t len,
                                   bool ignoreCase) {
    return *this = ReplaceReverseCopy(needle, repl, pos, len, ignoreCase);
}

vkString& vkString::RemoveReverse(const std::string& needle, size_t pos, size_t len, bool ignoreCase) {
    return ReplaceReverse(needle, std::string(), pos, len, ignoreCase);
}

vkString vkString::RemoveReverseCopy(const std::string& needle, size_t pos, size_t len,
                                     bool ignoreCase) const {
    return ReplaceReverseCopy(needle, std::string(), pos, len, ignoreCase);
}

// ---- Range checks -----------------------------------------------------------------------------------

void vkString::CheckPos(size_t pos, size_t& len) const {
    ::CheckPos(*this, pos, len);
}

void vkString::CheckReversePos(size_t& pos, size_t& len) const {
    ::CheckReversePos(*this, pos, len);
}

void vkString::CheckIterators(const char* first, const char* last) const {
    // Delegates with an empty extra argument; the refusals report which bound failed.
    CheckIteratorsIn(*this, first, last, std::string());
}

// ---- Comparison -------------------------------------------------------------------------------------

bool operator==(const vkString& a, const vkString& b) {
    // Strings with different locales are unequal; otherwise they are compared under the shared
    // locale.
    const std::locale left = a.GetLocale();
    if (left != b.GetLocale())
        return false;
    return Compare(a, b, left, false) == 0;
}

bool operator!=(const vkString& a, const vkString& b) {
    return !(a == b);
}

bool operator<(const vkString& a, const vkString& b) {
    const std::locale left = a.GetLocale(), right = b.GetLocale();
    // Ordering across locales throws instead of collating under either one.
    if (left != right)
        ThrowDifferentLocales(left, right, 1066);
    return Compare(a, b, left, false) < 0;
}

bool operator>(const vkString& a, const vkString& b) {
    const std::locale left = a.GetLocale(), right = b.GetLocale();
    if (left != right)
        ThrowDifferentLocales(left, right, 1081);
    return Compare(a, b, left, false) > 0;
}

bool operator==(const vkString& a, const std::string& b) {
    // Against a std::string only the left vkString's locale is used, and no locale check is made.
    return Compare(a, b, a.GetLocale(), false) == 0;
}
bool operator!=(const vkString& a, const std::string& b) {
    return !(a == b);
}
bool operator!=(const std::string& a, const vkString& b) {
    return !(b == a);
}
bool operator<(const vkString& a, const std::string& b) {
    return Compare(a, b, a.GetLocale(), false) < 0;
}
bool operator>(const vkString& a, const std::string& b) {
    return Compare(a, b, a.GetLocale(), false) > 0;
}
bool operator==(const vkString& a, const char* b) {
    // A null pointer is compared as empty text.
    return a == std::string(b != nullptr ? b : "");
}
bool operator!=(const vkString& a, const char* b) {
    return !(a == b);
}
bool operator<(const vkString& a, const char* b) {
    return a < std::string(b != nullptr ? b : "");
}
bool operator>(const vkString& a, const char* b) {
    return a > std::string(b != nullptr ? b : "");
}

// ---- Free case functions ----------------------------------------------------------------------------

void ToUpper(char* first, char* last) {
    // Converts byte by byte with the ASCII mapping; an empty range changes nothing.
    for (char* p = first; p < last; ++p)
        *p = AsciiToUpper(*p);
}

void ToLower(char* first, char* last) {
    for (char* p = first; p < last; ++p)
        *p = AsciiToLower(*p);
}

void ToUpper(char* first, char* last, const std::locale& loc) {
    ToUpperInPlace(first, last, loc);
}
void ToLower(char* first, char* last, const std::locale& loc) {
    ToLowerInPlace(first, last, loc);
}

char ToUpper(char c, const std::locale& loc) {
    // Falls back to ASCII when the locale has no ctype<char> facet.
    return std::has_facet<std::ctype<char>>(loc) ? std::use_facet<std::ctype<char>>(loc).toupper(c)
                                                 : AsciiToUpper(c);
}

char ToLower(char c, const std::locale& loc) {
    return std::has_facet<std::ctype<char>>(loc) ? std::use_facet<std::ctype<char>>(loc).tolower(c)
                                                 : AsciiToLower(c);
}

// The ranges are clamped: a caller's range reaching past the text changes what lies inside it only.
void ToUpperRange(std::string& s, size_t pos, size_t len) {
    // Clamped first, so a range reaching past the end changes only the part inside the text, with
    // the ASCII mapping.
    if (ClampRange(s, pos, len))
        ToUpper(s.data() + pos, s.data() + pos + len);
}

std::string ToLowerCopy(const std::string& s, size_t pos, size_t len) {
    std::string copy = s;
    // Works on a copy; a range outside the text returns the copy unchanged.
    if (ClampRange(copy, pos, len))
        ToLower(copy.data() + pos, copy.data() + pos + len);
    return copy;
}

std::string ToUpperCopy(const std::string& s, size_t pos, size_t len, const std::locale& loc) {
    std::string copy = s;
    // The locale form converts only the clamped range, for example "őx" with length 99 converts
    // both letters.
    if (ClampRange(copy, pos, len))
        ToUpperInPlace(copy.data() + pos, copy.data() + pos + len, loc);
    return copy;
}

std::string ToLowerCopy(const std::string& s, size_t pos, size_t len, const std::locale& loc) {
    std::string copy = s;
    // Same clamping as the other forms, here lower-casing with the given locale.
    if (ClampRange(copy, pos, len))
        ToLowerInPlace(copy.data() + pos, copy.data() + pos + len, loc);
    return copy;
}
