// Text helpers of the utility library.
#pragma once

#include <string>

#include "utils/StrVector.h"

// Puts the arguments into a text: "%n" (n from 1) becomes argument n, "%%" becomes "%", a "%n" whose
// number has no argument leaves only its digits; any other "%x" stays as it is. A long digit run
// saturates instead of overflowing. When rest is given it receives the arguments that no "%n" used
// (all of them when none was used), in their order.
std::string SubstituteArgs(const std::string& text, const StrVector& args, StrVector* rest);
