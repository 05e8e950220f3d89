/*
 * Tests how SetupLightmapForRenderer turns a lightmap index, a scale and offset vector and a
 * matrix flag into shader keywords, bound textures and shader parameters. The fixture fills a
 * LightmapSettings object with three entries that differ in which maps they have. The tests call
 * the function with an index into that table and read the outcome back from the global keyword
 * mask, the built-in texture environments and the recording device's parameter values. The keyword
 * mask is global, so the fixture clears it before and after a test.
 */
#include "Runtime/Camera/RenderManager.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
class SetupLightmapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The classes are registered first because the NewObject calls further down create objects
        // of them.
        StartTestClassRegistry(
            {&RegisterClass_LevelGameManager, &RegisterClass_LightmapSettings, &RegisterClass_Texture2D});
        CreateGlobalPropertySheet();
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        GenerateBuiltinTextures();
        GlobalShaderKeywords() = ShaderKeywordMask();
        m_Settings = NewObject<LightmapSettings>();
        m_Far = NewObject<Texture2D>();
        m_Near = NewObject<Texture2D>();
        // Index 0 has both maps, index 1 lacks the first map and index 2 lacks the indirect map.
        // The tests pick entries by these positions, and 3 is the first index past the table.
        LightmapData full, indirectOnly;
        full.m_Lightmap = m_Far;
        full.m_IndirectLightmap = m_Near;
        indirectOnly.m_IndirectLightmap = m_Near;
        LightmapData farOnly;
        farOnly.m_Lightmap = m_Far;
        m_Settings->SetLightmaps({full, indirectOnly, farOnly});
    }
    void TearDown() override
    {
        GlobalShaderKeywords() = ShaderKeywordMask();
        // The textures and objects are destroyed before the device, so the device still exists
        // while they let go of what they hold on it.
        ReleaseBuiltinTextures();
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
        DestroyGfxDevice();
        CleanupLustrelGlobals();
    }

    static bool KeywordOn(const char* name) { return GlobalShaderKeywords().IsEnabled(ShaderKeywordIndex(name)); }
    static TextureID Bound(const char* name)
    {
        return GetBuiltinTexEnv(FastPropertyName(name))->GetAssignedTextureID();
    }
    Vector4f BuiltinVector(const char* name)
    {
        return m_Device->GetBuiltinParamValues().GetVector(FastPropertyName(name).BuiltinIndex());
    }
    // Returns a reference into the device's values, so a test can also plant a matrix there and
    // see later whether a call replaced it.
    Matrix4x4f& BuiltinMatrix(const char* name)
    {
        return m_Device->GetBuiltinParamValues().GetMatrix(FastPropertyName(name).BuiltinIndex());
    }

    RecordingGfxDevice* m_Device = nullptr;
    LightmapSettings* m_Settings = nullptr;
    Texture2D* m_Far = nullptr;
    Texture2D* m_Near = nullptr;
};

TEST_F(SetupLightmapTest, RefusesIndicesWithoutAFirstLightmap)
{
    struct Case
    {
        // Index 0 is a good entry when there are settings, so the case with false and 0 fails for
        // the null settings alone.
        bool withSettings;
        int index;
    };
    // No settings; past the table; a set whose first map is missing; the renderer's own markers.
    for (const Case c :
         {Case{false, 0}, Case{true, 3}, Case{true, 1}, Case{true, 254}, Case{true, 255}, Case{true, -1}})
    {
        SCOPED_TRACE(c.index);
        // Both keywords start switched on, so a refusal has to turn them off itself. Returning
        // false without touching the mask would leave LIGHTMAP_ON set and fail the checks below.
        GlobalShaderKeywords().Enable(ShaderKeywordIndex("LIGHTMAP_ON"));
        GlobalShaderKeywords().Enable(ShaderKeywordIndex("DIRLIGHTMAP_ON"));
        EXPECT_FALSE(
            SetupLightmapForRenderer(c.withSettings ? m_Settings : nullptr, c.index, Vector4f(1, 1, 0, 0), true));
        EXPECT_TRUE(KeywordOn("LIGHTMAP_OFF"));
        EXPECT_FALSE(KeywordOn("LIGHTMAP_ON"));
        EXPECT_TRUE(KeywordOn("DIRLIGHTMAP_OFF"));
        EXPECT_FALSE(KeywordOn("DIRLIGHTMAP_ON"));
    }
}

TEST_F(SetupLightmapTest, BindsTheSetAndItsScaleOffset)
{
    // Four different values, scale (0.5, 0.25) and offset (0.125, 0.75), so that a mixed-up
    // component shows.
    const Vector4f st(0.5f, 0.25f, 0.125f, 0.75f);
    // The identity serves as a marker: element (0, 0) is 1 here and would become the x scale of
    // 0.5 if the matrix were written.
    BuiltinMatrix("tavix_LightmapMatrix") = Matrix4x4f::identity;
    ASSERT_TRUE(SetupLightmapForRenderer(m_Settings, 0, st, false));
    EXPECT_TRUE(KeywordOn("LIGHTMAP_ON"));
    EXPECT_FALSE(KeywordOn("LIGHTMAP_OFF"));
    EXPECT_TRUE(KeywordOn("DIRLIGHTMAP_OFF")); // dual mode is not directional
    EXPECT_EQ(Bound("tavix_Lightmap"), m_Far->GetTextureID());
    EXPECT_EQ(Bound("tavix_LightmapInd"), m_Near->GetTextureID());
    EXPECT_EQ(Bound("tavix_LightmapThird"), GetBuiltinBlackTextureID());
    EXPECT_EQ(BuiltinVector("tavix_LightmapST"), st);
    EXPECT_EQ(BuiltinMatrix("tavix_LightmapMatrix").Get(0, 0), 1.0f); // left alone without the flag

    // The directional mode and the fixed-function matrix; a missing indirect map reads black.
    m_Settings->SetLightmapsMode(kLightmapsModeDirectional);
    // Index 2 is accepted without an indirect map, whereas index 1 is refused without a first map.
    ASSERT_TRUE(SetupLightmapForRenderer(m_Settings, 2, st, true));
    EXPECT_TRUE(KeywordOn("DIRLIGHTMAP_ON"));
    EXPECT_FALSE(KeywordOn("DIRLIGHTMAP_OFF"));
    EXPECT_EQ(Bound("tavix_LightmapInd"), GetBuiltinBlackTextureID());
    // Translation sits in elements 12 to 14, so m[0], m[4] and m[12] belong to the x row. For (1,
    // 1) the x sum is 0.625 and the y sum is 1.0.
    const Matrix4x4f& m = BuiltinMatrix("tavix_LightmapMatrix");
    // (u, v) = (1, 1) lands at (scale x + offset x, scale y + offset y).
    EXPECT_FLOAT_EQ(m[0] + m[4] + m[12], 0.5f + 0.125f);
    EXPECT_FLOAT_EQ(m[1] + m[5] + m[13], 0.25f + 0.75f);
    EXPECT_EQ(m.Get(2, 2), 1.0f);
    EXPECT_EQ(m.Get(3, 3), 1.0f);
}
} // namespace
