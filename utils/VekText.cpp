/*
 * Collects the library's text helpers: character-class tests, case changes, comparison, counting,
 * searching, trimming, replacement, splitting with optional line wrapping, tab expansion and
 * wildcard matching. Functions taking a position and a length first pass them through CheckPos or
 * CheckReversePos. These throw ValueTooLarge for a position beyond the text and clip the length to
 * what is there. Locale forms use the locale's ctype or collate facet when it has one and fall
 * back to ASCII rules otherwise. The case changes also map two-byte UTF-8 Latin-2 letters, which
 * keeps strings the same length, so positions found in a case-folded copy fit the original.
 */
#include "utils/VekText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>

#include "utils/VekExcept.h"

namespace {

constexpr size_t npos = std::string::npos;

// ---- Character classes ----------------------------------------------------------------------------
// The C library predicates, restricted to ASCII so the result does not depend on the process's global
// C locale (a desktop toolkit may set one).
template <int (*Predicate)(int)>
int AsciiClass(int c) {
    // An argument outside 0-127 yields 0 without calling the C function, which is defined only for
    // unsigned char values and EOF.
    return c >= 0 && c < 128 && Predicate(c) ? 1 : 0;
}

struct ClassEntry {
    int mask;
    ClassPredicate predicate;
    // The same class in the ctype facet's mask form, used when a locale is given.
    std::ctype_base::mask facetMask;
};

// The masks are the stored numbers; the library's own ctype_base values differ, so each is mapped here.
const ClassEntry kClasses[] = {
    {kClassUpper, AsciiClass<isupper>, std::ctype_base::upper},
    {kClassLower, AsciiClass<islower>, std::ctype_base::lower},
    {kClassDigit, AsciiClass<isdigit>, std::ctype_base::digit},
    {kClassPunct, AsciiClass<ispunct>, std::ctype_base::punct},
    {kClassCntrl, AsciiClass<iscntrl>, std::ctype_base::cntrl},
    {kClassSpace, AsciiClass<isspace>, std::ctype_base::space},
    {kClassXDigit, AsciiClass<isxdigit>, std::ctype_base::xdigit},
    {kClassAlpha, AsciiClass<isalpha>, std::ctype_base::alpha},
    {kClassAlnum, AsciiClass<isalnum>, std::ctype_base::alnum},
    {kClassGraph, AsciiClass<isgraph>, std::ctype_base::graph},
    {kClassPrint, AsciiClass<isprint>, std::ctype_base::print},
};

// Unlike ClassFunction, which returns null for an unknown mask, this throws InvalidParameter with
// "mask" and the value as arguments.
const ClassEntry& FindClassEntry(int mask) {
    for (const ClassEntry& entry : kClasses) {
        if (entry.mask == mask)
            return entry;
    }
    throw VekExceptBaseArg(vek_code::InvalidParameter, StrVector("mask").Add(mask));
}

// Tests one character against a class, through the locale's ctype facet when there is one.
class ClassTest {
  public:
    // The facet is used only when a locale is passed and it holds a ctype<char> facet; otherwise
    // the ASCII predicate decides.
    ClassTest(int mask, const std::locale* loc) : entry_(FindClassEntry(mask)) {
        if (loc != nullptr && std::has_facet<std::ctype<char>>(*loc))
            facet_ = &std::use_facet<std::ctype<char>>(*loc);
    }
    bool operator()(char c) const {
        if (facet_ != nullptr)
            return facet_->is(entry_.facetMask, c);
        // The cast keeps bytes from 128 up non-negative, and AsciiClass then rejects them.
        return entry_.predicate(static_cast<unsigned char>(c)) != 0;
    }

