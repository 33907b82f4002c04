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
// "Bad parameter in param list pos=%i value=%s" and the usage text and writes nothing. So does a value
// that is not UTF-8 or holds a character that XML cannot carry (a control character other than tab,
// line feed and carriage return; U+FFFE, U+FFFF).
//
// Without an xpath: pair a new file names the schema in the program directory, where it ships; a
// given xpath: pair is always stored, so a file whose schema has moved can be pointed at the new place.
//
// The file is written in iso-8859-2 (a character that iso-8859-2 lacks, also one beyond U+FFFF, as a
// character reference) to a temporary file in the program directory, read back as the service reads
// it at its start, and only then renamed over nolix.xml, readable by its owner only (it holds the SMTP
// password): it is either the old file or the whole new one, never a part, and never one the service
// would refuse. Writers running at the same time take turns: each holds an flock on "nolix.xml.lock"
// beside the file from before it reads the existing file until its new one is in place, so a later writer
// builds on the earlier one's file and every run's pairs are kept (the lock file stays, empty). A run waits
// for the lock as long as it changes hands within ParamFileLockWait() (the bound starts again whenever the
// holders that /proc/locks lists for the lock file change), so writers queued behind each other all get
// their turn; one holder that keeps it longer ends the wait with a line naming the lock file (where the
// holders cannot be seen, the bound counts from the start of the wait). Both readings (the existing file
// and the new one) fetch a schema named by an address within SchemaFetchTimeLimit() (SchemaFetch.h); a new
// file whose schema could not be fetched is refused with a line that names the address first.
// SIGTERM, SIGINT, SIGHUP or SIGQUIT (unless the run was started with it ignored) before the new file is in
// place removes the temporary file and then ends the run by that signal; from the rename on they stay
// blocked, and the run ends with 0. Progress goes to the log as one level-0 entry. A run that writes
// nothing because of a failure logs it (level 2 where the log has a line for it), prints one line saying
// why, and ends with a non-zero exit code (kXmlGen*), so that a caller can tell a failed save.
//
// The parts: ParamPairs.h (the pairs and their checks), ParamDocument.h (the document steps),
// ParamSerialize.h (the iso-8859-2 text), ParamFileReplace.h (lock, temporary file, signals, rename).
// The PIN is stored through ScramblePin (ParamFile.h); what the writer writes, ReadParamFile reads.
// Xerces is initialised and terminated by GenerateParamFile itself; it is meant to run once in a
// process of its own (its signal handlers, in place while the temporary file exists, end the process,
// and a run that wrote its file returns with the ending signals blocked in the calling thread).
#pragma once

#include <chrono>
#include <string>

// Exit codes of -xmlgen.
constexpr int kXmlGenWritten = 0;       // nolix.xml written
constexpr int kXmlGenFailed = 1;        // nothing written: the XML library, the lock, the existing file, a
                                        // pair that cannot be stored, the write or the reading back of the
                                        // new file failed
constexpr int kXmlGenBadParameter = 2;  // nothing written: a bad pair (the usage text follows the line)

// How long one holder may keep the writers' lock before a waiting run gives up, in fetch limits
// (SchemaFetch.h): longer than another run holds it, which is its two readings of nolix.xml (the existing
// file, and the new one read back), each of them fetching for at most SchemaFetchTimeLimit(), and its own
// work, which the third share leaves room for.
constexpr int kLockWaitFetchLimits = 3;
// kLockWaitFetchLimits times SchemaFetchTimeLimit(): 60 s, shorter when the fetch limit is shortened.
std::chrono::milliseconds ParamFileLockWait();

// argv[0] is the program, argv[1] the switch; the pairs start at argv[2]. Returns the exit code.
int GenerateParamFile(int argc, char** argv);

// Writes the usage text to standard output; it shows the default schema folder, the program directory
// of GlobalServerSettings().
void PrintUsage();
