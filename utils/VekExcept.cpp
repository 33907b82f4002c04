/*
 * Builds the exception family's texts. A generic table maps library codes to messages.
 * VekExceptBase turns a code or message, plus a throw location, into what(), the location texts
 * and the severity queries. VekExceptBaseArg puts its argument list into that text. Its what()
 * asks the virtual GetCodeText first, falls back to the base class's text when a subclass gives
 * none, and keeps the formatted result in a mutable member. VekExceptSys passes the platform's
 * text for an errno value in as the message, so its what() shows that text with the arguments
 * appended.
 */
#include "utils/VekExcept.h"

#include <cstdio>
#include <vector>

#include "platform/SysError.h"
#include "utils/VekUtils.h"

namespace {

// The generic table: codes 0-21 index it directly; 250 and 251 read entries 21 and 22.
constexpr const char* kGenericTexts[] = {
    "Nincs hiba!",
    "Ismeretlen hiba!",
    "Nincs elég memória!",
    "Hibás adatméret!",
    "Nem megengedett művelet!",
    "Ez a funkció még nem működőképes!",
    "Modul betöltése sikertelen!",
    "Modul leválasztása sikertelen!",
    "Hiányzó objektum!",
    "Érvénytelen objektum!",
    "Az érték túl nagy!",
    "Az érték túl kicsi!",
    "Az érték nem megengedett!",
    "Érvénytelen paraméter!",
    "Nem megengedett konverzió!",
    "Az objektum már létezik!",
    "Az adat már létezik!",
    "Az adat nem található!",
    "Érvénytelen adat!",
    "Adattípus ütközés!",
    "A \"%1 %2\" futtatása során hibalépett fel! Hibkód: %3",
    "Érvénytelen verzió!",
    "Inicializáció megszakadt",
};

// Codes 1, 2, 3, 4, 8 and 9 (Unknown, NoMemory, BadDataSize, NotAllowed, MissingObject and
// InvalidObject in vek_code) are severe. Every other value, the program range 250-499 included, is
// not severe here.
bool IsSevereCode(int code) {
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 8:
        case 9:
            return true;
        default:
            return false;
    }
}

// printf-style formatting into a text of whatever length the values need.
template <typename... Args>
std::string FormatWhole(const char* format, Args... args) {
    // With a null buffer of size zero, snprintf only counts: it returns the length the output
    // needs without its terminating NUL, or a negative value on a format error.
    int needed = std::snprintf(nullptr, 0, format, args...);
    // A format error and an output of no characters both end as an empty text.
    if (needed <= 0)
        return std::string();
    // The extra byte holds the NUL that snprintf always writes. Example: "line: %d" with 42 needs
    // 8 characters, so the buffer has 9 and the string takes the first 8.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, args...);
    return std::string(buffer.data(), static_cast<size_t>(needed));
}

}  // namespace

// Never returns null: every path ends in an entry of the table.
const char* GenericCodeText(int code) noexcept {
    if (code >= 0 && code <= 21)
        return kGenericTexts[code];
    if (code == 250 || code == 251)
        return kGenericTexts[code - 250 + 21];
    // Any other code, -1 included, gets the entry of code 1.
    return kGenericTexts[1];
}

// ---- VekExceptBase ----

VekExceptBase::VekExceptBase(int code) : code_(code) {}
VekExceptBase::VekExceptBase(int code, const SourceLocation& location) : code_(code), location_(location) {}
// A message-only exception stores code None (-1). GetCodeText then shows the message, or the text
// of code 1 when the message is empty.
VekExceptBase::VekExceptBase(const std::string& message) : message_(message), code_(vek_code::None) {}
VekExceptBase::VekExceptBase(const std::string& message, const SourceLocation& location)
    : message_(message), code_(vek_code::None), location_(location) {}
VekExceptBase::VekExceptBase(int code, const std::string& message, const SourceLocation& location)
    : message_(message), code_(code), location_(location) {}

// Both forms go through FormatLocation, so an exception without a file name gives an empty text in
// either form.
std::string VekExceptBase::GetLocationText(bool multiLine) const {
    return FormatLocation(multiLine ? "file:\t%s\nfunction:\t%s\nline:\t%d"
                                    : "file: %s, function: %s, line: %d");
}

std::string VekExceptBase::FormatLocation(const char* format) const {
    // An empty file name is the default SourceLocation, meaning nothing was recorded. A null
    // format also yields an empty text instead of reaching snprintf.
    if (location_.file.empty() || !format)
        return std::string();
    return FormatWhole(format, location_.file.c_str(), location_.function.c_str(),
                       static_cast<int>(location_.line));
}

// Copies the location into the caller's object and returns that same object, so the call can be
// used inside an expression.
SourceLocation& VekExceptBase::GetLocation(SourceLocation& out) const {
    out = location_;
    return out;
}

