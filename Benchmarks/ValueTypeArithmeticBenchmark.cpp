// What the engine assembly's value types cost a script: one million a + b * s on Vector3 and one million
// Quaternion * Vector3 products, each looped inside C# on the real runtime next to the same arithmetic written on
// plain floats in the same kind of loop.
//
// Counters: "vector_ns", "float_ns", "rotation_ns" and "float_rotation_ns", the time per step of each loop;
// "multiply_add_ratio" and "rotation_ratio", each value-type loop's time over its plain-float twin's.

#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Testing/Scripting/ScriptTestFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int kSteps = 1000000;

using Clock = std::chrono::steady_clock;

// The script fixtures' start and stop outside a test, with the engine assembly and the loops loaded.
class ValueTypeLoops : public ScriptTest
{
public:
    bool Start()
    {
        StartScriptTest({.installer = &InstallInternalCallTables});
        LoadScripts({"ValueTypeScripts.dll"});
        if (m_Manager == nullptr)
            return false;
        m_VectorLoop = StaticMethod("ValueTypeScripts", "Loops", "VectorMultiplyAdds", 1);
        m_FloatLoop = StaticMethod("ValueTypeScripts", "Loops", "FloatMultiplyAdds", 1);
        m_RotationLoop = StaticMethod("ValueTypeScripts", "Loops", "QuaternionRotations", 1);
        m_FloatRotationLoop = StaticMethod("ValueTypeScripts", "Loops", "FloatRotations", 1);
        return m_VectorLoop != nullptr && m_FloatLoop != nullptr && m_RotationLoop != nullptr &&
               m_FloatRotationLoop != nullptr;
    }

    void Stop() { StopScriptTest(); }

    // Seconds one run of the loop takes; negative when it raised.
    double Run(MonoMethod* loop)
    {
        int steps = kSteps;
        void* arguments[] = {&steps};
        MonoObject* exception = nullptr;
        const Clock::time_point start = Clock::now();
        gMono.mono_runtime_invoke(loop, nullptr, arguments, &exception);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return exception == nullptr ? seconds : -1.0;
    }

    MonoMethod* m_VectorLoop = nullptr;
    MonoMethod* m_FloatLoop = nullptr;
    MonoMethod* m_RotationLoop = nullptr;
    MonoMethod* m_FloatRotationLoop = nullptr;

private:
    void TestBody() override {}
};

void BM_ValueTypeArithmetic(benchmark::State& state)
{
    ValueTypeLoops loops;
    if (!loops.Start())
    {
        state.SkipWithError("the script runtime or the loops could not be set up");
        loops.Stop();
        return;
    }
    // Each loop runs once untimed, so the timed runs do not include compiling it.
    for (MonoMethod* loop : {loops.m_VectorLoop, loops.m_FloatLoop, loops.m_RotationLoop, loops.m_FloatRotationLoop})
        loops.Run(loop);
    double vector = 0, plain = 0, rotation = 0, plainRotation = 0;
    for (auto _ : state)
    {
        const double v = loops.Run(loops.m_VectorLoop);
        const double f = loops.Run(loops.m_FloatLoop);
        const double r = loops.Run(loops.m_RotationLoop);
        const double fr = loops.Run(loops.m_FloatRotationLoop);
        if (v < 0 || f < 0 || r < 0 || fr < 0)
        {
            state.SkipWithError("a loop raised a managed exception");
            break;
        }
        vector += v;
        plain += f;
        rotation += r;
        plainRotation += fr;
    }
    const double steps = double(kSteps) * double(state.iterations());
    if (steps > 0 && plain > 0 && plainRotation > 0)
    {
        state.counters["vector_ns"] = vector * 1e9 / steps;
        state.counters["float_ns"] = plain * 1e9 / steps;
        state.counters["rotation_ns"] = rotation * 1e9 / steps;
        state.counters["float_rotation_ns"] = plainRotation * 1e9 / steps;
        state.counters["multiply_add_ratio"] = vector / plain;
        state.counters["rotation_ratio"] = rotation / plainRotation;
    }
    loops.Stop();
}
BENCHMARK(BM_ValueTypeArithmetic)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
