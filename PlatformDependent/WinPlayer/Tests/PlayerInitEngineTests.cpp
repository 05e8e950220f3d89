#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"

#include "PlatformDependent/PlatformThread.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/DataFolder.h"
#include "PlatformDependent/WinPlayer/NativePlugins.h"
#include "PlatformDependent/WinPlayer/RegisterEngineClasses.h"
#include "PlatformDependent/WinPlayer/Tests/PlayerEngineTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Persistence/EngineInitialization.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Persistence/ResourceManager.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/NamedPipeWatch.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedEnvironmentVariable.h"
#include "Testing/Scripting/ScriptTestRuntime.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/ForgeMainData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include <utility>
#include <vector>

namespace
{
// A script manager listing the engine's assembly, the editor's empty entry and the test game's assembly.
Object* MakeGameScriptManager()
{
    auto* scripts = NewObject<MonoManager>();
    EngineVector<EngineString> names;
    for (const char* name : {"TavixEngine.dll", "", "TestGame.dll"})
        names.push_back(name);
    scripts->SetAssemblyNames(names);
    return scripts;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Object* MakePlayerSettingsRunningInBackground()
{
    auto* player = NewObject<PlayerSettings>();
    player->runInBackground = true;
    return player;
}

// A data folder written by DataForge with the player's own classes, then the player's start-up on it.
class PlayerInitEngineTest : public ::testing::Test
{
protected:
    // The player binds the managed runtime before the engine starts (the script manager loads the game's assemblies
    // when it awakes).
    void SetUp() override { ASSERT_TRUE(StartTestRuntime()); }
    void TearDown() override
    {
        StopPlayerEngine();
        ResetClassRegistry();
        ResetObjectRegistryForTests();
    }

    // "mainData" with player and quality settings, a time manager, build settings and a resource manager; a slot
    // given an object (made by the callback once the classes are registered for writing) holds that one instead.
    void WriteMainData(int replacedSlot = -1, Object* (*replacement)() = nullptr)
    {
        StartTestClassRegistry({&RegisterEngineClasses});
        ResolveManagerClassIDs();
        {
            auto* time = NewObject<TimeManager>();
            time->ChangeMaximumTimestep(0.25f);
            auto* build = NewObject<BuildSettings>();
            build->m_Levels.push_back("Assets/First.scene");
            auto* quality = NewObject<QualitySettings>();
            quality->Reset();
            std::vector<std::pair<int, Object*>> managers = {{kPlayerSettingsSlot, NewObject<PlayerSettings>()},
                                                             {kQualitySettingsSlot, quality},
                                                             {kTimeManagerSlot, time},
                                                             {kBuildSettingsSlot, build},
                                                             {kResourceManagerSlot, NewObject<ResourceManager>()},
                                                             {kRenderManagerSlot, NewObject<RenderManager>()}};
            if (replacement != nullptr)
            {
                auto replaced = std::find_if(managers.begin(), managers.end(),
                                             [&](const auto& entry) { return entry.first == replacedSlot; });
                if (replaced == managers.end())
                    managers.emplace_back(replacedSlot, replacement());
                else
                {
                    DestroyObjectInstance(replaced->second);
                    replaced->second = replacement();
                }
            }
            MainDataForge forge;
            for (auto& [slot, object] : managers)
                ASSERT_TRUE(forge.SetGlobalManager(slot, *object));
            ASSERT_TRUE(forge.WriteToFile(m_Folder.Path("mainData"), DataForgeOptions()));
            for (auto& [slot, object] : managers)
                DestroyObjectInstance(object);
        }
        // A fresh registry, as at process start.
        ResetClassRegistry();
        ResetObjectRegistryForTests();
    }

    TemporaryFolder m_Folder;
};

TEST_F(PlayerInitEngineTest, MissingMainDataStopsBeforeAnythingIsMade)
{
    LogCapture log;
    EXPECT_FALSE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
    EXPECT_NE(log.Text().find("No mainData file was found, quitting player!\n"), std::string::npos);
    EXPECT_EQ(PersistentManager::Instance(), nullptr);
    EXPECT_FALSE(IsEngineInitialized());
    EXPECT_EQ(GetInstanceIDMap(), nullptr);
}

TEST_F(PlayerInitEngineTest, StartsOnMainDataWithTheBuiltinsRemappedAndTheManagersLoaded)
{
    WriteMainData();
    const EngineString resources = m_Folder.Path("Player");

    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), resources));
    PersistentManager* manager = PersistentManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->RemapPathName(kBuiltinResourcesPath), JoinPath(resources, "Resources/tavix default resources"));
    // Relative paths now resolve against the data folder.
    EXPECT_EQ(MakeAbsolutePath("mainData"), JoinPath(m_Folder.Path(""), "mainData"));
    EXPECT_EQ(GetRegisteredMaximumClassID(), kPlayerMaximumClassID);
    auto* build = dynamic_cast<BuildSettings*>(GetManagerSlot(kBuildSettingsSlot));
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->GetLevelCount(), 1);
    EXPECT_EQ(GetManagerSlot(kTimeManagerSlot), nullptr);

    ASSERT_TRUE(PlayerInitEngineGraphics(false));
    auto* time = dynamic_cast<TimeManager*>(GetManagerSlot(kTimeManagerSlot));
    ASSERT_NE(time, nullptr);
    EXPECT_FLOAT_EQ(time->GetMaximumTimestep(), 0.25f);
    EXPECT_NE(GetManagerSlot(kResourceManagerSlot), nullptr);
    // Managers the file lacks are made with their defaults.
    EXPECT_NE(dynamic_cast<MonoManager*>(GetManagerSlot(kMonoManagerSlot)), nullptr);
    EXPECT_NE(GetManagerSlot(kTagManagerSlot), nullptr);
    EXPECT_NE(GetManagerSlot(kDelayedCallManagerSlot), nullptr);
    // The render device and the managed runtime reach the plug-ins.
    EXPECT_EQ(GetGfxDevicePluginHooks().IssuePluginEvent, &SendRenderEventToPlugins);
    EXPECT_EQ(GetGfxDevicePluginHooks().SendDeviceEventToPlugins, &SendDeviceEventToPlugins);
}

