// Test support: bytes as lower-case hex digits, two a byte, the form the Python fixtures print binary
// content in (bytes.hex()), so a test can compare what it sent with what a fixture saw.
#pragma once

#include <string>

namespace test_support {

inline std::string LowerHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace test_support
