/*
 * Exercises texture environments from their transform maths up to the calls that the test device
 * records. A case binds small textures to a material-like sheet, the global sheet or the device's
 * built-in environments, then compares the environment found, the stage state prepared or the
 * device calls made. Generated default IDs and material hooks outlive a single case, so they are
 * cleared before the next one runs.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Tests/ShaderGlobalsFixture.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Graphics/FixedSizeTexture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <string>
#include <vector>

namespace
{
class TexEnvTest : public ShaderGlobalsTest
{
protected:
    void SetUp() override
    {
        // The base fixture starts first and ends last, so the sheet and the textures live entirely
        // within its lifetime.
        ShaderGlobalsTest::SetUp();
        StartTestClassRegistry({&RegisterTextureTestClasses, &RegisterClass_Texture2D});
        m_Sheet = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    }
    void TearDown() override
    {
        // The sheet's reference is dropped while the textures that its environments point at still
        // exist.
        m_Sheet->Release();
        DestroyObjectsOfClassForTests(kClassIDTexture);
        // One case stores 55 as a generated default, an ID with no texture behind it. Zeroing
        // every slot up to "any" keeps it out of later tests.
        for (int d = 0; d <= kTexDimAny; ++d)
            SetBuiltinTextureByIndex(d, 0);
        ShaderGlobalsTest::TearDown();
    }
    // Yields null for a name that is not tagged as a built-in texture, so callers here pass only
    // "white" or "black".
    TexEnv* Builtin(const char* name) { return GetBuiltinTexEnv(FastPropertyName(name)); }

    RuntimePropertySheet* m_Sheet = nullptr;
};

// u' = m0 u + m4 v + m12, v' = m1 u + m5 v + m13.
void ExpectMaps(const Matrix4x4f& m, float u, float v, float expectedU, float expectedV)
{
    // The matrix is stored by column, so the elements of one row lie four apart. The tolerance
    // absorbs the cosine of 90 degrees, which is not exactly zero in single precision.
    EXPECT_NEAR(m[0] * u + m[4] * v + m[12], expectedU, 1e-6f);
    EXPECT_NEAR(m[1] * u + m[5] * v + m[13], expectedV, 1e-6f);
}
} // namespace

TEST_F(TexEnvTest, TransformSnapsNearIdentityAndRotatesAboutThePivot)
{
    TexEnv env;
    // This is about 1.2e-7 away from 1, inside the 1e-6 snap range, so exactly 1 is stored and the
    // identity flag survives.
    env.SetScale(1.0000001f, 1);
    EXPECT_EQ(env.GetTransformComponent(kTexEnvScaleX), 1.0f);
    EXPECT_TRUE(env.IsIdentityMatrix());
    env.SetOffset(1e-7f, 0);
    EXPECT_EQ(env.GetTransformComponent(kTexEnvOffsetX), 0.0f);
    EXPECT_TRUE(env.IsIdentityMatrix());
    // A pivot without scale or rotation cancels itself out: 0.5 - 1 * 0.5 = 0.
    env.SetPivot(0.5f, 0.5f);
    EXPECT_TRUE(env.IsIdentityMatrix());
    env.SetRotation(90);
    EXPECT_FALSE(env.IsIdentityMatrix());
    // At 90 degrees u' = v + 0 and v' = -u + 1, so (1, 0.5) lands on (0.5, 0). The pivot itself,
    // checked next, must not move.
    ExpectMaps(env.GetMatrix().value, 1, 0.5f, 0.5f, 0);
    ExpectMaps(env.GetMatrix().value, 0.5f, 0.5f, 0.5f, 0.5f);

    TexEnv scaled;
    scaled.SetScale(2, 1);
    EXPECT_FALSE(scaled.IsIdentityMatrix());
    scaled.SetOffset(0.25f, 0);
    // The offset is added after scaling: 2 * 1 + 0.25 = 2.25.
    ExpectMaps(scaled.GetMatrix().value, 1, 1, 2.25f, 1);
    scaled.SetTransformComponent(42, 5); // outside the seven components: ignored
    scaled.SetTransformComponent(-1, 5);
    ExpectMaps(scaled.GetMatrix().value, 1, 1, 2.25f, 1);
    scaled.ResetTransform();
    EXPECT_TRUE(scaled.IsIdentityMatrix());
}

TEST_F(TexEnvTest, LookupChainReportsWhereItFoundTheEnvironment)
{
    Texture& white = *FixedSizeTexture::Create(kTexDim2D, 4, 4);
    Texture& global = *FixedSizeTexture::Create(kTexDim2D, 4, 4);
    Texture& own = *FixedSizeTexture::Create(kTexDim2D, 4, 4);
    // White becomes usable in lookups only once it has an assigned ID; the null output and the
    // index -1 ask for no texel size.
    Builtin("white")->AssignTexture(&white, nullptr, -1);
    GlobalPropertySheet->SetTexture(FastPropertyName("_Global"), &global);
    m_Sheet->SetTexture(FastPropertyName("_Own"), &own);
    m_Sheet->SetTexture(FastPropertyName("_Global"), nullptr); // present but empty: falls through to the global
    // This environment never gets a texture of its own, so a lookup has to go on to its default
    // name, "white".
    m_Sheet->AddTexEnv(FastPropertyName("_Fallback"),
                       TAVIX_NEW(TexEnv, kMemDefault)("white", "", kTexGenDisabled, kTexDim2D));

    // Expected environments are compared by address, so a different environment holding the same
    // texture would fail.
    const struct
    {
        const char* name;
        int wanted;
        const TexEnv* expected;
        int source;
    } cases[] = {
        {"white", kTexDimAny, Builtin("white"), kTexEnvSourceBuiltin},
        {"_Own", kTexDim2D, m_Sheet->GetTexEnv(FastPropertyName("_Own")), kTexEnvSourceMaterial},
        {"_Fallback", kTexDimAny, Builtin("white"), kTexEnvSourceBuiltin},
        // The default texture has the wrong dimension: on to the global sheet, then the defaults.
        {"_Fallback", kTexDimCUBE, DefaultTexEnvs[kTexDimCUBE], kTexEnvSourceDefault},
        {"_Global", kTexDimAny, GlobalPropertySheet->GetTexEnv(FastPropertyName("_Global")), kTexEnvSourceGlobal},
        {"_Nowhere", kTexDim3D, DefaultTexEnvs[kTexDim3D], kTexEnvSourceDefault},
        // Vector and matrix built-ins are no texture names: never an index into the device's 14 environments.
        {"tavix_Scale", kTexDimAny, DefaultTexEnvs[kTexDimAny], kTexEnvSourceDefault},
        {"_Nowhere", 77, DefaultTexEnvs[kTexDimAny], kTexEnvSourceDefault},
        {"_Nowhere", -3, DefaultTexEnvs[kTexDimAny], kTexEnvSourceDefault},
    };
    for (const auto& c : cases)
    {
        // Starting from a value that is no valid source proves that the lookup writes the source
        // on every path.
        TexEnvSource source = TexEnvSource(-1);
        EXPECT_EQ(FindTexEnvForProperty(m_Sheet, FastPropertyName(c.name), c.wanted, &source), c.expected)
            << c.name << " " << c.wanted;
        EXPECT_EQ(source, c.source) << c.name << " " << c.wanted;
    }

    // Clearing a texture whose declaration names "white" resolves to white's texture.
    TexEnv* fallback = m_Sheet->GetTexEnv(FastPropertyName("_Fallback"));
    // White is bound by now, so its ID is copied at the moment of clearing.
    fallback->SetTextureID(0, kTexDimNone, nullptr, CompanionVector());
    EXPECT_EQ(fallback->GetResolvedTextureID(), white.GetTextureID());
}

TEST_F(TexEnvTest, StageStateUsesGeneratedDefaultsUVScaleAndTheStagesOwnMatrix)
{
    SetBuiltinTextureByIndex(kTexDimAny, 55);
    TexEnvStageState state;
    // Nothing is bound here, so the generated ID 55 is taken, and the dimension "any", which
    // cannot be bound as such, turns into 2D.
    DefaultTexEnvs[kTexDimAny]->PrepareStageState(3, m_Sheet, state);
    EXPECT_EQ(state.textureID, 55u);
    EXPECT_EQ(state.unit, 3);
    EXPECT_EQ(state.Dimension(), kTexDim2D);
    EXPECT_TRUE(state.IsIdentity());

    Texture& partial = *FixedSizeTexture::Create(kTexDim2D, 8, 8);
    // Set before the binding, because SetTexture copies the texture's UV scale into the
    // environment.
    partial.SetUVScale(0.5f, 1);
    TexEnv* env = m_Sheet->SetTexture(FastPropertyName("_MainTex"), &partial);
    env->SetTexGen(kTexGenSphereMap);
    env->PrepareStageState(0, m_Sheet, state);
    EXPECT_FALSE(state.IsIdentity());
    EXPECT_EQ(state.TexGen(), kTexGenSphereMap);
    // The environment's own matrix is still identity, so the first element is 1 * 0.5 and the
    // untouched v axis stays at 1.
    EXPECT_FLOAT_EQ(state.matrix[0], 0.5f);
    EXPECT_FLOAT_EQ(state.matrix[5], 1.0f);

    // A stage's matrix property applies to its own draw and leaves the shared global environment alone.
    Texture& global = *FixedSizeTexture::Create(kTexDim2D, 8, 8);
    GlobalPropertySheet->SetTexture(FastPropertyName("_Shared"), &global);
    Matrix4x4f stageMatrix = Matrix4x4f::identity;
    // Element 12 is the u translation, which makes the stage's matrix easy to tell from the
    // environment's identity.
    stageMatrix[12] = 0.75f;
    m_Sheet->SetMatrix(FastPropertyName("_StageMatrix"), stageMatrix);
    CombinerStage stage;
    stage.texture = FastPropertyName("_Shared");
    stage.matrix = FastPropertyName("_StageMatrix");
    // The material sheet has no such property, so the search ends at the global sheet and returns
    // the shared object itself, not a copy.
    TexEnv* shared = GetTexEnvForParam(stage, m_Sheet);
    ASSERT_EQ(shared, GlobalPropertySheet->GetTexEnv(FastPropertyName("_Shared")));
    shared->PrepareStageState(1, m_Sheet, state, stage.matrix);
    EXPECT_FLOAT_EQ(state.matrix[12], 0.75f);
    EXPECT_FALSE(state.IsIdentity());
    EXPECT_TRUE(shared->IsIdentityMatrix());
    EXPECT_FALSE(shared->GetMatrix().property.IsValid());
}

TEST_F(TexEnvTest, StagesReachTheDeviceWithTexTransformsOnTheFirstEightUnitsOnly)
{
    TexEnvStageState state;
    state.textureID = 5;
    state.flags = UInt32(kTexDim2D) | kStageIdentityMatrix;
    state.mipBias = 0.5f;
    // Units 7 and 8 lie on either side of the limit: both bind a texture and set a mip bias, but
    // only unit 7 gets a transform.
    for (int unit : {7, 8})
    {
        // Without this, the calls for unit 7 would be counted again for unit 8.
        m_Device->ClearCalls();
        ApplyTexEnvStage(unit, state);
        EXPECT_EQ(m_Device->CallsNamed("BindTextureUnit").size(), 1u) << unit;
        EXPECT_EQ(m_Device->CallsNamed("SetUnitTexTransform").size(), unit < 8 ? 1u : 0u) << unit;
        EXPECT_EQ(m_Device->CallsNamed("SetUnitMipBias").size(), 1u) << unit;
    }
}

TEST_F(TexEnvTest, TexturesPushMipBiasToTheirUsersAndReleaseThemWhenDestroyed)
{
    // Static, because a lambda that converts to a plain function pointer cannot capture a local.
    static int s_Changed = 0;
    static const ShaderMaterialHooks kCountingHooks = {[](Material&) { ++s_Changed; }};
    SetShaderMaterialHooks(&kCountingHooks);
    // The fixture's address merely serves as a non-null owner; the counting hook never reads the
    // material it is given.
    m_Sheet->SetOwner(reinterpret_cast<Material*>(this));
    Texture* texture = FixedSizeTexture::Create(kTexDim2D, 2, 2);
    const TextureID id = texture->GetTextureID();
    TexEnv* env = m_Sheet->SetTexture(FastPropertyName("_MainTex"), texture);
    // The texture reaches the environment through its user list, and the environment then tells
    // its sheet's owner, hence one change.
    texture->SetMipMapBias(-0.5f);
    EXPECT_EQ(env->GetMipBias(), -0.5f);
    EXPECT_EQ(s_Changed, 1);
    // Destruction takes the environment off the user list but leaves the assigned ID, so it still
    // records what was bound.
    DestroyObjectInstance(texture);
    EXPECT_FALSE(env->IsTextureUser());
    EXPECT_EQ(env->GetAssignedTextureID(), id);
    // Removes the counting hook so that later tests do not run it.
    SetShaderMaterialHooks(nullptr);
}

// The generated textures reach the device's built-in texture names, their texel sizes the built-in vectors.
TEST_F(TexEnvTest, GeneratedTexturesShowUnderTheBuiltinNames)
{
    // Only the 2D textures: the cube and volume ones are other classes.
    GetDeviceCaps().supportsCubeMaps = false;
    GetDeviceCaps().supports3DTextures = false;
    GenerateBuiltinTextures();
    Texture2D* white = GetBuiltinWhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(Builtin("white")->GetResolvedTextureID(), white->GetTextureID());
    EXPECT_EQ(Builtin("black")->GetResolvedTextureID(), GetBuiltinBlackTextureID());
    const FastPropertyName texelSize("white_TexelSize");
    ASSERT_TRUE(texelSize.IsBuiltinVector());
    // The vector holds the texel size followed by the pixel size, so a 4 by 4 texture gives 1/4,
    // 1/4, 4, 4.
    const Vector4f& vector = m_Device->GetBuiltinParamValues().GetVector(texelSize.BuiltinIndex());
    EXPECT_EQ(vector, Vector4f(0.25f, 0.25f, 4.0f, 4.0f));
    ReleaseBuiltinTextures();
}
