// The gateway's parameter file "nolix.xml" in the program directory: its reader and the stored form
// of the SIM PIN.
//
//     ReadParamFile();   // at service start; throws when the file cannot be used
//
// ReadParamFile parses the file, validated against the schema the file names (the one place where
// the gateway follows a configured location, URL or path; an address is fetched within the time limit of
// SchemaFetch.h, and one that does not come ends the start with a report naming it), and fills
// GlobalServerSettings() and GlobalSmtpSettings(); with a gsm element it initialises GlobalGsmModule() with
// "gammurc" from the program directory. It logs what it finds wrong. Values it refuses fall back to their
// defaults with a warning in the log: a timeout outside 500..30000, a port that is not a number from 1 to
// 65535, a stored PIN that is not 28 hexadecimal characters (then no PIN is sent: a wrong PIN entered at
// every start would lock the SIM). GSM failures are logged and never end the start; a missing mail element
// only turns mail support off.
// Thrown (after a level-2 log line naming the reason): std::exception for any parser report (warnings
// too), Xerces' XMLException or DOMException as thrown, VekExceptBase for a missing or wrong root
// element, anything else unchanged. Xerces must be initialised. Runs before any session exists, on a
// thread of its own that the start waits for (or gives up on at a stop); it takes no lock.
#pragma once

#include <string>

// Name of the parameter file inside the program directory.
constexpr const char* kParamFileName = "nolix.xml";
// Name of the libGammu configuration inside the program directory.
constexpr const char* kGammuConfigName = "gammurc";

void ReadParamFile();

// Parses and checks the parameter file at `path` as ReadParamFile does (the same parser, validation and
// root element), without reading its settings, logging or touching anything. The reasons it would be
// refused, one per line; empty when ReadParamFile would read it. Xerces must be initialised.
std::string ParamFileProblems(const std::string& path);

// The stored form of a PIN: 28 hexadecimal characters, the PIN's value plus 5000 in hexadecimal from
// the tenth character on, random filler around it.
std::string ScramblePin(const std::string& pin);
// The PIN from its stored form ("%04i" of the value); throws std::out_of_range for a text shorter
// than 9 characters.
std::string UnscramblePin(const std::string& stored);
// True when the stored text has the form ScramblePin writes and reads back as a PIN of digits.
bool IsStoredPin(const std::string& stored);