  private:
    // Refers into kClasses, which lives as long as the program, so a ClassTest may be copied into
    // a vector.
    const ClassEntry& entry_;
    const std::ctype<char>* facet_ = nullptr;
};

bool IsAsciiAlnum(char c) {
    // Used by the whole-word tests, so word boundaries never depend on a locale.
    return AsciiClass<isalnum>(static_cast<unsigned char>(c)) != 0;
}

// ---- Latin-2 letters in UTF-8 ---------------------------------------------------------------------
// Upper and lower code points of the letters of ISO 8859-2 outside ASCII. Every one is a two-byte
// UTF-8 sequence in both cases, so case changes keep the text's length.
struct CasePair {
    char16_t upper;
    char16_t lower;
};
constexpr CasePair kLatin2Letters[] = {
    {0x00C1, 0x00E1}, {0x00C2, 0x00E2}, {0x00C4, 0x00E4}, {0x00C7, 0x00E7}, {0x00C9, 0x00E9},
    {0x00CB, 0x00EB}, {0x00CD, 0x00ED}, {0x00CE, 0x00EE}, {0x00D3, 0x00F3}, {0x00D4, 0x00F4},
    {0x00D6, 0x00F6}, {0x00DA, 0x00FA}, {0x00DC, 0x00FC}, {0x00DD, 0x00FD}, {0x0102, 0x0103},
    {0x0104, 0x0105}, {0x0106, 0x0107}, {0x010C, 0x010D}, {0x010E, 0x010F}, {0x0110, 0x0111},
    {0x0118, 0x0119}, {0x011A, 0x011B}, {0x0139, 0x013A}, {0x013D, 0x013E}, {0x0141, 0x0142},
    {0x0143, 0x0144}, {0x0147, 0x0148}, {0x0150, 0x0151}, {0x0154, 0x0155}, {0x0158, 0x0159},
    {0x015A, 0x015B}, {0x015E, 0x015F}, {0x0160, 0x0161}, {0x0162, 0x0163}, {0x0164, 0x0165},
    {0x016E, 0x016F}, {0x0170, 0x0171}, {0x0179, 0x017A}, {0x017B, 0x017C}, {0x017D, 0x017E},
};

// Changes the two-byte sequence at p (with room for both bytes) when it is a Latin-2 letter of the other
// case; returns whether the sequence was a table letter.
bool MapLatin2(char* p, bool toUpper) {
    const auto lead = static_cast<unsigned char>(p[0]);
    const auto trail = static_cast<unsigned char>(p[1]);
    // Only lead bytes 0xC2-0xDF start a two-byte sequence, and the trail byte's top two bits must
    // be 10. Anything else is left to the single-byte path.
    if (lead < 0xC2 || lead > 0xDF || (trail & 0xC0) != 0x80)
        return false;
    // Worked example: bytes 0xC3 0xA9 give code 0xE9, the lower half of pair {0xC9, 0xE9}. To
    // upper case, 0xC0|(0xC9>>6) = 0xC3 and 0x80|(0xC9&0x3F) = 0x89, so the bytes become 0xC3
    // 0x89.
    const char16_t code = static_cast<char16_t>(((lead & 0x1F) << 6) | (trail & 0x3F));
    for (const CasePair& pair : kLatin2Letters) {
        if (code != pair.upper && code != pair.lower)
            continue;
        const char16_t target = toUpper ? pair.upper : pair.lower;
        p[0] = static_cast<char>(0xC0 | (target >> 6));
        p[1] = static_cast<char>(0x80 | (target & 0x3F));
        return true;
    }
    return false;
}

void ChangeCase(char* first, char* last, const std::locale& loc, bool toUpper) {
    const std::ctype<char>* facet =
        std::has_facet<std::ctype<char>>(loc) ? &std::use_facet<std::ctype<char>>(loc) : nullptr;
    for (char* p = first; p < last;) {
        // The two-byte test comes first so that a table letter's bytes never reach the facet one
        // by one. A lone byte at the end always takes the single-byte path.
        if (last - p >= 2 && MapLatin2(p, toUpper)) {
            p += 2;
            continue;
        }
        // With a facet every other byte goes through the locale's toupper or tolower; without one
        // only A-Z and a-z change.
        if (facet != nullptr) {
            *p = toUpper ? facet->toupper(*p) : facet->tolower(*p);
        } else {
            *p = toUpper ? AsciiToUpper(*p) : AsciiToLower(*p);
        }
        ++p;
    }
}

const std::collate<char>* CollateOf(const std::locale& loc) {
    return std::has_facet<std::collate<char>>(loc) ? &std::use_facet<std::collate<char>>(loc) : nullptr;
}

bool CollateEqual(const std::collate<char>& facet, const std::string& text, size_t at,
                  const std::string& needle) {
    const char* start = text.data() + at;
    // Callers keep at + needle.size() within the text; the comparison covers exactly needle.size()
    // characters.
    return facet.compare(start, start + needle.size(), needle.data(), needle.data() + needle.size()) == 0;
}

[[noreturn]] void ThrowPosition(const std::string& text, size_t pos) {
    // The exception's arguments are the text, a label, the position and the text's size.
    throw VekExceptBaseArg(vek_code::ValueTooLarge, StrVector(text)
                                                        .Add("\r\npos, size: ")
                                                        .Add(static_cast<unsigned long>(pos))
                                                        .Add(static_cast<unsigned long>(text.size())));
}

std::string UpperIf(std::string piece, bool upper) {
    // Only ASCII letters change here, through the one-argument ToUpperCopy.
    return upper ? ToUpperCopy(piece) : piece;
}

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Wraps one piece into lines of at most width characters. slack: how far before the width a space
// may stand and still be the cut. skipAllBlanks: the splitting by string skips every blank and tab
// behind the cut; the splitting by character skips one white-space character.
void WrapPiece(std::string piece, std::vector<std::string>& out, bool upper, size_t width, size_t slack,
               bool skipAllBlanks) {
    while (piece.size() > width) {
        const size_t space = piece.rfind(' ', width);
        // A space at most slack characters before the width becomes the cut; otherwise the piece
        // is cut hard at the width. Example: width 10, slack 2, "abcdefgh ijklmn": the space at 8
        // satisfies 8 + 2 >= 10, so the lines are "abcdefgh" and "ijklmn".
        const size_t cut = space != npos && space + slack >= width ? space : width;
        out.push_back(UpperIf(piece.substr(0, cut), upper));
        size_t rest = cut;
        // Every blank and tab after the cut is dropped, so no line starts with them.
        if (skipAllBlanks) {
            while (rest < piece.size() && IsBlankOrTab(piece[rest]))
                ++rest;
            // When only blanks follow the cut, no empty last line is produced.
            if (rest == piece.size())
                return;
        } else if (rest < piece.size() && IsSpaces(piece, rest, 1)) {
            // The character-splitting mode drops just one white-space character after the cut.
            ++rest;
        }
        piece.erase(0, rest);
    }
    out.push_back(UpperIf(piece, upper));
}

// Splits at each separator of sepLength characters found by findSep; each piece goes to emit.
template <typename FindSep, typename Emit>
void SplitPieces(const std::string& text, size_t sepLength, FindSep findSep, Emit emit) {
    // An empty text gives no pieces. A separator at the end gives an empty last piece: "a,b,"
    // split at ',' gives "a", "b" and "".
    if (text.empty())
        return;
    size_t start = 0;
    while (true) {
        const size_t sep = findSep(start);
        if (sep == npos) {
            emit(text.substr(start));
            return;
        }
        emit(text.substr(start, sep - start));
        // An empty separator never gets here, because findSep then returns npos and the whole text
        // is a single piece.
        start = sep + sepLength;
    }
}

}  // namespace

