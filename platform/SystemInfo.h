// Facts about the running program and machine, and the network start-up.
//
// Nothing here throws beyond allocation failure; failures are reported through the results told
// with each call. Thread-safe.
#pragma once

#include <string>

namespace platform {

// Full path of the running program (/proc/self/exe); empty when it cannot be read.
std::string ProgramPath();

// The directory part of a program path, ending in exactly one '/': "/opt/nolix/bin/nolix" gives
// "/opt/nolix/bin/", "/nolix" gives "/". A path without any '/' gives "./".
std::string DirectoryOf(const std::string& programPath);

// The name part of a program path: everything after the last '/'.
std::string FileNameOf(const std::string& programPath);

// The machine's host name; empty when the system does not give one.
std::string HostName();

// Prepares the process for socket use: SIGPIPE is ignored, so a write to a peer that has gone away
// fails with EPIPE instead of ending the process. Always succeeds (true).
bool StartNetwork();

}  // namespace platform