// On a device, start-up leaves the built-in textures generated and uploaded, "white" shown under its built-in name
// and the default textures in their table; shutdown frees them on the device, which is still there, and forgets
// them, so the next start makes them again.
TEST_F(PlayerInitEngineTest, StartupOnADeviceMakesTheBuiltinTexturesAndShutdownReleasesThem)
{
    WriteMainData();
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
    const DeviceCaps savedCaps = GetDeviceCaps();
    GetDeviceCaps().supportsCubeMaps = true;
    GetDeviceCaps().supports3DTextures = true;
    RecordingGfxDevice device;
    SetGfxDevice(&device);
    struct Restore
    {
        DeviceCaps caps;
        ~Restore()
        {
            SetGfxDevice(nullptr);
            GetDeviceCaps() = caps;
        }
    } restore{savedCaps};

    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(testing::Message() << "start " << start);
        if (start == 1)
            ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
        device.ClearCalls();
        ASSERT_TRUE(PlayerInitEngineGraphics(false));
        Texture2D* white = GetBuiltinWhiteTexture();
        ASSERT_NE(white, nullptr);
        Texture2D* attenuation = GetBuiltinAttenuationTexture();
        ASSERT_NE(attenuation, nullptr);
        EXPECT_EQ(attenuation->GetDataWidth(), 1024);
        const TextureID whiteID = white->GetTextureID();
        const std::string whiteUpload = "SendTexture2D(" + std::to_string(whiteID) + ",";
        const std::vector<std::string> uploads = device.CallsNamed("SendTexture2D");
        EXPECT_TRUE(std::any_of(uploads.begin(), uploads.end(),
                                [&](const std::string& call) { return call.rfind(whiteUpload, 0) == 0; }));
        const TexEnv* shown = device.GetBuiltinParamValues().GetTexEnv(FastPropertyName("white").BuiltinIndex());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->GetAssignedTextureID(), whiteID);
        for (int dimension : {int(kTexDim2D), int(kTexDim3D), int(kTexDimCUBE), int(kTexDimAny)})
            EXPECT_NE(GetBuiltinTextureByIndex(dimension), 0u) << "dimension " << dimension;

        device.ClearCalls();
        ShutdownEngine();
        DestroyPlayerPersistentManager();
        EXPECT_EQ(GetBuiltinWhiteTexture(), nullptr);
        EXPECT_EQ(GetBuiltinAttenuationTexture(), nullptr);
        EXPECT_EQ(GetBuiltinTextureByIndex(kTexDim2D), 0u);
        const std::vector<std::string> frees = device.CallsNamed("FreeTexture");
        EXPECT_NE(std::find(frees.begin(), frees.end(), "FreeTexture(" + std::to_string(whiteID) + ")"), frees.end());
    }
}

