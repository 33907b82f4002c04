/*
 * Creates, replaces and reads the data block a packet owns. Every block gets one NUL byte past its
 * data, and SetPacketData keeps both length words in step with the block.
 */
#include "gateway/GtwPacket.h"

#include <cstring>
#include <new>

#include "protocol/NolixExcept.h"

std::unique_ptr<uint8_t[]> AllocatePacketData(size_t length) noexcept {
    // With nothrow, a failed allocation gives null instead of an exception escaping a noexcept
    // function.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[length + 1]);
    if (block)
        block[length] = 0;
    return block;
}

void FreePacketData(GtwPacket& packet) noexcept {
    packet.data.reset();
    packet.totalLength = kGtwHeaderSize;
    packet.dataLength = 0;
}

int32_t SetPacketData(GtwPacket& packet, const void* bytes, size_t length) noexcept {
    // Checked before allocating, so the int32_t cast below cannot overflow.
    if (length > static_cast<size_t>(kGtwMaxPacketSize - kGtwHeaderSize))
        return ErrNoMemory;
    std::unique_ptr<uint8_t[]> block = AllocatePacketData(length);
    if (!block)
        return ErrNoMemory;
    if (length > 0)
        std::memcpy(block.get(), bytes, length);
    // The old block is dropped only after the copy succeeded.
    packet.data = std::move(block);
    packet.dataLength = static_cast<int32_t>(length);
    packet.totalLength = kGtwHeaderSize + packet.dataLength;
    return 0;
}

std::string PacketText(const GtwPacket& packet) {
    if (!packet.data || packet.dataLength <= 0)
        return std::string();
    const char* text = reinterpret_cast<const char*>(packet.data.get());
    size_t length = static_cast<size_t>(packet.dataLength);
    // For example, "39422" with its NUL in 6 bytes gives "39422".
    const void* nul = std::memchr(text, '\0', length);
    return std::string(text, nul ? static_cast<const char*>(nul) - text : length);
}
