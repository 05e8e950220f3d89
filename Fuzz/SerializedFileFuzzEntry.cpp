#include "Fuzz/SerializedFileFuzzEntry.h"

#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Misc/AssetBundleCreation.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadOperation.h"
#include "Runtime/Persistence/EngineInitialization.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{
// A data folder of this process's own (parallel fuzz jobs run side by side), removed at exit.
class DataFolder
{
public:
    DataFolder()
    {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && m_Path.empty(); ++attempt)
        {
            std::filesystem::path candidate =
                base / ("tavix-fuzz-" + std::to_string(random()) + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                m_Path = candidate;
        }
    }
    ~DataFolder()
    {
        std::error_code error;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, error);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    bool Write(const char* name, const std::uint8_t* data, std::size_t size) const
    {
        std::ofstream stream(m_Path / name, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return bool(stream);
    }
    EngineString Path() const { return EngineString(m_Path.string().c_str()); }
    bool IsMade() const { return !m_Path.empty(); }

private:
    std::filesystem::path m_Path;
};

const DataFolder& FuzzDataFolder()
{
    static const DataFolder folder;
    return folder;
}

// Damaged input logs on almost every run: the log goes nowhere.
void SilenceLogOnce()
{
    static std::FILE* sink = []
    {
        std::FILE* stream = std::fopen("/dev/null", "w");
        if (stream != nullptr)
            SetLogOutputOverride(stream);
        return stream;
    }();
    (void)sink;
}

// The player makes its device between the preload of the global managers and their full load, on the null back end
// in batch mode: so does the fuzz entry (once: later inputs preload with the device already made), since stored
// shaders and textures build their device state as they load.
void MakeNullDeviceOnce()
{
    if (!HasGfxDevice())
        SetGfxDevice(CreateNullGfxDevice());
}

// The level loads of the player's hooks, each made at once: its loading-thread work on a thread of its own, then
// its main-thread step. The preload manager would do the same, but its idle polling costs a tenth of a second per
// load, a thousand times what reading a small file does. The folder holds no shared-assets file, so the work never
// waits for the main thread to integrate anything and can be joined first.
void LoadLevelAndWait(const char* levelFile, const char* sharedAssetsFile, int levelIndex, int loadMode)
{
    PreloadOperation* operation = new PreloadOperation(levelFile, sharedAssetsFile, levelIndex, loadMode, true);
    operation->AddReference();
    Thread loader;
    if (loader.Start(
            [](void* work) -> void*
            {
                static_cast<PreloadOperation*>(work)->Perform();
                return nullptr;
            },
            operation))
    {
        loader.Join(false);
        operation->IntegrateMainThread();
    }
    operation->DropReference();
}

// The player's level hooks with the loads above.
void InstallLevelLoadHooks()
{
    static const LevelLoadHooks hooks = []
    {
        LevelLoadHooks sceneLoading = SceneLoadingLevelHooks();
        sceneLoading.LoadLevelAndWait = &LoadLevelAndWait;
        return sceneLoading;
    }();
    SetLevelLoadHooks(&hooks);
}

// Every object and the persistent manager go, and instance IDs start again where they began, so each input meets
// the engine as the first one did. The engine itself stays up: building its tables costs far more than a read.
void UnloadEverything()
{
    if (IsEngineInitialized())
        UnloadAllObjects();
    DestroyPlayerPersistentManager();
    ResetObjectRegistryForTests();
    ClearPendingErrorDetails();
}
} // namespace

int FuzzSerializedFile(const std::uint8_t* data, std::size_t size)
{
    SilenceLogOnce();
    const DataFolder& folder = FuzzDataFolder();
    if (!folder.IsMade() || !folder.Write("mainData", data, size) || !folder.Write("level1", data, size))
        return 0;
    // The player's start-up on the input as "mainData" (the global managers, then the first scene), then a level
    // switch to the same bytes as a scene file. No managed runtime is loaded: behaviours load without scripts.
    const EngineString path = folder.Path();
    if (PlayerInitEngineNoGraphics(path, path))
    {
        MakeNullDeviceOnce();
        if (PlayerInitEngineGraphics(false))
        {
            InstallLevelLoadHooks();
            LoadFirstLevel();
            LoadLevelAndWait("level1", "", 1, kLoadLevelSingle);
        }
    }
    UnloadEverything();
    return 0;
}

namespace
{
// Without the managed runtime a managed type is an engine class ID here: every object derives from Object.
bool ObjectIsOfType(Object& object, void* type)
{
    return Object::ClassDerivesFrom(&object, *static_cast<SInt32*>(type));
}

Object* ComponentOfType(GameObject& gameObject, void* type)
{
    return gameObject.FindComponentDerived(*static_cast<SInt32*>(type));
}

const AssetBundleHooks kClassIDHooks = {&ObjectIsOfType, &ComponentOfType, nullptr};
} // namespace

int FuzzAssetBundleFile(const std::uint8_t* data, std::size_t size)
{
    SilenceLogOnce();
    const DataFolder& folder = FuzzDataFolder();
    // The engine starts on an empty "mainData": its global managers are made with their defaults.
    if (!folder.IsMade() || !folder.Write("mainData", data, 0) || !folder.Write("input.bundle", data, size))
        return 0;
    const EngineString path = folder.Path();
    PlayerInitEngineNoGraphics(path, path);
    MakeNullDeviceOnce();
    PlayerInitEngineGraphics(false);
    SetAssetBundleHooks(&kClassIDHooks);
    if (AssetBundle* bundle = CreateAssetBundleFromFile(path + "/input.bundle"))
    {
        SInt32 anyObject = Object::kClassID;
        const SInt32 bundleID = bundle->GetInstanceID();
        bundle->LoadAllAssets(&anyObject);
        bundle->GetMainAsset();
        std::vector<EngineString> names;
        for (const auto& entry : bundle->m_Container)
            names.push_back(entry.first);
        for (const EngineString& name : names)
            bundle->LoadAsset(name, &anyObject);
        // Loading may have unloaded nothing, but the bundle is looked up again rather than trusted.
        if (AssetBundle* still = PPtrToAssetBundle(bundleID))
            UnloadAssetBundle(*still, true);
    }
    SetAssetBundleHooks(nullptr);
    UnloadEverything();
    return 0;
}
