/*
 * Tests a light component from its defaults to what it hands the graphics device. The fixture
 * registers the classes and creates the render settings whose registry holds the active lights; a
 * test then makes either a bare reset light or one attached to an active game object with a
 * transform. Bare lights serve for clamping and storage, while attached ones serve where pose,
 * listing or cookies matter. The registry, the shader keywords and the device are shared global
 * state, so the order of set-up and clean-up matters throughout.
 */
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Light.h"

#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
// A light as version 2 stored it: no cookie size.
class OldLight : public StoredStandIn<Object, 1401, "Light", kConcreteClass, OldLight>
{
public:
    using StoredStandIn::StoredStandIn;
    // The names must match those of the current light, because the reading side finds these values
    // through the type tree written here.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_Range, "m_Range");
        transfer.Transfer(m_SpotAngle, "m_SpotAngle");
    }
    // Type, range and angle all differ from a reset light's point, 10 and 30, so a read that
    // skipped them would show.
    SInt32 m_Type = kLightSpot;
    float m_Range = 7.0f;
    float m_SpotAngle = 40.0f;
};

// The render settings' class without its start-up, which would generate the built-in textures.
void DeclareRenderSettings()
{
    // Wrapped in a plain function so that it can sit in the same list as the RegisterClass
    // functions.
    RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
}

// Gives each test its own class registry and render settings, plus helpers for building lights and
// textures.
class LightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // General classes come before the ones built on them: Component before Transform and
        // Behaviour, Texture before Texture2D and Cubemap.
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
                                &RegisterClass_Texture, &RegisterClass_Texture2D, &RegisterClass_Cubemap,
                                &RegisterClass_Light, &OldLight::Register, &DeclareRenderSettings});
        // Done before the first object is made, which is the render settings just below.
        StartTestMessageHandling();
        // The level whose light registry the lights join.
        m_Settings.Make(kRenderSettingsSlot);
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the settings go first, then the remaining objects, and the class
        // records only when no object needs them any more.
        m_Settings.Reset();
        // Object is the root class, so this takes whatever a test left behind; tests therefore
        // don't delete their lights or textures.
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
        // Keyword bits are global and would otherwise carry over into the next test.
        CleanupShaderKeywords();
    }

    // An active game object with a Transform at the pose and a reset light of the type.
    static Light* NewLight(int type, const Vector3f& position = Vector3f::zero,
                           const Quaternionf& rotation = Quaternionf::identity())
    {
        // The object starts inactive and is activated last, so the light joins the registry with
        // its type, transform and pose already in place.
        GameObject* gameObject = NewTestGameObject("Light", false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        transform->SetLocalRotation(rotation);
        Light* light = NewResetObject<Light>();
        light->SetType(type);
        gameObject->AttachComponent(*light);
        gameObject->MakeActive();
        return light;
    }
    // The image count is 1 for a 2D texture and 6 for a cube map, one per face.
    template <class T> static T* NewTexture(int width, int height, int images)
    {
        T* texture = NewResetObject<T>();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, images));
        return texture;
    }

    // Filled in SetUp rather than on construction, because the render settings class has to be
    // registered first.
    ScopedManager<RenderSettings> m_Settings;
};

// Copies the registry into plain pointers, in registry order, so that a test can compare
// membership and order with a single vector comparison. The const_cast only makes the pointer
// types match; nothing is changed through it.
std::vector<Light*> ListedLights()
{
    std::vector<Light*> lights;
    for (const Light& light : GetLightRegistry().GetLights())
        lights.push_back(const_cast<Light*>(&light));
    return lights;
}