// Returns null for a mask not in kClasses.
ClassPredicate ClassFunction(int mask) {
    for (const ClassEntry& entry : kClasses) {
        if (entry.mask == mask)
            return entry.predicate;
    }
    return nullptr;
}

// ---- Range checks ---------------------------------------------------------------------------------

void CheckPos(const std::string& text, size_t pos, size_t& len) {
    // A position equal to the size is allowed and gives an empty range. Example: size 5, pos 3 and
    // len npos or 9 give len 2.
    if (pos > text.size())
        ThrowPosition(text, pos);
    if (len == npos || len > text.size() - pos)
        len = text.size() - pos;
}

void CheckReversePos(const std::string& text, size_t& pos, size_t& len) {
    // Here pos marks the end of the range [pos - len, pos), and npos means the text's end.
    // Example: size 10, pos 6 and len 20 give len 6, the range [0, 6).
    if (pos == npos)
        pos = text.size();
    if (pos > text.size())
        ThrowPosition(text, pos);
    if (len == npos || len > pos)
        len = pos;
}

void CheckIteratorsIn(const std::string& text, const char* first, const char* last,
                      const std::string& prefix) {
    // Pointers from anywhere are compared as addresses: std::less gives a total order where the
    // built-in comparison of unrelated pointers would not.
    const std::less<const char*> before;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The checks run in this order, so when several fail the first one listed is reported.
    if (before(first, begin))
        throw VekExceptBaseArg(vek_code::ValueTooSmall, StrVector("startIt < " + prefix + "begin()"));
    if (before(end, first))
        throw VekExceptBaseArg(vek_code::ValueTooLarge, StrVector("startIt > " + prefix + "end()"));
    if (before(end, last))
        throw VekExceptBaseArg(vek_code::ValueTooLarge, StrVector("endIt > " + prefix + "end()"));
    if (before(last, first))
        throw VekExceptBaseArg(vek_code::ValueTooLarge, StrVector("endIt < startIt"));
}