TEST_F(PlayerInitEngineTest, FailedManagerLoadsEndEachHalfWithItsLogLine)
{
    // A time manager where the build settings belong: the preload fails, reported for the error dialog too.
    WriteMainData(kBuildSettingsSlot, [] { return static_cast<Object*>(NewObject<TimeManager>()); });
    {
        LogCapture log;
        EXPECT_FALSE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
        EXPECT_NE(log.Text().find("PlayerInitEngineNoGraphics settings: Could not preload global game manager #11\n"),
                  std::string::npos);
        EXPECT_NE(PendingErrorDetails().find("Could not preload global game manager #11"), std::string::npos);
        // The refusal names the slot only; the line before it names the file and what is wrong in it.
        EXPECT_NE(log.Text().find("The file \"mainData\" holds a TimeManager at local ID 12, where it should hold "
                                  "global game manager #11 (BuildSettings)."),
                  std::string::npos)
            << log.Text();
        // The misplaced object is refused by its stored class, before it loads: no device exists yet, and a stored
        // shader or texture would build device state while loading.
        dynamic_array<Object*> loaded(kMemTempAlloc);
        Object::FindObjectsOfClass(TimeManager::kClassID, &loaded, false);
        EXPECT_TRUE(loaded.empty());
    }
    ShutdownEngine();
    DestroyPlayerPersistentManager();

    // Build settings where the time manager belongs: the second half fails.
    WriteMainData(kTimeManagerSlot, [] { return static_cast<Object*>(NewObject<BuildSettings>()); });
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
    LogCapture log;
    EXPECT_FALSE(PlayerInitEngineGraphics(false));
    EXPECT_NE(log.Text().find("PlayerInitEngineGraphics: Could not load global game manager #7\n"), std::string::npos);
    EXPECT_NE(log.Text().find("The file \"mainData\" holds a BuildSettings at local ID 8, where it should hold global "
                              "game manager #7 (TimeManager)."),
              std::string::npos)
        << log.Text();
}

TEST_F(PlayerInitEngineTest, AMainDataThatCannotBeOpenedIsNamedInTheRefusal)
{
    WriteMainData();
    // Cut short, as an interrupted copy leaves it: the header's file size no longer matches.
    std::filesystem::resize_file(m_Folder.Path("mainData").c_str(), 100);
    LogCapture log;
    EXPECT_FALSE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
    EXPECT_NE(log.Text().find("The file \"mainData\", which should hold global game manager #0 (PlayerSettings), "
                              "could not be opened: it is truncated, or its header or object table is damaged."),
              std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("PlayerInitEngineNoGraphics settings: Could not preload global game manager #0\n"),
              std::string::npos);
}

