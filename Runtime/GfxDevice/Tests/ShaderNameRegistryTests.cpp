/*
 * Covers the name helpers used with shaders: tag words interned to ids without regard to case,
 * render queue names with an optional offset, ASCII upper-casing, and a texture property name
 * interned at start-up. The tag registry is shared by the whole process, which is why its tests
 * clear it.
 */
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Testing/IsolatedCaseRunner.h"

#include <gtest/gtest.h>

namespace
{
// Cleared before as well as after, so that ids start at 0 whatever ran earlier in the process.
class ShaderTagTest : public testing::Test
{
protected:
    void SetUp() override { ClearShaderTags(); }
    void TearDown() override { ClearShaderTags(); }
};
} // namespace

TEST_F(ShaderTagTest, WordsGetIdsInOrderOfFirstUseIgnoringCase)
{
    EXPECT_EQ(ShaderTagNameToID("Queue"), 0);
    EXPECT_EQ(ShaderTagNameToID("RenderType"), 1);
    EXPECT_EQ(ShaderTagNameToID("QUEUE"), 0);
    EXPECT_EQ(ShaderTagNameToID("queue"), 0);
    EXPECT_EQ(ShaderTagNameToID("Opaque"), 2);
    EXPECT_EQ(ShaderTagIDToName(0), "Queue"); // the first spelling stays
    EXPECT_EQ(ShaderTagIDToName(2), "Opaque");
    EXPECT_EQ(ShaderTagIDToName(12345), "<unknown tag>");
    EXPECT_EQ(ShaderTagIDToName(-1), "<unknown tag>");
    // Only ASCII letters fold: bytes above 127 are distinct words.
    EXPECT_EQ(ShaderTagNameToID("Tag\xC3\x89"), 3);
    // The two byte pairs are the upper and lower case of one accented letter in UTF-8, yet they
    // get separate ids.
    EXPECT_EQ(ShaderTagNameToID("TAG\xC3\xA9"), 4);
}

TEST_F(ShaderTagTest, ClearingStartsIdsAgain)
{
    ShaderTagNameToID("LightMode");
    ShaderTagNameToID("Always");
    ClearShaderTags();
    EXPECT_EQ(ShaderTagIDToName(0), "<unknown tag>");
    EXPECT_EQ(ShaderTagNameToID("Always"), 0);
}

TEST(ShaderNameTest, RenderQueueNames)
{
    struct Case
    {
        const char* text;
        bool parsed;
        int value;
    };
    // An offset is added to the queue's base, so "overlay-10" is 4000 - 10 = 3990. A space may
    // stand before the sign but not after it, a sign needs digits, and a huge offset stops at the
    // largest int.
    const Case cases[] = {
        {"Geometry", true, 2000},
        {"Transparent+1", true, 3001},
        {"overlay-10", true, 3990},
        {"GEOMETRY5", true, 2005},
        {"Background", true, 1000},
        {"AlphaTest +5", true, 2455},
        {"GEOMETRYX", false, -7},
        {"Transparent+", false, -7},
        {"Geo", false, -7},
        {"AlphaTest+ 5", false, -7},
        {"Overlay+99999999999999", true, 2147483647},
    };
    for (const Case& c : cases)
    {
        // A value no case expects from a successful parse, which shows that failure leaves the
        // output alone.
        int value = -7;
        EXPECT_EQ(ParseRenderQueueName(c.text, value), c.parsed) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ShaderNameTest, UpperCaseCopy)
{
    EXPECT_EQ(ToUpperCopy("abz_AZ09\xE9"), "ABZ_AZ09\xE9");
}

// Other cases clear the registry, and the start-up interning happens once per process.
TAVIX_FRESH_PROCESS_CASES("ShaderNameTest.GrabTextureIsInternedAtStartUp");

TEST(ShaderNameTest, GrabTextureIsInternedAtStartUp)
{
    EXPECT_TRUE(GrabTexturePropertyName.IsValid());
    EXPECT_FALSE(GrabTexturePropertyName.IsBuiltin());
    // Interning the same text again must lead to the same name, so the two compare equal.
    EXPECT_EQ(FastPropertyName("_GrabTexture"), GrabTexturePropertyName);
    EXPECT_STREQ(GrabTexturePropertyName.GetName(), "_GrabTexture");
}
