// The benchmark programs' command lines: a few positive numbers in a fixed order, each optional.
//
//     double seconds = 3.0;
//     long connections = 1000;
//     if (!ReadBenchArguments(argc, argv, {&seconds}, {&connections}))
//         return PrintBenchUsage(argv[0], "[seconds per measurement, default 3] [idle connections, default
//         1000]");
//
// Anything that is not a positive number ("--help" among them) is refused, so a misspelt argument
// never runs a measurement of zero seconds.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace bench {

// A whole text that is a finite number above 0.
inline bool ParsePositive(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(parsed) || parsed <= 0)
        return false;
    *value = parsed;
    return true;
}

inline bool ParsePositive(const char* text, long* value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || parsed <= 0)
        return false;
    *value = parsed;
    return true;
}

// Reads argv[1..] into the given places in order: first the decimals, then the whole numbers. False
// when there are more arguments than places or one is not a positive number; the places not given
// keep their defaults.
inline bool ReadBenchArguments(int argc, char** argv, std::initializer_list<double*> decimals,
                               std::initializer_list<long*> wholes = {}) {
    if (argc - 1 > static_cast<int>(decimals.size() + wholes.size()))
        return false;
    int next = 1;
    for (double* place : decimals) {
        if (next < argc && !ParsePositive(argv[next++], place))
            return false;
    }
    for (long* place : wholes) {
        if (next < argc && !ParsePositive(argv[next++], place))
            return false;
    }
    return true;
}

// The usage line on standard error; returns the exit code of a bad command line.
inline int PrintBenchUsage(const char* program, const char* arguments) {
    std::fprintf(stderr, "usage: %s %s\n", program, arguments);
    return 2;
}

}  // namespace bench
