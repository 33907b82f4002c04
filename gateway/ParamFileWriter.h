// The -xmlgen mode: creates or updates the parameter file nolix.xml from name:value pairs, and the
// program's usage text.
//
//     nolix -xmlgen port:4000 smhost:mail.example.com pin:1234
//
// GenerateParamFile reads its pairs from the command line (untrusted: typed by people or built by the
// configuration program). Each pair is one argument "name:value" with a non-empty value; the last
// pair of a name counts. A bad pair, or a value that the next service start could not use (a port or
// SMTP port outside 1..65535, a time-out outside 500..30000 ms, a log level that is not a
// non-negative number, an SMS send time-out outside 0..300 s, a PIN that is not four digits), prints
// "Bad parameter in param list pos=%i value=%s" and the usage text and writes nothing.
//
// The file is written in iso-8859-2 to a temporary file in the program directory and renamed over
// nolix.xml, readable by its owner only (it holds the SMTP password): it is either the old file or the
// whole new one, never a part. Progress goes to the log as one level-0 entry; failures go to the log
// (level 2) or to standard output. Nothing is reported through an exit code.
//
// The PIN is stored through ScramblePin (ParamFile.h); what the writer writes, ReadParamFile reads.
// Xerces is initialised and terminated by GenerateParamFile itself; it is meant to run once in a
// process of its own.
#pragma once

#include <string>

// The schema location written when no xpath: pair is given.
constexpr const char* kDefaultXsdPath = "http://localhost/vkgateway/";

// argv[0] is the program, argv[1] the switch; the pairs start at argv[2].
void GenerateParamFile(int argc, char** argv);

// Writes the usage text to standard output.
void PrintUsage();
