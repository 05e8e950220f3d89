// The instance-ID map against the standard hash map with the same keys, and the rate at which run-time objects are
// created and destroyed against plain allocation with a standard map as the registry. Each figure is reported
// next to its baseline from the same run; "ratio" < 1 means the engine's side is faster.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
class BenchObject : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(BenchObject, Object, 1)
public:
    BenchObject(MemLabel label, SInt32 mode) : Object(label, mode) {}
    int m_Payload[4] = {};
};
TAVIX_IMPLEMENT_OBJECT_CLASS(BenchObject, kConcreteClass)

using Clock = std::chrono::steady_clock;

// Lookups of every key once. Arguments: key count; the map sized as the engine makes it at start-up (1) or to fit
// the keys (0); the keys run-time IDs as the counter hands them out (0) or file IDs scattered over the whole range
// (1); looked up in random order (0) or in the order they were entered (1).
void BM_LookupAgainstUnorderedMap(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool startUpSized = state.range(1) != 0;
    const bool scatteredKeys = state.range(2) != 0;
    const bool enteredOrder = state.range(3) != 0;
    InstanceIDMap map(startUpSized ? kInstanceIDMapInitialSize : 0);
    std::unordered_map<int, Object*> baseline;
    std::vector<SInt32> keys;
    std::mt19937 random(7);
    while (int(keys.size()) < count)
    {
        const SInt32 key = scatteredKeys ? SInt32(random() & ~1u) : SInt32(-12 - 2 * int(keys.size()));
        if (key == 0 || key == InstanceIDMap::kDeletedKey || baseline.count(key) != 0)
            continue;
        Object* tag = reinterpret_cast<Object*>(std::uintptr_t(keys.size() + 1) * 16);
        map.insert({key, tag});
        baseline.emplace(key, tag);
        keys.push_back(key);
    }
    if (!enteredOrder)
        std::shuffle(keys.begin(), keys.end(), random);

    double mapSeconds = 0, baselineSeconds = 0;
    std::int64_t lookups = 0;
    for (auto _ : state)
    {
        std::uintptr_t sum = 0;
        Clock::time_point start = Clock::now();
        for (SInt32 key : keys)
            sum += reinterpret_cast<std::uintptr_t>(map.Lookup(key));
        Clock::time_point middle = Clock::now();
        for (SInt32 key : keys)
            sum += reinterpret_cast<std::uintptr_t>(baseline.find(key)->second);
        Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(sum);
        mapSeconds += Seconds(middle - start);
        baselineSeconds += Seconds(end - middle);
        lookups += count;
    }
    state.counters["map_ns"] = mapSeconds * 1e9 / double(lookups);
    state.counters["unordered_ns"] = baselineSeconds * 1e9 / double(lookups);
    state.counters["ratio"] = mapSeconds / baselineSeconds;
}
BENCHMARK(BM_LookupAgainstUnorderedMap)
    ->ArgNames({"keys", "startup", "scattered", "inorder"})
    ->Args({1000, 0, 0, 0})
    ->Args({1000, 1, 0, 0})
    ->Args({100000, 1, 0, 0})
    ->Args({1000, 1, 0, 1})
    ->Args({100000, 1, 0, 1})
    ->Args({1000, 1, 1, 0})
    ->Args({100000, 1, 1, 0});

// Create a batch of run-time objects by class ID, then destroy them, against new/delete with a standard map.
void BM_CreateAndDestroyRunTimeObjects(benchmark::State& state)
{
    const int batch = int(state.range(0));
    ResetClassRegistry();
    RegisterClass_BenchObject();
    InitializeAllClassRecords();
    std::vector<Object*> objects(batch);
    std::vector<BenchObject*> plain(batch);
    std::unordered_map<int, Object*> baseline;
    baseline.reserve(kInstanceIDMapInitialSize);
    int nextBaselineID = -10;

    double engineSeconds = 0, baselineSeconds = 0;
    std::int64_t created = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < batch; ++i)
            objects[i] = Object::CreateObjectOfClass(BenchObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
        for (int i = 0; i < batch; ++i)
            DestroyObjectInstance(objects[i]);
        Clock::time_point middle = Clock::now();
        for (int i = 0; i < batch; ++i)
        {
            nextBaselineID -= 2;
            plain[i] = TAVIX_NEW(BenchObject, kMemBaseObject)(kMemBaseObject, 0);
            baseline.emplace(nextBaselineID, plain[i]);
        }
        for (int i = 0; i < batch; ++i)
        {
            baseline.erase(nextBaselineID + 2 * i);
            // The baseline's objects never entered the object map, so their destructor has nothing to erase.
            DeleteObjectUnlocked(plain[i]);
        }
        Clock::time_point end = Clock::now();
        engineSeconds += Seconds(middle - start);
        baselineSeconds += Seconds(end - middle);
        created += batch;
    }
    state.counters["engine_objects_per_s"] = double(created) / engineSeconds;
    state.counters["baseline_objects_per_s"] = double(created) / baselineSeconds;
    state.counters["ratio"] = engineSeconds / baselineSeconds;
    CleanupAllClassRecords();
}
BENCHMARK(BM_CreateAndDestroyRunTimeObjects)->Arg(1000)->Arg(50000);
} // namespace

BENCHMARK_MAIN();
