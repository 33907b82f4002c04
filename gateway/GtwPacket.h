// GtwPacket: one packet of the gateway protocol in memory, the seven header words plus its data.
//
// The packet owns its data block (none when dataLength is 0). A received packet's block holds
// dataLength bytes followed by one NUL byte that is not part of the data, so a handler that reads the
// request as text can never run past the data, even when the client sent no NUL of its own.
//
//     GtwPacket packet;                       // totalLength 28, no data
//     SetPacketData(packet, "39422", 6);      // 0, or 11005 when the block cannot be allocated
//     std::string key = PacketText(packet);   // text up to the first NUL or the data's end
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/GtwWire.h"

struct GtwPacket : GtwHeader {
    std::unique_ptr<uint8_t[]> data;

    GtwPacket() = default;
    explicit GtwPacket(const GtwHeader& header) : GtwHeader(header) {}
};

// A data block of length bytes plus a terminating NUL, or null when it cannot be allocated.
std::unique_ptr<uint8_t[]> AllocatePacketData(size_t length) noexcept;

// Drops the data: no block, totalLength 28, dataLength 0.
void FreePacketData(GtwPacket& packet) noexcept;

// Replaces the data with a copy of length bytes and sets both length words. 11005 (the packet
// unchanged) when the block cannot be allocated or the packet would exceed the size cap.
int32_t SetPacketData(GtwPacket& packet, const void* bytes, size_t length) noexcept;

// The data as text: up to its first NUL byte or its end; empty without data.
std::string PacketText(const GtwPacket& packet);
