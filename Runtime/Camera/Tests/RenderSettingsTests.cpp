/*
 * Checks the scene-wide render settings: their defaults, their stored form old and new, and what
 * they push out to the graphics device, the global property sheet and the camera. Each test runs
 * on a fixture that registers the classes, installs a recording device and puts a live settings
 * manager in its slot. Values go in through the setters and are read back from the getters, the
 * device's built-in parameters, its call log or the global texture bindings. The fog mode and the
 * colour space are process-wide, so the fixture sets both back before and after each test.
 */
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/RenderSettings.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace
{
// The layout of files from before the ambient colour got its current name.
class OldRenderSettings : public StoredStandIn<Object, 1410, "RenderSettings", kConcreteClass, OldRenderSettings>
{
public:
    using StoredStandIn::StoredStandIn;
    // The fields go out in the order of these calls, under the old names. Nothing is stored for
    // the fog colour, the linear fog range or the textures, so a reader has to cope with their
    // absence.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Fog, "m_Fog");
        // Pads after the bool so that the floats behind it start on an aligned offset.
        transfer.Align();
        transfer.Transfer(m_FogDensity, "m_FogDensity");
        transfer.Transfer(m_Ambient, "m_Ambient");
        transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    }
    bool m_Fog = true;
    // Above the upper limit of 1 on purpose: the load test expects CheckConsistency to bring 1.5
    // down to 1.
    float m_FogDensity = 1.5f;
    ColorRGBA m_Ambient{0.3f, 0.4f, 0.5f, 0.6f};
    // Below the lower limit on purpose: CheckConsistency is expected to raise -0.2 to 0.
    float m_HaloStrength = -0.2f;
};

// The floats of a logged call's bracketed argument.
std::vector<float> LoggedFloats(const std::string& call)
{
    std::vector<float> values;
    const std::size_t open = call.find('[');
    std::istringstream in(call.substr(open + 1, call.find(']') - open - 1));
    // Extraction skips whitespace and ends at the first thing that is not a number, so "[0.25 0.25
    // 0.25 0.25]" gives four values while a comma would end the list early. Callers check the
    // count before they index.
    for (float value; in >> value;)
        values.push_back(value);
    return values;
}

// Looks the name up as a built-in vector and reads the device's current value. The check is an
// EXPECT because the fatal ASSERT form cannot be used in a function that returns a value.
Vector4f BuiltinVector(GfxDevice& device, const char* name)
{
    const FastPropertyName property(name);
    EXPECT_TRUE(property.IsBuiltinVector()) << name;
    return device.GetBuiltinParamValues().GetVector(property.BuiltinIndex());
}

// Gives a default TextureID when nothing is bound under the name, so an unbound name shows up as a
// failed comparison and not as a null dereference. The global property sheet must exist already;
// SetUp creates it.
TextureID GlobalTextureID(const char* name)
{
    const TexEnv* env = GlobalPropertySheet->GetTexEnv(FastPropertyName(name));
    return env != nullptr ? env->GetAssignedTextureID() : TextureID();
}

class RenderSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes first because the steps and tests below create objects of these
        // classes. The old layout is registered too, so that NewObject can make one.
        StartTestClassRegistry({&RegisterClass_GameObject, &RegisterClass_Transform, &RegisterClass_Camera,
                                &RegisterClass_RenderSettings, &RegisterClass_Material, &RegisterClass_Texture2D,
                                &OldRenderSettings::Register});
        m_Device = new RecordingGfxDevice();
        // From here the device is reached through the global as well; m_Device stays as a typed
        // pointer for reading the log, and TearDown ends the device through DestroyGfxDevice, not
        // through this pointer.
        SetGfxDevice(m_Device);
        CreateGlobalPropertySheet();
        // Runs RenderSettings' start-up: the renamed field and the built-in textures.
        StartTestMessageHandling();
        SetCurrentColorSpace(kGammaColorSpace);
        GlobalFogMode = 0;
        // The manager is made last, once the device, the property sheet and the class start-up it
        // relies on are in place.
        m_Settings.Make(kRenderSettingsSlot);
    }

    // Takes things down roughly in the reverse order of SetUp: the manager, the textures, the
    // remaining objects, the class records and finally the device, which is still there while
    // textures are released.
    void TearDown() override
    {
        m_Settings.Reset();
        SetCurrentColorSpace(kGammaColorSpace);
        GlobalFogMode = 0;
        ReleaseBuiltinTextures();
        ClearBuiltinSpotCookie();
        // Tests create materials, textures and cameras without deleting them; asking for the base
        // class sweeps up those of every derived class.
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupLustrelGlobals();
        CleanupAllClassRecords();
        DestroyGfxDevice();
    }

    RecordingGfxDevice* m_Device = nullptr;
    ScopedManager<RenderSettings> m_Settings;
};

