/*
 * Checks a property sheet through its public calls: reading absent names, the "_ST" and
 * "_TexelSize" vectors that accompany a texture, copying, blending, and the life of the shared
 * globals. Each test gets a fresh sheet on top of the base fixture's globals and recording device.
 * Assigning a texture updates an environment inside the sheet, and that in turn rewrites the two
 * companion vectors, so most texture tests assign first and then read the vectors back by name.
 * Built-in companion names are the exception: their values are read from the current device.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderGlobalsFixture.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Graphics/FixedSizeTexture.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

namespace
{
// Set-up and tear-down mirror each other. The base creates the globals and the device before the
// sheet exists and removes them after the sheet has gone.
class RuntimePropertySheetTest : public ShaderGlobalsTest
{
protected:
    void SetUp() override
    {
        ShaderGlobalsTest::SetUp();
        StartTestClassRegistry({&RegisterTextureTestClasses});
        m_Sheet = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    }
    void TearDown() override
    {
        // The sheet goes before the textures because its environments sit in the textures' user
        // lists and leave them when the sheet is destroyed.
        m_Sheet->Release();
        DestroyObjectsOfClassForTests(kClassIDTexture);
        ShaderGlobalsTest::TearDown();
    }
    // Reads by name with the zero default, so an absent vector and a stored (0, 0, 0, 0) look the
    // same here. Use HasProperty where the difference matters.
    Vector4f Vec(const char* name) { return *m_Sheet->GetVectorOrDefault(FastPropertyName(name)); }

    RuntimePropertySheet* m_Sheet = nullptr;
};

// Compares with float tolerance, so quotients such as 1/256 need not match bit for bit. A failure
// is reported at the line in this helper, not at the calling test's line.
void ExpectVector(const Vector4f& v, float x, float y, float z, float w)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}
} // namespace

TEST_F(RuntimePropertySheetTest, AbsentNamesGiveZeroDefaultsOrNull)
{
    const FastPropertyName name("_Missing");
    EXPECT_EQ(*m_Sheet->GetFloatOrDefault(name), 0.0f);
    ExpectVector(*m_Sheet->GetVectorOrDefault(name), 0, 0, 0, 0);
    EXPECT_EQ(m_Sheet->FindMatrix(name), nullptr);
    EXPECT_EQ(m_Sheet->GetTexEnv(name), nullptr);

    // Writing one component of an absent vector creates it from zeros, so index 2 set to 5 gives
    // (0, 0, 5, 0).
    m_Sheet->SetVectorComponent(FastPropertyName("_V"), 2, 5.0f);
    ExpectVector(Vec("_V"), 0, 0, 5, 0);
    m_Sheet->SetVectorComponent(FastPropertyName("_V"), 4, 9.0f); // no fifth component: nothing written
    ExpectVector(Vec("_V"), 0, 0, 5, 0);

    m_Sheet->AddColorProperty(FastPropertyName("_OnlyColor"));
    // The repeated add must not grow the colour set; the size check below counts a single entry. A
    // colour mark is not a value either, so HasProperty stays false for this name.
    m_Sheet->AddColorProperty(FastPropertyName("_OnlyColor"));
    EXPECT_TRUE(m_Sheet->IsGammaColor(FastPropertyName("_OnlyColor")));
    EXPECT_FALSE(m_Sheet->HasProperty(FastPropertyName("_OnlyColor")));
    EXPECT_TRUE(m_Sheet->HasProperty(FastPropertyName("_V")));
    // 72 + one vector + one colour-set entry.
    EXPECT_EQ(m_Sheet->GetMemorySize(), 72 + 20 + 8);
}

TEST_F(RuntimePropertySheetTest, FirstTextureEntryAddsCompanionsButKeepsExistingOnes)
{
    // The scale-offset vector is stored before the environment exists, so creation must leave it
    // alone and add only the missing texel size.
    m_Sheet->SetVectorXYZW(FastPropertyName("_MainTex_ST"), 3, 4, 5, 6);
    m_Sheet->GetOrCreateTexEnv(FastPropertyName("_MainTex"));
    ExpectVector(Vec("_MainTex_ST"), 3, 4, 5, 6);
    ExpectVector(Vec("_MainTex_TexelSize"), 1, 1, 1, 1);
    m_Sheet->GetOrCreateTexEnv(FastPropertyName("_Other"));
    ExpectVector(Vec("_Other_ST"), 1, 1, 0, 0);
}

TEST_F(RuntimePropertySheetTest, AssigningATextureWritesScaleOffsetAndTexelSize)
{
    const FastPropertyName mainTex("_MainTex");
    // Scale and offset are given before any texture and are kept by the environment; the
    // assignment then publishes them as (scale x, scale y, offset x, offset y).
    m_Sheet->SetTextureScale(mainTex, 2, 2);
    m_Sheet->SetTextureOffset(mainTex, 0.5f, 0);
    Texture& texture = *FixedSizeTexture::Create(kTexDim2D, 256, 128);
    TexEnv* env = m_Sheet->SetTexture(mainTex, &texture);
    EXPECT_EQ(env->GetAssignedTextureID(), texture.GetTextureID());
    EXPECT_TRUE(env->IsTextureUser());
    ExpectVector(Vec("_MainTex_ST"), 2, 2, 0.5f, 0);
    ExpectVector(Vec("_MainTex_TexelSize"), 1.0f / 256, 1.0f / 128, 256, 128);

    // Clearing resets the companions but not the environment's own transform.
    m_Sheet->SetTexture(mainTex, nullptr);
    ExpectVector(Vec("_MainTex_ST"), 1, 1, 0, 0);
    ExpectVector(Vec("_MainTex_TexelSize"), 1, 1, 1, 1);
    EXPECT_EQ(env->GetTransformComponent(kTexEnvScaleX), 2.0f);
    EXPECT_FALSE(env->IsTextureUser());

    // A texture that fills part of its allocation scales "_ST" by its UV scale.
    Texture& partial = *FixedSizeTexture::Create(kTexDim2D, 64, 64);
    partial.SetUVScale(0.5f, 1);
    // The environment still holds scale (2, 2) and offset 0.5 from before the clearing. The UV
    // scale (0.5, 1) gives 2 * 0.5 = 1 and 2 * 1 = 2, while the offset is not multiplied.
    m_Sheet->SetTexture(mainTex, &partial);
    ExpectVector(Vec("_MainTex_ST"), 1, 2, 0.5f, 0);
    // The new x scale passes through the same UV scale: 4 * 0.5 = 2.
    m_Sheet->SetTextureTransformComponent(mainTex, kTexEnvScaleX, 4);
    m_Sheet->SetTextureTransformComponent(mainTex, 7, 99); // outside 0-3: ignored
    ExpectVector(Vec("_MainTex_ST"), 2, 2, 0.5f, 0);
}

TEST_F(RuntimePropertySheetTest, DimensionMismatchIsReportedTwiceAndTheTextureStaysBound)
{
    const FastPropertyName mainTex("_MainTex");
    // The declared dimension has to be set before the assignment, which compares the cube texture
    // against it.
    m_Sheet->GetOrCreateTexEnv(mainTex).texEnv->SetDeclaredDimension(kTexDim2D);
    Texture& cube = *FixedSizeTexture::Create(kTexDimCUBE, 32, 32);
    LogCapture log;
    TexEnv* env = m_Sheet->SetTexture(mainTex, &cube);
    // The environment reports first without a property name, since only the sheet's own message
    // includes '_MainTex'.
    EXPECT_TRUE(log.Holds("Error assigning cubemap texture to 2D texture property: Dimensions must match",
                          "Runtime/Shaders/TexEnv"));
    EXPECT_TRUE(log.Holds("Error assigning cubemap texture to 2D texture property '_MainTex': Dimensions must match",
                          "Runtime/Shaders/RuntimePropertySheet"));
    EXPECT_EQ(env->GetResolvedTextureID(), cube.GetTextureID());

    // "any" accepts every dimension silently.
    LogCapture quiet;
    m_Sheet->GetOrCreateTexEnv(FastPropertyName("_Any"));
    m_Sheet->SetTexture(FastPropertyName("_Any"), &cube);
    EXPECT_EQ(quiet.Text(), "");
}

TEST_F(RuntimePropertySheetTest, BuiltinCompanionsFollowTheCurrentDeviceNotAStoredAddress)
{
    // "lightmap_TexelSize" is a built-in vector: the companion writes into whichever device is current.
    const FastPropertyName lightmap("lightmap");
    int texelIndex = -1;
    // Asserted because every later check reads the device's values by this index.
    ASSERT_TRUE(BuiltinParams::FindVector("lightmap_TexelSize", &texelIndex));
    Texture& texture = *FixedSizeTexture::Create(kTexDim2D, 16, 8);
    m_Sheet->SetTexture(lightmap, &texture);
    ExpectVector(m_Device->GetBuiltinParamValues().GetVector(texelIndex), 1.0f / 16, 1.0f / 8, 16, 8);

    // Replace the device: the sheet must not write into the freed block, but into the new one.
    DestroyGfxDevice();
    // The fixture's pointer must be replaced as well, since the checks below and the current
    // device have to refer to the same object. The index found earlier stays valid on the new
    // device.
    m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
    SetGfxDevice(m_Device);
    Texture& other = *FixedSizeTexture::Create(kTexDim2D, 32, 4);
    m_Sheet->SetTexture(lightmap, &other);
    ExpectVector(m_Device->GetBuiltinParamValues().GetVector(texelIndex), 1.0f / 32, 1.0f / 4, 32, 4);
}

TEST_F(RuntimePropertySheetTest, CopiesOwnTheirEnvironmentsAndHaveNoOwner)
{
    Texture& a = *FixedSizeTexture::Create(kTexDim2D, 4, 4);
    Texture& b = *FixedSizeTexture::Create(kTexDim2D, 8, 8);
    const FastPropertyName mainTex("_MainTex");
    m_Sheet->SetTexture(mainTex, &a);
    // The cast pointer serves only as a non-null marker that the copy must not inherit. There is
    // no material behind it, so it must not be used as one.
    m_Sheet->SetOwner(reinterpret_cast<Material*>(m_Sheet));
    RuntimePropertySheet* copy = TAVIX_NEW(RuntimePropertySheet, kMemDefault)(*m_Sheet);
    EXPECT_EQ(copy->GetOwner(), nullptr);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_NE(copy->GetTexEnv(mainTex), m_Sheet->GetTexEnv(mainTex));
    // One user is the sheet's environment and the other is the copy's.
    EXPECT_EQ(a.GetTexEnvUsers().Count(), 2u);

    copy->SetTexture(mainTex, &b);
    EXPECT_EQ(m_Sheet->GetTexEnv(mainTex)->GetAssignedTextureID(), a.GetTextureID());
    ExpectVector(Vec("_MainTex_TexelSize"), 0.25f, 0.25f, 4, 4);
    ExpectVector(*copy->GetVectorOrDefault(FastPropertyName("_MainTex_TexelSize")), 0.125f, 0.125f, 8, 8);
    copy->Release();
    EXPECT_EQ(b.GetTexEnvUsers().Count(), 0u); // the released copy's environment left the list
}

TEST_F(RuntimePropertySheetTest, LerpBlendsTheStartSheetsNamesOnly)
{
    RuntimePropertySheet* a = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    RuntimePropertySheet* b = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    a->SetFloat(FastPropertyName("_F"), 2);
    a->SetVectorXYZW(FastPropertyName("_C"), 0, 0, 0, 1);
    a->SetFloat(FastPropertyName("_OnlyA"), 4);
    b->SetFloat(FastPropertyName("_F"), 6);
    b->SetVectorXYZW(FastPropertyName("_C"), 1, 2, 3, 1);
    b->SetFloat(FastPropertyName("_OnlyB"), 8);
    // The preset -1 differs from both the absent default 0 and b's 8, so any write to this name
    // would show.
    m_Sheet->SetFloat(FastPropertyName("_OnlyB"), -1);

    // A name missing from b blends towards zero: at t = 0.5, "_OnlyA" gives 4 * 0.5 = 2, while
    // "_F" gives 2 + (6 - 2) * 0.5 = 4.
    const struct
    {
        float t, f, onlyA, cy;
    } cases[] = {{0, 2, 4, 0}, {1, 6, 0, 2}, {0.5f, 4, 2, 1}};
    for (const auto& c : cases)
    {
        m_Sheet->Lerp(*a, *b, c.t);
        EXPECT_FLOAT_EQ(*m_Sheet->GetFloatOrDefault(FastPropertyName("_F")), c.f) << c.t;
        EXPECT_FLOAT_EQ(*m_Sheet->GetFloatOrDefault(FastPropertyName("_OnlyA")), c.onlyA) << c.t;
        EXPECT_FLOAT_EQ(Vec("_C").y, c.cy) << c.t;
        EXPECT_EQ(*m_Sheet->GetFloatOrDefault(FastPropertyName("_OnlyB")), -1.0f) << c.t;
    }
    a->Release();
    b->Release();
}

TEST_F(RuntimePropertySheetTest, GlobalsAreMadeOnceAndCleanedUpCompletely)
{
    RuntimePropertySheet* global = GlobalPropertySheet;
    ASSERT_NE(global, nullptr);
    CreateGlobalPropertySheet();
    EXPECT_EQ(GlobalPropertySheet, global);
    // The bound is inclusive because the "any" dimension has a default environment of its own.
    for (int d = 0; d <= kTexDimAny; ++d)
    {
        ASSERT_NE(DefaultTexEnvs[d], nullptr);
        EXPECT_EQ(DefaultTexEnvs[d]->GetDimension(), d);
        EXPECT_EQ(DefaultTexEnvs[d]->GetDeclaredDimension(), d);
    }
    // The device made after start-up got its built-in environments through the hook.
    EXPECT_NE(m_Device->GetBuiltinParamValues().GetTexEnv(0), nullptr);
    EXPECT_NE(GetGfxDeviceShaderHooks().EvaluateFloat, nullptr);

    // Runs while the device is still current, so its built-in environments and the hooks must be
    // cleared along with the globals.
    CleanupLustrelGlobals();
    EXPECT_EQ(GlobalPropertySheet, nullptr);
    EXPECT_EQ(DefaultTexEnvs[3], nullptr);
    EXPECT_EQ(m_Device->GetBuiltinParamValues().GetTexEnv(0), nullptr);
    EXPECT_EQ(GetGfxDeviceShaderHooks().CreateBuiltinTexEnvs, nullptr);
    CreateGlobalPropertySheet(); // the fixture's tear-down cleans up again
    // Set-up makes the globals before the device; here the device already exists, and creating the
    // globals must still fill in its environments.
    EXPECT_NE(m_Device->GetBuiltinParamValues().GetTexEnv(0), nullptr);
}
