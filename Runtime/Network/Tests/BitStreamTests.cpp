/*
 * Checks the exact bytes that bit streams, addresses and counted texts put on the wire, then reads
 * them back. The expected bytes are written out by hand, so a changed format fails here even when
 * writer and reader still agree with each other. Refused reads and writes are also checked for
 * what they leave untouched, since callers go on using the same stream.
 */
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetTypes.h"
#include "Runtime/Network/StringCompressor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<UInt8> Bytes(const BitStream& stream)
{
    // A partly filled last byte counts as a whole one: 34 bits give 5 bytes.
    return std::vector<UInt8>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

TEST(BitStream, PacksFieldsMostSignificantBitFirstWithoutAlignment)
{
    BitStream stream;
    stream.Write1();
    stream.WriteUInt32(5); // straddles bytes: starts at bit 1
    stream.Write1();
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 34u);
    // 1, then 0x00000005 shifted right by one bit, then 1.
    EXPECT_EQ(Bytes(stream), (std::vector<UInt8>{0x80, 0x00, 0x00, 0x02, 0xC0}));

    bool bit = false;
    UInt32 value = 0;
    ASSERT_TRUE(stream.ReadBit(bit));
    EXPECT_TRUE(bit);
    ASSERT_TRUE(stream.ReadUInt32(value));
    EXPECT_EQ(value, 5u);
    ASSERT_TRUE(stream.ReadBit(bit));
    EXPECT_TRUE(bit);
    // All 34 bits are consumed by now, so one more has to fail.
    EXPECT_FALSE(stream.ReadBit(bit));
}

TEST(BitStream, NetworkOrderIntegersAndFloats)
{
    BitStream stream;
    stream.WriteUInt16(0x1234);
    stream.WriteUInt32(0xA1B2C3D4u);
    stream.WriteUInt64(0x0102030405060708ull);
    // 1.0f is 0x3F800000 as an IEEE single and travels high byte first like the integers.
    stream.WriteFloat(1.0f);
    EXPECT_EQ(Bytes(stream),
              (std::vector<UInt8>{0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0x80, 0x00, 0x00}));
    UInt16 a = 0;
    UInt32 b = 0;
    UInt64 c = 0;
    float d = 0;
    EXPECT_TRUE(stream.ReadUInt16(a) && stream.ReadUInt32(b) && stream.ReadUInt64(c) && stream.ReadFloat(d));
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, 0xA1B2C3D4u);
    EXPECT_EQ(c, 0x0102030405060708ull);
    EXPECT_EQ(d, 1.0f);
}

TEST(BitStream, RightAlignedFieldsTakeLowBytesFirstAndTheLowBitsOfTheLast)
{
    // A 14-bit field from little-endian bytes: the whole low byte, then the low 6 bits of the high byte.
    const UInt16 id = 0x3ABC;
    const UInt8 little[2] = {UInt8(id & 0xFF), UInt8(id >> 8)};
    BitStream stream;
    stream.Write0();
    stream.Write1();
    // The first byte is 01 and the top six bits of 0xBC, 01101111; the second is the remaining 00
    // and 111010.
    stream.WriteBits(little, 14, true);
    // 0, 1, 10111100 (0xBC), 111010 (0x3A & 0x3F)
    EXPECT_EQ(Bytes(stream), (std::vector<UInt8>{0x6F, 0x3A}));
    // Steps over the two single bits so that the field is read from where it was written.
    stream.IgnoreBits(2);
    UInt8 back[2] = {};
    ASSERT_TRUE(stream.ReadBits(back, 14, true));
    EXPECT_EQ(back[0], 0xBC);
    EXPECT_EQ(back[1], 0x3A);
}

