// vkString: a std::string that may carry a std::locale of its own, used for case conversion,
// case-insensitive search and comparison, and the decimal character of numbers written into it.
//
//     vkString s(&hungarian, "árvíztűrő");
//     s.ToUpper(true);                           // "ÁRVÍZTŰRŐ" through the string's locale
//     s.Format("%s: %d", name.c_str(), count);   // printf-style, any length
//     s.Replace("a", "b", 1, 2, false);          // only inside [1, 3)
//
// Most members come in two forms: one changes the string and returns it, the ...Copy form leaves it
// alone and returns a new vkString (with a copy of this string's locale).
//
// Ownership: the string owns a heap copy of its locale (or none); every setter copies the caller's
// locale and never keeps the caller's pointer. The effective locale is the own one or, without one, the
// global locale at the time of the call. Copies carry the whole text (embedded NUL characters
// included) and their own copy of the locale.
//
// Errors (VekExceptBaseArg):
//  - a position beyond the text: code 10 with the text, "\r\npos, size: ", the position and the size;
//  - CheckIterators: code 11 "startIt < begin()", code 10 "startIt > end()", "endIt > end()",
//    "endIt < startIt", in that order;
//  - operator< / operator> of strings with different locales: code 4 (location vkString.cpp, lines
//    1066 and 1081) with "value1.locale: ", the left locale's name, "  value2.locale: " and the right
//    locale's name;
//  - Format: code 13 with the format when the C library cannot format the arguments;
//  - the number conversions throw as those of utils/VekUtils.h (SetNumber with a double).
// Checks come first: a failing in-place operation leaves the string unchanged. An empty needle or
// trim string changes nothing.
//
// Windows long was 32 bits: the int and unsigned overloads stand for it here; the long and unsigned
// long overloads (64 bits) write the whole value.
#pragma once

#include <cstdarg>
#include <locale>
#include <memory>
#include <string>
#include <vector>

class vkString : public std::string {
  public:
    vkString() = default;
    vkString(char c);
    vkString(const std::locale* loc, char c);
    vkString(const std::locale* loc, short value, int radix = 10);
    vkString(const std::locale* loc, unsigned short value, int radix = 10);
    vkString(const std::locale* loc, int value, int radix = 10);
    vkString(const std::locale* loc, unsigned value, int radix = 10);
    vkString(const std::locale* loc, long value, int radix = 10);
    vkString(const std::locale* loc, unsigned long value, int radix = 10);
    vkString(const std::locale* loc, double value, int decimals);
    vkString(const std::string& s);
    vkString(const std::locale* loc, const std::string& s);
    vkString(const vkString& other);
    virtual ~vkString();

    // ---- Locale ----
    // Copies *loc into the string's own locale; null removes the own locale.
    void SetLocale(const std::locale* loc);
    // A copy of the own locale, else the global locale.
    std::locale GetLocale() const;
    bool HasOwnLocale() const noexcept { return locale_ != nullptr; }
    // Replaces the own locale by loc (giving the string one when it had none) and returns the
    // previous effective locale.
    std::locale Imbue(const std::locale& loc);

    // ---- Assignment and appending ----
    // The whole text and the other string's own locale (or none).
    vkString& operator=(const vkString& other);
    // The text only; the locale stays.
    vkString& operator=(const std::string& s);
    vkString& operator=(const char* s);
    vkString& operator=(char c);
    // "1" or "0".
    vkString& operator=(bool value);

    vkString& operator+=(const std::string& s);
    vkString& operator+=(const char* s);
    vkString& operator+=(char c);
    vkString& operator+=(short value);
    vkString& operator+=(unsigned short value);
    vkString& operator+=(int value);
    vkString& operator+=(unsigned value);
    vkString& operator+=(long value);
    vkString& operator+=(unsigned long value);
    vkString& operator+=(long long value);
    vkString& operator+=(unsigned long long value);
    // 15 significant digits, the decimal character of the user's default locale.
    vkString& operator+=(double value);

    vkString& SetNumber(int value, int radix = 10);
    vkString& SetNumber(long value, int radix = 10);
    vkString& SetNumber(unsigned long value, int radix = 10);
    // With the own locale's numeric decimal character, else the user's default locale's.
    vkString& SetNumber(double value, int decimals);

    // ---- Formatting (printf-style) ----
    vkString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    vkString& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    vkString& FormatV(const char* format, va_list args);
    vkString& AppendFormatV(const char* format, va_list args);

    // ---- Case ----
    // useLocale: through the effective locale (bytes and Latin-2 letters in UTF-8); else ASCII only.
    // A length of 0 does nothing and checks nothing.
    vkString& ToUpper(size_t pos, size_t len, bool useLocale);
    vkString& ToLower(size_t pos, size_t len, bool useLocale);
    vkString ToUpperCopy(size_t pos, size_t len, bool useLocale) const;
    vkString ToLowerCopy(size_t pos, size_t len, bool useLocale) const;
    vkString& ToUpper(bool useLocale = false);
    vkString& ToLower(bool useLocale = false);
    vkString ToUpperCopy(bool useLocale = false) const;
    vkString ToLowerCopy(bool useLocale = false) const;
    // A range given by pointers into this string's text (checked by CheckIterators).
    vkString& ToUpper(char* first, char* last, bool useLocale);
    vkString& ToLower(char* first, char* last, bool useLocale);