// Every plain value is first moved away from its default, so a field that Reset forgets would keep
// the odd value and fail. The skybox, halo and cookie references must survive Reset.
TEST_F(RenderSettingsTest, ResetSetsTheDefaultsAndKeepsTheReferences)
{
    EXPECT_EQ(RenderSettings::Instance(), m_Settings.Get());
    Material* skybox = NewObject<Material>();
    Texture2D* halo = NewObject<Texture2D>();
    m_Settings->SetUseFog(true);
    m_Settings->SetFogMode(1);
    m_Settings->SetFogDensity(0.7f);
    m_Settings->SetLinearFogStart(5.0f);
    m_Settings->SetLinearFogEnd(6.0f);
    m_Settings->SetFogColor(ColorRGBA(1, 0, 0, 1));
    m_Settings->SetAmbientLight(ColorRGBA(0, 1, 0, 1));
    m_Settings->SetHaloStrength(0.9f);
    m_Settings->SetFlareStrength(3.0f);
    m_Settings->SetSkyboxMaterial(skybox);
    m_Settings->SetHaloTexture(halo);
    m_Settings->SetSpotCookie(halo);

    m_Settings->Reset();
    EXPECT_FALSE(m_Settings->GetUseFog());
    EXPECT_EQ(m_Settings->GetFogMode(), 3);
    EXPECT_FLOAT_EQ(m_Settings->GetFogDensity(), 0.01f);
    EXPECT_FLOAT_EQ(m_Settings->GetLinearFogStart(), 0.0f);
    EXPECT_FLOAT_EQ(m_Settings->GetLinearFogEnd(), 300.0f);
    EXPECT_EQ(m_Settings->GetFogColor(), ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(m_Settings->GetAmbientLight(), ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_FLOAT_EQ(m_Settings->GetHaloStrength(), 0.5f);
    EXPECT_FLOAT_EQ(m_Settings->GetFlareStrength(), 1.0f);
    EXPECT_EQ(m_Settings->GetSkyboxMaterial(), skybox);
    EXPECT_EQ(m_Settings->GetHaloTexture().GetInstanceID(), halo->GetInstanceID());
    EXPECT_EQ(m_Settings->GetSpotCookie(), halo);

    m_Settings->SetSkyboxMaterial(nullptr);
    EXPECT_EQ(m_Settings->GetSkyboxMaterial(), nullptr);
}

TEST_F(RenderSettingsTest, StoredFormRoundTripsThroughEveryBackEnd)
{
    using namespace transfertest;
    RenderSettings& source = *m_Settings;
    Material* skybox = NewObject<Material>();
    Texture2D* halo = NewObject<Texture2D>();
    Texture2D* cookie = NewObject<Texture2D>();
    source.SetUseFog(true);
    source.SetFogColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    source.SetFogMode(2);
    source.SetFogDensity(0.25f);
    source.SetLinearFogStart(3.0f);
    source.SetLinearFogEnd(30.0f);
    source.SetAmbientLight(ColorRGBA(0.6f, 0.7f, 0.8f, 0.9f));
    source.SetSkyboxMaterial(skybox);
    source.SetHaloStrength(0.75f);
    source.SetFlareStrength(2.5f);
    source.SetHaloTexture(halo);
    source.SetSpotCookie(cookie);

    // The factory hands out new objects without calling Reset on them, and the source values all
    // differ from the defaults, so a matching value has to come from the stored data.
    const RoundTrip<RenderSettings> trip =
        RoundTripThroughEveryReader(source, [&] { return NewObject<RenderSettings>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "RenderSettings");
    const char* const order[] = {
        "m_Fog",          "m_FogColor",       "m_FogMode",      "m_FogDensity",    "m_LinearFogStart", "m_LinearFogEnd",
        "m_AmbientLight", "m_SkyboxMaterial", "m_HaloStrength", "m_FlareStrength", "m_HaloTexture",    "m_SpotCookie"};
    // Fatal on a mismatch, because the loop below advances the child iterator by the length of the
    // expected list and would run past the end of a shorter one.
    ASSERT_EQ(tree.m_Children.size(), std::size(order));
    auto child = tree.m_Children.begin();
    for (std::size_t i = 0; i < std::size(order); ++i, ++child)
    {
        EXPECT_EQ(child->m_Name, order[i]);
        // The fog, ambient and skybox fields carry 0x800; the halo and flare fields do not.
        EXPECT_EQ(child->m_MetaFlags & 0x800u, i < 8 ? 0x800u : 0u) << order[i];
    }
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "m_Fog")->AlignsAfter());
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_SkyboxMaterial")->m_Type, "PPtr<Material>");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_SpotCookie")->m_Type, "PPtr<Texture2D>");

    const Bytes& bytes = trip.stored.bytes;
    auto expectSame = [&](RenderSettings& read)
    {
        EXPECT_TRUE(read.GetUseFog());
        EXPECT_EQ(read.GetFogColor(), ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_EQ(read.GetFogMode(), 2);
        EXPECT_FLOAT_EQ(read.GetFogDensity(), 0.25f);
        EXPECT_FLOAT_EQ(read.GetLinearFogStart(), 3.0f);
        EXPECT_FLOAT_EQ(read.GetLinearFogEnd(), 30.0f);
        EXPECT_EQ(read.GetAmbientLight(), ColorRGBA(0.6f, 0.7f, 0.8f, 0.9f));
        // Compares pointers, so the stored reference must resolve to the very same live material
        // and not to an equal copy.
        EXPECT_EQ(read.GetSkyboxMaterial(), skybox);
        EXPECT_FLOAT_EQ(read.GetHaloStrength(), 0.75f);
        EXPECT_FLOAT_EQ(read.GetFlareStrength(), 2.5f);
        EXPECT_EQ(read.GetHaloTexture().GetInstanceID(), halo->GetInstanceID());
        EXPECT_EQ(read.GetSpotCookie(), cookie);
    };
    trip.ForEachCopy(expectSame);
    // Writing a loaded copy again must give identical bytes, which also covers layout and padding
    // that the getters cannot show.
    EXPECT_EQ(Written(trip.Loaded(Reader::kByName)), bytes);
}

