/*
 * Checks the packet codec: encoding a header to bytes and back, which pairs of lengths a header
 * may carry, and how setting and freeing packet data keep both lengths in step.
 */
#include "gateway/GtwPacket.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Seven 32-bit words, low byte first, in the order totalLength, command, result, reserved1,
// sessionId, reserved2, dataLength; result -1 becomes four 0xFF bytes and CmdGetParam goes out as
// 104.
TEST(GtwPacket, HeaderIsSevenLittleEndianWords) {
    GtwHeader header;
    header.totalLength = 34;
    header.command = CmdGetParam;
    header.result = -1;
    header.reserved1 = 0xA1B2C3D4;
    header.sessionId = 2143744;  // 0x0020B600
    header.reserved2 = 0x01020304;
    header.dataLength = 6;
    uint8_t bytes[kGtwHeaderSize];
    EncodeHeader(header, bytes);
    const uint8_t expected[kGtwHeaderSize] = {34,   0,    0,    0,    104,  0,    0,    0,    0xFF, 0xFF,
                                              0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1, 0x00, 0xB6, 0x20, 0,
                                              4,    3,    2,    1,    6,    0,    0,    0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

    GtwHeader back = DecodeHeader(bytes);
    EXPECT_EQ(back.totalLength, 34);
    EXPECT_EQ(back.command, CmdGetParam);
    EXPECT_EQ(back.result, -1);
    EXPECT_EQ(back.reserved1, 0xA1B2C3D4u);
    EXPECT_EQ(back.sessionId, 2143744u);
    EXPECT_EQ(back.reserved2, 0x01020304u);
    EXPECT_EQ(back.dataLength, 6);
}

// Valid only when total equals 28 plus data and total lies between 28 and kGtwMaxPacketSize: 28/1
// and 34/0 fail on the sum, kGtwMaxPacketSize + 1 and INT32_MAX fail on the cap although their
// sums agree.
TEST(GtwPacket, OnlyConsistentLengthsWithinTheCapAreValid) {
    struct Case {
        int32_t total, data;
        bool valid;
    } cases[] = {
        {28, 0, true},
        {34, 6, true},
        {kGtwMaxPacketSize, kGtwMaxPacketSize - 28, true},
        {27, -1, false},
        {0, 0, false},
        {-28, -56, false},
        {28, 1, false},
        {34, 0, false},
        {kGtwMaxPacketSize + 1, kGtwMaxPacketSize - 27, false},
        {INT32_MAX, INT32_MAX - 28, false},
    };
    for (const Case& c : cases) {
        GtwHeader header;
        header.totalLength = c.total;
        header.dataLength = c.data;
        EXPECT_EQ(HeaderLengthsValid(header), c.valid) << c.total << "/" << c.data;
    }
}

TEST(GtwPacket, DataKeepsLengthsInStepAndTextStopsAtNulOrEnd) {
    GtwPacket packet;
    EXPECT_EQ(PacketText(packet), "");
    // Nine bytes with an inner NUL: total is 28 + 9 = 37, but PacketText stops at the NUL and
    // gives "key".
    ASSERT_EQ(SetPacketData(packet, "key\0value", 9), 0);
    EXPECT_EQ(packet.totalLength, 37);
    EXPECT_EQ(packet.dataLength, 9);
    EXPECT_EQ(PacketText(packet), "key");
    ASSERT_EQ(SetPacketData(packet, "abc", 3), 0);  // no NUL of its own
    EXPECT_EQ(PacketText(packet), "abc");
    EXPECT_EQ(packet.data[3], 0);  // the guard byte after the data
    FreePacketData(packet);
    EXPECT_EQ(packet.totalLength, 28);
    EXPECT_EQ(packet.dataLength, 0);
    EXPECT_EQ(packet.data, nullptr);
    // Data over the cap is refused with 11005 and the lengths stay those of the empty packet.
    EXPECT_EQ(SetPacketData(packet, "x", static_cast<size_t>(kGtwMaxPacketSize)), 11005);
    EXPECT_EQ(packet.totalLength, 28);
}

}  // namespace