    // ---- Search and counting ----
    // ignoreCase: both sides upper-cased through the effective locale; positions refer to this text.
    size_t Find(const std::string& needle, size_t pos = 0, bool ignoreCase = false) const;
    size_t RFind(const std::string& needle, size_t pos = npos, bool ignoreCase = false) const;
    size_t FindWord(const std::string& needle, size_t pos = 0, size_t len = npos) const;
    size_t RFindWord(const std::string& needle, size_t pos = npos, size_t len = npos) const;
    int Count(char c) const;
    int Count(const std::string& needle) const;

    // ---- Trimming ----
    vkString& TrimLeft(char c = ' ');
    vkString& TrimRight(char c = ' ');
    vkString& Trim(char c = ' ');
    vkString TrimLeftCopy(char c = ' ') const;
    vkString TrimRightCopy(char c = ' ') const;
    vkString TrimCopy(char c = ' ') const;
    vkString& TrimLeftChars(const std::string& set);
    vkString& TrimRightChars(const std::string& set);
    vkString& TrimChars(const std::string& set);
    vkString TrimLeftCharsCopy(const std::string& set) const;
    vkString TrimRightCharsCopy(const std::string& set) const;
    vkString TrimCharsCopy(const std::string& set) const;
    vkString& TrimLeftString(const std::string& s);
    vkString& TrimRightString(const std::string& s);
    vkString& TrimString(const std::string& s);
    vkString TrimLeftStringCopy(const std::string& s) const;
    vkString TrimRightStringCopy(const std::string& s) const;
    vkString TrimStringCopy(const std::string& s) const;
    // Any of the listed strings, again and again, until none is a prefix (suffix); empty entries are
    // skipped.
    vkString& TrimLeftStrings(const std::vector<std::string>& list);
    vkString& TrimRightStrings(const std::vector<std::string>& list);
    vkString& TrimStrings(const std::vector<std::string>& list);
    vkString TrimLeftStringsCopy(const std::vector<std::string>& list) const;
    vkString TrimRightStringsCopy(const std::vector<std::string>& list) const;
    vkString TrimStringsCopy(const std::vector<std::string>& list) const;

    // ---- Replace and remove ----
    // Every occurrence lying wholly inside [pos, pos + len), found from the front.
    vkString& Replace(const std::string& needle, const std::string& repl, size_t pos = 0, size_t len = npos,
                      bool ignoreCase = false);
    vkString ReplaceCopy(const std::string& needle, const std::string& repl, size_t pos = 0,
                         size_t len = npos, bool ignoreCase = false) const;
    vkString& Remove(const std::string& needle, size_t pos = 0, size_t len = npos, bool ignoreCase = false);
    vkString RemoveCopy(const std::string& needle, size_t pos = 0, size_t len = npos,
                        bool ignoreCase = false) const;
    // Every occurrence lying wholly inside the backward range [pos - len, pos), found from the end
    // (so of overlapping occurrences the later one is replaced).
    vkString& ReplaceReverse(const std::string& needle, const std::string& repl, size_t pos = npos,
                             size_t len = npos, bool ignoreCase = false);
    vkString ReplaceReverseCopy(const std::string& needle, const std::string& repl, size_t pos = npos,
                                size_t len = npos, bool ignoreCase = false) const;
    vkString& RemoveReverse(const std::string& needle, size_t pos = npos, size_t len = npos,
                            bool ignoreCase = false);
    vkString RemoveReverseCopy(const std::string& needle, size_t pos = npos, size_t len = npos,
                               bool ignoreCase = false) const;

    // ---- Range checks ----
    void CheckPos(size_t pos, size_t& len) const;
    void CheckReversePos(size_t& pos, size_t& len) const;
    void CheckIterators(const char* first, const char* last) const;

  private:
    std::string UpperForSearch(const std::string& s) const;

    std::unique_ptr<std::locale> locale_;
};

// Compared by the collation of the left operand's effective locale. Strings of different locales are
// never equal, and ordering them throws code 4.
bool operator==(const vkString& a, const vkString& b);
bool operator!=(const vkString& a, const vkString& b);
bool operator<(const vkString& a, const vkString& b);
bool operator>(const vkString& a, const vkString& b);
bool operator==(const vkString& a, const std::string& b);
bool operator!=(const vkString& a, const std::string& b);
bool operator!=(const std::string& a, const vkString& b);
bool operator<(const vkString& a, const std::string& b);
bool operator>(const vkString& a, const std::string& b);
bool operator==(const vkString& a, const char* b);
bool operator!=(const vkString& a, const char* b);
bool operator<(const vkString& a, const char* b);
bool operator>(const vkString& a, const char* b);

// ---- Free case functions ----
// ASCII letters of [first, last) changed in place.
void ToUpper(char* first, char* last);
void ToLower(char* first, char* last);
// Through the locale (bytes and Latin-2 letters in UTF-8).
void ToUpper(char* first, char* last, const std::locale& loc);
void ToLower(char* first, char* last, const std::locale& loc);
// One byte through the locale's ctype facet (ASCII without one).
char ToUpper(char c, const std::locale& loc);
char ToLower(char c, const std::locale& loc);
// The range of s (clamped to the text) in place / in a copy, ASCII only or through the locale.
void ToUpperRange(std::string& s, size_t pos, size_t len);
std::string ToLowerCopy(const std::string& s, size_t pos, size_t len);
std::string ToUpperCopy(const std::string& s, size_t pos, size_t len, const std::locale& loc);
std::string ToLowerCopy(const std::string& s, size_t pos, size_t len, const std::locale& loc);