TEST_F(RenderSettingsTest, OldFormLoadsTheRenamedAmbientAndIsClampedOnLoadOnly)
{
    using namespace transfertest;
    OldRenderSettings* old = NewObject<OldRenderSettings>();
    RenderSettings* read = NewObject<RenderSettings>();
    // Fields the old data lacks keep what the object held before the read, so Reset gives them
    // known values; the linear fog end of 300 checked below comes from here.
    read->Reset();
    ASSERT_TRUE(SafeRead(*read, TreeOf(*old), Written(*old)));
    // The value was stored as m_Ambient and arrives only through the rename registered at
    // start-up.
    EXPECT_EQ(read->GetAmbientLight(), ColorRGBA(0.3f, 0.4f, 0.5f, 0.6f));
    EXPECT_TRUE(read->GetUseFog());
    EXPECT_FLOAT_EQ(read->GetLinearFogEnd(), 300.0f);

    read->SetFlareStrength(7.0f);
    read->SetLinearFogStart(-4.0f);
    // Only the fog density and the halo strength are clamped. The flare strength of 7 and the fog
    // start of -4, set just above, must pass through unchanged.
    read->CheckConsistency();
    EXPECT_FLOAT_EQ(read->GetFogDensity(), 1.0f);
    EXPECT_FLOAT_EQ(read->GetHaloStrength(), 0.0f);
    EXPECT_FLOAT_EQ(read->GetFlareStrength(), 7.0f);
    EXPECT_FLOAT_EQ(read->GetLinearFogStart(), -4.0f);

    // Scripts may go out of range afterwards.
    read->SetFogDensity(2.0f);
    read->SetHaloStrength(-1.0f);
    EXPECT_FLOAT_EQ(read->GetFogDensity(), 2.0f);
    EXPECT_FLOAT_EQ(read->GetHaloStrength(), -1.0f);
}

