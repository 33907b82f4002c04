// Builds DNS reply datagrams byte by byte for the MX tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dns_test {

// A big-endian 16-bit value, the byte order of every DNS field.
inline std::string U16(uint16_t v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// A name in labels ("mx.pelda.hu" -> 2 mx 5 pelda 2 hu 0).
inline std::string Name(const std::string& dotted) {
    std::string out;
    size_t start = 0;
    // The empty check makes an empty name just the final zero byte.
    while (start <= dotted.size() && !dotted.empty()) {
        size_t dot = dotted.find('.', start);
        std::string label = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        out += static_cast<char>(label.size());
        out += label;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return out + '\0';
}

inline std::string Pointer(uint16_t offset) {
    // The top two bits set mark a compression pointer; the offset takes the low 14 bits.
    return U16(static_cast<uint16_t>(0xC000 | offset));
}

inline std::string Header(uint16_t id, int rcode, uint16_t qd, uint16_t an, uint16_t ns, uint16_t ar) {
    // The first flags byte marks a response with recursion desired, and the second sets recursion
    // available with rcode in its low bits. The four section counts follow.
    return U16(id) + std::string{'\x81', static_cast<char>(0x80 | rcode)} + U16(qd) + U16(an) + U16(ns) +
           U16(ar);
}

inline std::string Question(const std::string& name) {
    return Name(name) + U16(15) + U16(1);
}

inline std::string Record(const std::string& ownerBytes, uint16_t type, const std::string& data) {
    // Class 1, then a 32-bit TTL of 300 written as two 16-bit halves, then the data length taken
    // from data.
    return ownerBytes + U16(type) + U16(1) + U16(0) + U16(300) + U16(static_cast<uint16_t>(data.size())) +
           data;
}

inline std::string Mx(uint16_t preference, const std::string& exchangeBytes) {
    // The owner Pointer(12) names the question, which sits right after the 12-byte header; type 15
    // is MX, and the preference comes before the exchange.
    return Record(Pointer(12), 15, U16(preference) + exchangeBytes);
}

// The identifier of a query datagram.
inline uint16_t QueryId(const std::string& query) {
    return static_cast<uint16_t>(static_cast<unsigned char>(query[0]) << 8 |
                                 static_cast<unsigned char>(query[1]));
}

}  // namespace dns_test
