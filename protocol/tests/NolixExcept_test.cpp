/*
 * Checks the text NolixExcept gives for each error code. Known codes map to fixed messages. The
 * codes outside them (11024, 10999 and -1 here) share one fallback message, and none of the listed
 * codes counts as severe. The second test checks that arguments follow the message after a line
 * break, in parentheses and separated by commas, and that the text and code survive a copy and a
 * throw caught as VekExceptBase.
 */
#include "protocol/NolixExcept.h"

#include <gtest/gtest.h>

namespace {

TEST(NolixExcept, CodeTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {11000, "Ismeretlen hibakód."},
        {11008, "Nincs kapcsolódva"},
        {11010, "Nem támogatott eljárás!"},
        {11011, "A folyamatot nem sikerült a megadott határidőn belül befejezni!"},
        {11022, "Az SMS szövege nem megfelelő - több, mint 160 karakter!"},
        {11023,
         "Az SMS központ nem válaszolt a megadott határidőn belül, így az üzenetet állapota nem ismert!"},
        {11024, "Ismeretlen hibakód."},
        {10999, "Ismeretlen hibakód."},
        {-1, "Ismeretlen hibakód."},
    };
    for (const Case& c : cases) {
        NolixExcept e(c.code, VEK_LOCATION);
        EXPECT_STREQ(e.what(), c.text) << c.code;
        EXPECT_FALSE(e.IsSevere()) << c.code;
    }
}

TEST(NolixExcept, ArgumentsFollowInParentheses) {
    NolixExcept one(ErrNotSupported, VEK_LOCATION, StrVector("gtw_port"));
    EXPECT_STREQ(one.what(), "Nem támogatott eljárás!\n (gtw_port)");
    NolixExcept copy(one);
    EXPECT_STREQ(copy.what(), "Nem támogatott eljárás!\n (gtw_port)");
    EXPECT_EQ(copy.GetCode(), ErrNotSupported);
    try {
        // Add chains onto the StrVector, so two arguments give "(a, b)".
        throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector("a").Add("b"));
    } catch (const VekExceptBase& e) {
        EXPECT_STREQ(e.what(), "XML feldolgozási hiba!\n (a, b)");
    }
}

}  // namespace
