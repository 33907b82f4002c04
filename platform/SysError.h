// System error numbers and their texts (errno values, and the service manager's Windows numbers).
//
// The utility library reports operating-system failures as VekExceptSys carrying the errno value; this
// is where the text for such a number comes from. Thread-safe (strerror_r).
#pragma once

#include <string>

namespace platform {

// The system's text for an errno value; never empty ("Unknown error N" for a number it does not know).
std::string SystemErrorText(int errorNumber);

// The text and the number in decimal, "text (number)": how every program of nolix prints a system error.
std::string SystemErrorWithNumber(int errorNumber);

// The calling thread's last system error (errno).
int LastSystemError();

}  // namespace platform
