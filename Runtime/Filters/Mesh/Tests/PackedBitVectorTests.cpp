/*
 * Packs small sets of integers, floats and rotations, compares the stored widths and bytes with
 * values worked out by hand, then unpacks them and compares the result with the input. Integers
 * must come back exactly unless read into a narrower type, while floats and rotations are lossy
 * and get a tolerance near one quantization step. The containers' fields are public, so some tests
 * fill in count, width and bytes themselves and ask IsConsistent whether the three agree. The
 * Unpacked helpers size their output from m_NumItems, so a vector must be packed before it is
 * handed to them.
 */
#include "Runtime/Filters/Mesh/PackedBitVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Copies into a std::vector so that gtest can compare the bytes, length included, with a braced
// list and print both on a mismatch.
std::vector<UInt8> BytesOf(const dynamic_array<UInt8>& data)
{
    return std::vector<UInt8>(data.begin(), data.end());
}

std::vector<UInt32> Unpacked(const PackedIntVector& vector)
{
    // Filled with a pattern first so that a value left unwritten shows.
    std::vector<UInt32> values(vector.m_NumItems, 0xDEADBEEF);
    vector.UnpackInts(values.data());
    return values;
}

std::vector<float> Unpacked(const PackedFloatVector& vector)
{
    // The filler lies far outside the values these tests pack, so an element that was not written
    // cannot pass for a decoded one.
    std::vector<float> values(vector.m_NumItems, -12345.0f);
    // One float per chunk at a stride of one float makes a dense array. With the last two
    // arguments left out, decoding runs from the first item to the last.
    vector.UnpackFloats(values.data(), 1, sizeof(float));
    return values;
}
} // namespace

