/*
 * Holds the program's texts in two function-local tables and turns them into what callers show.
 * LoadText looks an id up, and LoadFmt printf-formats that text into a buffer of the calling
 * thread. MenuText cuts a command's text at its first line end. ServiceErrorText maps a manager
 * error number to a text followed by the number. InfoTextRows splits the formatted status text
 * into rows of cells for the window's grid.
 */
#include "control/CtrlTexts.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "platform/SysError.h"
#include "platform/scm/ScmCodes.h"

namespace {

// As a function-local static, the table is built once on first use, with the language's
// thread-safe initialisation of such statics. It is only read afterwards, so the window and its
// workers may call this at the same time.
const std::map<int, const char*>& StringTable() {
    static const std::map<int, const char*> table = {
        {32771, "Kontrol program megnyitás\nKontrol program megnyitás"},
        {32772, "Szerver indítás\nSzerver indítás"},
        {32773, "Szerver indítás\nSzerver indítás"},
        {32774, "Szerver leállítás\nSzerver leállítás"},
        {32775, "Szerver újraindítás\nSzerver újraindítás"},
        {32776, "Kilépés a kontrol programból\nKilépés a kontrol programból"},
        {32777, "GSM eszköz csatlakoztatása\nCsatlakoztatás"},
        {32778, "Üzenetküldő kiszolgáló\nvezérlő program\nA szolgáltatás nem elérhető"},
        {32779, "Üzenetküldő kiszolgáló\nvezérlő program\nA kiszolgáló áll"},
        {32780, "Üzenetküldő kiszolgáló\nvezérlő program\nA kiszolgáló fut"},
        {61481, "támogatott"},
        {61482, "nem támogatott"},
        {61486, "Kommunikációs szerver adatai:\n"},
        {61487, "\tKiszolgáló gép:\t\t%s\n"},
        {61488, "\tSMS küldés:\t\t%s\n"},
        {61489, "\tE-mail küldés:\t\t%s\n"},
        {61490, "\tSémadefiniciók helye:\t%s\n"},
        {61491, "\tKiszolgáló helye:\t%s\n"},
        {61492, "\tKiszolgáló verziója:\t%s\n"},
        {61493, "\tPort:\t\t\t%s\n"},
        {61494, "\tKiszolgáló állapota:\t%s\n"},
        {61495, "szolgáltatás nem elérhető"},
        {61496, "kiszolgáló áll"},
        {61497, "kiszolgáló fut"},
        {61500, "Adatok olvasása a kiszolgálótól…"},
        {61501, "A szolgáltatás vezérlése folyamatban…"},
        {61502, "%s: a kiszolgáló elindult, de leállt: %s\nA kiszolgáló hibakódja: %u"},
        {61503, "%s: a kiszolgáló nem jelezte időben, hogy elindult."},
        {61504, "Részletek a kiszolgáló naplójában: %s"},
        {61505, "A kiszolgáló indoka: %s"},
        {61506, "ismeretlen"},
    };
    return table;
}

// The manager's common outcomes in the program's language, by error number; other numbers keep the
// system's text.
const std::map<uint32_t, const char*>& ServiceErrorTable() {
    // EACCES and EPERM share one text. Any number missing here falls through to the system's text
    // in ServiceErrorText.
    static const std::map<uint32_t, const char*> table = {
        {0, "Hiba nélkül."},
        {scm::ERROR_SERVICE_DOES_NOT_EXIST, "A szolgáltatás nincs telepítve."},
        {scm::ERROR_SERVICE_ALREADY_RUNNING, "A szolgáltatás már fut."},
        {scm::ERROR_SERVICE_NOT_ACTIVE, "A szolgáltatás nem fut."},
        {EACCES, "Hozzáférés megtagadva."},
        {EPERM, "Hozzáférés megtagadva."},
        {scm::ERROR_SERVICE_SPECIFIC_ERROR, "A szolgáltatás saját hibakóddal állt le."},
        {scm::ERROR_PROCESS_ABORTED, "A szolgáltatás folyamata váratlanul leállt."},
        {scm::ERROR_SERVICE_REQUEST_TIMEOUT, "A szolgáltatás nem válaszolt időben."},
        {scm::ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "A szolgáltatás most nem fogad vezérlést."},
        {scm::ERROR_SERVICE_MARKED_FOR_DELETE, "A szolgáltatás törlésre van jelölve."},
    };
    return table;
}

}  // namespace

std::string ServiceErrorText(uint32_t error) {
    // Both branches get the number appended in parentheses, so EACCES gives its table text
    // followed by " (13)". An unlisted number such as ENOENT gives the system's text with " (2)".
    const auto found = ServiceErrorTable().find(error);
    const std::string text = found != ServiceErrorTable().end()
                                 ? std::string(found->second)
                                 : platform::SystemErrorText(static_cast<int>(error));
    return text + " (" + std::to_string(error) + ")";
}

const char* LoadText(int id) {
    const auto found = StringTable().find(id);
    // An unknown id yields "" rather than null, so callers may build a std::string from the result
    // directly; LoadText(1) returns "".
    return found == StringTable().end() ? "" : found->second;
}

const char* LoadFmt(int id, ...) {
    // One text per thread: the window and its workers format at the same time.
    thread_local std::string formatted;
    const char* format = LoadText(id);
    va_list args;
    va_start(args, id);
    va_list measure;
    va_copy(measure, args);
    // The first pass, with a null buffer, only measures the length the output needs, without its
    // terminator. A va_list can be walked only once, which is why the copy serves this pass and
    // `args` is kept for the real write.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // The string is sized to exactly the measured length. A negative result (a formatting error)
    // or an empty text leaves it empty. The write below of size()+1 bytes covers the text plus the
    // terminator vsnprintf adds, which lands on the string's own null position. A 5000-character
    // value therefore needs no fixed buffer.
    formatted.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(formatted.data(), formatted.size() + 1, format, args);
    va_end(args);
    return formatted.c_str();
}

std::string MenuText(int id) {
    const std::string text = LoadText(id);
    // When there is no line end, find returns npos and substr(0, npos) keeps the whole text.
    return text.substr(0, text.find('\n'));
}

std::vector<std::vector<std::string>> InfoTextRows(const std::string& infoText) {
    std::vector<std::vector<std::string>> rows;
    size_t lineStart = 0;
    while (lineStart < infoText.size()) {
        size_t lineEnd = infoText.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = infoText.size();
        const std::string line = infoText.substr(lineStart, lineEnd - lineStart);
        // This steps past the '\n'. On the last line lineEnd is size(), so lineStart becomes
        // size()+1 and the loop ends; a text ending in '\n' therefore makes no trailing row.
        lineStart = lineEnd + 1;
        // Empty lines, such as the middle of "\n\n", give no row.
        if (line.empty())
            continue;
        std::vector<std::string> cells;
        size_t cellStart = 0;
        for (;;) {
            const size_t tab = line.find('\t', cellStart);
            // When no tab follows, tab - cellStart wraps to a huge count and substr keeps the rest
            // of the line as the last cell.
            cells.push_back(line.substr(cellStart, tab - cellStart));
            if (tab == std::string::npos)
                break;
            // This skips the whole run of tabs, so "\t\t\t" between two words is one cell break. A
            // leading tab still yields an empty first cell, because cellStart starts at 0.
            cellStart = line.find_first_not_of('\t', tab);
            // A line that ends in tabs gets one empty last cell: "\tPort:\t" gives {"", "Port:",
            // ""}.
            if (cellStart == std::string::npos) {
                cells.push_back("");
                break;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}
