// Loading a scene of 20,000 objects written by DataForge: 10,000 assets in its shared-asset file and 5,000 game
// objects with their Transforms in the scene file.
//
// BM_BlockingSceneLoad: the scene loaded as a blocking operation (as the first scene is), each time replacing the
// previous copy. Counters: objects per second, and "vs_direct_read", its share of the speed of reading the same
// objects on the main thread alone, straight from the files (no loading thread, no integration, no switch).
//
// BM_BackgroundSceneLoadStall/<priority>: the same scene loaded in the background while the main thread runs frames
// of 5 ms. Counters: "budget_ms" (the integration budget of the loading priority), "integration_stall_ms" (the
// longest frame step while the loading thread waits for its objects to be integrated), "switch_ms" (the frame that
// switches scenes) and "frames".

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Persistence/GlobalManagers.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Persistence/SerializedFile.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Testing/Player/SceneTestClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"
#include "Tools/DataForge/ForgeMainData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
constexpr int kAssetCount = 10000;
constexpr int kGameObjectCount = 5000;
constexpr int kObjectCount = kAssetCount + 2 * kGameObjectCount;
constexpr double kFrameSeconds = 0.005;

// The data folder and a started engine: global managers loaded, level hooks registered.
struct SceneData
{
    SceneData()
    {
        folder = std::filesystem::temp_directory_path() / "tavix-sceneload-benchmark";
        std::filesystem::create_directories(folder);
        StartTestClassRegistry({&RegisterSceneTestClasses});
        ResolveManagerClassIDs();
        SetBaseFolder(folder.string().c_str());
        Write();
        manager = std::make_unique<PlayerPersistentManager>(2);
        PlayerLoadGlobalManagers("mainData");
        SetLevelLoadHooks(&SceneLoadingLevelHooks());
    }
    ~SceneData()
    {
        DestroyPreloadManager();
        std::filesystem::remove_all(folder);
    }

    void Write()
    {
        std::vector<Object*> made;
        TimeManager* time = NewResetObject<TimeManager>();
        BuildSettings* build = NewResetObject<BuildSettings>();
        build->m_Levels = {EngineString("First.scene"), EngineString("Big.scene")};
        MainDataForge mainData;
        mainData.SetGlobalManager(kTimeManagerSlot, *time);
        mainData.SetGlobalManager(kBuildSettingsSlot, *build);
        mainData.WriteToFile(JoinPath(folder.string().c_str(), "mainData"), DataForgeOptions());
        made.push_back(time);
        made.push_back(build);

        ForgeItem* item = NewResetObject<ForgeItem>();
        item->m_Name = "asset";
        for (SInt32 n = 0; n < 8; ++n)
            item->m_Numbers.push_back(n);
        made.push_back(item);
        DataForge assets;
        for (int i = 0; i < kAssetCount; ++i)
            assets.AddObject(SInt32(i + 2), *item);
        assets.WriteToFile(JoinPath(folder.string().c_str(), "sharedassets1.assets"), DataForgeOptions());

        DataForge scene;
        SInt32 localID = 1;
        for (int i = 0; i < kGameObjectCount; ++i)
        {
            GameObject* go = NewResetObject<GameObject>();
            go->SetName("object");
            Transform* transform = NewResetObject<Transform>();
            go->AttachComponent(*transform);
            go->MakeActive();
            scene.AddObject(localID++, *go);
            scene.AddObject(localID++, *transform);
            made.push_back(go);
            made.push_back(transform);
        }
        scene.WriteToFile(JoinPath(folder.string().c_str(), "level0"), DataForgeOptions());
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroyObjectInstance(*it);
    }

    std::filesystem::path folder;
    std::unique_ptr<PlayerPersistentManager> manager;
};

SceneData& Data()
{
    static SceneData data;
    return data;
}

// The baseline: every object of both files read on the main thread, straight from the files, then destroyed.
double DirectReadSeconds()
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<Object*> objects;
    for (const char* name : {"sharedassets1.assets", "level0"})
    {
        SerializedFile file;
        const EngineString path = JoinPath(Data().folder.string().c_str(), name);
        if (!file.InitializeRead(path, nullptr, kPersistentFileBlockSize, 2, 0, 0))
            return 0.0;
        for (const SerializedObjectEntry& entry : file.GetObjects())
        {
            Object* object = nullptr;
            file.ReadObject(entry.m_PathID, 0, kCreateObjectDefault, false, nullptr, nullptr, object);
            objects.push_back(object);
        }
    }
    const double seconds = SecondsSince(start);
    for (Object* object : objects)
        DestroyObjectInstance(object);
    return seconds;
}

void BM_BlockingSceneLoad(benchmark::State& state)
{
    Data();
    double loadSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        AsyncOperation* load = QueueLevelLoad("level0", "sharedassets1.assets", 1, kLoadLevelSingle, true);
        PreloadManager::Instance().UpdateOrBlock();
        loadSeconds += SecondsSince(start);
        load->DropReference();
        // The assets of the last copy go, so every load reads them again.
        UnloadSerializedFile("sharedassets1.assets");
    }
    double directSeconds = 0.0;
    for (int i = 0; i < int(state.iterations()); ++i)
        directSeconds += DirectReadSeconds();
    const double objectsPerSecond = double(kObjectCount) * double(state.iterations()) / loadSeconds;
    state.counters["objects_per_s"] = objectsPerSecond;
    state.counters["vs_direct_read"] = directSeconds / loadSeconds;
}
BENCHMARK(BM_BlockingSceneLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BackgroundSceneLoadStall(benchmark::State& state)
{
    Data();
    PreloadManager& preload = PreloadManager::Instance();
    preload.SetThreadPriority(int(state.range(0)));
    double integrationStall = 0.0;
    double switchStall = 0.0;
    int frames = 0;
    for (auto _ : state)
    {
        AsyncOperation* load = QueueLevelLoad("level0", "sharedassets1.assets", 1, kLoadLevelSingle, false);
        while (!load->IsDone())
        {
            const auto start = std::chrono::steady_clock::now();
            preload.UpdateOrBlock();
            const double stall = SecondsSince(start);
            if (load->IsDone())
                switchStall = std::max(switchStall, stall);
            else
                integrationStall = std::max(integrationStall, stall);
            ++frames;
            Thread::SleepSeconds(kFrameSeconds);
        }
        load->DropReference();
        UnloadSerializedFile("sharedassets1.assets");
    }
    state.counters["budget_ms"] = preload.GetIntegrationBudgetSeconds() * 1000.0;
    state.counters["integration_stall_ms"] = integrationStall * 1000.0;
    state.counters["switch_ms"] = switchStall * 1000.0;
    state.counters["frames"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_BackgroundSceneLoadStall)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
