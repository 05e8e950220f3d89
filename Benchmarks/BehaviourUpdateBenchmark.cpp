// One run of the Update list over 10,000 enabled behaviours on active game objects, against a plain loop of virtual
// Update calls over the same objects. The list moves every node to a temporary ring and back so that behaviours
// may join and leave during the run; the baseline has none of that. Both are reported in nanoseconds per behaviour
// next to each other; "ratio" > 1 is what the list's safety costs.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/GameObject.h"
#include "Testing/TestClassRegistry.h"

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

private:
    BehaviourListNode m_UpdateNode{this};
};
TAVIX_IMPLEMENT_OBJECT_CLASS(CountingBehaviour, kConcreteClass)

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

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
} // namespace

BENCHMARK_MAIN();
