// The result codes a C program compares against: each constant of nolixc.h carries the gateway's
// value, and every code of the README's result-code table has its constant under the table's name
// (ErrNotConnected is NOLIX_ERR_NOT_CONNECTED).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nolixc/nolixc.h"
#include "protocol/NolixExcept.h"

namespace {

// Reads a whole file into a string; a path that cannot be opened yields empty text, which leaves
// the README table test with no rows.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "ErrSmscNoAnswer" -> "NOLIX_ERR_SMSC_NO_ANSWER"
std::string ConstantName(const std::string& tableName) {
    // Skips the three letters of the Err prefix and puts an underscore before each capital, so
    // ErrSmscNoAnswer becomes NOLIX_ERR plus _SMSC, _NO and _ANSWER; digits and lowercase letters
    // get no separator, and each capital in a run gets its own underscore.
    std::string name = "NOLIX_ERR";
    for (size_t i = 3; i < tableName.size(); ++i) {
        if (std::isupper(static_cast<unsigned char>(tableName[i])))
            name += '_';
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(tableName[i])));
    }
    return name;
}

// The constants the header defines, from its lines "#define NOLIX_ERR_TIMEOUT 11011".
std::map<std::string, long> DefinedConstants(const std::string& header) {
    std::map<std::string, long> defined;
    std::istringstream lines(header);
    for (std::string line; std::getline(lines, line);) {
        char name[64];
        long value = 0;
        // The count is 2 only when the name after NOLIX_ is made of capitals and underscores and
        // an integer value follows, so other defines are skipped; the width 63 keeps the name
        // inside the 64-byte buffer.
        if (std::sscanf(line.c_str(), "#define NOLIX_%63[A-Z_] %ld", name, &value) == 2)
            defined[std::string("NOLIX_") + name] = value;
    }
    return defined;
}

// The code and the name of each row of the README's result-code table, "| 11011 | `ErrTimeout` | ...".
std::vector<std::pair<long, std::string>> ResultCodeRows(const std::string& readme) {
    std::vector<std::pair<long, std::string>> rows;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        long code = 0;
        char name[64];
        int end = 0;
        // %n stores the consumed length only once the closing backquote and bar have matched, so
        // end > 0 rejects rows cut off after the name, and codes outside 11000 to 11999 are not
        // collected.
        if (std::sscanf(line.c_str(), "| %ld | `Err%60[A-Za-z0-9_]` |%n", &code, name, &end) == 2 &&
            end > 0 && code >= 11000 && code <= 11999)
            rows.emplace_back(code, std::string("Err") + name);
    }
    return rows;
}

TEST(ResultCodes, ConstantsCarryTheGatewaysValues) {
    const struct {
        int32_t constant;
        GtwError code;
    } pairs[] = {
        {NOLIX_OK, GtwSuccess},
        {NOLIX_ERR_UNKNOWN, ErrUnknown},
        {NOLIX_ERR_XML_INIT, ErrXmlInit},
        {NOLIX_ERR_UNKNOWN_DOC_TYPE, ErrUnknownDocType},
        {NOLIX_ERR_UNHANDLED, ErrUnhandled},
        {NOLIX_ERR_DOM_NOT_SUPPORTED, ErrDomNotSupported},
        {NOLIX_ERR_NO_MEMORY, ErrNoMemory},
        {NOLIX_ERR_XML_PARSE, ErrXmlParse},
        {NOLIX_ERR_DOM_PARSE, ErrDomParse},
        {NOLIX_ERR_NOT_CONNECTED, ErrNotConnected},
        {NOLIX_ERR_BAD_DATA_SIZE, ErrBadDataSize},
        {NOLIX_ERR_NOT_SUPPORTED, ErrNotSupported},
        {NOLIX_ERR_TIMEOUT, ErrTimeout},
        {NOLIX_ERR_BAD_SESSION_ID, ErrBadSessionId},
        {NOLIX_ERR_BAD_PARAM, ErrBadParam},
        {NOLIX_ERR_MAIL_NOT_SENT, ErrMailNotSent},
        {NOLIX_ERR_SMS_NOT_SENT, ErrSmsNotSent},
        {NOLIX_ERR_STD_EXCEPTION, ErrStdException},
        {NOLIX_ERR_BAD_SENDER, ErrBadSender},
        {NOLIX_ERR_BAD_RECIPIENT, ErrBadRecipient},
        {NOLIX_ERR_NO_SUBJECT, ErrNoSubject},
        {NOLIX_ERR_NO_MAIL_TEXT, ErrNoMailText},
        {NOLIX_ERR_NO_SMS_NUMBER, ErrNoSmsNumber},
        {NOLIX_ERR_SMS_TOO_LONG, ErrSmsTooLong},
        {NOLIX_ERR_SMSC_NO_ANSWER, ErrSmscNoAnswer},
    };
    // Casting the enumerator to int32_t compares the numeric values, so a constant that differs
    // from the gateway's enum fails here with both numbers shown.
    for (const auto& pair : pairs)
        EXPECT_EQ(pair.constant, static_cast<int32_t>(pair.code));
}

TEST(ResultCodes, EveryCodeOfTheReadmeTableHasItsConstant) {
    std::map<std::string, long> defined = DefinedConstants(FileText(NOLIX_SOURCE_DIR "/nolixc/nolixc.h"));
    EXPECT_EQ(defined["NOLIX_OK"], 0);

    const auto rows = ResultCodeRows(FileText(NOLIX_SOURCE_DIR "/README.md"));
    for (const auto& [code, tableName] : rows) {
        const std::string name = ConstantName(tableName);
        // ASSERT stops the test at the first table name without a matching define, before
        // defined[name] would insert a zero for it.
        ASSERT_EQ(defined.count(name), 1u) << name << " for " << tableName;
        EXPECT_EQ(defined[name], code) << name;
    }
    // Keeps the test from passing with nothing checked when the README cannot be read or none of
    // its lines match the row pattern.
    EXPECT_GT(rows.size(), 0u) << "no result-code table found in README.md";
}

}  // namespace
