// Text functions of the utility library: range checks, case conversion, comparison, counting,
// searching (whole word, case-insensitive, by collation, by character class), trimming, replacing
// inside a range, splitting into lists (optionally wrapped to a width), tab expansion and wildcard
// matching.
//
//     std::vector<std::string> lines;
//     SplitString(text, lines, "\r\n", false, 72);      // one line per piece, wrapped at 72
//     if (FindWord(line, "OK") != std::string::npos) ...
//
// Everything works on std::string and returns new strings by value; lists are appended to, not
// cleared (unless a function says so). Nothing keeps state between calls.
//
// Positions and lengths are std::string positions; std::string::npos as a length means "to the end",
// as a result "not found". A backward range is an end position (npos = the text's size) and a length
// counted back from it.
//
// Case: the functions without a locale change the ASCII letters only. The ones with a locale change
// single bytes through the locale's std::ctype<char> and, beyond it, the Latin-2 letters written in
// UTF-8 (á/Á ... ő/Ő, ű/Ű) through a table of their own, so no installed locale is needed; upper and
// lower forms have the same length in bytes, so positions stay valid.
//
// Character classes are given by the numeric masks below (kClassUpper ...); only those eleven are
// accepted, any other mask throws code 13. A null locale pointer means the C library's ASCII classes.
//
// Errors (VekExceptBaseArg, without a source location):
//  - a position beyond the text: code 10 with the text, "\r\npos, size: ", the position and the size;
//  - CheckTargetIterators: code 11 "startIt < target.begin()", code 10 "startIt > target.end()",
//    "endIt > target.end()", "endIt < startIt", checked in that order.
// Every function with a range checks it before any work, so a failing call changes nothing.
// All texts may be untrusted: no input makes a function read outside its text or loop for ever.
#pragma once

#include <cstddef>
#include <locale>
#include <string>
#include <vector>

// Character-class masks, as stored in settings and passed by callers.
constexpr int kClassUpper = 1;
constexpr int kClassLower = 2;
constexpr int kClassDigit = 4;
constexpr int kClassPunct = 16;
constexpr int kClassCntrl = 32;
constexpr int kClassSpace = 72;
constexpr int kClassXDigit = 128;
constexpr int kClassAlpha = 259;
constexpr int kClassAlnum = 263;
constexpr int kClassGraph = 279;
constexpr int kClassPrint = 471;

// The C library style predicate of a mask (ASCII classes of the byte value 0-255); null for a mask
// outside the eleven.
using ClassPredicate = int (*)(int);
ClassPredicate ClassFunction(int mask);

// ---- Range checks --------------------------------------------------------------------------------
// pos beyond the text throws; len is clamped to the end of the text.
void CheckPos(const std::string& text, size_t pos, size_t& len);
// pos npos becomes the size; pos beyond the text throws; len is clamped to pos.
void CheckReversePos(const std::string& text, size_t& pos, size_t& len);
// Both pointers must lie in the target's text (its end included) and first must not follow last;
// returns last.
const char* CheckTargetIterators(const std::string& target, const char* first, const char* last);
// The same checks, the text's ends named prefix + "begin()" and prefix + "end()" in the messages
// ("target." gives those of CheckTargetIterators).
void CheckIteratorsIn(const std::string& text, const char* first, const char* last,
                      const std::string& prefix);

// ---- Case and comparison -------------------------------------------------------------------------
// ASCII letters of the NUL-terminated text changed in place; null is returned unchanged.
char* StrUpr(char* s);
char* StrLwr(char* s);
char AsciiToUpper(char c);
char AsciiToLower(char c);
std::string ToUpperCopy(const std::string& s);
std::string ToLowerCopy(const std::string& s);
std::string ToUpperCopy(const std::string& s, const std::locale& loc);
std::string ToLowerCopy(const std::string& s, const std::locale& loc);
// The range [first, last) changed in place through the locale (bytes and Latin-2 letters).
void ToUpperInPlace(char* first, char* last, const std::locale& loc);
void ToLowerInPlace(char* first, char* last, const std::locale& loc);

// strcmp of the two texts, both upper-cased (ASCII) first when ignoreCase.
int CompareNoLocale(const std::string& a, const std::string& b, bool ignoreCase);
// -1, 0 or 1 by the locale's collation; both upper-cased by the locale first when ignoreCase.
int Compare(const std::string& a, const std::string& b, const std::locale& loc, bool ignoreCase);

// ---- Counting ------------------------------------------------------------------------------------
int CountChar(const std::string& text, char c);                       // 0 for NUL
int CountString(const std::string& text, const std::string& needle);  // non-overlapping; 0 for ""
int CountAnyOf(const std::string& text, const std::string& set);      // 0 for an empty set

// ---- Search --------------------------------------------------------------------------------------
// A whole word: not preceded or followed by an ASCII letter or digit. Starts inside [pos, pos + len).
size_t FindWord(const std::string& text, const std::string& needle, size_t pos = 0,
                size_t len = std::string::npos);
