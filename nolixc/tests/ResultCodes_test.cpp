// The result codes a C program compares against: each constant of nolixc.h carries the gateway's
// value, and every code of the README's result-code table has its constant under the table's name
// (ErrNotConnected is NOLIX_ERR_NOT_CONNECTED).
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "nolixc/nolixc.h"
#include "protocol/NolixExcept.h"

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "ErrSmscNoAnswer" -> "NOLIX_ERR_SMSC_NO_ANSWER"
std::string ConstantName(const std::string& tableName) {
    std::string name = "NOLIX_ERR";
    for (size_t i = 3; i < tableName.size(); ++i) {
        if (std::isupper(static_cast<unsigned char>(tableName[i])))
            name += '_';
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(tableName[i])));
    }
    return name;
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
    for (const auto& pair : pairs)
        EXPECT_EQ(pair.constant, static_cast<int32_t>(pair.code));
}

TEST(ResultCodes, EveryCodeOfTheReadmeTableHasItsConstant) {
    std::map<std::string, long> defined;
    const std::string header = FileText(NOLIX_SOURCE_DIR "/nolixc/nolixc.h");
    const std::regex define(R"(#define (NOLIX_(?:OK|ERR_[A-Z_]+)) (\d+))");
    for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it)
        defined[(*it)[1]] = std::stol((*it)[2]);
    EXPECT_EQ(defined["NOLIX_OK"], 0);

    const std::string readme = FileText(NOLIX_SOURCE_DIR "/README.md");
    const std::regex row(R"(\n\| (11\d\d\d) \| `(Err\w+)` \|)");
    int rows = 0;
    for (std::sregex_iterator it(readme.begin(), readme.end(), row), end; it != end; ++it, ++rows) {
        const std::string name = ConstantName((*it)[2]);
        ASSERT_EQ(defined.count(name), 1u) << name << " for " << (*it)[2];
        EXPECT_EQ(defined[name], std::stol((*it)[1])) << name;
    }
    EXPECT_GT(rows, 0) << "no result-code table found in README.md";
}

}  // namespace
