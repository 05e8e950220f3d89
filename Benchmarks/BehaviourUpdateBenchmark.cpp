// One run of the Update list over 10,000 enabled behaviours on active game objects, against a plain loop of virtual
// Update calls over the same objects. The list moves every node to a temporary ring and back so that behaviours
// may join and leave during the run; the baseline has none of that. Both are reported in nanoseconds per behaviour
// next to each other; "ratio" > 1 is what the list's safety costs.
//
// Where the runtime and the test scripts are built, a second run calls real C# Update methods (compiled with mcs) on
// 100,000 script behaviours through the same list, against two baselines in the same run: as many engine-side
// behaviours run through a list of their own ("script_ratio": what a call into the runtime costs over an engine-side
// call), and a managed loop that calls the same Update of the same behaviours through an array of delegates
// ("managed_loop_ratio": what the engine's list and its calls into the runtime cost over a loop inside it). A third
// run calls the same Update of the same behaviours through the gateway's cached native entry from a plain loop, in one
// batch ("gateway_ns_per_call", and "gateway_vs_managed_loop": the floor of a per-call route into the runtime, which
// the list cannot beat).

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/GameObject.h"
#include "Testing/TestClassRegistry.h"

#ifdef TAVIX_MONO_TEST_DATA
#include "Runtime/GameCode/BehaviourUpdateList.h"
#include "Runtime/GameCode/ScriptCallBatch.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoScript.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#endif
#include "Benchmarks/Support/BenchmarkClock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
class CountingBehaviour : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(CountingBehaviour, Behaviour, 212)
public:
    CountingBehaviour(MemLabel label, SInt32 mode) : Behaviour(label, mode) {}
    void Update() override { ++m_Count; }
    void JoinUpdateLists() override { GetUpdateBehaviourList().Add(m_UpdateNode, -1); }
    void LeaveUpdateLists() override { GetUpdateBehaviourList().Unlink(m_UpdateNode); }

    std::uint64_t m_Count = 0;

protected:
    BehaviourListNode m_UpdateNode{this};
};
TAVIX_IMPLEMENT_OBJECT_CLASS(CountingBehaviour, kConcreteClass)

using Clock = std::chrono::steady_clock;

void BM_UpdateListAgainstVirtualLoop(benchmark::State& state)
{
    const int count = int(state.range(0));
    StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                            &RegisterClass_Behaviour, &RegisterClass_CountingBehaviour});
    StartTestMessageHandling();

    std::vector<GameObject*> gameObjects;
    std::vector<Behaviour*> behaviours;
    for (int i = 0; i < count; ++i)
    {
        GameObject* go = static_cast<GameObject*>(
            Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        go->MakeActive();
        Behaviour* behaviour = static_cast<Behaviour*>(
            Object::CreateObjectOfClass(CountingBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        go->AttachComponent(*behaviour);
        gameObjects.push_back(go);
        behaviours.push_back(behaviour);
    }
    BehaviourUpdateList& list = GetUpdateBehaviourList();
    list.Run(); // moves the joined behaviours from pending to active

    double listSeconds = 0, baselineSeconds = 0;
    std::int64_t calls = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        list.Run();
        Clock::time_point middle = Clock::now();
        for (Behaviour* behaviour : behaviours)
            behaviour->Update();
        Clock::time_point end = Clock::now();
        listSeconds += Seconds(middle - start);
        baselineSeconds += Seconds(end - middle);
        calls += count;
    }
    benchmark::DoNotOptimize(static_cast<CountingBehaviour*>(behaviours[0])->m_Count);
    state.counters["list_ns_per_behaviour"] = listSeconds * 1e9 / double(calls);
    state.counters["virtual_ns_per_behaviour"] = baselineSeconds * 1e9 / double(calls);
    state.counters["ratio"] = listSeconds / baselineSeconds;

    for (std::size_t i = 0; i < behaviours.size(); ++i)
    {
        gameObjects[i]->WillDestroy();
        gameObjects[i]->RemoveComponentAt(0);
        DestroyObjectInstance(behaviours[i]);
        DestroyObjectInstance(gameObjects[i]);
    }
    CleanupAllClassRecords();
}
BENCHMARK(BM_UpdateListAgainstVirtualLoop)->Arg(10000);

#ifdef TAVIX_MONO_TEST_DATA
// The engine-side baseline of the script run: counts like CountingBehaviour, but in a list apart from the script
// behaviours', so each list can be timed alone.
BehaviourUpdateList& EngineSideUpdateList()
{
    static BehaviourUpdateList list(&Behaviour::Update);
    return list;
}

class ListedCountingBehaviour : public CountingBehaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(ListedCountingBehaviour, CountingBehaviour, 213)
public:
    ListedCountingBehaviour(MemLabel label, SInt32 mode) : CountingBehaviour(label, mode) {}
    void JoinUpdateLists() override { EngineSideUpdateList().Add(m_UpdateNode, -1); }
    void LeaveUpdateLists() override { EngineSideUpdateList().Unlink(m_UpdateNode); }
};
TAVIX_IMPLEMENT_OBJECT_CLASS(ListedCountingBehaviour, kConcreteClass)

