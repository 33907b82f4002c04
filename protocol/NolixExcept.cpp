/*
 * Maps gateway result codes to their Hungarian texts and supplies them as the code text of
 * NolixExcept.
 */
#include "protocol/NolixExcept.h"

namespace {

// Entries follow the codes from ErrUnknown (11000) to ErrSmscNoAnswer (11023), 24 in all, so index
// = code − 11000.
constexpr const char* kGtwErrorTexts[] = {
    "Ismeretlen hibakód.",
    "Hiba történt az XML alrendszer inicializálása közben!",
    "Ismeretlen dokumentumtípus!",
    "Kezeletlen kivétel történt!",
    "Nem támogatott DOM implementáció!",
    "Nincs elég szabad memória!",
    "XML feldolgozási hiba!",
    "DOM feldolgozási hiba!",
    "Nincs kapcsolódva",
    "Nem megfelelő adatméret!",
    "Nem támogatott eljárás!",
    "A folyamatot nem sikerült a megadott határidőn belül befejezni!",
    "Hibás session azonosító!",
    "Nem megfelelő paraméter!",
    "Az e-mail nem küldhető el!",
    "Az SMS nem küldhető el!",
    "Standard kivétel történt!",
    "A küldő címe nem megfelelő.",
    "A címzett címe nem megfelelő!",
    "A levél tárgya nincs megadva!",
    "A levél szövege nincs megadva!",
    "Az SMS szám nincs megadva!",
    "Az SMS szövege nem megfelelő - több, mint 160 karakter!",
    "Az SMS központ nem válaszolt a megadott határidőn belül, így az üzenetet állapota nem ismert!",
};

}  // namespace

// Any code outside 11000..11023, success included, gets the first entry.
const char* GtwErrorText(int32_t code) noexcept {
    if (code >= ErrUnknown && code <= ErrSmscNoAnswer)
        return kGtwErrorTexts[code - ErrUnknown];
    return kGtwErrorTexts[0];
}

NolixExcept::NolixExcept(int code, const SourceLocation& location, const StrVector& args)
    : VekExceptBaseArg(code, location, args) {}

// The text is stored in the mutable member, so the returned pointer stays valid until the next
// call on the same object.
const char* NolixExcept::GetCodeText() const {
    codeText_ = GtwErrorText(GetCode());
    return codeText_.c_str();
}
