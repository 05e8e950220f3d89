/*
 * Runs managed probe methods by name and compares what they return, or the exception they leave in
 * m_LastException, with the state of the native engine. The preference tests write from the script
 * and read back natively. The system-info tests fill the global DeviceCaps with known values, so
 * they must put the saved copy back. The resource test builds its own ResourceManager and queries
 * it by path and type.
 */
#include "PlatformDependent/PlatformRegistry.h"
#include "PlatformDependent/PlatformThread.h"
#include "Runtime/Export/Tests/InputBindingTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/ResourceManager.h"
#include "Testing/ScopedConfigFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bindingtest
{
namespace
{
std::string Std(const EngineString& text)
{
    return std::string(text.data(), text.size());
}

// Player settings naming "Acme"/"Game", and a configuration folder of the test's own for the registry.
class SettingsBindingTest : public InputBindingTest
{
protected:
    void SetUp() override
    {
        // The folder is made when the fixture is constructed; a failure here ends SetUp before any
        // setting is made.
        ASSERT_TRUE(m_Config.Made());
        // A fatal failure inside the base SetUp returns from that function alone; the macro makes
        // this one stop too, instead of going on with a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(InputBindingTest::SetUp());
        PlayerSettings* settings = m_PlayerSettings.Make(kPlayerSettingsSlot);
        ASSERT_NE(settings, nullptr);
        settings->companyName = "Acme";
        settings->productName = "Game";
    }

    void TearDown() override
    {
        // Runs while m_Config is still alive, because members are destroyed after TearDown has
        // returned.
        PlatformFlushRegistry();
        m_PlayerSettings.Reset();
        InputBindingTest::TearDown();
    }

    // Copies the values as raw bytes, which relies on int having the four bytes of a managed
    // Int32.
    MonoArray* IntArray(const std::vector<int>& values)
    {
        MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), CorlibClass("System", "Int32"), values.size());
        std::memcpy(ManagedArrayData(array), values.data(), values.size() * sizeof(int));
        return array;
    }

    ScopedManager<PlayerSettings> m_PlayerSettings;
    ScopedConfigFolder m_Config{"tavix-sysbind"};
};
} // namespace

TEST_F(SettingsBindingTest, PreferencesRoundTripThroughTheStore)
{
    // The script gets the prefix "k"; the keys it writes include "ki" and "ks". The accented
    // letter is two bytes in UTF-8, so a conversion that dropped or split them would show here.
    EXPECT_EQ(Texts("PrefsRoundTrip", {CreateManagedString("k")}),
              (std::vector<std::string>{"42", "1.5", "h\xC3\xA9llo", "1", "7", ""}));
    EXPECT_EQ(m_LastException, "");
    // The engine's store holds what the script wrote.
    EXPECT_EQ(PlayerPrefs::GetInt("ki", 0), 42);
    // The defaults, 0 and the empty string, differ from the expected values, so a missing key
    // cannot pass.
    EXPECT_EQ(Std(PlayerPrefs::GetString("ks", "")), "h\xC3\xA9llo");

    // Deleting comes last, since the checks above still need the stored keys.
    EXPECT_EQ(Ints("PrefsDelete", {CreateManagedString("ki"), CreateManagedString("kf")}), (std::vector<int>{0, 1, 0}));
}

// A value that was not stored is reported to the script, never taken as stored.
TEST_F(SettingsBindingTest, AnUnstorablePreferenceRaisesThePreferencesException)
{
    m_PlayerSettings->productName = "..";
    int value = 3;
    // The runtime takes reference arguments as the object pointer and value types by address,
    // hence &value.
    Call("PrefsSetInt", {CreateManagedString("key"), &value});
    EXPECT_EQ(m_LastException, "TavixEngine.PlayerPrefsException: Could not store preference value");

    // A write the store refuses (a value name over its limit) is a failure too.
    m_PlayerSettings->productName = "Game";
    // The name has 70 * 1024 = 71680 characters. The valid product name is back, so this refusal
    // can come from the length alone.
    Call("PrefsSetInt", {CreateManagedString(std::string(70 * 1024, 'n').c_str()), &value});
    EXPECT_EQ(m_LastException, "TavixEngine.PlayerPrefsException: Could not store preference value");
}

TEST_F(SettingsBindingTest, MachineFactsComeFromSystemInfo)
{
    DeviceCaps& caps = GetDeviceCaps();
    // GetDeviceCaps returns a reference to shared state, so this has to be a copy by value.
    const DeviceCaps saved = caps;
    caps.graphicsDeviceName = "Test Renderer";
    caps.graphicsDeviceVendor = "Test Vendor";
    caps.graphicsDeviceVersion = "4.5 Test";
    caps.graphicsDeviceID = 0x1234;
    caps.graphicsDeviceVendorID = 0x10DE;
    caps.graphicsShaderLevel = 30;
    // The fraction tells truncation from rounding: the script must see 511, not 512.
    caps.graphicsMemorySize = 511.9f;

    // The first five texts depend on the machine and are compared with the native answers; the
    // last three are the caps set above.
    EXPECT_EQ(Texts("SystemTexts"),
              (std::vector<std::string>{Std(SystemInfo::OperatingSystem()), Std(SystemInfo::ProcessorType()),
                                        Std(SystemInfo::DeviceName()), Std(SystemInfo::DeviceModel()),
                                        Std(SystemInfo::DeviceUniqueIdentifier()), "Test Renderer", "Test Vendor",
                                        "4.5 Test"}));
    EXPECT_EQ(Ints("SystemNumbers"), (std::vector<int>{CountProcessors(), SystemInfo::SystemMemorySize(), 511, 0x1234,
                                                       0x10DE, 30, -1, 3, 0, 0, 0, 0}));
    // The checks above are EXPECTs, which do not return on failure, so this restore is reached.
    caps = saved;
}