const char* CheckTargetIterators(const std::string& target, const char* first, const char* last) {
    CheckIteratorsIn(target, first, last, "target.");
    return last;
}

// ---- Case and comparison --------------------------------------------------------------------------

char AsciiToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char AsciiToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char* StrUpr(char* s) {
    // A null pointer is returned as it is. Only ASCII letters change, up to the first NUL.
    for (char* p = s; p != nullptr && *p != '\0'; ++p)
        *p = AsciiToUpper(*p);
    return s;
}

char* StrLwr(char* s) {
    for (char* p = s; p != nullptr && *p != '\0'; ++p)
        *p = AsciiToLower(*p);
    return s;
}

// The whole text is changed, embedded NUL characters and what follows them included.
std::string ToUpperCopy(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), AsciiToUpper);
    return out;
}

std::string ToLowerCopy(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), AsciiToLower);
    return out;
}

void ToUpperInPlace(char* first, char* last, const std::locale& loc) {
    ChangeCase(first, last, loc, true);
}
void ToLowerInPlace(char* first, char* last, const std::locale& loc) {
    ChangeCase(first, last, loc, false);
}

std::string ToUpperCopy(const std::string& s, const std::locale& loc) {
    std::string out = s;
    ToUpperInPlace(out.data(), out.data() + out.size(), loc);
    return out;
}

std::string ToLowerCopy(const std::string& s, const std::locale& loc) {
    std::string out = s;
    ToLowerInPlace(out.data(), out.data() + out.size(), loc);
    return out;
}

int CompareNoLocale(const std::string& a, const std::string& b, bool ignoreCase) {
    // strcmp stops at each text's first NUL, and its result is returned as the C library gives it,
    // not reduced to -1, 0 or 1.
    if (!ignoreCase)
        return std::strcmp(a.c_str(), b.c_str());
    // Both sides are ASCII-uppercased copies, so "abc" and "ABC" compare equal.
    return std::strcmp(ToUpperCopy(a).c_str(), ToUpperCopy(b).c_str());
}

