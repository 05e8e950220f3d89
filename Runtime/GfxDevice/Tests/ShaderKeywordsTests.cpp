/*
 * Checks the table that gives each keyword name a small index, and the 64-bit masks, stored as two
 * 32-bit halves, that those indices address. Built-in names hold 0 to 18, and new names follow
 * until the table is full.
 */
#include "Runtime/GfxDevice/ShaderKeywords.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The name table outlives a single test, so it is cleaned up after each one; otherwise the indices
// expected below would depend on test order.
class ShaderKeywordsTest : public testing::Test
{
protected:
    void TearDown() override { CleanupShaderKeywords(); }
};
} // namespace

TEST_F(ShaderKeywordsTest, FirstUseSeedsTheBuiltinsSoNewNamesStartAt19)
{
    EXPECT_EQ(ShaderKeywordIndex("MY_KEYWORD"), 19);
    EXPECT_EQ(ShaderKeywordIndex("SPOT"), 0);
    EXPECT_EQ(ShaderKeywordIndex("SHADOWS_SOFT"), 9);
    EXPECT_EQ(ShaderKeywordIndex("HDR_LIGHT_PREPASS_ON"), 18);
    EXPECT_EQ(ShaderKeywordIndex("MY_KEYWORD"), 19);
    // Names are case-sensitive: another spelling is another keyword.
    EXPECT_EQ(ShaderKeywordIndex("spot"), 20);

    // The clean-up point lets the next use start from the seeded table again.
    CleanupShaderKeywords();
    EXPECT_EQ(ShaderKeywordIndex("OTHER"), 19);
}

TEST_F(ShaderKeywordsTest, EnableAndDisableWriteOneBitOfTheGlobalSet)
{
    EnableShaderKeyword("SHADOWS_SOFT");
    // SHADOWS_SOFT has index 9, and 1 << 9 is 0x200.
    EXPECT_EQ(GlobalShaderKeywords().low, 0x200u);
    EnableShaderKeyword("SHADOWS_SOFT");
    EXPECT_EQ(GlobalShaderKeywords().low, 0x200u);
    DisableShaderKeyword("SHADOWS_SOFT");
    EXPECT_EQ(GlobalShaderKeywords().low, 0u);

    ShaderKeywordMask mask;
    mask.Enable(40);
    EXPECT_EQ(mask.low, 0u);
    // Index 40 lies in the upper half, at bit 40 - 32 = 8.
    EXPECT_EQ(mask.high, 1u << 8);
    EXPECT_TRUE(mask.IsEnabled(40));
}

TEST_F(ShaderKeywordsTest, NamesBeyondThe64thNeverEnterAndNeverSetABit)
{
    for (int i = kBuiltinShaderKeywordCount; i < kMaxShaderKeywords; ++i)
        EXPECT_EQ(ShaderKeywordIndex(("K" + std::to_string(i)).c_str()), i);
    // 64 is one past the last valid index and means the name was not stored; asking again gives
    // the same answer.
    EXPECT_EQ(ShaderKeywordIndex("ONE_TOO_MANY"), 64);
    EXPECT_EQ(ShaderKeywordIndex("ONE_TOO_MANY"), 64);
    EXPECT_EQ(ShaderKeywordIndex("K63"), 63);

    EnableShaderKeyword("K63");
    EnableShaderKeyword("ONE_TOO_MANY");
    // Only K63 shows up, as bit 63 - 32 = 31 of the upper half.
    EXPECT_EQ(GlobalShaderKeywords().high, 0x80000000u);
    EXPECT_EQ(GlobalShaderKeywords().low, 0u);
    DisableShaderKeyword("ONE_TOO_MANY");
    EXPECT_EQ(GlobalShaderKeywords().high, 0x80000000u);

    ShaderKeywordMask mask;
    // Indices outside 0 to 63 must be ignored rather than wrapped onto a valid bit.
    for (int index : {-1, 64, 65, 1000})
        mask.Enable(index);
    EXPECT_EQ(mask.Bits(), 0u);
}