// Bytes worked out by hand from the bit layout: value i at stream bits i*w.., stream bit p is bit p%8 of byte p/8.
TEST(PackedBitVector, IntegersPackLeastSignificantBitFirstWithTheWidthOfTheLargest)
{
    const struct
    {
        const char* what;
        std::vector<UInt32> values;
        int width;
        // Width 5, traced: 31 | 1 << 5 | 17 << 10 is 0x443F, stored low byte first as 0x3F, 0x44.
        // The 15 bits round up to two bytes.
        std::vector<UInt8> bytes;
    } cases[] = {
        {"all zero: width 0, no bytes", {0, 0, 0}, 0, {}},
        {"width 1", {1, 0, 1, 1, 0, 0, 0, 1, 1}, 1, {0x8D, 0x01}},
        {"width 5 across a byte boundary", {31, 1, 17}, 5, {0x3F, 0x44}},
        {"2^21 needs 22 bits", {1u << 21, 1}, 22, {0x00, 0x00, 0x60, 0x00, 0x00, 0x00}},
        {"0xFFFFFFFF needs 32 bits", {0xFFFFFFFF, 0x12345678}, 32, {0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
        {"no values", {}, 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PackedIntVector vector;
        // The last case passes a count of 0 with a pointer that may be null, so nothing may be
        // read through it.
        vector.PackInts(c.values.data(), int(c.values.size()));
        EXPECT_EQ(vector.m_NumItems, c.values.size());
        EXPECT_EQ(vector.m_BitSize, c.width);
        EXPECT_EQ(BytesOf(vector.m_Data), c.bytes);
        EXPECT_TRUE(vector.IsConsistent());
        EXPECT_EQ(Unpacked(vector), c.values);
    }
}

TEST(PackedBitVector, SixteenBitValuesPackAndUnpackThroughTheSameStream)
{
    const UInt16 values[] = {0xFFFF, 3, 0};
    PackedIntVector vector;
    vector.PackInts(values, 3);
    EXPECT_EQ(vector.m_BitSize, 16);
    EXPECT_EQ(BytesOf(vector.m_Data), (std::vector<UInt8>{0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}));
    UInt16 output[3] = {7, 7, 7};
    vector.UnpackInts(output);
    EXPECT_EQ(std::vector<UInt16>(output, output + 3), std::vector<UInt16>(values, values + 3));

    // Wider stored values are masked to their width, then cut to the 16-bit output.
    const UInt32 wide[] = {0x12345, 2};
    // Packing again replaces the earlier content and width. 0x12345 needs 17 bits, so the second
    // value starts at bit 17, inside the third byte.
    vector.PackInts(wide, 2);
    vector.UnpackInts(output);
    EXPECT_EQ(output[0], 0x2345);
    EXPECT_EQ(output[1], 2);
}

TEST(PackedBitVector, ReadDataIsConsistentOnlyWithinThirtyTwoBitsAndWithEveryValuesBytes)
{
    PackedIntVector vector;
    vector.m_NumItems = 3;
    vector.m_BitSize = 5;
    vector.m_Data.resize_zeroed(2); // 15 bits
    EXPECT_TRUE(vector.IsConsistent());
    vector.m_NumItems = 4; // 20 bits in 16
    EXPECT_FALSE(vector.IsConsistent());
    // With no items no bytes are needed, so the width of 33 alone must cause the rejection.
    vector.m_NumItems = 0;
    vector.m_BitSize = 33;
    EXPECT_FALSE(vector.IsConsistent());

    PackedFloatVector floats;
    // This many items of 32 bits take 2^37 - 32 bits, nearly 16 GiB, against the 8 bytes held.
    floats.m_NumItems = 0xFFFFFFFF;
    floats.m_BitSize = 32;
    floats.m_Data.resize_zeroed(8);
    EXPECT_FALSE(floats.IsConsistent()); // the bit count is computed without overflow
    // At width 0 the items take no bytes whatever their count, and the 8 bytes left over do no
    // harm.
    floats.m_BitSize = 0;
    EXPECT_TRUE(floats.IsConsistent());
}

TEST(PackedBitVector, FloatsQuantizeOverTheirRangeAndANaNPacksAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, 1.0f, 0.5f, nan, -1.0f};
    PackedFloatVector vector;
    // Start -1, range 2; x = (v + 1) / 2, q = trunc(x * 3): 0.5 -> 1, 1 -> 3, 0.75 -> 2, NaN -> 0, 0 -> 0.
    vector.PackFloats(values, 1, sizeof(float), 5, 2, false);
    // The NaN takes no part in finding the range: start and range come from -1 and 1 alone.
    EXPECT_EQ(vector.m_Start, -1.0f);
    EXPECT_EQ(vector.m_Range, 2.0f);
    EXPECT_EQ(vector.m_BitSize, 2);
    // Five values of 2 bits fill ten bits, so the last one sits alone in the second byte.
    EXPECT_EQ(BytesOf(vector.m_Data), (std::vector<UInt8>{0x01 | 0x03 << 2 | 0x02 << 4, 0x00}));
    const std::vector<float> decoded = Unpacked(vector);
    // Two bits give codes 0 to 3, so neighbouring codes lie range / 3 apart. Truncation can lose
    // almost a whole step: 0.0 has code 1 and comes back as -1/3.
    const float step = 2.0f / 3.0f;
    const std::vector<float> expected = {-1.0f + step, 1.0f, -1.0f + 2 * step, -1.0f, -1.0f};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(decoded[i], expected[i], 1e-6f) << i;
}

TEST(PackedBitVector, AnEqualChannelPacksToZeroBitsAndDecodesToItsStart)
{
    const float values[] = {5.25f, 5.25f, 5.25f};
    PackedFloatVector vector;
    vector.PackFloats(values, 1, sizeof(float), 3, 8, true); // a range of 0 takes no adjustment
    EXPECT_EQ(vector.m_Range, 0.0f);
    EXPECT_EQ(vector.m_BitSize, 8);
    EXPECT_EQ(BytesOf(vector.m_Data), (std::vector<UInt8>{0, 0, 0}));
    // Exact comparison holds because code 0 over a range of 0 adds nothing to the start.
    EXPECT_EQ(Unpacked(vector), (std::vector<float>{5.25f, 5.25f, 5.25f}));
}

TEST(PackedBitVector, TheAdjustedWidthFollowsTheRangeAndStaysWithinZeroToThirtyTwo)
{
    const struct
    {
        const char* what;
        float low, high;
        int width;
        // The expected widths equal the requested width plus log2 of the range, rounded up and
        // clamped to 0..32. Range 3 gives 16 + 2, 2^20 gives 36 and stops at 32, and about 2^-20
        // gives -4 and stops at 0.
        int adjusted;
    } cases[] = {
        {"range 2 adds a bit", 0.0f, 2.0f, 16, 17},
        {"range 0.5 removes one", 0.0f, 0.5f, 16, 15},
        {"range 3 adds two", 1.0f, 4.0f, 16, 18},
        {"range 1 keeps the width", -0.5f, 0.5f, 16, 16},
        {"a wide range stops at 32", 0.0f, 1048576.0f, 16, 32},
        {"an infinite range stops at 32", -3e38f, 3e38f, 16, 32},
        {"a tiny range stops at 0", 1.0f, 1.0f + 1e-6f, 16, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float values[] = {c.low, c.high, c.low};
        PackedFloatVector vector;
        vector.PackFloats(values, 1, sizeof(float), 3, c.width, true);
        EXPECT_EQ(vector.m_BitSize, c.adjusted);
        // For example, three items of 17 bits are 51 bits and take 7 bytes.
        EXPECT_EQ(vector.m_Data.size(), PackedBitVectorByteSize(3, c.adjusted));
        if (c.adjusted == 0) // width 0 decodes to the start
        {
            EXPECT_EQ(Unpacked(vector), (std::vector<float>{c.low, c.low, c.low}));
        }
    }
}

TEST(PackedBitVector, ChunksAreReadAndWrittenAcrossStridesFromAnyFirstItem)
{
    // Two floats of every 12-byte record, the third left alone.
    float records[5][3];
    for (int i = 0; i < 5; ++i)
    {
        records[i][0] = float(i);
        records[i][1] = float(10 - i);
        records[i][2] = 99.0f;
    }
    PackedFloatVector vector;
    vector.PackFloats(&records[0][0], 2, sizeof(records[0]), 5, 10, false);
    EXPECT_EQ(vector.m_NumItems, 10u);
    EXPECT_EQ(vector.m_Start, 0.0f);
    // The packed values run from 0 to 10; had the 99 in the third column been read, the range
    // would be 99.
    EXPECT_EQ(vector.m_Range, 10.0f);

    // Values 3..6 (chunks 2 and 3 start off a byte boundary at width 10) into records of 3 floats.
    float output[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
    // The items in stream order are 0, 10, 1, 9, 2, 8, 3 and so on. Starting at item 3, the second
    // half of a source record, gives 9, 2, 8, 3, so output chunks need not line up with packed
    // ones.
    vector.UnpackFloats(&output[0][0], 2, sizeof(output[0]), 3, 2);
    const float tolerance = 10.0f / 1023.0f;
    EXPECT_NEAR(output[0][0], 9.0f, tolerance);
    EXPECT_NEAR(output[0][1], 2.0f, tolerance);
    EXPECT_NEAR(output[1][0], 8.0f, tolerance);
    EXPECT_NEAR(output[1][1], 3.0f, tolerance);
    EXPECT_EQ(output[0][2], -1.0f);
    EXPECT_EQ(output[1][2], -1.0f);
}

namespace
{
UInt32 FirstWord(const PackedQuatVector& vector)
{
    // Built by shifts, so the word does not depend on the host's byte order. The casts come first
    // because a byte shifted by 24 as an int could reach the sign bit.
    return UInt32(vector.m_Data[0]) | UInt32(vector.m_Data[1]) << 8 | UInt32(vector.m_Data[2]) << 16 |
           UInt32(vector.m_Data[3]) << 24;
}

// The stored value of component c with the given bits.
UInt32 Quantized(float c, int bits)
{
    // Maps -1..1 onto 0..2^bits - 1 and truncates: 0 at 9 bits is 255.5 and becomes 255. The words
    // are compared exactly, so the packer must round the same way.
    return UInt32(float((1u << bits) - 1u) * ((c + 1.0f) * 0.5f));
}
} // namespace

TEST(PackedBitVector, RotationsDropTheirLargestComponentAndStoreTheOneAfterItWithNineBits)
{
    const struct
    {
        Quaternionf q;
        int dropped;
        UInt32 sign;
        // The component after the dropped one, wrapping from 3 to 0, gets 9 bits and the other two
        // get 10.
        int widths[4]; // 0 for the dropped component
    } cases[] = {
        {Quaternionf(0, 0, 0, 1), 3, 0, {9, 10, 10, 0}},
        {Quaternionf(0.70710677f, 0, 0, 0.70710677f), 0, 0, {0, 9, 10, 10}}, // a tie drops the lower index
        {Quaternionf(0.1f, -0.9f, 0.3f, 0.3f), 1, 1, {10, 0, 9, 10}},
        {Quaternionf(0.2f, 0.1f, -0.9539392f, 0.2f), 2, 1, {10, 10, 0, 9}},
    };
    for (const auto& c : cases)
    {
        PackedQuatVector vector;
        vector.PackQuats(&c.q, 1);
        ASSERT_EQ(vector.m_Data.size(), 4u);
        ASSERT_TRUE(vector.IsConsistent());
        // Bits 0 and 1 hold the dropped index and bit 2 is set when that component was negative.
        // The rest follow from bit 3 in index order, and 3 + 9 + 10 + 10 fills the word.
        UInt32 expected = UInt32(c.dropped) | c.sign << 2;
        int shift = 3;
        for (int i = 0; i < 4; ++i)
        {
            if (c.widths[i] == 0)
                continue;
            expected |= Quantized(c.q[i], c.widths[i]) << shift;
            shift += c.widths[i];
        }
        EXPECT_EQ(shift, 32);
        EXPECT_EQ(FirstWord(vector), expected) << c.dropped;

        Quaternionf back(9, 9, 9, 9);
        vector.UnpackQuats(&back);
        // A step is 2/511, about 0.0039, at 9 bits and half that at 10, both below the tolerance.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(back[i], c.q[i], 0.005f) << c.dropped << " component " << i;
    }
}

TEST(PackedBitVector, RotationsPastUnitLengthAfterQuantizationRebuildTheDroppedComponentAsZero)
{
    // Three stored components of about 0.6 each: their squares sum past 1.
    PackedQuatVector vector;
    // w is the largest and is dropped. The others square to about 1.08 in total, so 1 minus the
    // sum is negative and its root would be NaN without a clamp.
    const Quaternionf q(0.6f, 0.6f, 0.6f, 0.61f);
    vector.PackQuats(&q, 1);
    Quaternionf back;
    vector.UnpackQuats(&back);
    EXPECT_EQ(back.w, 0.0f);
    EXPECT_FALSE(std::isnan(back.x));

    // Two rotations need 8 bytes, and the vector still holds 4.
    vector.m_NumItems = 2;
    EXPECT_FALSE(vector.IsConsistent());
}