// Render-texture answers need render textures to be usable; a format code outside the device's table is false.
TEST_F(SettingsBindingTest, RenderTextureAnswersFollowTheCaps)
{
    NullGfxDevice device;
    SetGfxDevice(&device);
    DeviceCaps& caps = GetDeviceCaps();
    const DeviceCaps saved = caps;
    caps.supportsRenderTextures = true;
    caps.nativeDepthTexture = true;
    caps.nativeShadowMap = true;
    caps.supportsFragmentPrograms = true;
    caps.supportsVertexPrograms = true;
    caps.supportedRenderTargetCount = 4;
    // Even format codes are supported and odd ones are not, which gives neighbouring codes
    // different answers.
    for (int i = 0; i < kRenderTextureFormatCount; ++i)
        caps.supportsRenderTextureFormat[i] = i % 2 == 0;
    RenderTexture::SetEnabled(true);

    ASSERT_TRUE(RenderTexture::IsEnabled());
    EXPECT_EQ(Ints("RenderCaps"), (std::vector<int>{1, 1, 1, 4, 1}));
    // 0 and 10 are even and supported, 1 is odd. 1 << 30 and INT32_MIN are even as well, so their
    // 0 must come from a range check and not from the pattern.
    EXPECT_EQ(Ints("RenderTextureFormats", {IntArray({0, 1, 10, 11, -1, 1 << 30, INT32_MIN})}),
              (std::vector<int>{1, 0, 1, 0, 0, 0, 0}));

    RenderTexture::SetEnabled(false);
    // The caps are unchanged; the switch alone turns four answers to 0, while the fifth does not
    // depend on it.
    EXPECT_EQ(Ints("RenderCaps"), (std::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_EQ(Ints("RenderTextureFormats", {IntArray({0, 2})}), (std::vector<int>{0, 0}));
    RenderTexture::SetEnabled(true);
    // The device is a local, so the global pointer has to let go of it before the function ends.
    SetGfxDevice(nullptr);
    caps = saved;
}

// A texture and a prefab (a game object with its transform) stored as resources.
TEST_F(SettingsBindingTest, ResourcesLoadByPathAndType)
{
    ScopedManager<ResourceManager> resources;
    ResourceManager* manager = resources.Make(kResourceManagerSlot);
    ASSERT_NE(manager, nullptr);
    Object* texture = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    Transform* prefab = NewTransform("Prefab", nullptr, Vector3f(0, 0, 0));
    manager->AddResource("textures/stone", PPtr<Object>(texture->GetInstanceID()));
    // One texture is stored under three paths, so the counts below are counts of paths, not of
    // distinct objects.
    manager->AddResource("textures/sub/moss", PPtr<Object>(texture->GetInstanceID()));
    manager->AddResource("prefabs/ship", PPtr<Object>(prefab->ResolveGameObject()->GetInstanceID()));
    // Shares the letters of "textures" without the slash, to catch a plain prefix match.
    manager->AddResource("texturesmore/x", PPtr<Object>(texture->GetInstanceID()));

    // Paths are matched lower-cased; a prefab answers for a component type with its component.
    EXPECT_EQ(Texts("LoadResource", {CreateManagedString("Textures/Stone")}),
              (std::vector<std::string>{"Texture", "Texture", "null"}));
    EXPECT_EQ(Texts("LoadResource", {CreateManagedString("prefabs/ship")}),
              (std::vector<std::string>{"GameObject", "null", "Transform"}));
    EXPECT_EQ(Texts("LoadResource", {CreateManagedString("missing")}),
              (std::vector<std::string>{"null", "null", "null"}));
    // The path exists, so it is the null type that raises.
    EXPECT_EQ(Call("LoadResourceOfType", {CreateManagedString("prefabs/ship"), nullptr}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");

    // A folder holds what lies below it at a "/" boundary only.
    auto count = [&](const char* folder, bool withType)
    {
        // A call that raised returns no object; -1 stands for that, as no count can be negative.
        MonoObject* result = Call("LoadAllCount", {CreateManagedString(folder), &withType});
        return result != nullptr ? *static_cast<int*>(gMono.mono_object_unbox(result)) : -1;
    };
    // "textures/stone" and "textures/sub/moss" count, "texturesmore/x" does not.
    EXPECT_EQ(count("textures", true), 2);
    EXPECT_EQ(count("TEXTURES/sub", true), 1);
    // The empty folder covers all four entries.
    EXPECT_EQ(count("", true), 4);
    EXPECT_EQ(count("textures", false), -1);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");
}
} // namespace bindingtest
