/*
 * Checks colour conversion, packing and blending, and rectangle clipping, mostly with small tables
 * of inputs and expected results. Float channels are clamped to 0 to 1 and rounded to the nearest
 * step, and clipping changes the rectangle it is called on.
 */
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST(ColorTest, FloatToByteConversionsRoundAndClamp)
{
    struct Case
    {
        float value;
        std::uint8_t byte;
        std::uint16_t word;
    };
    // Rounding is to nearest: 0.5 * 255 = 127.5 gives 128, and 0.499 of a byte step gives 0 as a
    // byte but 0.499 * 257, about 128, as a word.
    const Case cases[] = {
        {0.0f, 0, 0},
        {1.0f, 255, 65535},
        {-3.0f, 0, 0},
        {7.0f, 255, 65535},
        {0.5f, 128, 32768},
        {1.0f / 255.0f, 1, 257},
        {0.499f / 255.0f, 0, 128},
        {0.5f / 65535.0f, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.byte, NormalizedFloatToByte(c.value));
        EXPECT_EQ(c.word, NormalizedFloatToUInt16(c.value));
    }
}

TEST(ColorTest, Color32KeepsByteOrderAndStoredWord)
{
    ColorRGBA32 c(0x11, 0x22, 0x33, 0x44);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(0x11, bytes[0]);
    EXPECT_EQ(0x44, bytes[3]);
    // Red is first in memory and lowest in the word, which agree on a little-endian machine.
    EXPECT_EQ(0x44332211u, c.GetUInt32());
    EXPECT_EQ(c, ColorRGBA32::FromUInt32(0x44332211u));

    EXPECT_EQ(ColorRGBA32(255, 0, 128, 255), ColorRGBA32(ColorRGBA(1.5f, -0.2f, 0.5f, 1.0f)));
    EXPECT_FLOAT_EQ(0x22 / 255.0f, c.ToColorRGBA().g);
}

TEST(ColorTest, LerpColorPerChannel)
{
    ColorRGBA mid = LerpColor(ColorRGBA(0, 1, 0.5f, 0), ColorRGBA(1, 0, 0.5f, 1), 0.25f);
    EXPECT_FLOAT_EQ(0.25f, mid.r);
    EXPECT_FLOAT_EQ(0.75f, mid.g);
    EXPECT_FLOAT_EQ(0.5f, mid.b);
    EXPECT_FLOAT_EQ(0.25f, mid.a);
}

TEST(RectTest, ClipIntersectsInPlace)
{
    struct Case
    {
        Rectf rect, other, clipped;
    };
    // Rectangles are x, y, width, height: the first pair overlaps from x 5 to min(10, 15) = 10, so
    // the width is 5.
    const Case cases[] = {
        {Rectf(0, 0, 10, 10), Rectf(5, 2, 10, 4), Rectf(5, 2, 5, 4)},
        {Rectf(0, 0, 10, 10), Rectf(2, 2, 3, 3), Rectf(2, 2, 3, 3)},
        {Rectf(2, 2, 3, 3), Rectf(0, 0, 10, 10), Rectf(2, 2, 3, 3)},
        // Disjoint: empty at the larger x and y.
        {Rectf(0, 0, 1, 1), Rectf(5, 6, 2, 2), Rectf(5, 6, 0, 0)},
        {Rectf(5, 6, 2, 2), Rectf(0, 0, 1, 1), Rectf(5, 6, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Rectf r = c.rect;
        r.Clip(c.other);
        EXPECT_EQ(c.clipped, r);
    }
    EXPECT_EQ(Rectf(0, 0, 0, 0), Rectf());
}
} // namespace
