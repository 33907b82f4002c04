/*
 * Checks the exception classes and the placeholder substitution they use to build their messages.
 * Tests cover the code-to-text table, severity and library-code ranges, source-location
 * formatting, and the VEK_LOCATION macro. SubstituteArgs and FormatText are checked for numbered
 * placeholders (%1, %2), sequential %s placeholders, "%%" escapes, and how leftover arguments are
 * appended. A subclass that overrides GetCodeText checks the fallback to the base text, and the
 * system-error and vector index cases check what they throw.
 */
#include "utils/VekExcept.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "utils/VekUtils.h"

namespace {

TEST(VekExceptBase, CodeTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "Nincs hiba!"},
        {1, "Ismeretlen hiba!"},
        {2, "Nincs elég memória!"},
        {10, "Az érték túl nagy!"},
        {13, "Érvénytelen paraméter!"},
        {18, "Érvénytelen adat!"},
        {21, "Érvénytelen verzió!"},
        {250, "Érvénytelen verzió!"},
        {251, "Inicializáció megszakadt"},
        {-1, "Ismeretlen hiba!"},
        {22, "Ismeretlen hiba!"},
        {249, "Ismeretlen hiba!"},
        {252, "Ismeretlen hiba!"},
        {700, "Ismeretlen hiba!"},
        {20, "A \"%1 %2\" futtatása során hibalépett fel! Hibkód: %3"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(VekExceptBase(c.code).what(), c.text) << c.code;
    }
}

TEST(VekExceptBase, MessageWinsOverCodeAndEmptyMessageMeansUnknown) {
    VekExceptBase withMessage(std::string("saját"));
    // Building from a message sets code -1, and an empty message falls back to the unknown-error
    // text instead of an empty what().
    EXPECT_EQ(withMessage.GetCode(), -1);
    EXPECT_STREQ(withMessage.what(), "saját");
    VekExceptBase empty{std::string()};
    EXPECT_EQ(empty.GetCode(), -1);
    EXPECT_STREQ(empty.what(), "Ismeretlen hiba!");
}

