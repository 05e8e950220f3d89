#include "Runtime/Dynamics/PhysicsMemoryStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(PhysicsMemoryStream, GrowsByAPageOrByTwiceTheStore)
{
    struct Case
    {
        UInt32 store;
        UInt32 capacity;
    };
    // A store that would reach the capacity (equal counts too) grows first.
    const Case cases[] = {{1, 4096}, {4095, 4096}, {4096, 4096}, {4097, 8194}, {10000, 20000}};
    for (const Case& c : cases)
    {
        PhysicsMemoryStream stream(nullptr, 0);
        std::vector<UInt8> bytes(c.store, 0xAB);
        stream.StoreBuffer(bytes.data(), c.store);
        EXPECT_EQ(stream.GetCapacity(), c.capacity) << c.store;
        EXPECT_EQ(stream.GetLength(), c.store);
    }
    // The old bytes survive each growth.
    PhysicsMemoryStream stream(nullptr, 0);
    for (UInt32 i = 0; i < 3000; ++i)
        stream.StoreDword(i);
    EXPECT_EQ(stream.GetCapacity(), 4096u * 3);
    for (UInt32 i = 0; i < 3000; ++i)
        ASSERT_EQ(stream.ReadDword(), i);
}

TEST(PhysicsMemoryStream, TypedValuesRoundTripAndReadsPastTheEndGiveZero)
{
    PhysicsMemoryStream stream(nullptr, 0);
    stream.StoreByte(7).StoreWord(0xBEEF).StoreDword(0xDEADBEEF).StoreFloat(1.5f).StoreDouble(-2.25);
    EXPECT_EQ(stream.GetLength(), 1u + 2 + 4 + 4 + 8);
    EXPECT_EQ(stream.ReadByte(), 7);
    EXPECT_EQ(stream.ReadWord(), 0xBEEF);
    EXPECT_EQ(stream.ReadDword(), 0xDEADBEEFu);
    EXPECT_EQ(stream.ReadFloat(), 1.5f);
    EXPECT_EQ(stream.ReadDouble(), -2.25);
    // Reads stop at the written bytes, not at the capacity behind them.
    EXPECT_EQ(stream.ReadByte(), 0);
    EXPECT_EQ(stream.GetReadPosition(), 19u);
    EXPECT_EQ(stream.GetReadableBytes(), 0u);
}

TEST(PhysicsMemoryStream, OverOutsideBytesReadsInPlaceAndNeverWritesThem)
{
    UInt8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PhysicsMemoryStream stream(bytes, sizeof(bytes));
    EXPECT_FALSE(stream.OwnsBuffer());
    for (int i = 0; i < 5; ++i)
        stream.ReadByte();
    // Three bytes short of the end: a 32-bit read gives 0 and leaves the position.
    EXPECT_EQ(stream.ReadDword(), 0u);
    EXPECT_EQ(stream.GetReadPosition(), 5u);
    EXPECT_EQ(stream.ReadByte(), 6);

    stream.StoreDword(0xFFFFFFFF);
    EXPECT_TRUE(stream.OwnsBuffer());
    EXPECT_NE(stream.GetBuffer(), bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(stream.GetLength(), 4u);
}
} // namespace
