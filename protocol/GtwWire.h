// The gateway's packet header on the wire, shared by the gateway and the client library.
//
// A packet is a 28-byte header of seven 32-bit little-endian words followed by `dataLength` data
// bytes. This header is self-contained (inline functions, no library to link), so the client library
// can use it without linking the gateway.
//
//     uint8_t bytes[kGtwHeaderSize];
//     EncodeHeader(header, bytes);              // always succeeds
//     GtwHeader back = DecodeHeader(bytes);     // any 28 bytes decode
//     if (!HeaderLengthsValid(back)) ...        // untrusted: check before allocating anything
//
// Headers that come from the network are untrusted: a decoded header must pass HeaderLengthsValid
// before its lengths are used to allocate or to read.
#pragma once

#include <cstddef>
#include <cstdint>

enum GtwCommand : int32_t {
    CmdClose = 100,
    CmdMail = 101,
    CmdHello = 102,
    CmdSms = 103,
    CmdGetParam = 104,
    CmdSetParam = 105,
    CmdCtrlGateway = 106,
};

// The header's size in bytes; a packet without data is exactly this long.
constexpr int32_t kGtwHeaderSize = 28;

// The largest packet either side accepts. Requests are small XML documents (a mail with base64
// attachments is the largest); the cap keeps a corrupt or hostile length word from making us
// allocate gigabytes before a single data byte has arrived.
constexpr int32_t kGtwMaxPacketSize = 8 * 1024 * 1024;

// The port the gateway listens on unless its parameter file names another.
constexpr uint16_t kGtwDefaultPort = 39422;

// The seven header words in wire order.
struct GtwHeader {
    int32_t totalLength = kGtwHeaderSize;
    int32_t command = 0;
    int32_t result = 0;
    uint32_t reserved1 = 0;
    uint32_t sessionId = 0;
    uint32_t reserved2 = 0;
    int32_t dataLength = 0;
};

namespace gtw_wire {

inline void PutWord(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t GetWord(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace gtw_wire

// Writes the 28 header bytes, little-endian, whatever the host's byte order.
inline void EncodeHeader(const GtwHeader& header, uint8_t* out) {
    using gtw_wire::PutWord;
    PutWord(out + 0, static_cast<uint32_t>(header.totalLength));
    PutWord(out + 4, static_cast<uint32_t>(header.command));
    PutWord(out + 8, static_cast<uint32_t>(header.result));
    PutWord(out + 12, header.reserved1);
    PutWord(out + 16, header.sessionId);
    PutWord(out + 20, header.reserved2);
    PutWord(out + 24, static_cast<uint32_t>(header.dataLength));
}

// Reads 28 header bytes. Every bit pattern decodes; the lengths are not checked here.
inline GtwHeader DecodeHeader(const uint8_t* in) {
    using gtw_wire::GetWord;
    GtwHeader header;
    header.totalLength = static_cast<int32_t>(GetWord(in + 0));
    header.command = static_cast<int32_t>(GetWord(in + 4));
    header.result = static_cast<int32_t>(GetWord(in + 8));
    header.reserved1 = GetWord(in + 12);
    header.sessionId = GetWord(in + 16);
    header.reserved2 = GetWord(in + 20);
    header.dataLength = static_cast<int32_t>(GetWord(in + 24));
    return header;
}

// True when the two length words agree and lie within 28..kGtwMaxPacketSize. Only such a header may
// be used to size a buffer or a read.
inline bool HeaderLengthsValid(const GtwHeader& header) {
    return header.totalLength >= kGtwHeaderSize && header.totalLength <= kGtwMaxPacketSize &&
           header.dataLength == header.totalLength - kGtwHeaderSize;
}
