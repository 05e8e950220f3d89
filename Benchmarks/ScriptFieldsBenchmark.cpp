// Loading script behaviours with their stored fields, against loading the same behaviours without fields. Two scenes
// written by DataForge hold 1,000 game objects, each with one behaviour: in the first a script with twenty fields of
// mixed kinds (ints, floats, bools, strings, vectors, a colour, a rotation, an enum, a nested class, an array and a
// list), all stored; in the second a script without fields. Each run loads both scenes (read, created, bound to
// their scripts and awoken) on the main thread, then destroys them.
//
// Counters: "fields_ns_per_behaviour" and "bare_ns_per_behaviour", the load time per behaviour of each scene;
// "ns_per_field", what one stored field adds (the difference over 20,000 fields); "ratio", the scene with fields
// over the scene without.

#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Testing/ScopedManager.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeScriptFields.h"
#include "Tools/DataForge/ForgeScripts.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
constexpr int kBehaviourCount = 1000;
constexpr int kFieldsPerBehaviour = 20;

using Clock = std::chrono::steady_clock;

// The twenty fields of FieldBenchmarkScripts.Fielded, in its order.
ScriptFieldForge TwentyFields(int seed)
{
    ScriptFieldForge fields;
    fields.Int("a", seed)
        .Int("b", seed + 1)
        .Int("c", seed + 2)
        .Int("d", seed + 3)
        .Float("e", 0.5f)
        .Float("f", 1.5f)
        .Float("g", 2.5f)
        .Float("h", 3.5f)
        .Bool("on", true)
        .Bool("visible", false)
        .String("title", "behaviour")
        .String("note", "a note of some length")
        .Vector3("position", Vector3f(1, 2, 3))
        .Vector3("velocity", Vector3f(4, 5, 6))
        .Color("tint", ColorRGBA(0.25f, 0.5f, 0.75f, 1))
        .Quaternion("turn", Quaternionf(0, 0, 0, 1))
        .Enum("phase", 1)
        .Nested("marker", "Tag", ScriptFieldForge().Int("id", seed).String("label", "marker"))
        .Array("counts", std::vector<SInt32>{1, 2, 3, 4})
        .Array("weights", std::vector<float>{0.25f, 0.5f, 0.75f, 1});
    return fields;
}

// The script fixtures' start and stop, outside a test: the runtime from the benchmark's data folder, a MonoManager
// that loaded the benchmark's scripts, and the managers that awaking behaviours use.
class FieldLoadScene : public ScriptTest
{
public:
    bool Start()
    {
        StartScriptTest(
            {.classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Behaviour,
                         &RegisterClass_Transform, &RegisterClass_TimeManager, &RegisterClass_DelayedCallManager,
                         &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour},
             .messages = true});
        m_Time.Make(kTimeManagerSlot);
        m_Calls.Make(kDelayedCallManagerSlot);
        LoadScripts({"FieldBenchmarkScripts.dll"});
        return m_Manager != nullptr;
    }
    void Stop()
    {
        m_Calls.Reset();
        m_Time.Reset();
        StopScriptTest();
    }

private:
    void TestBody() override {}

    ScopedManager<TimeManager> m_Time;
    ScopedManager<DelayedCallManager> m_Calls;
};

// Destroys every behaviour, transform, game object and script asset.
void DestroySceneObjects()
{
    for (SInt32 classID : {MonoBehaviour::kClassID, Transform::kClassID, GameObject::kClassID, MonoScript::kClassID})
    {
        dynamic_array<Object*> objects;
        Object::FindObjectsOfClass(classID, &objects, false);
        for (Object* object : objects)
            DestroyObjectInstance(object);
    }
}

// Writes the scene of the class: its script asset, then each game object with its transform and behaviour.
bool WriteScene(const EngineString& path, const char* className, bool withFields)
{
    MonoScript* script = ForgeScriptAsset(className, "FieldBenchmarkScripts", "FieldBenchmarkScripts.dll");
    DataForge forge;
    forge.AddObject(1, *script);
    SInt32 pathID = 2;
    for (int i = 0; i < kBehaviourCount; ++i)
    {
        auto* gameObject = static_cast<GameObject*>(
            Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->Reset();
        auto* transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        gameObject->MakeActive();
        MonoBehaviour* behaviour = ForgeScriptBehaviour(*gameObject, *script);
        if (withFields)
            forge.SetScriptFields(*behaviour, TwentyFields(i));
        forge.AddObject(pathID++, *gameObject);
        forge.AddObject(pathID++, *transform);
        forge.AddObject(pathID++, *behaviour);
    }
    const bool written = forge.WriteToFile(path, DataForgeOptions());
    DestroySceneObjects();
    return written;
}

// Loads the whole scene as a blocking scene load does and returns the seconds it took; then destroys it. Negative
// when the load failed.
double LoadSceneSeconds(const EngineString& path)
{
    auto files = std::make_unique<PlayerPersistentManager>(2);
    files->ReserveLowInstanceIDs();
    dynamic_array<SInt32> localIDs;
    dynamic_array<SInt32> ids;
    LoadProgress progress;
    const Clock::time_point start = Clock::now();
    const int result = files->LoadFileCompletelyThreaded(path, localIDs, ids, -1, true, progress);
    files->IntegrateAllThreadLoadedObjects();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    DestroySceneObjects();
    files.reset();
    return result == 0 && ids.size() == std::size_t(1 + 3 * kBehaviourCount) ? seconds : -1.0;
}

void BM_LoadBehavioursWithFieldsAgainstWithout(benchmark::State& state)
{
    FieldLoadScene scene;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavix-scriptfields-benchmark";
    std::filesystem::create_directories(folder);
    const EngineString fieldsPath = JoinPath(folder.string().c_str(), "fields");
    const EngineString barePath = JoinPath(folder.string().c_str(), "bare");
    if (!scene.Start() || !WriteScene(fieldsPath, "Fielded", true) || !WriteScene(barePath, "Bare", false))
    {
        scene.Stop();
        std::filesystem::remove_all(folder);
        state.SkipWithError("the runtime, the scripts or the scenes could not be made");
        return;
    }

    double fieldsSeconds = 0, bareSeconds = 0;
    std::int64_t loads = 0;
    bool failed = false;
    for (auto _ : state)
    {
        const double withFields = LoadSceneSeconds(fieldsPath);
        const double without = LoadSceneSeconds(barePath);
        failed = failed || withFields < 0 || without < 0;
        fieldsSeconds += withFields;
        bareSeconds += without;
        ++loads;
    }
    const double behaviours = double(loads) * kBehaviourCount;
    state.counters["fields_ns_per_behaviour"] = fieldsSeconds * 1e9 / behaviours;
    state.counters["bare_ns_per_behaviour"] = bareSeconds * 1e9 / behaviours;
    state.counters["ns_per_field"] = (fieldsSeconds - bareSeconds) * 1e9 / (behaviours * kFieldsPerBehaviour);
    state.counters["ratio"] = fieldsSeconds / bareSeconds;
    scene.Stop();
    std::filesystem::remove_all(folder);
    if (failed)
        state.SkipWithError("a scene did not load whole");
}
// Each run loads two scenes of 3,001 objects, so the iterations are fixed rather than searched for.
BENCHMARK(BM_LoadBehavioursWithFieldsAgainstWithout)->Iterations(20)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