TEST(BitStream, ShortReadsFailAndLeaveTheOutputAndPosition)
{
    const UInt8 three[3] = {1, 2, 3};
    BitStream stream = BitStream::Borrow(three, 3);
    UInt32 value = 77;
    EXPECT_FALSE(stream.ReadUInt32(value));
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(stream.GetReadOffset(), 0u);
    // The stream holds 24 bits. The read after this one starts at the first byte, which shows that
    // the refused skip moved nothing.
    EXPECT_FALSE(stream.IgnoreBits(25));
    UInt16 half = 0;
    EXPECT_TRUE(stream.ReadUInt16(half));
    EXPECT_EQ(half, 0x0102);
    // Writing to a borrowed stream copies it first; the borrowed bytes stay as they were.
    stream.WriteUInt8(9);
    EXPECT_EQ(three[2], 3);
    EXPECT_EQ(Bytes(stream), (std::vector<UInt8>{1, 2, 3, 9}));
}

TEST(BitStream, SystemAddressWireFormComplementsEachByte)
{
    SystemAddress address;
    ASSERT_TRUE(address.SetBinaryAddress("127.0.0.1"));
    address.port = 25000;
    BitStream stream;
    address.Write(stream);
    EXPECT_EQ(Bytes(stream), (std::vector<UInt8>{0x80, 0xFF, 0xFF, 0xFE, 0x61, 0xA8}));
    SystemAddress back;
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back, address);
    EXPECT_EQ(back.ToString(), "127.0.0.1:25000");
    EXPECT_EQ(back.ToString(false), "127.0.0.1");
    // Too few parts, a part above 255, trailing characters and a host name are among the refused
    // texts.
    for (const char* bad : {"", "1.2.3", "256.0.0.1", "1.2.3.4x", "host.example"})
        EXPECT_FALSE(back.SetBinaryAddress(bad)) << bad;
}

TEST(StringCompressor, RoundTripsTextsBelowTheLimitAndRefusesLongerOnes)
{
    BitStream stream;
    stream.Write1(); // texts start anywhere in a byte
    const std::string longest(kStringCompressorLimit - 1, 'a');
    // The count is in bytes, not characters: é takes two in UTF-8, which makes six.
    ASSERT_TRUE(EncodeString("héllo", 6, kStringCompressorLimit, stream));
    ASSERT_TRUE(EncodeString(longest.data(), UInt32(longest.size()), kStringCompressorLimit, stream));
    const UInt32 before = stream.GetNumberOfBitsUsed();
    const std::string tooLong(kStringCompressorLimit, 'b');
    EXPECT_FALSE(EncodeString(tooLong.data(), UInt32(tooLong.size()), kStringCompressorLimit, stream));
    // A refused text must not even leave its count behind, or the reader would take that for the
    // start of the next text.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), before);

    stream.IgnoreBits(1);
    EngineString text;
    ASSERT_TRUE(DecodeString(stream, kStringCompressorLimit, text));
    EXPECT_EQ(text, "héllo");
    ASSERT_TRUE(DecodeString(stream, kStringCompressorLimit, text));
    EXPECT_EQ(text.size(), longest.size());
    // Both texts are used up, so there is no count left to read.
    EXPECT_FALSE(DecodeString(stream, kStringCompressorLimit, text));
}

TEST(StringCompressor, RefusesCountsBeyondTheBytesLeftOrTheLimit)
{
    // Each case fails a different check: five bytes announced where two follow, a count of 2 under
    // a limit of 2, which leaves no room for the terminating zero, and one byte where the count
    // needs two.
    struct Case
    {
        const char* what;
        std::vector<UInt8> bytes;
        UInt32 limit;
    } cases[] = {
        {"count beyond the bytes left", {0x00, 0x05, 'a', 'b'}, 4096},
        {"count at the limit", {0x00, 0x02, 'a', 'b'}, 2},
        {"count cut short", {0x00}, 4096},
    };
    for (const Case& c : cases)
    {
        BitStream stream(c.bytes.data(), UInt32(c.bytes.size()));
        // Starts with a text of its own, so that an output cleared or half filled by the failed
        // read would show.
        EngineString text("kept");
        EXPECT_FALSE(DecodeString(stream, c.limit, text)) << c.what;
        EXPECT_EQ(text, "kept") << c.what;
        EXPECT_EQ(stream.GetReadOffset(), 0u) << c.what;
    }
}
} // namespace