TEST_F(RenderSettingsTest, FogValuesReachTheDeviceAndTheProcessFogMode)
{
    RenderSettings& settings = *m_Settings;
    settings.SetLinearFogStart(2.0f);
    settings.SetLinearFogEnd(40.0f);
    settings.SetFogDensity(0.05f);
    settings.SetFogColor(ColorRGBA(0.5f, 0.25f, 1.0f, 0.75f));

    struct Case
    {
        bool fog;
        int mode;
        int colorSpace;
        int processMode;
    };
    // Fog off gives process mode 0 whatever the stored mode is, as with {false, 9}. With fog on
    // the mode is passed on as it stands, even the 9.
    const Case cases[] = {
        {false, 1, kGammaColorSpace, 0}, {true, 1, kGammaColorSpace, 1},  {true, 2, kLinearColorSpace, 2},
        {true, 3, kGammaColorSpace, 3},  {true, 9, kLinearColorSpace, 9}, {false, 9, kLinearColorSpace, 0},
    };
    for (const Case& c : cases)
    {
        // The colour space is switched before the setters run. The fog colour itself is set only
        // once, above the loop, yet the device must hold it in the space of the current case.
        SetCurrentColorSpace(c.colorSpace);
        settings.SetFogMode(c.mode);
        settings.SetUseFog(c.fog);
        EXPECT_EQ(GlobalFogMode, c.processMode) << c.fog << " " << c.mode;
        EXPECT_EQ(BuiltinVector(*m_Device, "tavix_FogStart"), Vector4f(2, 2, 2, 2));
        EXPECT_EQ(BuiltinVector(*m_Device, "tavix_FogEnd"), Vector4f(40, 40, 40, 40));
        EXPECT_EQ(BuiltinVector(*m_Device, "tavix_FogDensity"), Vector4f(0.05f, 0.05f, 0.05f, 0.05f));
        const bool linear = c.colorSpace == kLinearColorSpace;
        // Only red, green and blue are converted; alpha stays at 0.75 in both spaces.
        const auto channel = [&](float v) { return linear ? GammaToLinearSpace(v) : v; };
        const Vector4f color = BuiltinVector(*m_Device, "tavix_FogColor");
        EXPECT_FLOAT_EQ(color.x, channel(0.5f));
        EXPECT_FLOAT_EQ(color.y, channel(0.25f));
        EXPECT_FLOAT_EQ(color.z, channel(1.0f));
        EXPECT_FLOAT_EQ(color.w, 0.75f);
    }

    // The fog factor ignores the mode and is 0 while fog is off.
    settings.SetFogMode(1);
    settings.SetUseFog(true);
    // The expected curve is 1 - exp(-(density * distance)^2): at distance 10 the product is 0.05 *
    // 10 = 0.5, so the factor is 1 - exp(-0.25), about 0.221.
    for (float distance : {0.0f, 10.0f, 100.0f})
        EXPECT_FLOAT_EQ(settings.GetFogFactor(distance), 1.0f - std::exp(-(0.05f * distance) * (0.05f * distance)));
    settings.SetUseFog(false);
    for (float distance : {0.0f, 10.0f, 1e6f})
        EXPECT_EQ(settings.GetFogFactor(distance), 0.0f);
}