// Because what() is noexcept, a subclass GetCodeText that throws, or yields null or "", is caught
// here. The base class's own text replaces it, and that text always comes from the message or the
// generic table.
const char* VekExceptBase::what() const noexcept {
    const char* text = nullptr;
    try {
        text = GetCodeText();
    } catch (...) {
        text = nullptr;
    }
    if (text && *text)
        return text;
    return VekExceptBase::GetCodeText();
}

// Example: 249 and 500 are library codes, 250 and 499 are not, and every negative code counts as a
// library code.
bool VekExceptBase::IsLibraryCode() const {
    return code_ < 250 || code_ >= 500;
}

// Severity is decided in this order: a subclass's forced flag, then any library code outside 0-249
// (negative values, -1 included, and 500 upward), then the generic list.
bool VekExceptBase::IsSevere() const {
    if (IsForcedSevere())
        return true;
    if (IsLibraryCode() && (code_ < 0 || code_ > 249))
        return true;
    return IsSevereCode(code_);
}

// The base never forces severity; a subclass may override this.
bool VekExceptBase::IsForcedSevere() const {
    return false;
}

// The base has no detail text to add.
std::string VekExceptBase::GetDetailText() const {
    return std::string();
}

const char* VekExceptBase::GetCodeText() const {
    if (!message_.empty())
        return message_.c_str();
    // None has no table entry of its own, so a message-less exception built with it reports as
    // code 1.
    return GenericCodeText(code_ == vek_code::None ? vek_code::Unknown : code_);
}

// Built from a fixed message, so its code is None and what() returns that message.
VkVectorExcept::VkVectorExcept() : VekExceptBase(std::string("Hiányzó elem!")) {}

// ---- VekExceptBaseArg ----

VekExceptBaseArg::VekExceptBaseArg(int code, const StrVector& args) : VekExceptBase(code), args_(args) {}
VekExceptBaseArg::VekExceptBaseArg(int code, const SourceLocation& location, const StrVector& args)
    : VekExceptBase(code, location), args_(args) {}
VekExceptBaseArg::VekExceptBaseArg(const std::string& message, const StrVector& args)
    : VekExceptBase(message), args_(args) {}
VekExceptBaseArg::VekExceptBaseArg(const std::string& message, const SourceLocation& location,
                                   const StrVector& args)
    : VekExceptBase(message, location), args_(args) {}
VekExceptBaseArg::VekExceptBaseArg(int code, const std::string& message, const SourceLocation& location,
                                   const StrVector& args)
    : VekExceptBase(code, message, location), args_(args) {}

// The pointer returned on success points into formatted_. If any step throws, for example while
// allocating, the unformatted base text is returned instead.
const char* VekExceptBaseArg::what() const noexcept {
    try {
        const char* text = GetCodeText();
        if (!text || !*text)
            text = VekExceptBase::GetCodeText();
        formatted_ = FormatText(text);
        return formatted_.c_str();
    } catch (...) {
        // Formatting needs memory; without it the bare code text still says what happened.
        return VekExceptBase::GetCodeText();
    }
}

// Example: with text "a %s b" and no %n in it, both arguments "x" and "y" come back as unused. The
// first fills the "%s", giving "a x b", and the second is appended, giving "a x b\n (y)".
std::string VekExceptBaseArg::FormatText(const std::string& text) const {
    if (args_.empty())
        return text;
    // SubstituteArgPieces returns the text as pieces, with those holding argument text marked
    // inserted, and fills unused with the arguments it did not place.
    StrVector unused;
    std::vector<TextPiece> pieces = SubstituteArgPieces(text, args_, &unused);

    // Each left-over argument fills the next "%s" of the text itself. Arguments already put in - by
    // "%n" or by an earlier "%s" - are never searched, so a "%s" inside an inserted path stays as it is.
    size_t used = 0;
    for (size_t i = 0; i < pieces.size() && used < unused.size(); ++i) {
        if (pieces[i].inserted)
            continue;
        const size_t at = pieces[i].text.find("%s");
        if (at == std::string::npos)
            continue;
        TextPiece after{pieces[i].text.substr(at + 2), false};
        pieces[i].text.erase(at);
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      {TextPiece{unused[used++], true}, std::move(after)});
        ++i;  // the loop goes on with the text after the placeholder
    }
    // The pieces are joined only after every "%s" that can be filled has been filled; the
    // arguments still left go after the joined text.
    std::string result = JoinPieces(pieces);
    if (used < unused.size()) {
        result += "\n (";
        for (size_t i = used; i < unused.size(); ++i) {
            if (i > used)
                result += ", ";
            result += unused[i];
        }
        result += ")";
    }
    return result;
}

// ---- VekExceptSys ----

VekExceptSys::VekExceptSys(int systemError, const SourceLocation& location, const StrVector& args)
    : VekExceptBaseArg(systemError, platform::SystemErrorText(systemError), location, args) {}
