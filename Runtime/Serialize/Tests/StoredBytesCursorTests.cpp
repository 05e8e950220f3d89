/*
 * Exercises a cursor that reads numbers, counts and strings from a block of bytes in a chosen byte
 * order. Each test builds a small literal block and checks the values, the position and the
 * failure state. A cursor moves forward on success; once a read fails it stays failed, and later
 * reads give zero. CountFits and Holds answer range questions without reading, while At makes a
 * separate cursor at an offset, whose failure does not spread to the one it came from.
 */
#include "Runtime/Serialize/StoredBytesCursor.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(StoredBytesCursorTest, ReadsFixedWidthValuesInEitherByteOrder)
{
    const UInt8 bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    StoredBytesCursor little(bytes, sizeof(bytes), StoredByteOrder::kLittleEndian);
    EXPECT_EQ(little.Read<UInt32>(), 0x04030201u);
    EXPECT_EQ(little.Read<UInt16>(), 0x0605u);
    EXPECT_EQ(little.Read<UInt8>(), 0x07u);
    EXPECT_EQ(little.Remaining(), 0u);
    EXPECT_FALSE(little.HasFailed());

    StoredBytesCursor big(bytes, sizeof(bytes), StoredByteOrder::kBigEndian);
    EXPECT_EQ(big.Read<UInt32>(), 0x01020304u);
    EXPECT_EQ(big.Read<SInt16>(), 0x0506);
    EXPECT_EQ(big.Position(), 6u);
}

TEST(StoredBytesCursorTest, AShortReadFailsWithoutMovingAndTheFailureSticks)
{
    const UInt8 bytes[] = {1, 2, 3, 4, 5, 6};
    StoredBytesCursor cursor(bytes, sizeof(bytes), StoredByteOrder::kLittleEndian);
    EXPECT_EQ(cursor.Read<UInt32>(), 0x04030201u);
    // Starts at 99 to show that a failed read overwrites its output with 0 instead of leaving the
    // old value.
    UInt32 value = 99;
    EXPECT_FALSE(cursor.Read(value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(cursor.Position(), 4u);
    // Two bytes remain, but nothing reads after a failure.
    EXPECT_FALSE(cursor.Skip(1));
    EXPECT_EQ(cursor.Read<UInt16>(), 0u);
    EXPECT_TRUE(cursor.HasFailed());

    // A null block counts as empty whatever size is passed with it, so the 16 is dropped and even
    // a one-byte skip fails.
    StoredBytesCursor empty(nullptr, 16, StoredByteOrder::kLittleEndian);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_FALSE(empty.Skip(1));
}

TEST(StoredBytesCursorTest, CountsMustFitTheBytesThatRemain)
{
    struct Case
    {
        SInt64 count;
        UInt64 minimumRecordBytes;
        UInt64 remaining;
        bool fits;
    };
    // The product may equal the remaining bytes but not exceed them: 4 x 8 = 32 fits in 32, 5 x 8
    // = 40 does not. UINT64_MAX / 2 taken twice is UINT64_MAX - 1 and fits, while three times
    // would wrap.
    const Case cases[] = {
        {0, 8, 0, true},
        {-1, 1, 100, false},
        {INT32_MIN, 0, 100, false},
        {4, 8, 32, true},
        {5, 8, 32, false},
        {INT32_MAX, 0, 0, true}, // records of no size: only the sign matters
        // A product that would wrap 64 bits.
        {INT32_MAX, UINT64_C(1) << 40, UINT64_MAX, false},
        {2, UINT64_MAX / 2, UINT64_MAX, true},
        {3, UINT64_MAX / 2, UINT64_MAX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoredBytesCursor::CountFits(c.count, c.minimumRecordBytes, c.remaining), c.fits)
            << c.count << " x " << c.minimumRecordBytes << " in " << c.remaining;

    // ReadCount checks against the bytes after the count, in both byte orders.
    for (StoredByteOrder order : {StoredByteOrder::kLittleEndian, StoredByteOrder::kBigEndian})
    {
        const bool little = order == StoredByteOrder::kLittleEndian;
        // The 3 sits in the first or last byte of the count depending on the order, and six bytes
        // follow it. Records of 2 bytes need exactly 6 and fit; records of 3 need 9 and fail,
        // which also resets the count to 0.
        const UInt8 three[] = {UInt8(little ? 3 : 0), 0, 0, UInt8(little ? 0 : 3), 1, 2, 3, 4, 5, 6};
        StoredBytesCursor fits(three, sizeof(three), order);
        SInt32 count = -1;
        EXPECT_TRUE(fits.ReadCount(count, 2));
        EXPECT_EQ(count, 3);
        StoredBytesCursor tooMany(three, sizeof(three), order);
        EXPECT_FALSE(tooMany.ReadCount(count, 3));
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(tooMany.HasFailed());
    }
    // These bytes are -1 in either order. The record size of 0 leaves the sign as the only ground
    // for refusal.
    const UInt8 negative[] = {0xFF, 0xFF, 0xFF, 0xFF};
    StoredBytesCursor cursor(negative, sizeof(negative), StoredByteOrder::kBigEndian);
    SInt32 count = 0;
    EXPECT_FALSE(cursor.ReadCount(count, 0));
}

TEST(StoredBytesCursorTest, StringsEndAtAZeroByteOrAtTheEnd)
{
    // No zero follows the 'd', so the second string ends with the block. The third read starts at
    // the end and still succeeds, with an empty string.
    const char text[] = {'a', 'b', 0, 'c', 'd'};
    StoredBytesCursor cursor(text, sizeof(text), StoredByteOrder::kLittleEndian);
    EngineString first, second, third;
    EXPECT_TRUE(cursor.ReadString(first));
    EXPECT_TRUE(cursor.ReadString(second));
    EXPECT_TRUE(cursor.ReadString(third));
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "cd");
    EXPECT_EQ(third, "");
    EXPECT_EQ(cursor.Remaining(), 0u);
}

TEST(StoredBytesCursorTest, StoredOffsetsAreFollowedInsideTheBlockOnly)
{
    const UInt8 bytes[] = {0, 0, 0, 0, 0x2A, 0, 0, 0};
    StoredBytesCursor cursor(bytes, sizeof(bytes), StoredByteOrder::kLittleEndian);
    EXPECT_EQ(cursor.At(4).Read<UInt32>(), 42u);
    // Offset 8 is the end of the block, a valid place to stand as long as nothing is read; offset
    // 9 is already outside.
    EXPECT_TRUE(cursor.At(8).Skip(0));
    EXPECT_TRUE(cursor.At(9).HasFailed());
    EXPECT_TRUE(cursor.At(UINT64_MAX).HasFailed());
    StoredBytesCursor late = cursor.At(6);
    EXPECT_EQ(late.Read<UInt32>(), 0u);
    EXPECT_TRUE(late.HasFailed());
    EXPECT_FALSE(cursor.HasFailed());

    EXPECT_TRUE(cursor.Holds(0, 8));
    EXPECT_TRUE(cursor.Holds(8, 0));
    EXPECT_FALSE(cursor.Holds(4, 5));
    EXPECT_FALSE(cursor.Holds(9, 0));
    // Adding 1 and UINT64_MAX wraps to 0, so a check on the plain sum would wrongly accept this
    // range.
    EXPECT_FALSE(cursor.Holds(1, UINT64_MAX));
}