TEST(VekExceptBase, Severity) {
    struct Case {
        int code;
        bool severe;
    } cases[] = {{0, false},   {5, false},   {8, true},   {9, true},  {1, true},    {249, false},
                 {250, false}, {499, false}, {500, true}, {-1, true}, {11000, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(VekExceptBase(c.code).IsSevere(), c.severe) << c.code;
    }
    EXPECT_FALSE(VekExceptBase(300).IsLibraryCode());
    EXPECT_TRUE(VekExceptBase(249).IsLibraryCode());
    EXPECT_TRUE(VekExceptBase(500).IsLibraryCode());
}

TEST(VekExceptBase, LocationTexts) {
    VekExceptBase located(1, SourceLocation("a", "NULL", 7));
    EXPECT_EQ(located.GetLocationText(false), "file: a, function: NULL, line: 7");
    EXPECT_EQ(located.GetLocationText(true), "file:\ta\nfunction:\tNULL\nline:\t7");
    EXPECT_EQ(located.FormatLocation("Modul:\t%s\nEljárás:\t%s\nSor:\t%d"),
              "Modul:\ta\nEljárás:\tNULL\nSor:\t7");
    // Without a location the text is empty rather than a row of empty fields.
    EXPECT_EQ(VekExceptBase(1).GetLocationText(false), "");

    // A 5000-character file name and the smallest int line number check that formatting neither
    // truncates nor misprints the extremes. The line is written as -2147483647 - 1 because
    // 2147483648 does not fit in an int literal.
    std::string longName(5000, 'x');
    VekExceptBase longLocation(1, SourceLocation(longName, "NULL", -2147483647 - 1));
    EXPECT_EQ(longLocation.GetLocationText(false),
              "file: " + longName + ", function: NULL, line: -2147483648");
}

TEST(VekExceptBase, LocationMacroKeepsOnlyTheFileName) {
    SourceLocation here = VEK_LOCATION;
    // VEK_LOCATION strips the directory from the file path and stores the literal text "NULL" as
    // the function.
    EXPECT_EQ(here.file, "VekExcept_test.cpp");
    EXPECT_EQ(here.function, "NULL");
    EXPECT_GT(here.line, 0);
}

TEST(SubstituteArgs, Table) {
    struct Case {
        const char* text;
        const char* expected;
        std::vector<std::string> rest;
    } cases[] = {
        {"%2-%1", "y-x", {}},
        {"100%%", "100%", {"x", "y"}},
        {"%0", "%0", {"x", "y"}},
        {"%d", "%d", {"x", "y"}},
        {"%3", "3", {"x", "y"}},
        {"abc%", "abc%", {"x", "y"}},
        {"%1%1", "xx", {"y"}},
        {"%10", "10", {"x", "y"}},
        {"", "", {"x", "y"}},
        // A digit run far beyond any count saturates instead of wrapping round to a valid index.
        {"%18446744073709551617", "18446744073709551617", {"x", "y"}},
        {"%99999999999999999999999999", "99999999999999999999999999", {"x", "y"}},
    };
    StrVector args = StrVector("x").Add("y");
    for (const Case& c : cases) {
        StrVector rest;
        EXPECT_EQ(SubstituteArgs(c.text, args, &rest), c.expected) << c.text;
        EXPECT_EQ(std::vector<std::string>(rest.begin(), rest.end()), c.rest) << c.text;
    }
    // Passing nullptr for rest is allowed when the leftover arguments are not wanted.
    EXPECT_EQ(SubstituteArgs("%1", args, nullptr), "x");
}

TEST(VekExceptBaseArg, FormatText) {
    VekExceptBaseArg e(1, StrVector("a").Add("b").Add("c"));
    // A %s takes the first argument not yet used by a %n, and any still unused are appended as "\n
    // (" plus the list joined by ", " plus ")".
    EXPECT_EQ(e.FormatText("%2: %s"), "b: a\n (c)");
    EXPECT_EQ(e.FormatText(""), "\n (a, b, c)");
    EXPECT_EQ(e.FormatText("%s %s %s"), "a b c");
    VekExceptBaseArg none(1, StrVector());
    // With no arguments the text is returned untouched, placeholders included.
    EXPECT_EQ(none.FormatText("%1 %s"), "%1 %s");
}

TEST(VekExceptBaseArg, InsertedTextIsNotScannedAgain) {
    // A path holding "%s" must come out as it is, and the next argument must go to the next placeholder.
    VekExceptBaseArg e(1, StrVector("/tmp/%s.txt").Add("second"));
    EXPECT_EQ(e.FormatText("%s then %s"), "/tmp/%s.txt then second");
    EXPECT_EQ(e.FormatText("only %s"), "only /tmp/%s.txt\n (second)");
    // The same for an argument put in by "%n": the "%s" after it takes the argument left over.
    EXPECT_EQ(e.FormatText("A %1 fájl, %s"), "A /tmp/%s.txt fájl, second");
    EXPECT_EQ(e.FormatText("%1%s"), "/tmp/%s.txtsecond");
    // An argument ending in '%' does not make a placeholder with the text's "s" after it.
    VekExceptBaseArg percent(1, StrVector("100%").Add("x"));
    // "%1s" puts in "100%" followed by a literal "s", and the trailing percent from the argument
    // is not read as a new placeholder.
    EXPECT_EQ(percent.FormatText("%1s, %s"), "100%s, x");
}

TEST(VekExceptBaseArg, WhatAppendsArgumentsToCodeText) {
    VekExceptBaseArg e(10, VEK_LOCATION, StrVector(5));
    // The number argument is stored as its decimal text and appended to the code's text.
    EXPECT_STREQ(e.what(), "Az érték túl nagy!\n (5)");
    VekExceptBaseArg copy(e);
    EXPECT_STREQ(copy.what(), "Az érték túl nagy!\n (5)");
    // A copy keeps both the built message and the location.
    EXPECT_EQ(copy.GetLocation().file, "VekExcept_test.cpp");
}

class TableWithGap : public VekExceptBaseArg {
  public:
    using VekExceptBaseArg::VekExceptBaseArg;
    // Returns a text only for code 700. For any other code the nullptr makes the base table supply
    // the text.
    const char* GetCodeText() const override { return GetCode() == 700 ? "A %1 fájl már létezik!" : nullptr; }
};

TEST(VekExceptBaseArg, SubclassWithoutTextFallsBackToBaseText) {
    EXPECT_STREQ(TableWithGap(700, StrVector("/a")).what(), "A /a fájl már létezik!");
    // The fallback base text has no placeholder, so the unused argument is appended in
    // parentheses.
    EXPECT_STREQ(TableWithGap(999, StrVector("/a")).what(), "Ismeretlen hiba!\n (/a)");
    // what() must not throw, since it is called while an exception is being handled.
    static_assert(noexcept(std::declval<const VekExceptBaseArg&>().what()));
}

TEST(VekExceptSys, CarriesErrnoAndSystemText) {
    VekExceptSys e(ENOENT, VEK_LOCATION, StrVector("/nincs/ilyen"));
    EXPECT_EQ(e.GetCode(), ENOENT);
    // The code is the errno value, and the text comes from strerror with the arguments appended as
    // usual.
    EXPECT_EQ(std::string(e.what()), std::string(strerror(ENOENT)) + "\n (/nincs/ilyen)");
    EXPECT_EQ(e.GetDetailText(), "");
}

TEST(VkVector, AtChecksTheIndex) {
    StrVector v = StrVector("a");
    EXPECT_EQ(v.At(0), "a");
    try {
        // An index past the end throws a base exception with a message, code -1 and no location,
        // as the message constructor does above.
        v.At(1);
        FAIL() << "no exception";
    } catch (const VekExceptBase& e) {
        EXPECT_STREQ(e.what(), "Hiányzó elem!");
        EXPECT_EQ(e.GetCode(), -1);
        EXPECT_EQ(e.GetLocationText(false), "");
    }
}

}  // namespace