// The script fixtures' start and stop, outside a test: the runtime from the benchmark's data folder and a
// MonoManager that loaded the counting scripts.
class ScriptUpdateScene : public ScriptTest
{
public:
    bool Start()
    {
        StartScriptTest({.classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Behaviour,
                                     &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour,
                                     &RegisterClass_CountingBehaviour, &RegisterClass_ListedCountingBehaviour},
                         .messages = true});
        LoadScripts({"CountingScripts.dll"});
        return m_Manager != nullptr;
    }
    void Stop() { StopScriptTest(); }
    // Update calls counted by the scripts since the last call.
    std::int64_t TakeScriptCalls()
    {
        MonoObject* calls = CallStaticManagedMethod(ScriptMethod("TakeCalls"), nullptr);
        return calls != nullptr ? *static_cast<std::int64_t*>(gMono.mono_object_unbox(calls)) : -1;
    }
    // The parameterless static method of the counting script.
    MonoMethod* ScriptMethod(const char* name) { return StaticMethod("CountingScripts", "CountingScript", name, 0); }

private:
    void TestBody() override {}
};

GameObject* NewActiveGameObject()
{
    GameObject* go = static_cast<GameObject*>(
        Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    go->MakeActive();
    return go;
}

void BM_ScriptUpdateAgainstEngineUpdate(benchmark::State& state)
{
    const int count = int(state.range(0));
    ScriptUpdateScene scene;
    if (!scene.Start())
    {
        scene.Stop();
        state.SkipWithError("the runtime or the counting scripts did not load");
        return;
    }
    MonoScript* script = NewTestScript("CountingScripts.dll", "CountingScripts", "CountingScript");
    std::vector<ListedCountingBehaviour*> engineSide;
    // Each script behaviour's instance ID and managed instance, for the gateway's loop.
    std::vector<std::pair<SInt32, MonoObject*>> scriptInstances;
    for (int i = 0; i < count; ++i)
    {
        MonoBehaviour* scripted = AttachTestScript(*NewActiveGameObject(), script);
        scriptInstances.emplace_back(scripted->GetInstanceID(), scripted->GetInstance());
        Behaviour* behaviour = static_cast<Behaviour*>(
            Object::CreateObjectOfClass(ListedCountingBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        NewActiveGameObject()->AttachComponent(*behaviour);
        engineSide.push_back(static_cast<ListedCountingBehaviour*>(behaviour));
    }
    BehaviourUpdateList& scriptList = GetUpdateBehaviourList();
    BehaviourUpdateList& engineList = EngineSideUpdateList();
    // The first runs move the joined behaviours from pending to active.
    scriptList.Run();
    engineList.Run();
    scene.TakeScriptCalls();
    CallStaticManagedMethod(scene.ScriptMethod("MakeUpdateDelegates"), nullptr);
    MonoMethod* runDelegates = scene.ScriptMethod("RunUpdateDelegates");
    const ManagedMethodEntry& update = script->GetMethodCache()[kUpdateSlot];

    double scriptSeconds = 0, engineSeconds = 0, managedLoopSeconds = 0, gatewaySeconds = 0;
    std::int64_t calls = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        scriptList.Run();
        Clock::time_point middle = Clock::now();
        engineList.Run();
        Clock::time_point engineEnd = Clock::now();
        CallStaticManagedMethod(runDelegates, nullptr);
        Clock::time_point managedEnd = Clock::now();
        {
            ScriptCallBatch batch;
            for (const auto& [instanceID, instance] : scriptInstances)
                CallManagedMethodFor(instanceID, update, instance);
        }
        Clock::time_point end = Clock::now();
        scriptSeconds += Seconds(middle - start);
        engineSeconds += Seconds(engineEnd - middle);
        managedLoopSeconds += Seconds(managedEnd - engineEnd);
        gatewaySeconds += Seconds(end - managedEnd);
        calls += count;
    }
    benchmark::DoNotOptimize(engineSide[0]->m_Count);
    const std::int64_t scriptCalls = scene.TakeScriptCalls();
    state.counters["script_ns_per_call"] = scriptSeconds * 1e9 / double(calls);
    state.counters["engine_ns_per_call"] = engineSeconds * 1e9 / double(calls);
    state.counters["managed_loop_ns_per_call"] = managedLoopSeconds * 1e9 / double(calls);
    state.counters["gateway_ns_per_call"] = gatewaySeconds * 1e9 / double(calls);
    state.counters["script_ratio"] = scriptSeconds / engineSeconds;
    state.counters["managed_loop_ratio"] = scriptSeconds / managedLoopSeconds;
    state.counters["gateway_vs_managed_loop"] = gatewaySeconds / managedLoopSeconds;
    scene.Stop();
    // Once through the list, once through the delegates and once through the gateway's loop.
    if (scriptCalls != 3 * calls)
        state.SkipWithError("the scripts' Update did not run once per behaviour, run and baseline");
}
// Each call of the function makes 200,000 objects, so the iterations are fixed rather than searched for.
BENCHMARK(BM_ScriptUpdateAgainstEngineUpdate)->Arg(100000)->Iterations(20);
#endif
} // namespace

BENCHMARK_MAIN();
