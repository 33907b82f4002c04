// Text helpers of the utility library: argument substitution, byte buffers to hexadecimal text and
// back, parsing of signed hexadecimal and octal numbers, the number punctuation record of a locale and
// floating-point text.
// (Searching, trimming, splitting and case are in utils/VekText.h.)
//
//     std::string hex;
//     HexText(buf, hex);                       // "009FA0FF"
//     HexTextToBuf("0A 1B\r\n2C", out, ":");   // three bytes
//
// Untrusted input: HexTextToBuf, HexTextToBytes and the number parsers take text from files and
// peers; they never read outside it, and a malformed text either throws code 18 (hex) or stops the
// number (parsers, which never fail and wrap in 32 bits).
//
// Errors: HexTextToBuf throws VekExceptBase code 18 (vek_code::InvalidData, location of this module)
// for a run of odd length or a character other than 0-9 and A-F; nothing is assigned then. Allocation
// failure propagates as std::bad_alloc.
#pragma once

#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include "utils/StrVector.h"
#include "utils/VekBuf.h"

// Puts the arguments into a text: "%n" (n from 1) becomes argument n, "%%" becomes "%", a "%n" whose
// number has no argument leaves only its digits; any other "%x" stays as it is. A long digit run
// saturates instead of overflowing. When rest is given it receives the arguments that no "%n" used
// (all of them when none was used), in their order.
std::string SubstituteArgs(const std::string& text, const StrVector& args, StrVector* rest);

// One piece of a substituted text: characters of the text itself, or one argument put in.
struct TextPiece {
    std::string text;
    bool inserted = false;
};
// SubstituteArgs, with the result kept as pieces so that a later pass can leave the arguments alone
// (a "%s" inside an inserted path is part of the path, not a placeholder). Adjacent characters of the
// text form one piece; joined, the pieces are SubstituteArgs' result.
std::vector<TextPiece> SubstituteArgPieces(const std::string& text, const StrVector& args, StrVector* rest);
// The pieces as one text.
std::string JoinPieces(const std::vector<TextPiece>& pieces);

// ---- Number punctuation ----------------------------------------------------------------------------

// One set of number punctuation: decimal point, thousands separator, std::numpunct grouping.
struct PunctSet {
    char decimalPoint = 0;
    char thousandsSep = 0;
    std::string grouping;

    // '.', ',' and "3".
    void SetDefaults();
};

// A locale's number and money punctuation (filled by GetNumberPunct, below).
struct NumberPunct {
    PunctSet numeric;
    PunctSet monetary;
    std::string trueName;
    std::string falseName;
    std::string positiveSign;
    std::string negativeSign;

    // which 0: the numeric half and the truth names ("true", "false"); 1: the monetary half and the
    // signs ("", "-"); 2: both.
    void SetDefaults(int which);
};

// ---- Hexadecimal text ------------------------------------------------------------------------------
// Digits 0-9 and A-F, two a byte, high nibble first.

// out becomes the hex text of the bytes; returns the number of bytes written.
uint32_t HexText(const void* data, uint32_t len, std::string& out);
uint32_t HexText(const VekBuf& buf, std::string& out);
// Lines of hex bytes: out starts with indent blanks; every byte is followed by sep, or, when the line
// would grow past width, by "\r\n" and the next line's indent. A width not greater than the indent
// puts every byte on a line of its own.
void HexDump(const void* data, uint32_t len, std::string& out, uint32_t width, const std::string& sep,
             uint32_t indent);
void HexDump(const VekBuf& buf, std::string& out, uint32_t width, const std::string& sep, uint32_t indent);
// Decodes runs of hex pairs separated by any character of separators, CR, LF, blank or tab, and
// assigns the bytes to out. An empty text leaves out untouched. Throws code 18 (see above).
void HexTextToBuf(const std::string& text, VekBuf& out, const std::string& separators = std::string());
// HexTextToBuf into a block handed to the caller (release it with VekBuf::FreeBlock). On a throw
// nothing is handed over and data and len are unchanged.
void HexTextToBytes(const std::string& text, unsigned char*& data, int& len,
                    const std::string& separators = std::string());

