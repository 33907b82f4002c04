// Saving goes through the gateway program: `nolix -xmlgen name:value ...` rewrites nolix.xml, so the
// configuration program never writes the file itself.
//
//     std::vector<std::string> command = BuildXmlgenCommand(platform::DirectoryOf(platform::ProgramPath()));
//     command.push_back("port:4000");
//     XmlgenOutcome outcome = RunXmlgenCommand(command);
//
// The command is an argument vector, run without a shell: a value with blanks or quotes reaches the
// gateway program as it stands, as one argument.
#pragma once

#include <string>
#include <vector>

#include "config/ParamPage.h"

// The gateway program registered as the service "nolix" (its binary path), or, when no such service
// can be read, "nolix" in `fallbackDirectory` (which ends in '/'); then "-xmlgen".
std::vector<std::string> BuildXmlgenCommand(const std::string& fallbackDirectory);

// Starts command[0] with the arguments, standard input on /dev/null, waits for it without a time
// limit and collects what it prints (standard output and standard error). `command` must not be empty.
XmlgenOutcome RunXmlgenCommand(const std::vector<std::string>& command);

// A runner that builds the command, appends the pairs and runs it.
XmlgenRunner MakeXmlgenRunner(const std::string& fallbackDirectory);
