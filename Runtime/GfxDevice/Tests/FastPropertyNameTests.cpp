/*
 * Checks how shader property names resolve to indices: built-in tables with their aliases, running
 * numbers for user names, and what a clean-up does to both. The tests share one registry, so they
 * compare user indices with each other instead of expecting fixed numbers. Two of them clean the
 * registry, after which a user index taken earlier has no name; a test must therefore intern its
 * own names and not rely on those of another test.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(BuiltinParamsTest, NameLookupsWithAliases)
{
    enum Kind
    {
        kVector,
        kMatrix,
        kTexture,
        kProgramMatrix,
    };
    struct Case
    {
        const char* name;
        Kind kind;
        int index;
    };
    // Several names may lead to one index: "glstate_light2_position" and "tavix_LightPosition2"
    // are both vector 6. The same number in another table is another parameter, which is why each
    // case carries its kind.
    const Case cases[] = {
        {"tavix_LightColor0", kVector, 0},
        {"glstate_light2_position", kVector, 6},
        {"tavix_LightPosition2", kVector, 6},
        {"glstate_light3_attenuation", kVector, 15},
        {"tavix_Scale", kVector, 40},
        {"_LightTextureB0_TexelSize", kVector, 75},
        {"_GUIClipTexture_TexelSize", kVector, 76},
        {"_glesFogParams", kVector, 95},
        {"_WorldToCamera", kMatrix, 0},
        {"tavix_World2Shadow", kMatrix, 2},
        {"tavix_World2Shadow0", kMatrix, 2},
        {"tavix_World2Shadow3", kMatrix, 5},
        {"_LightMatrix0", kMatrix, 11},
        {"white", kTexture, 0},
        {"tavix_RandomRotation16", kTexture, 13},
        {"glstate_matrix_mvp", kProgramMatrix, 0},
        {"_Object2World", kProgramMatrix, 2},
        {"_glesNormalMatrix", kProgramMatrix, 15},
    };
    for (const Case& c : cases)
    {
        // Starts at -1, which no case expects, so a lookup that reports success without writing
        // the index still fails.
        int index = -1;
        bool found = false;
        switch (c.kind)
        {
        case kVector:
            found = BuiltinParams::FindVector(c.name, &index);
            break;
        case kMatrix:
            found = BuiltinParams::FindMatrix(c.name, &index);
            break;
        case kTexture:
            found = BuiltinParams::FindTexture(c.name, &index);
            break;
        case kProgramMatrix:
            found = BuiltinParams::FindProgramMatrix(c.name, &index);
            break;
        }
        EXPECT_TRUE(found) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    EXPECT_STREQ(BuiltinParams::VectorName(6), "tavix_LightPosition2");
    // The reverse lookup gives one main name per index: matrix 2 was found above through two
    // aliases, yet reads back as a third spelling.
    EXPECT_STREQ(BuiltinParams::MatrixName(2), "_World2Shadow");
    EXPECT_STREQ(BuiltinParams::TextureName(13), "tavix_RandomRotation16");
    EXPECT_STREQ(BuiltinParams::ProgramMatrixName(15), "_glesNormalMatrix");

    // Lookups are exact and per table: wrong case, a cut-off name, a texture known just by its
    // texel size, and a program matrix asked of the other tables are all refused.
    EXPECT_FALSE(BuiltinParams::FindTexture("White", nullptr));
    EXPECT_FALSE(BuiltinParams::FindTexture("_LightTextureB0", nullptr));
    EXPECT_FALSE(BuiltinParams::FindMatrix("_Object2World", nullptr));
    EXPECT_FALSE(BuiltinParams::FindVector("_Object2World", nullptr));
    EXPECT_FALSE(BuiltinParams::FindVector("tavix_Scal", nullptr));
}

TEST(BuiltinParamsTest, ProgramMatrixIndicesTakeOnlyBuiltinNames)
{
    BuiltinMatrixParamIndices indices;
    EXPECT_TRUE(indices.SetParam("_Object2World", 7, 4, 4));
    EXPECT_EQ(indices.entries[2].gpuIndex, 7);
    EXPECT_EQ(indices.entries[2].rows, 4);
    EXPECT_EQ(indices.entries[2].columns, 4);
    EXPECT_FALSE(indices.SetParam("_MainTex", 3, 1, 4));
    // The refused "_MainTex" must leave no trace: every entry but the one set above still holds
    // -1, the mark of an unused parameter.
    for (int i = 0; i < kBuiltinProgramMatrixCount; ++i)
    {
        if (i != 2)
        {
            EXPECT_EQ(indices.entries[i].gpuIndex, -1) << i;
        }
    }
}

TEST(FastPropertyNameTest, UserNamesGetRunningNumbersAndKeepThem)
{
    FastPropertyName mainTex("_MainTex");
    EXPECT_GE(mainTex.index, 0);
    EXPECT_FALSE(mainTex.IsBuiltin());
    EXPECT_EQ(FastPropertyName("_MainTex"), mainTex);
    // Both names must be new to the registry for their numbers to be neighbours; a name interned
    // earlier would keep its older number and break the difference of 1.
    FastPropertyName fresh("_SomethingOnlyThisTestUses");
    FastPropertyName next("_AndTheNextOne");
    EXPECT_EQ(next.index, fresh.index + 1);
    EXPECT_STREQ(next.GetName(), "_AndTheNextOne");

    // Case matters.
    FastPropertyName upper("_MAINTEX");
    EXPECT_NE(upper, mainTex);
}

TEST(FastPropertyNameTest, BuiltinsCarryTheirTagAndTableIndex)
{
    struct Case
    {
        const char* name;
        UInt32 tag;
        int index;
        const char* mainName;
    };
    const Case cases[] = {
        {"glstate_light2_position", kFastPropertyBuiltinVector, 6, "tavix_LightPosition2"},
        {"_Time", kFastPropertyBuiltinVector, 48, "_Time"},
        {"tavix_World2Shadow0", kFastPropertyBuiltinMatrix, 2, "_World2Shadow"},
        {"bump", kFastPropertyBuiltinTexEnv, 7, "bump"},
    };
    for (const Case& c : cases)
    {
        FastPropertyName name(c.name);
        EXPECT_TRUE(name.IsBuiltin()) << c.name;
        // A built-in's index holds two things: the masked bits tell the kind, and BuiltinIndex
        // gives the place in that kind's table.
        EXPECT_EQ(UInt32(name.index) & kFastPropertyTagMask, c.tag) << c.name;
        EXPECT_EQ(name.BuiltinIndex(), c.index) << c.name;
        // An alias is not remembered: a name made from "glstate_light2_position" reads back as the
        // main name of vector 6.
        EXPECT_STREQ(name.GetName(), c.mainName) << c.name;
    }
    EXPECT_TRUE(FastPropertyName("white").IsBuiltinTexEnv());
    EXPECT_TRUE(FastPropertyName("_Projector").IsBuiltinMatrix());
    EXPECT_TRUE(FastPropertyName("_ScreenParams").IsBuiltinVector());
    // A program matrix is not a device built-in: it interns as a user name.
    EXPECT_FALSE(FastPropertyName("_Object2World").IsBuiltin());
    EXPECT_FALSE(FastPropertyName("White").IsBuiltin());
}

TEST(FastPropertyNameTest, UnsetAndUnknownIndicesHaveNoName)
{
    FastPropertyName unset;
    EXPECT_EQ(unset.index, -1);
    EXPECT_FALSE(unset.IsBuiltin());
    EXPECT_STREQ(unset.GetName(), "<noninit>");
    FastPropertyName never;
    // An index that the registry never handed out reads like an unset one, so GetName must check
    // its range.
    never.index = 0x3FFFFFF0;
    EXPECT_STREQ(never.GetName(), "<noninit>");
}

TEST(FastPropertyNameTest, CleanupForgetsNamesButNotTheCount)
{
    FastPropertyName before("_BeforeCleanup");
    CleanupFastPropertyNames();
    FastPropertyName after("_AfterCleanup");
    // Numbering goes on after the clean-up, so a stale index cannot come to mean a newer name; it
    // just loses its name. Interning the old text again gives a new number, here one past
    // "_AfterCleanup".
    EXPECT_GT(after.index, before.index);
    EXPECT_STREQ(before.GetName(), "<noninit>");
    EXPECT_EQ(FastPropertyName("_BeforeCleanup").index, after.index + 1);
    // Built-in names keep their table index through a clean-up, unlike user names.
    EXPECT_EQ(FastPropertyName("tavix_LightColor1").BuiltinIndex(), 1);
}

// What a function-local static keeps must name the property the shaders intern after a clean-up, or values set
// under it stop reaching them.
TEST(FastPropertyNameTest, AStaticNameFollowsTheCleanup)
{
    static const StaticPropertyName kept("_KeptInAStatic");
    // The first conversion interns the text, because the stored generation starts at 0 while the
    // clean-up count starts at 1.
    const FastPropertyName first = kept;
    EXPECT_EQ(first, FastPropertyName("_KeptInAStatic"));
    CleanupFastPropertyNames();
    // This temporary takes the first index after the clean-up, so the kept name is not the first
    // one interned again.
    FastPropertyName("_InternedFirstAfterCleanup");
    const FastPropertyName fresh("_KeptInAStatic");
    EXPECT_NE(fresh, first);
    // The clean-up changed the generation, so this conversion interns the text again and meets the
    // index that fresh already holds.
    EXPECT_EQ(FastPropertyName(kept), fresh);
    EXPECT_STREQ(kept.Get().GetName(), "_KeptInAStatic");
}

TEST(FastPropertyNameTest, TheCallersStringIsNotKept)
{
    char name[] = "_Transient";
    FastPropertyName interned(name);
    // Overwriting the buffer would change the stored name if the registry had kept the pointer;
    // the shorter text fits the array.
    std::strcpy(name, "_Other");
    EXPECT_STREQ(interned.GetName(), "_Transient");
}
