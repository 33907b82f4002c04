#include "control/CtrlTexts.h"

#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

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
    };
    return table;
}

}  // namespace

const char* LoadText(int id) {
    const auto found = StringTable().find(id);
    return found == StringTable().end() ? "" : found->second;
}

const char* LoadFmt(int id, ...) {
    static std::string formatted;
    const char* format = LoadText(id);
    va_list args;
    va_start(args, id);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    formatted.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(formatted.data(), formatted.size() + 1, format, args);
    va_end(args);
    return formatted.c_str();
}

std::string MenuText(int id) {
    const std::string text = LoadText(id);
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
        lineStart = lineEnd + 1;
        if (line.empty())
            continue;
        std::vector<std::string> cells;
        size_t cellStart = 0;
        for (;;) {
            const size_t tab = line.find('\t', cellStart);
            cells.push_back(line.substr(cellStart, tab - cellStart));
            if (tab == std::string::npos)
                break;
            cellStart = line.find_first_not_of('\t', tab);
            if (cellStart == std::string::npos) {
                cells.push_back("");
                break;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}