// The last whole word starting inside the backward range [pos - len, pos].
size_t RFindWord(const std::string& text, const std::string& needle, size_t pos = std::string::npos,
                 size_t len = std::string::npos);
// An occurrence lying wholly inside [pos, pos + len); ASCII case ignored when ignoreCase.
size_t FindNoCase(const std::string& text, const std::string& needle, size_t pos = 0,
                  size_t len = std::string::npos, bool ignoreCase = true);
size_t RFindNoCase(const std::string& text, const std::string& needle, size_t pos = 0,
                   size_t len = std::string::npos, bool ignoreCase = true);
// An occurrence inside [pos, pos + len) equal to the needle by the locale's collation.
size_t FindCollate(const std::string& text, const std::string& needle, const std::locale& loc, size_t pos = 0,
                   size_t len = std::string::npos, bool ignoreCase = false);
// The highest occurrence inside the backward range [pos - len, pos).
size_t RFindCollate(const std::string& text, const std::string& needle, const std::locale& loc,
                    size_t pos = std::string::npos, size_t len = std::string::npos, bool ignoreCase = false);
// The first character of the range in (inClass) or out of the class; without one the range's end,
// which is npos when the range reaches the end of the text.
size_t FindClass(const std::string& text, int mask, size_t pos = 0, size_t len = std::string::npos,
                 const std::locale* loc = nullptr, bool inClass = true);

// ---- Character-class tests (an empty range gives true) -------------------------------------------
bool IsClassRange(int mask, const std::string& text, size_t pos = 0, size_t len = std::string::npos,
                  const std::locale* loc = nullptr);
bool IsClassesRange(const std::vector<int>& masks, const std::string& text, size_t pos = 0,
                    size_t len = std::string::npos, const std::locale* loc = nullptr);
bool IsDigits(const std::string& text, size_t pos = 0, size_t len = std::string::npos,
              const std::locale* loc = nullptr);
bool IsPuncts(const std::string& text, size_t pos = 0, size_t len = std::string::npos,
              const std::locale* loc = nullptr);
bool IsSpaces(const std::string& text, size_t pos = 0, size_t len = std::string::npos,
              const std::locale* loc = nullptr);

// ---- Trimming (an empty set or string trims nothing) ---------------------------------------------
std::string TrimLeftChar(const std::string& text, char c);
std::string TrimRightChar(const std::string& text, char c);
std::string TrimChar(const std::string& text, char c);
std::string TrimLeftChars(const std::string& text, const std::string& set);
// A text made only of set characters becomes empty.
std::string TrimRightChars(const std::string& text, const std::string& set);
std::string TrimChars(const std::string& text, const std::string& set);
std::string TrimLeftString(const std::string& text, const std::string& s);
std::string TrimRightString(const std::string& text, const std::string& s);
std::string TrimString(const std::string& text, const std::string& s);

// ---- Replacement ---------------------------------------------------------------------------------
// Every occurrence lying wholly inside [pos, pos + len) replaced; an empty needle replaces nothing.
std::string ReplaceInRange(const std::string& text, const std::string& needle, const std::string& repl,
                           size_t pos = 0, size_t len = std::string::npos);
// The loop of ReplaceInRange with the occurrences searched in `searched`, a text of the same length
// as text (an upper-cased copy, say), and the pieces kept taken from text. The range must be checked
// and wanted must not be empty.
std::string ReplaceMatchesInRange(const std::string& text, const std::string& searched,
                                  const std::string& wanted, const std::string& repl, size_t pos, size_t len);

// ---- Splitting (appends to out) ------------------------------------------------------------------
// Pieces between separators (consecutive separators give empty pieces, a trailing one an empty last
// piece; an empty text gives none). upper: pieces upper-cased (ASCII). width > 0: each piece also
// wrapped into lines of at most width characters, preferably at a space.
void SplitChar(const std::string& text, std::vector<std::string>& out, char sep, bool upper = false,
               size_t width = 0);
void SplitString(const std::string& text, std::vector<std::string>& out, const std::string& sep,
                 bool upper = false, size_t width = 0);
// Every maximal run of class characters inside the range (runs end at the range's end).
void SplitClass(const std::string& text, std::vector<std::string>& out, int mask, size_t pos = 0,
                size_t len = std::string::npos, const std::locale* loc = nullptr, bool clear = true);

// ---- Tabs ----------------------------------------------------------------------------------------
// The characters [from, to) with each tab replaced by spaces up to the next stop of the returned
// text. A tab width of 0 leaves tabs as they are.
std::string ExpandTabsRange(const std::string& text, size_t tabWidth, size_t from, size_t to);
// Each line expanded on its own (stops restart behind every lineSep). An empty lineSep or a tab width
// of 0 returns the text unchanged.
std::string ExpandTabs(const std::string& text, size_t tabWidth, const std::string& lineSep);

// ---- Wildcards -----------------------------------------------------------------------------------
// "*" matches any run (also empty), "?" exactly one character; byte-wise and case-sensitive. A literal
// piece after "*" is taken at its first occurrence (no backtracking). Null counts as "".
bool WildcardMatch(const char* pattern, const char* text);
