// What libnolixc.so shows to the programs that load it: the eleven Nolix* functions and nothing else,
// under a versioned library name.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/TestProcess.h"

namespace {

const std::string kLibrary = NOLIX_BIN_DIR "/libnolixc.so";

// The names of the symbols the library defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols() {
    std::istringstream lines(test_support::RunAndCapture({"/usr/bin/nm", "-D", "--defined-only", kLibrary}));
    std::set<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, last;
        while (words >> word)
            last = word;
        if (!last.empty())
            names.insert(last);
    }
    return names;
}

TEST(Exports, OnlyTheElevenFunctionsAreDefined) {
    const std::set<std::string> expected = {
        "NolixGetObject", "NolixReleaseObject", "NolixConnect",     "NolixClose",
        "NolixSms",       "NolixSmsX",          "NolixMail",        "NolixMailX",
        "NolixGetParam",  "NolixSetParam",      "NolixCtrlGateway",
    };
    EXPECT_EQ(DefinedDynamicSymbols(), expected);
}

TEST(Exports, TheLibraryCarriesAVersionedName) {
    const std::string headers = test_support::RunAndCapture({"/usr/bin/objdump", "-p", kLibrary});
    EXPECT_NE(headers.find("SONAME               libnolixc.so.1\n"), std::string::npos) << headers;
}

}  // namespace