// The data files of a DataForge game where something that is not a regular file stands in for one: a named pipe, a
// device or a folder. Each is refused as missing, and nothing opens the pipe (which would wait for a writer).
TEST_F(PlayerInitEngineTest, DataFilesThatAreNotRegularFilesAreRefusedAsMissing)
{
    const std::filesystem::path folder(m_Folder.Path("").c_str());
    enum Kind
    {
        kPipe,
        kDevice,
        kFolder,
    };
    // Puts the stand-in at the path; a pipe is watched while the returned object lives.
    auto standIn = [](Kind kind, const std::filesystem::path& path)
    {
        std::filesystem::remove_all(path);
        std::unique_ptr<NamedPipeWatch> pipe;
        if (kind == kPipe)
            pipe = std::make_unique<NamedPipeWatch>(path.string());
        else if (kind == kDevice)
            std::filesystem::create_symlink("/dev/zero", path);
        else
            std::filesystem::create_directory(path);
        return pipe;
    };

    WriteMainData(kMonoManagerSlot, &MakeGameScriptManager);
    std::filesystem::rename(folder / "mainData", folder / "mainData.forged");
    for (Kind kind : {kPipe, kDevice, kFolder})
    {
        SCOPED_TRACE(kind);
        const auto pipe = standIn(kind, folder / "mainData");
        LogCapture log;
        EXPECT_FALSE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
        EXPECT_NE(log.Text().find("No mainData file was found, quitting player!\n"), std::string::npos);
        EXPECT_TRUE(pipe == nullptr || !pipe->WasOpened());
    }

    // The game's assembly, then the engine's: the engine starts without it. The engine's goes alone, since the
    // runtime itself would look for it in the game assembly's folder to resolve the game's reference.
    std::filesystem::remove_all(folder / "mainData");
    std::filesystem::copy_file(folder / "mainData.forged", folder / "mainData");
    for (const char* assembly : {"TestGame.dll", "TavixEngine.dll"})
    {
        for (Kind kind : {kPipe, kDevice, kFolder})
        {
            SCOPED_TRACE(std::string(assembly) + " " + std::to_string(kind));
            std::filesystem::remove_all(folder / "Managed");
            std::filesystem::create_directory(folder / "Managed");
            if (std::string(assembly) == "TestGame.dll")
                std::filesystem::copy_file(std::filesystem::path(TestDataPath("Managed").c_str()) / "TavixEngine.dll",
                                           folder / "Managed" / "TavixEngine.dll");
            const auto pipe = standIn(kind, folder / "Managed" / assembly);
            ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
            ASSERT_TRUE(PlayerInitEngineGraphics(false));
            EXPECT_EQ(MonoManager::Instance().FindClassInAnyAssembly("Probe", ""), nullptr);
            EXPECT_TRUE(pipe == nullptr || !pipe->WasOpened());
            StopPlayerEngine();
        }
    }
}

// The player's and the quality settings as DataForge writes them, in both byte orders: the preload puts them in
// their slots with every value, and the quality level the game's preferences hold is the one in force.
TEST_F(PlayerInitEngineTest, PlayerAndQualitySettingsComeFromMainDataWithTheGlobalManagers)
{
    // The preferences, and the folders scripts keep their files in, live in folders of the test's own.
    ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", m_Folder.Path("config").c_str());
    ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", m_Folder.Path("data").c_str());
    ScopedEnvironmentVariable temporary("TMPDIR", m_Folder.Path("tmp").c_str());
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        StartTestClassRegistry({&RegisterEngineClasses});
        ResolveManagerClassIDs();
        {
            auto* player = NewObject<PlayerSettings>();
            player->companyName = "Tavix Tests";
            player->productName = "Settings Game";
            player->defaultScreenWidth = 1280;
            player->defaultIsFullScreen = true;
            player->runInBackground = true;
            player->m_SupportedAspectRatios.m_Others = false;
            auto* quality = NewObject<QualitySettings>();
            quality->Reset();
            quality->m_QualitySettings.resize(4);
            quality->m_QualitySettings[2].name = "Custom";
            quality->m_CurrentQuality = 1;
            auto* build = NewObject<BuildSettings>();
            build->m_Levels.push_back("Assets/First.scene");
            MainDataForge forge;
            ASSERT_TRUE(forge.SetGlobalManager(kPlayerSettingsSlot, *player));
            ASSERT_TRUE(forge.SetGlobalManager(kQualitySettingsSlot, *quality));
            ASSERT_TRUE(forge.SetGlobalManager(kBuildSettingsSlot, *build));
            auto* render = NewObject<RenderManager>();
            ASSERT_TRUE(forge.SetGlobalManager(kRenderManagerSlot, *render));
            DataForgeOptions options;
            options.bigEndian = bigEndian;
            ASSERT_TRUE(forge.WriteToFile(m_Folder.Path("mainData"), options));
            // The game's preferences choose level 2 over the stored 1.
            SetManagerSlot(kPlayerSettingsSlot, player);
            ASSERT_TRUE(PlayerPrefs::SetInt("TavixGraphicsQuality", 2));
            for (Object* object : std::initializer_list<Object*>{player, quality, build, render})
                DestroyObjectInstance(object);
        }
        ResetClassRegistry();
        ResetObjectRegistryForTests();

        ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
        const PlayerSettings* player = PlayerSettings::Instance();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->companyName, "Tavix Tests");
        EXPECT_EQ(player->productName, "Settings Game");
        EXPECT_EQ(player->defaultScreenWidth, 1280);
        EXPECT_EQ(player->defaultScreenHeight, 768);
        EXPECT_TRUE(player->defaultIsFullScreen);
        EXPECT_TRUE(player->runInBackground);
        EXPECT_FALSE(player->IsSupportedAspectRatio(1000, 300));
        const QualitySettings* quality = QualitySettings::Instance();
        ASSERT_NE(quality, nullptr);
        EXPECT_EQ(quality->LevelNames(), (EngineVector<EngineString>{"Fastest", "Fast", "Custom", "Good"}));
        EXPECT_EQ(quality->GetCurrentIndex(), 2);
        EXPECT_EQ(quality->CurrentShadowDistance(), 20.0f);

        // The folders scripts keep their files in are named after the settings' company and product.
        InstallApplicationFolderHooks();
        EXPECT_EQ(GetPersistentDataPath(), m_Folder.Path("data/Tavix Tests/Settings Game"));
        EXPECT_EQ(GetTemporaryCachePath(), m_Folder.Path("tmp/Tavix Tests/Settings Game"));
        EXPECT_TRUE(DirectoryExists(m_Folder.Path("tmp/Tavix Tests/Settings Game")));
        SetApplicationFolderHooks(nullptr);
        StopPlayerEngine();
    }
}