// Works on one bare light from top to bottom, so later checks rely on the values set by earlier
// ones.
TEST_F(LightTest, DefaultsAndClamps)
{
    Light* light = NewResetObject<Light>();
    EXPECT_EQ(light->GetType(), kLightPoint);
    EXPECT_EQ(light->GetColor(), ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(light->GetIntensity(), 1.0f);
    EXPECT_FLOAT_EQ(light->GetRange(), 10.0f);
    EXPECT_FLOAT_EQ(light->GetSpotAngle(), 30.0f);
    EXPECT_FLOAT_EQ(light->GetCookieSize(), 10.0f);
    const ShadowSettings& shadows = light->GetShadowSettings();
    EXPECT_EQ(shadows.m_Type, kShadowNone);
    EXPECT_EQ(shadows.m_Resolution, -1);
    EXPECT_FLOAT_EQ(shadows.m_Strength, 1.0f);
    EXPECT_FLOAT_EQ(shadows.m_Bias, 0.05f);
    EXPECT_FLOAT_EQ(shadows.m_Softness, 4.0f);
    EXPECT_FLOAT_EQ(shadows.m_SoftnessFade, 1.0f);
    EXPECT_EQ(light->GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_EQ(light->GetLightmapping(), kLightmappingAuto);
    EXPECT_EQ(light->GetRenderMode(), kLightRenderModeAuto);
    EXPECT_FALSE(light->GetDrawHalo());
    // The default angle of 30 degrees has a half angle of 15, and 1 / tan(15°) is about 3.73.
    EXPECT_FLOAT_EQ(light->GetCotanHalfSpotAngle(), 1.0f / std::tan(15.0f * float(M_PI) / 180.0f));

    light->SetType(kLightSpot);
    // The angle is held within 1 to 179 degrees: 0 becomes 1 and 200 becomes 179. The half angle
    // thus stays between 0 and 90, where its cotangent is finite.
    light->SetSpotAngle(0.0f);
    EXPECT_FLOAT_EQ(light->GetSpotAngle(), 1.0f);
    light->SetSpotAngle(200.0f);
    EXPECT_FLOAT_EQ(light->GetSpotAngle(), 179.0f);
    light->SetIntensity(10.0f);
    EXPECT_FLOAT_EQ(light->GetIntensity(), 8.0f);
    EXPECT_TRUE(light->IsValidToRender());
    // Only the range changes between the two validity checks, so the range of 0 is what makes the
    // light invalid.
    light->SetRange(-5.0f);
    EXPECT_FLOAT_EQ(light->GetRange(), 0.0f);
    EXPECT_FALSE(light->IsValidToRender());
    // A range of 0 lights nothing and never yields NaN or infinity.
    EXPECT_EQ(LightQuadraticAttenuation(0.0f), FLT_MAX);
    // A float comparison with NaN fails, so these two lines also catch a 0 / 0 in the falloff.
    EXPECT_FLOAT_EQ(light->AttenuateApprox(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(light->AttenuateApprox(4.0f), 0.0f);
    // The attenuation is 25 / range², which would be infinite here; the FLT_MAX substitute counts
    // as finite.
    EXPECT_TRUE(std::isfinite(light->GetFixedLightData().quadAtten));

    // This is a reference to the light's own settings, so the writes bypass any clamping until
    // CheckConsistency runs. The same reference then shows the corrected values: bias 20 to 10,
    // softness 0 to 1, fade 9 to 5.
    ShadowSettings& edit = light->GetShadowSettingsForEdit();
    edit.m_Bias = 20.0f;
    edit.m_Softness = 0.0f;
    edit.m_SoftnessFade = 9.0f;
    // The result is read only after CheckConsistency, so the test doesn't tell whether the setter
    // or that call raises the size to 0.
    light->SetCookieSize(-1.0f);
    light->CheckConsistency();
    EXPECT_FLOAT_EQ(edit.m_Bias, 10.0f);
    EXPECT_FLOAT_EQ(edit.m_Softness, 1.0f);
    EXPECT_FLOAT_EQ(edit.m_SoftnessFade, 5.0f);
    EXPECT_FLOAT_EQ(light->GetCookieSize(), 0.0f);

    // The chosen mode stays automatic throughout. It counts as realtime until the light is marked
    // as actually lightmapped, and an area light counts as baked whatever the mode says.
    EXPECT_EQ(light->GetEffectiveLightmapping(), kLightmappingRealtimeOnly);
    light->SetActuallyLightmapped(true);
    EXPECT_EQ(light->GetEffectiveLightmapping(), kLightmappingAuto);
    light->SetType(kLightArea);
    EXPECT_EQ(light->GetEffectiveLightmapping(), kLightmappingBakedOnly);

    // The curve follows 1 / (1 + 25x): 0.64 gives 1 / (1 + 16) = 1/17. At 1 the formula alone
    // would give 1/26, so the expected 0 shows that the curve is cut off there.
    EXPECT_FLOAT_EQ(LightAttenuationCurve(0.0f), 1.0f);
    EXPECT_NEAR(LightAttenuationCurve(0.64f), 1.0f / 17.0f, 1e-6f);
    EXPECT_FLOAT_EQ(LightAttenuationCurve(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(LightAttenuationCurve(3.0f), 0.0f);
}

// Fixes the stored layout of a light, then checks that the values survive reading and that version
// 2 data is upgraded. Changing a name, the order or an alignment breaks it, as it would break data
// already stored.
TEST_F(LightTest, StoredFormThroughEveryBackEnd)
{
    using namespace transfertest;
    // The values set below all differ from a reset light's, so a field lost on the way can't pass
    // by chance.
    Light* source = NewResetObject<Light>();
    source->SetType(kLightSpot);
    source->SetColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    // Loaded files may hold intensities above what the setter allows; they are kept.
    source->SetIntensity(3.0f);
    source->SetRange(12.0f);
    source->SetSpotAngle(50.0f);
    source->SetCookieSize(6.0f);
    // In order: type, resolution, strength, bias, softness and softness fade.
    source->GetShadowSettingsForEdit() = ShadowSettings{kShadowSoft, 2, 0.5f, 0.2f, 3.0f, 2.0f};
    source->SetDrawHalo(true);
    source->SetActuallyLightmapped(true);
    source->SetRenderMode(kLightRenderModeForceVertex);
    // The four bytes differ, so swapped or dropped bytes would be noticed.
    source->SetCullingMask(0x12345678u);
    source->SetLightmapping(kLightmappingBakedOnly);

    // The lambda supplies freshly reset lights to read into; a field that a reader misses keeps
    // its default and fails expectSame.
    const RoundTrip<Light> trip = RoundTripThroughEveryReader(*source, [&] { return NewResetObject<Light>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "Light");
    EXPECT_EQ(tree.m_Version, 3);
    // The owner and the enabled flag come ahead of the light's own fields.
    const char* const order[] = {"m_GameObject", "m_Enabled",    "m_Type",        "m_Color",
                                 "m_Intensity",  "m_Range",      "m_SpotAngle",   "m_CookieSize",
                                 "m_Shadows",    "m_Cookie",     "m_DrawHalo",    "m_ActuallyLightmapped",
                                 "m_Flare",      "m_RenderMode", "m_CullingMask", "m_Lightmapping"};
    // Must stop the test on a mismatch, because the loop below steps the iterator once per name
    // and would run past the end of a shorter list.
    ASSERT_EQ(tree.m_Children.size(), std::size(order));
    auto child = tree.m_Children.begin();
    for (const char* name : order)
        EXPECT_EQ((child++)->m_Name, name);
    // Masking with the bit lets a node carry other flags as well. A dotted path reaches into a
    // nested struct.
    for (const char* flagged : {"m_Type", "m_Color", "m_Range", "m_SpotAngle", "m_DrawHalo", "m_Shadows.m_Type"})
        EXPECT_EQ(FindTypeTreeNodeByPath(tree, flagged)->m_MetaFlags & 0x800u, 0x800u) << flagged;
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Intensity")->m_MetaFlags & 0x800u, 0u);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Shadows")->m_Type, "ShadowSettings");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Cookie")->m_Type, "PPtr<Texture>");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Flare")->m_Type, "PPtr<Flare>");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_CullingMask")->m_Type, "BitField");
    // The two flags are neighbours in the stream, so the padding comes once, after the second, and
    // m_Flare starts aligned.
    EXPECT_FALSE(FindTypeTreeNodeByPath(tree, "m_DrawHalo")->AlignsAfter());
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "m_ActuallyLightmapped")->AlignsAfter());

    // Repeats the source's values as literals, so a source changed by accident can't hide a bad
    // read.
    auto expectSame = [&](Light& read)
    {
        EXPECT_EQ(read.GetType(), kLightSpot);
        EXPECT_EQ(read.GetColor(), ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_FLOAT_EQ(read.GetIntensity(), 3.0f);
        EXPECT_FLOAT_EQ(read.GetRange(), 12.0f);
        EXPECT_FLOAT_EQ(read.GetSpotAngle(), 50.0f);
        EXPECT_FLOAT_EQ(read.GetCookieSize(), 6.0f);
        const ShadowSettings& shadows = read.GetShadowSettings();
        EXPECT_EQ(shadows.m_Type, kShadowSoft);
        EXPECT_EQ(shadows.m_Resolution, 2);
        EXPECT_FLOAT_EQ(shadows.m_Strength, 0.5f);
        EXPECT_FLOAT_EQ(shadows.m_Bias, 0.2f);
        EXPECT_FLOAT_EQ(shadows.m_Softness, 3.0f);
        EXPECT_FLOAT_EQ(shadows.m_SoftnessFade, 2.0f);
        EXPECT_TRUE(read.GetDrawHalo());
        EXPECT_TRUE(read.GetActuallyLightmapped());
        EXPECT_EQ(read.GetRenderMode(), kLightRenderModeForceVertex);
        EXPECT_EQ(read.GetCullingMask(), 0x12345678u);
        EXPECT_EQ(read.GetLightmapping(), kLightmappingBakedOnly);
    };
    trip.ForEachCopy(expectSame);
    // Writing a loaded copy again must give identical bytes, which also covers fields expectSame
    // doesn't look at, such as the flare and the enabled flag.
    EXPECT_EQ(Written(trip.Loaded(Reader::kByName)), trip.stored.bytes);

    // Version 2 had no cookie size: it becomes twice the spot angle.
    OldLight* old = static_cast<OldLight*>(
        Object::CreateObjectOfClass(OldLight::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Light* fromOld = NewResetObject<Light>();
    // The old light's own tree goes in with its bytes, since its three fields don't have the
    // layout of the current sixteen.
    ASSERT_TRUE(SafeRead(*fromOld, TreeOf(*old), Written(*old)));
    EXPECT_EQ(fromOld->GetType(), kLightSpot);
    EXPECT_FLOAT_EQ(fromOld->GetRange(), 7.0f);
    // The stored angle of 40 gives 2 × 40 = 80; a reset light would have 10.
    EXPECT_FLOAT_EQ(fromOld->GetCookieSize(), 80.0f);
}

// Checks the record built for the device for three light types in the same pose, and that moving
// the light makes it stale.
TEST_F(LightTest, FixedLightDataPerType)
{
    // Turned 90 degrees about y: forward is +x.
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), float(M_PI) / 2.0f);
    const Vector3f position(1.0f, 2.0f, 3.0f);
    struct Case
    {
        int type;
        // A directional light stores its forward direction with w = 0, while point and spot lights
        // store their world position with w = 1.
        float position[4];
        float spotDirection[4];
        float attenuation;
        // -1 marks a light that isn't a spot.
        float spotAngle;
    };
    // 25 / range² with a range of 8: 25 / 64 = 0.390625.
    const float attenuation = 25.0f / (8.0f * 8.0f);
    const Case cases[] = {
        {kLightDirectional, {1, 0, 0, 0}, {1, 0, 0, 0}, 0.0f, -1.0f},
        {kLightPoint, {1, 2, 3, 1}, {1, 0, 0, 0}, attenuation, -1.0f},
        {kLightSpot, {1, 2, 3, 1}, {1, 0, 0, 0}, attenuation, 40.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        Light* light = NewLight(c.type, position, turn);
        light->SetRange(8.0f);
        // Set for all three types, so the -1 expected for the others comes from the type and not
        // from a missing angle.
        light->SetSpotAngle(40.0f);
        light->SetColor(ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f));
        light->SetIntensity(2.0f);
        // The record is built on request: it is invalid until GetFixedLightData is called, and
        // valid afterwards.
        EXPECT_FALSE(light->IsFixedLightDataValid());
        const FixedLightData& data = light->GetFixedLightData();
        EXPECT_TRUE(light->IsFixedLightDataValid());
        EXPECT_EQ(data.lightType, c.type);
        for (int i = 0; i < 4; ++i)
        {
            // A tolerance is needed because the turn by quaternion leaves small rounding errors
            // where the table has 0.
            EXPECT_NEAR(data.position[i], c.position[i], 1e-5f) << i;
            EXPECT_NEAR(data.spotDirection[i], c.spotDirection[i], 1e-5f) << i;
        }
        EXPECT_FLOAT_EQ(data.quadAtten, c.attenuation);
        EXPECT_FLOAT_EQ(data.spotAngle, c.spotAngle);
        // Despite its name, this slot carries the range.
        EXPECT_FLOAT_EQ(data.unused, 8.0f);
        // Colour times intensity 2, alpha included, without a cap at 1: 0.5, 0.25, 1, 1 becomes 1,
        // 0.5, 2, 2.
        EXPECT_FLOAT_EQ(data.color[0], 1.0f);
        EXPECT_FLOAT_EQ(data.color[1], 0.5f);
        EXPECT_FLOAT_EQ(data.color[2], 2.0f);
        EXPECT_FLOAT_EQ(data.color[3], 2.0f);

        // Moving the light makes the record stale and the next one follows the transform.
        light->GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(4.0f, 5.0f, 6.0f));
        // The light itself wasn't touched; the change of its transform alone has to reach it.
        EXPECT_FALSE(light->IsFixedLightDataValid());
        EXPECT_EQ(light->GetWorldPosition(), Vector3f(4.0f, 5.0f, 6.0f));
        // A directional light keeps a direction in this slot, so moving it changes nothing there.
        if (c.type != kLightDirectional)
            EXPECT_FLOAT_EQ(light->GetFixedLightData().position[0], 4.0f);
    }
}

// Checks which cookies each light type accepts and which keyword and projection follow from the
// result.
TEST_F(LightTest, KeywordsAndCookiesPerType)
{
    Texture2D* square = NewTexture<Texture2D>(64, 64, 1);
    Texture2D* wide = NewTexture<Texture2D>(256, 128, 1);
    Cubemap* cube = NewTexture<Cubemap>(16, 16, 6);
    struct Case
    {
        int type;
        Texture* cookie;
        // What the light holds after SetCookie, null when the texture is refused: a spot light
        // takes a square 2D texture, a directional light also a wide one, and a point light only a
        // cube map.
        Texture* kept;
        // Spot lights use one keyword with or without a cookie, whereas directional and point
        // lights switch to a cookie variant. A refused cookie leaves the plain keyword.
        int keyword;
        const char* name;
        int projection;
    };
    const Case cases[] = {
        {kLightSpot, nullptr, nullptr, kLightKeywordSpot, "SPOT", kCookieProjectionSpot},
        {kLightSpot, square, square, kLightKeywordSpot, "SPOT", kCookieProjectionSpot},
        {kLightSpot, cube, nullptr, kLightKeywordSpot, "SPOT", kCookieProjectionSpot},
        {kLightDirectional, nullptr, nullptr, kLightKeywordDirectional, "DIRECTIONAL", kCookieProjectionDirectional},
        {kLightDirectional, wide, wide, kLightKeywordDirectionalCookie, "DIRECTIONAL_COOKIE",
         kCookieProjectionDirectionalCookie},
        {kLightPoint, nullptr, nullptr, kLightKeywordPoint, "POINT", kCookieProjectionPoint},
        {kLightPoint, square, nullptr, kLightKeywordPoint, "POINT", kCookieProjectionPoint},
        {kLightPoint, cube, cube, kLightKeywordPointCookie, "POINT_COOKIE", kCookieProjectionPoint},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = NewLight(c.type);
        // A new capture for each case keeps messages from earlier ones out of the check.
        LogCapture log;
        light->SetCookie(PPtr<Texture>(c.cookie));
        EXPECT_EQ(light->GetCookie().GetInstanceID(), c.kept != nullptr ? c.kept->GetInstanceID() : 0);
        // A cube map on a spot light is refused too, but for its kind and not its shape, so this
        // message must not appear.
        EXPECT_EQ(log.Text().find("Spotlight cookies must be square"), std::string::npos);
        EXPECT_EQ(light->GetLightKeyword(), c.keyword);
        EXPECT_EQ(ShaderKeywordIndex(c.name), c.keyword);
        EXPECT_EQ(light->GetCookieProjection(), c.projection);
        if (c.kept != nullptr)
            EXPECT_EQ(light->GetCachedCookieID(), c.kept->GetInstanceID());

        // Sets bits 3 to 10 beforehand. SetLightKeyword must clear bits 0 to 4, which belong to
        // the light keywords, leave 5 to 10 alone (0x7F8 becomes 0x7E0) and then add its own bit.
        GlobalShaderKeywords().SetBits(0xFFull << 3);
        light->SetLightKeyword();
        EXPECT_EQ(GlobalShaderKeywords().Bits(), (0xFFull << 3 & ~0x1Full) | (1ull << c.keyword));
    }

    // The refused 256 by 128 texture leaves no cookie and, unlike the cases above, logs the
    // reason.
    Light* spot = NewLight(kLightSpot);
    LogCapture log;
    spot->SetCookie(PPtr<Texture>(wide));
    EXPECT_EQ(spot->GetCookie().GetInstanceID(), 0);
    EXPECT_NE(log.Text().find("Spotlight cookies must be square (width and height must be equal)"), std::string::npos);
}

TEST_F(LightTest, CookieMatrixOfADirectionalLight)
{
    Light* light = NewLight(kLightDirectional);
    Matrix4x4f untouched = Matrix4x4f::identity;
    // A marker in the translation part: without a cookie the call must leave the result as it was.
    untouched.m_Data[12] = 7.0f;
    Matrix4x4f result = untouched;
    light->ComputeLightMatrix(Matrix4x4f::identity, result);
    EXPECT_EQ(result.m_Data[12], 7.0f);

    light->SetCookie(PPtr<Texture>(NewTexture<Texture2D>(32, 32, 1)));
    light->ComputeLightMatrix(Matrix4x4f::identity, result);
    // With the default cookie size of 10 and the light at the origin, x and y map to 5 / 10 + 0.5
    // = 1, the edge of the cookie, and z is flattened to 0.
    const Vector3f mapped = result.TransformPoint(Vector3f(5.0f, 5.0f, 3.0f));
    EXPECT_FLOAT_EQ(mapped.x, 1.0f);
    EXPECT_FLOAT_EQ(mapped.y, 1.0f);
    EXPECT_FLOAT_EQ(mapped.z, 0.0f);
}

// Follows the colour, the cookie texture and the fixed light record to a device that records its
// calls.
TEST_F(LightTest, ColourCookieAndFixedLightReachTheDevice)
{
    RecordingGfxDevice* device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
    SetGfxDevice(device);
    CreateGlobalPropertySheet();
    const FastPropertyName lightTexture("_LightTexture0");
    // A reference into the device's own parameters, so it shows each new colour without another
    // lookup. It must not be used once the device is destroyed.
    const Vector4f& lightColor =
        device->GetBuiltinParamValues().GetVector(FastPropertyName("_LightColor0").BuiltinIndex());

    Cubemap* cube = NewTexture<Cubemap>(16, 16, 6);
    Light* point = NewLight(kLightPoint);
    point->SetColor(ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f));
    point->SetCookie(PPtr<Texture>(cube));
    // The colour is scaled by the 0.5 passed in: 0.5 becomes 0.25, 0.25 becomes 0.125 and alpha 1
    // becomes 0.5.
    point->SetLightColorAndCookie(0.5f);
    EXPECT_FLOAT_EQ(lightColor.x, 0.25f);
    EXPECT_FLOAT_EQ(lightColor.y, 0.125f);
    EXPECT_FLOAT_EQ(lightColor.w, 0.5f);
    // Stops the test on null, since the next line dereferences the entry.
    ASSERT_NE(GlobalPropertySheet->GetTexEnv(lightTexture), nullptr);
    EXPECT_EQ(GlobalPropertySheet->GetTexEnv(lightTexture)->GetAssignedTextureID(), cube->GetTextureID());

    // Without a cookie the bound texture stays; in linear space the colour is converted before the intensity.
    SetCurrentColorSpace(kLinearColorSpace);
    Light* directional = NewLight(kLightDirectional);
    directional->SetColor(ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f));
    directional->SetLightColorAndCookie(1.0f);
    // Restored before the checks, so that the global setting doesn't leak into the rest of the
    // run.
    SetCurrentColorSpace(kGammaColorSpace);
    EXPECT_FLOAT_EQ(lightColor.x, GammaToLinearSpace(0.5f));
    // Alpha isn't converted to linear space and stays 0.5.
    EXPECT_FLOAT_EQ(lightColor.w, 0.5f);
    EXPECT_EQ(GlobalPropertySheet->GetTexEnv(lightTexture)->GetAssignedTextureID(), cube->GetTextureID());

    // Drops the calls recorded so far, so that the count below covers SetupFixedLight alone.
    device->ClearCalls();
    directional->SetupFixedLight(2);
    EXPECT_TRUE(directional->IsFixedLightDataValid());
    ASSERT_EQ(device->CallsNamed("SetFixedLight").size(), 1u);
    // rfind from position 0 tests for a prefix: the slot number 2 has to be the first argument.
    EXPECT_EQ(device->CallsNamed("SetFixedLight")[0].rfind("SetFixedLight(2", 0), 0u);

    // The objects go here and not in TearDown, because the textures have to be destroyed while the
    // device still exists.
    CleanupLustrelGlobals();
    DestroyObjectsOfClassForTests(Object::kClassID);
    DestroyGfxDevice();
}

// Checks when lights enter and leave the registry, and in which order.
TEST_F(LightTest, EnabledLightsAreListedInJoiningOrder)
{
    Light* first = NewLight(kLightPoint);
    Light* second = NewLight(kLightSpot);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{first, second}));
    first->SetEnabled(false);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{second}));
    // Enabling again appends the light at the end; it doesn't get its old place back.
    first->SetEnabled(true);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{second, first}));
    // The light stays enabled, yet deactivating its game object removes it from the list.
    second->GetGameObject().MakeInactive(kDeactivateByCode);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{first}));

    // A light on an inactive game object never joins.
    GameObject* inactive = NewTestGameObject("Off", false);
    Light* off = NewResetObject<Light>();
    inactive->AttachComponent(*off);
    EXPECT_EQ(ListedLights(), (std::vector<Light*>{first}));
    // Destroying a listed light must also take it out of the registry, which would otherwise hold
    // a dangling entry.
    DestroyObjectsOfClassForTests(Light::kClassID);
    EXPECT_EQ(GetLightRegistry().Count(), 0u);
}
} // namespace