// ---- Number parsing --------------------------------------------------------------------------------
// Leading white space, an optional sign, then digits ('0'-'9', 'A'-'F' for hex; '0'-'7' for octal)
// up to the first other character. The value wraps in 32 bits; no digits give 0. Null gives 0.
int32_t ParseHex(const char* s);
int32_t ParseOct(const char* s);
// A decimal number in the manner of atol; a value beyond the 32-bit range is clamped to it.
int32_t TextToLong(const std::string& s);

// ---- Floating-point text ---------------------------------------------------------------------------
// Plain decimal text (never an exponent form) with a chosen decimal character, and back. Conversion
// goes through std::to_chars / std::from_chars, so the process's global C locale plays no part; the
// decimal character comes from a std::locale's punctuation or is given directly.
//
// decimals: -1 (or any negative value) = 15 significant digits with as many decimals as they give;
// 0 = no decimals; n > 0 = exactly n decimals (rounded).
//
// Errors (VekExceptBaseArg, location of this module):
//  - a value above the largest double (+infinity): code 10, no arguments; below its negative: code 11;
//    not a number: code 12;
//  - more than 15 significant digits needed (integer digits + decimals): code 10 with
//    "Számjegyek/Korlát", the digits needed and 15;
//  - ExponentToFixed / FixedToExponent on a malformed number: code 13 with the text.

// The user's default locale (from the environment), or the classic locale when the environment names
// one that is not installed.
std::locale UserDefaultLocale();
// The punctuation of loc, or of the locale called name when loc is null ("" = the user's default
// locale; a name that is not installed gives the classic locale). A half whose facet the locale lacks
// gets the defaults.
NumberPunct GetNumberPunct(const std::locale* loc = nullptr, const std::string& name = std::string());

std::string DoubleToText(double value, int decimals);
std::string DoubleToTextLocale(double value, int decimals, const std::locale& loc, bool monetary);
std::string DoubleToFixedText(double value, int decimals, char decimal);

// n > 0: at least n decimals (a decimal character added when missing, zeros appended; a longer
// fraction stays); 0: the fraction and its decimal character cut; < 0: a trailing decimal character
// removed. The one-argument form uses the monetary decimal character of the user's default locale.
std::string FixDecimals(const std::string& text, int decimals);
std::string FixDecimals(const std::string& text, int decimals, const std::locale& loc, bool monetary);
std::string FixDecimals(const std::string& text, int decimals, char decimal);

// "123,45" -> "1,2345e+2"; "1200" -> "1.2e+3"; a text that holds an exponent is returned as it is.
std::string FixedToExponent(const std::string& text, const std::locale& loc, bool monetary);
std::string FixedToExponent(const std::string& text, char decimal);
// "1,5e+003" -> "1500"; "2e-003" -> "0,002". Exponents beyond the range of double are refused (code 13).
std::string ExponentToFixed(const std::string& text, const std::locale& loc, bool monetary);
std::string ExponentToFixed(const std::string& text, char decimal);

// Leading white space skipped; the number ends at the first character that does not fit; no number
// gives 0; never throws. The decimal character is the locale's (user's default for the first form).
double TextToDouble(const std::string& text, bool monetary);
double TextToDouble(const std::string& text, const std::locale& loc, bool monetary);

// ---- File text ---------------------------------------------------------------------------------------
// Whole files into a VekBuf or a text and back. Paths are caller data, completed by FullPath.
//
// Errors: each returns false on failure, or with throwOnError lets through what the file functions
// throw (VekExceptSys with the errno value and the path; VekFileExcept from the path functions). An
// empty path throws VekFileExcept 705 whatever throwOnError says. A file larger than a VekBuf can hold
// (2147483647 bytes) is a failure: false, or code 10 with the path and the size.

// True when the whole file was read into buf (an empty file gives an empty buf).
bool ReadFileToBuffer(const std::string& path, VekBuf& buf, bool throwOnError);
// text receives every byte of the file, NUL bytes included; it is empty after a failure.
bool ReadFileText(const std::string& path, std::string& text, bool throwOnError);
// Creates or truncates the file and writes the buffer's bytes. clearReadOnly: a read-only file is made
// writable first; createDirectories: missing directories of the path are made.
bool WriteBufferToFile(const VekBuf& buf, const std::string& path, bool throwOnError, bool clearReadOnly,
                       bool createDirectories);
// WriteBufferToFile with every byte of the text, NUL bytes included.
bool WriteFileText(const std::string& text, const std::string& path, bool throwOnError, bool clearReadOnly,
                   bool createDirectories);