TEST_F(RenderSettingsTest, AmbientReachesTheDeviceHalvedInTheActiveColorSpace)
{
    m_Settings->SetAmbientLight(ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f));
    // The conversion comes before the halving: 0.5 becomes about 0.214 in linear space and then
    // 0.107. Halving first would convert 0.25 and give about 0.051.
    const float linearHalf = static_cast<float>(std::pow((0.5 + 0.055) / 1.055, 2.4)) * 0.5f;
    for (int colorSpace : {int(kGammaColorSpace), int(kLinearColorSpace)})
    {
        SetCurrentColorSpace(colorSpace);
        m_Device->ClearCalls();
        m_Settings->SetDeviceAmbient();
        const std::vector<std::string> calls = m_Device->CallsNamed("SetAmbientColor");
        ASSERT_EQ(calls.size(), 1u);
        const std::vector<float> values = LoggedFloats(calls[0]);
        ASSERT_EQ(values.size(), 4u);
        const float rgb = colorSpace == kLinearColorSpace ? linearHalf : 0.25f;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(values[i], rgb, 1e-5f) << colorSpace;
        // Alpha is halved but not converted, so it is 0.25 in both colour spaces.
        EXPECT_NEAR(values[3], 0.25f, 1e-6f);
    }
    EXPECT_NEAR(linearHalf, 0.107f, 0.001f);
}

TEST_F(RenderSettingsTest, AwakeBindsTheGlobalTexturesAndTurnsLightsOff)
{
    GenerateBuiltinTextures();
    ASSERT_NE(GetBuiltinAttenuationTexture(), nullptr);
    ASSERT_NE(GetBuiltinRadialFalloffTexture(), nullptr);
    m_Settings->SetUseFog(true);
    m_Settings->SetFogMode(2);
    // The setters above have already changed the process mode; zeroing it here means that the 2
    // seen afterwards can only come from AwakeObject.
    GlobalFogMode = 0;
    m_Device->ClearCalls();
    m_Settings->AwakeObject(kAwakeLoadFinished);
    EXPECT_EQ(GlobalFogMode, 2);
    EXPECT_EQ(m_Device->CallsNamed("DisableLightsFrom"), std::vector<std::string>{"DisableLightsFrom(0)"});
    EXPECT_EQ(GlobalTextureID("_LightTextureB0"), GetBuiltinAttenuationTexture()->GetTextureID());
    EXPECT_EQ(GlobalTextureID("_HaloFalloff"), GetBuiltinRadialFalloffTexture()->GetTextureID());

    // A halo texture of the scene's own wins; one that names nothing falls back to the built-in.
    Texture2D* halo = NewObject<Texture2D>();
    halo->Reset();
    m_Settings->SetHaloTexture(halo);
    m_Settings->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_EQ(GlobalTextureID("_HaloFalloff"), halo->GetTextureID());
    // An id that belongs to no object. The own texture is still bound from the previous step, so
    // this also shows that waking again replaces an old binding.
    m_Settings->SetHaloTexture(PPtr<Texture2D>(987654));
    m_Settings->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_EQ(GlobalTextureID("_HaloFalloff"), GetBuiltinRadialFalloffTexture()->GetTextureID());
}

TEST_F(RenderSettingsTest, SpotCookieWithoutBuiltinResourcesIsNull)
{
    // No built-in resources are loaded here: a missing or dangling cookie gives none.
    EXPECT_EQ(m_Settings->GetSpotCookie(), nullptr);
    m_Settings->SetSpotCookie(PPtr<Texture2D>(987654));
    EXPECT_EQ(m_Settings->GetSpotCookie(), nullptr);
}

TEST_F(RenderSettingsTest, CameraTakesTheSkyboxFromTheRenderSettings)
{
    // A camera without a skybox component of its own.
    Camera& camera = *NewObject<Camera>();
    camera.Reset();
    EXPECT_EQ(camera.GetSkyboxMaterial(), nullptr);
    Material* skybox = NewObject<Material>();
    m_Settings->SetSkyboxMaterial(skybox);
    EXPECT_EQ(camera.GetSkyboxMaterial(), skybox);
    // Resets the holder, not the settings: the manager goes away, whereas m_Settings->Reset()
    // would keep the skybox. The camera must then report no skybox instead of failing on the
    // missing manager.
    m_Settings.Reset();
    EXPECT_EQ(camera.GetSkyboxMaterial(), nullptr);
}
} // namespace
