// What the fuzz targets share: a private scratch directory that plays the program directory (schema,
// parameter file, log), Xerces initialised once, and a check that aborts with a message, so libFuzzer
// records the input that broke a property of the code under test.
//
//     extern "C" int LLVMFuzzerInitialize(int*, char***) { fuzz_support::UseScratchProgramDirectory(); ... }
//     FUZZ_CHECK(names.size() <= reply.size(), "more names than bytes");
//
// Every target runs in a process of its own; the globals of the gateway (settings, log path) are set
// here before the first input and put back by the target for each input where an input changes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_support {

// Creates a fresh directory under $TMPDIR (removed when the process ends), copies the gateway's schema
// into it, makes it the program directory of GlobalServerSettings() and initialises Xerces. Standard
// output goes to /dev/null (the -xmlgen writer prints its usage there). Returns the directory, ending
// in '/'.
const std::string& UseScratchProgramDirectory();

// Puts the gateway's settings back to their start values, the scratch directory as program directory.
void ResetSettings();

// Writes or removes a file in the scratch directory.
void WriteScratchFile(const std::string& name, std::string_view bytes);
void RemoveScratchFile(const std::string& name);

// Empties the gateway's log in the scratch directory, so a long run does not fill the disk.
void ClearLog();

// The input split at every NUL byte (an empty input gives one empty piece).
std::vector<std::string> SplitAtNul(std::string_view bytes);

// Prints what went wrong and aborts: the code under test broke a property the target checks.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

}  // namespace fuzz_support

#define FUZZ_CHECK(condition, what)                           \
    do {                                                      \
        if (!(condition))                                     \
            ::fuzz_support::Fail(__FILE__, __LINE__, (what)); \
    } while (false)