int Compare(const std::string& a, const std::string& b, const std::locale& loc, bool ignoreCase) {
    const std::collate<char>* facet = CollateOf(loc);
    // Without a collate facet the comparison is the byte order of CompareNoLocale.
    if (facet == nullptr)
        return CompareNoLocale(a, b, ignoreCase);
    const std::string left = ignoreCase ? ToUpperCopy(a, loc) : a;
    const std::string right = ignoreCase ? ToUpperCopy(b, loc) : b;
    const int result =
        facet->compare(left.data(), left.data() + left.size(), right.data(), right.data() + right.size());
    // The facet's result is reduced to -1, 0 or 1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// ---- Counting -------------------------------------------------------------------------------------

int CountChar(const std::string& text, char c) {
    // The NUL character is never counted.
    if (c == '\0')
        return 0;
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

int CountString(const std::string& text, const std::string& needle) {
    if (needle.empty())
        return 0;
    int count = 0;
    // The search resumes after each match, so matches do not overlap: "aa" occurs twice in "aaaa",
    // not three times.
    for (size_t at = text.find(needle); at != npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

int CountAnyOf(const std::string& text, const std::string& set) {
    // Counts each character of the text that appears anywhere in the set; an empty set counts
    // nothing.
    if (set.empty())
        return 0;
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [&set](char c) { return set.find(c) != npos; }));
}

// ---- Search ---------------------------------------------------------------------------------------

namespace {
bool IsWholeWord(const std::string& text, size_t at, size_t length) {
    // A boundary is the text's edge or any byte that is not an ASCII letter or digit. So "cat" is
    // a whole word in "a cat." and in "x_cat", but not in "cats".
    const bool startsWord = at == 0 || !IsAsciiAlnum(text[at - 1]);
    const bool endsWord = at + length >= text.size() || !IsAsciiAlnum(text[at + length]);
    return startsWord && endsWord;
}
}  // namespace

size_t FindWord(const std::string& text, const std::string& needle, size_t pos, size_t len) {
    CheckPos(text, pos, len);
    if (needle.empty())
        return npos;
    const size_t end = pos + len;
    // A match counts when it starts before pos + len. After a rejected match the search moves on
    // by the needle's length.
    for (size_t at = text.find(needle, pos); at != npos && at < end;
         at = text.find(needle, at + needle.size())) {
        if (IsWholeWord(text, at, needle.size()))
            return at;
    }
    return npos;
}

size_t RFindWord(const std::string& text, const std::string& needle, size_t pos, size_t len) {
    CheckReversePos(text, pos, len);
    if (needle.empty())
        return npos;
    // first is the lowest allowed start; rfind from pos finds matches starting at or before pos.
    const size_t first = pos - len;
    for (size_t at = text.rfind(needle, pos); at != npos && at >= first; at = text.rfind(needle, at - 1)) {
        if (IsWholeWord(text, at, needle.size()))
            return at;
        // The loop stops at 0 because at - 1 would wrap around.
        if (at == 0)
            break;
    }
    return npos;
}

size_t FindNoCase(const std::string& text, const std::string& needle, size_t pos, size_t len,
                  bool ignoreCase) {
    CheckPos(text, pos, len);
    if (needle.size() > len)
        return npos;
    // Searching a copy of the range keeps every match wholly inside it, and pos turns the offset
    // back into a text position.
    const std::string range = text.substr(pos, len);
    // Case is ignored for ASCII letters only.
    const size_t at = ignoreCase ? ToUpperCopy(range).find(ToUpperCopy(needle)) : range.find(needle);
    return at == npos ? npos : pos + at;
}

size_t RFindNoCase(const std::string& text, const std::string& needle, size_t pos, size_t len,
                   bool ignoreCase) {
    // Unlike RFindWord, pos is the start of the range here, as in the forward form; RFindCollate
    // converts its reverse range before calling.
    CheckPos(text, pos, len);
    if (needle.size() > len)
        return npos;
    const std::string range = text.substr(pos, len);
    const size_t at = ignoreCase ? ToUpperCopy(range).rfind(ToUpperCopy(needle)) : range.rfind(needle);
    return at == npos ? npos : pos + at;
}

size_t FindCollate(const std::string& text, const std::string& needle, const std::locale& loc, size_t pos,
                   size_t len, bool ignoreCase) {
    CheckPos(text, pos, len);
    const std::collate<char>* facet = CollateOf(loc);
    if (facet == nullptr)
        return FindNoCase(text, needle, pos, len, ignoreCase);
    if (needle.size() > len)
        return npos;
    // Case-folding keeps the length, so positions in haystack are positions in text.
    const std::string haystack = ignoreCase ? ToUpperCopy(text, loc) : text;
    const std::string wanted = ignoreCase ? ToUpperCopy(needle, loc) : needle;
    // Each start from pos onward whose match still ends within the range is compared through the
    // facet.
    for (size_t at = pos; at + wanted.size() <= pos + len; ++at) {
        if (CollateEqual(*facet, haystack, at, wanted))
            return at;
    }
    return npos;
}

size_t RFindCollate(const std::string& text, const std::string& needle, const std::locale& loc, size_t pos,
                    size_t len, bool ignoreCase) {
    CheckReversePos(text, pos, len);
    const size_t first = pos - len;
    const std::collate<char>* facet = CollateOf(loc);
    // The reverse range [first, pos) is passed on as a forward range starting at first.
    if (facet == nullptr)
        return RFindNoCase(text, needle, first, len, ignoreCase);
    if (needle.size() > len)
        return npos;
    const std::string haystack = ignoreCase ? ToUpperCopy(text, loc) : text;
    const std::string wanted = ignoreCase ? ToUpperCopy(needle, loc) : needle;
    // Example: pos 10, len 10 and needle size 3 start at with 8 and decrement it before use, so
    // starts 7 down to 0 are tried. 7 is the last start whose match ends at pos.
    for (size_t at = pos - wanted.size() + 1; at-- > first;) {
        if (CollateEqual(*facet, haystack, at, wanted))
            return at;
    }
    return npos;
}

size_t FindClass(const std::string& text, int mask, size_t pos, size_t len, const std::locale* loc,
                 bool inClass) {
    CheckPos(text, pos, len);
    const ClassTest test(mask, loc);
    const size_t end = pos + len;
    for (size_t at = pos; at < end; ++at) {
        if (test(text[at]) == inClass)
            return at;
    }
    // Nothing found gives npos when the range reaches the text's end, and otherwise the range's
    // end. Example: "ab12" with pos 0, len 2 and the digit class gives 2.
    return end == text.size() ? npos : end;
}

// ---- Character-class tests ------------------------------------------------------------------------

bool IsClassRange(int mask, const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    CheckPos(text, pos, len);
    const ClassTest test(mask, loc);
    // An empty range gives true.
    return std::all_of(text.begin() + pos, text.begin() + pos + len, test);
}

bool IsClassesRange(const std::vector<int>& masks, const std::string& text, size_t pos, size_t len,
                    const std::locale* loc) {
    CheckPos(text, pos, len);
    std::vector<ClassTest> tests;
    for (int mask : masks)
        tests.emplace_back(mask, loc);
    // A character passes when any class accepts it. An empty mask list accepts no character, but
    // still gives true for an empty range.
    return std::all_of(text.begin() + pos, text.begin() + pos + len, [&tests](char c) {
        return std::any_of(tests.begin(), tests.end(), [c](const ClassTest& test) { return test(c); });
    });
}

bool IsDigits(const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    return IsClassRange(kClassDigit, text, pos, len, loc);
}
bool IsPuncts(const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    return IsClassRange(kClassPunct, text, pos, len, loc);
}
bool IsSpaces(const std::string& text, size_t pos, size_t len, const std::locale* loc) {
    return IsClassRange(kClassSpace, text, pos, len, loc);
}

// ---- Trimming -------------------------------------------------------------------------------------

std::string TrimLeftChar(const std::string& text, char c) {
    // Example: "xxaxx" trimmed of 'x' gives "axx"; a text made only of c gives "".
    const size_t first = text.find_first_not_of(c);
    return first == npos ? std::string() : text.substr(first);
}

std::string TrimRightChar(const std::string& text, char c) {
    const size_t last = text.find_last_not_of(c);
    return last == npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimChar(const std::string& text, char c) {
    return TrimRightChar(TrimLeftChar(text, c), c);
}

std::string TrimLeftChars(const std::string& text, const std::string& set) {
    // Trimming every leading character of the set, repeated until none is left, comes down to this.
    const size_t first = set.empty() ? 0 : text.find_first_not_of(set);
    // An empty set keeps first at 0, so the text comes back whole.
    return first == npos ? std::string() : text.substr(first);
}

std::string TrimRightChars(const std::string& text, const std::string& set) {
    if (set.empty())
        return text;
    // Example: "ab;;" trimmed of ";" gives "ab"; a text made only of set characters gives "".
    const size_t last = text.find_last_not_of(set);
    return last == npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimChars(const std::string& text, const std::string& set) {
    return TrimRightChars(TrimLeftChars(text, set), set);
}

std::string TrimLeftString(const std::string& text, const std::string& s) {
    if (s.empty())
        return text;
    size_t start = 0;
    // Whole repeats are removed: "ababc" with "ab" becomes "c". At the text's end compare meets a
    // shorter tail, is non-zero, and the loop stops.
    while (text.compare(start, s.size(), s) == 0)
        start += s.size();
    return text.substr(start);
}

std::string TrimRightString(const std::string& text, const std::string& s) {
    if (s.empty())
        return text;
    size_t end = text.size();
    // The end >= s.size() test keeps end - s.size() from wrapping.
    while (end >= s.size() && text.compare(end - s.size(), s.size(), s) == 0)
        end -= s.size();
    return text.substr(0, end);
}

std::string TrimString(const std::string& text, const std::string& s) {
    return TrimRightString(TrimLeftString(text, s), s);
}

// ---- Replacement ----------------------------------------------------------------------------------

std::string ReplaceInRange(const std::string& text, const std::string& needle, const std::string& repl,
                           size_t pos, size_t len) {
    // Equal needle and replacement return the text before the range check, so a position beyond
    // the text is not reported then.
    if (needle == repl)
        return text;
    CheckPos(text, pos, len);
    // An empty needle would match at every position, so the text comes back unchanged.
    if (needle.empty())
        return text;
    return ReplaceMatchesInRange(text, text, needle, repl, pos, len);
}

std::string ReplaceMatchesInRange(const std::string& text, const std::string& searched,
                                  const std::string& wanted, const std::string& repl, size_t pos,
                                  size_t len) {
    const size_t end = pos + len;
    // Matches are found in searched but copied from text, so searched may be a same-length copy,
    // such as a case-folded one, while the output keeps the original characters.
    std::string result = text.substr(0, pos);
    size_t current = pos;
    // A match counts only when it ends within pos + len, and the first one that does not ends the
    // loop. Example: "a-b-c" with "-" to "+", pos 0 and len 3 gives "a+b-c".
    for (size_t at = searched.find(wanted, current); at != npos && at + wanted.size() <= end;
         at = searched.find(wanted, current)) {
        result.append(text, current, at - current);
        result += repl;
        current = at + wanted.size();
    }
    result.append(text, current, npos);
    return result;
}

// ---- Splitting ------------------------------------------------------------------------------------

void SplitChar(const std::string& text, std::vector<std::string>& out, char sep, bool upper, size_t width) {
    const bool wrap = width > 0;
    // A '\0' separator together with a width wraps the whole text as one piece. Without a width,
    // '\0' is searched for like any other separator.
    const bool whole = wrap && sep == '\0';
    // The slack is truncated: width 10 gives 2 and width 4 gives 0.
    const size_t slack = static_cast<size_t>(static_cast<double>(width) * 0.2);
    SplitPieces(
        text, 1, [&](size_t from) { return whole ? npos : text.find(sep, from); },
        [&](std::string piece) {
            if (wrap) {
                WrapPiece(std::move(piece), out, upper, width, slack, false);
            } else {
                out.push_back(UpperIf(std::move(piece), upper));
            }
        });
}

void SplitString(const std::string& text, std::vector<std::string>& out, const std::string& sep, bool upper,
                 size_t width) {
    // Here the slack is rounded: width 10 gives 3.5, truncated to 3.
    const size_t slack = static_cast<size_t>(static_cast<double>(width) * 0.3 + 0.5);
    SplitPieces(
        text, sep.size(), [&](size_t from) { return sep.empty() ? npos : text.find(sep, from); },
        [&](std::string piece) {
            if (width > 0) {
                WrapPiece(std::move(piece), out, upper, width, slack, true);
            } else {
                out.push_back(UpperIf(std::move(piece), upper));
            }
        });
}

void SplitClass(const std::string& text, std::vector<std::string>& out, int mask, size_t pos, size_t len,
                const std::locale* loc, bool clear) {
    CheckPos(text, pos, len);
    const ClassTest test(mask, loc);
    // Without clear, the runs are appended to what out already holds.
    if (clear)
        out.clear();
    const size_t end = pos + len;
    size_t at = pos;
    while (at < end) {
        // Characters outside the class are skipped, then a run inside it is taken whole. Example:
        // "ab 12 c" with the digit class gives "12".
        while (at < end && !test(text[at]))
            ++at;
        const size_t runStart = at;
        while (at < end && test(text[at]))
            ++at;
        if (at > runStart)
            out.push_back(text.substr(runStart, at - runStart));
    }
}

// ---- Tabs -----------------------------------------------------------------------------------------

std::string ExpandTabsRange(const std::string& text, size_t tabWidth, size_t from, size_t to) {
    // Both ends are clamped to the text, so an oversized to or from gives a shorter or empty slice
    // instead of throwing.
    to = std::min(to, text.size());
    from = std::min(from, to);
    if (tabWidth == 0)
        return text.substr(from, to - from);
    std::string result;
    size_t current = from;
    for (size_t tab = text.find('\t', current); tab != npos && tab < to; tab = text.find('\t', current)) {
        result.append(text, current, tab - current);
        // Columns count from the start of the result, which is from. Example: "ab\tc" with width 4
        // gives "ab  c", and a tab at column 4 adds 4 spaces.
        result.append(tabWidth - result.size() % tabWidth, ' ');
        current = tab + 1;
    }
    result.append(text, current, to - current);
    return result;
}

std::string ExpandTabs(const std::string& text, size_t tabWidth, const std::string& lineSep) {
    // Each line is expanded on its own, so tab stops restart after every separator. A zero width
    // or an empty separator returns the text unchanged.
    if (tabWidth == 0 || lineSep.empty())
        return text;
    std::string result;
    size_t start = 0;
    for (size_t sep = text.find(lineSep); sep != npos; sep = text.find(lineSep, start)) {
        result += ExpandTabsRange(text, tabWidth, start, sep);
        result += lineSep;
        start = sep + lineSep.size();
    }
    // A text that ends with the separator gets nothing after it.
    if (start < text.size())
        result += ExpandTabsRange(text, tabWidth, start, text.size());
    return result;
}

// ---- Wildcards ------------------------------------------------------------------------------------

bool WildcardMatch(const char* pattern, const char* text) {
    // A null pattern or text is treated as empty.
    const std::string_view p = pattern != nullptr ? pattern : "";
    const std::string_view t = text != nullptr ? text : "";
    size_t r = 0;  // pattern position
    size_t x = 0;  // text position
    bool star = false;
    while (r < p.size() && x < t.size()) {
        size_t skip = 0;
        // Within a run of wildcards each '?' needs one character, and any '*' lets the following
        // literal float.
        for (; r < p.size() && (p[r] == '*' || p[r] == '?'); ++r) {
            if (p[r] == '*') {
                star = true;
            } else {
                ++skip;
            }
        }
        // Too few characters left for the '?'s means no match.
        if (skip > t.size() - x)
            return false;
        x += skip;
        if (r == p.size())
            break;
        // The literal runs to the next wildcard or to the pattern's end.
        const size_t literalEnd = std::min(p.find_first_of("*?", r), p.size());
        const std::string_view literal = p.substr(r, literalEnd - r);
        if (star) {
            // After a star, the first occurrence of the literal at or after x is taken.
            const size_t at = t.find(literal, x);
            if (at == npos)
                return false;
            x = at + literal.size();
        } else {
            if (t.substr(x, literal.size()) != literal)
                return false;
            x += literal.size();
        }
        r = literalEnd;
        star = false;
    }
    // Text left over matches only when the pattern ended in a wildcard run that held a star.
    if (x < t.size())
        return r == p.size() && star;
    // With the text used up, the rest of the pattern must be stars only. Example: "*.txt" on
    // "a.txt" finds ".txt" at 1, uses up both, and matches.
    return p.find_first_not_of('*', r) == npos;
}
