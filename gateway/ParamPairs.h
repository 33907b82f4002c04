// The pairs of the -xmlgen command line: their names, their defaults and the checks of their values.
//
//     param_writer::ParamValues values;
//     if (const int bad = param_writer::ReadPairs(argc, argv, values)) { /* argv[bad] is refused */ }
//
// The pairs come from outside (typed by people or built by the configuration program). Each is one
// argument "name:value" with a non-empty value; the last pair of a name counts. A value is refused when
// it is not UTF-8, holds a character that XML cannot carry (a control character other than tab, line
// feed and carriage return; U+FFFE, U+FFFF), or is one that the next service start could not use (a
// port or SMTP port outside 1..65535, a time-out outside 500..30000 ms, a log level that is not a
// non-negative number, an SMS send time-out outside 0..300 s, a PIN that is not four digits). "--"
// deletes where it has a meaning. Nothing here throws but std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace param_writer {

enum Param {
    kXpath,
    kPort,
    kTime,
    kLog,
    kSmHost,
    kSmPort,
    kSmMxl,
    kSaUsr,
    kSaPsw,
    kSaType,
    kGsm,
    kPin,
    kGsmTm,
    kParamCount
};

struct ParamName {
    const char* prefix;
    const char* defaultValue;
};

// In the order in which an argument is tested against them.
constexpr std::array<ParamName, kParamCount> kParams = {{
    {"xpath:", ""},  // the program directory (ParamValues)
    {"port:", "39422"},
    {"time:", "5000"},
    {"log:", "0"},
    {"smhost:", ""},
    {"smport:", "25"},
    {"smmxl:", ""},
    {"sausr:", ""},
    {"sapsw:", ""},
    {"satype:", ""},
    {"gsm:", ""},
    {"pin:", ""},
    {"gsmtm:", ""},
}};

// The value that deletes an attribute or an element.
constexpr const char* kDelete = "--";

// The value of every pair: the given one, or else its default. The xpath: default is the program
// directory of GlobalServerSettings(), where the schema ships; a given xpath: ends in '/'.
struct ParamValues {
    std::array<std::string, kParamCount> value;
    std::array<bool, kParamCount> given{};

    ParamValues();
    const std::string& operator[](Param p) const { return value[p]; }
    bool Given(Param p) const { return given[p]; }
    // A pair of the name was given with "--".
    bool Deletes(Param p) const { return given[p] && value[p] == kDelete; }
    // A pair of the name was given with a value to store.
    bool Sets(Param p) const { return given[p] && value[p] != kDelete; }
};

// How a refusal names a pair: "name:value", or the name alone for the SMTP password and the PIN, which
// are never shown.
std::string PairText(const ParamValues& values, Param p);

// Fills the values from argv[2..]; the index of the first bad argument, or 0 when all are good.
int ReadPairs(int argc, char** argv, ParamValues& values);

}  // namespace param_writer