// The system refuses the loading thread: the first level's load is cancelled instead of waited for, and start-up
// learns why; the next load gets its thread.
TEST_F(PlayerInitEngineTest, AFirstLevelWithoutItsLoadingThreadEndsTheWaitWithTheFailureKnown)
{
    WriteMainData();
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
    ASSERT_TRUE(PlayerInitEngineGraphics(false));
    LogCapture log;
    PlatformFailNextThreadCreations(1);
    LoadFirstLevel();
    EXPECT_TRUE(LoadingThreadStartFailed());
    EXPECT_NE(log.Text().find("Failed to create thread TavixPreload"), std::string::npos) << log.Text();

    LoadFirstLevel();
    EXPECT_FALSE(LoadingThreadStartFailed());
}

TEST_F(PlayerInitEngineTest, AMainDataWhoseStoredLayoutWasDamagedStartsWithAWarningNamingIt)
{
    WriteMainData();
    // The time manager's stored layout claims 8 bytes for its 12: its fields are still found by name, but the layout
    // no longer describes the object, so nothing read through it can be trusted.
    const std::string path = m_Folder.Path("mainData").c_str();
    std::string bytes = FileBytes(path);
    const std::string root("TimeManager\0Base\0", 17);
    const std::size_t at = bytes.find(root);
    ASSERT_NE(at, std::string::npos);
    SInt32 size = 0;
    std::memcpy(&size, &bytes[at + root.size()], 4);
    ASSERT_EQ(size, 12);
    size = 8;
    std::memcpy(&bytes[at + root.size()], &size, 4);
    WriteFileBytes(path, bytes);

    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
    LogCapture log;
    ASSERT_TRUE(PlayerInitEngineGraphics(false));
    EXPECT_NE(log.Text().find("(TimeManager) of the file '" + path +
                              "' does not match the layout the file stores for it (the layout spans 8 bytes, the "
                              "object has 12): the file is damaged"),
              std::string::npos)
        << log.Text();
}

// Stored time settings that would keep a frame stepping for ever start the player with the setters' values, and its
// frames stay within the steps the maximum allowed timestep holds.
TEST_F(PlayerInitEngineTest, DamagedTimeSettingsInMainDataStartWithTheSettersValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* what;
        float stored[3]; // fixed timestep, maximum allowed timestep, time scale
        float loaded[3];
    } cases[] = {
        {"zero step", {0.0f, 0.25f, 1.0f}, {0.0001f, 0.25f, 1.0f}},
        {"negative step", {-1.0f, 0.25f, 1.0f}, {0.0001f, 0.25f, 1.0f}},
        {"tiny step", {1e-9f, 0.25f, 1.0f}, {0.0001f, 0.25f, 1.0f}},
        {"huge time scale", {0.02f, 0.25f, 1e30f}, {0.02f, 0.25f, 1.0f}},
        {"NaN maximum", {0.02f, nan, 1.0f}, {0.02f, 0.02f, 1.0f}},
    };
    const std::string path = m_Folder.Path("mainData").c_str();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteMainData();
        // The time manager as written: a 0.02 s step, a 0.25 s maximum and time scale 1.
        std::string bytes = FileBytes(path);
        const float written[3] = {0.02f, 0.25f, 1.0f};
        const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(written), sizeof(written)));
        ASSERT_NE(at, std::string::npos);
        std::memcpy(&bytes[at], c.stored, sizeof(c.stored));
        WriteFileBytes(path, bytes);

        ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
        ASSERT_TRUE(PlayerInitEngineGraphics(false));
        TimeManager* time = TimeManager::Instance();
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->GetFixedDeltaTime(), c.loaded[0]);
        EXPECT_EQ(time->GetMaximumTimestep(), c.loaded[1]);
        EXPECT_EQ(time->GetTimeScale(), c.loaded[2]);
        FrameHarness harness;
        time->ResetTime();
        harness.StepFrames(*time, 2);
        EXPECT_LE(harness.StepFrame(*time, 5.0), std::floor(c.loaded[1] / c.loaded[0]) + 1);
        StopPlayerEngine();
    }
}

// A bool of "mainData" stored as a byte other than 0 or 1 starts the player with true, held as C++ holds it.
TEST_F(PlayerInitEngineTest, AStoredBoolOfAnyNonZeroByteLoadsAsTrue)
{
    const std::string path = m_Folder.Path("mainData").c_str();
    WriteMainData(kPlayerSettingsSlot, &MakePlayerSettingsRunningInBackground);
    const std::string runsInBackground = FileBytes(path);
    WriteMainData();
    std::string bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), runsInBackground.size());
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != runsInBackground[i])
            differing.push_back(i);
    ASSERT_EQ(differing.size(), 1u); // the stored runInBackground
    for (unsigned char stored : {2, 0x80, 0xFF})
    {
        SCOPED_TRACE(int(stored));
        bytes[differing[0]] = char(stored);
        WriteFileBytes(path, bytes);
        ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
        const PlayerSettings* player = PlayerSettings::Instance();
        ASSERT_NE(player, nullptr);
        unsigned char held = 0;
        std::memcpy(&held, &player->runInBackground, 1);
        EXPECT_EQ(held, 1);
        StopPlayerEngine();
        ResetClassRegistry();
        ResetObjectRegistryForTests();
    }
}

// A script's import of a library found in the data folder's "Plugins": the player's resolver loads and records it
// once, and the script calls into it.
TEST_F(PlayerInitEngineTest, ScriptImportsLoadPluginsFromThePluginsFolder)
{
    WriteMainData(kMonoManagerSlot, &MakeGameScriptManager);
    const std::filesystem::path folder(m_Folder.Path("").c_str());
    std::filesystem::create_directories(folder / "Managed");
    std::filesystem::create_directories(folder / "Plugins");
    for (const char* assembly : {"TavixEngine.dll", "TestGame.dll"})
        std::filesystem::copy_file(std::filesystem::path(TestDataPath("Managed").c_str()) / assembly,
                                   folder / "Managed" / assembly);
    std::filesystem::copy_file(TAVIX_SCRIPT_TEST_PLUGIN, folder / "Plugins" / "TavixTestPluginByLookup.so");

    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
    ASSERT_TRUE(PlayerInitEngineGraphics(false));
    MonoClass* probe = MonoManager::Instance().FindClassInAnyAssembly("Probe", "");
    ASSERT_NE(probe, nullptr);
    MonoMethod* call = gMono.mono_class_get_method_from_name(probe, "CallPlugin", 1);
    ASSERT_NE(call, nullptr);
    const int before = NativePluginCount();
    for (int value : {21, 5})
    {
        void* arguments[] = {&value};
        MonoObject* exception = nullptr;
        MonoObject* result = gMono.mono_runtime_invoke(call, nullptr, arguments, &exception);
        ASSERT_EQ(exception, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(result)), value * 2);
    }
    EXPECT_EQ(NativePluginCount(), before + 1);
}
} // namespace
