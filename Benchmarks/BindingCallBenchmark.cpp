// What a script pays to call the engine through its bindings: 100,000 reads of Transform.position and 100,000 calls
// of Material.SetColor from C#, next to 100,000 calls of an internal call that does nothing, all looped inside C# on
// the real runtime.
//
// Counters: "empty_ns_per_call", "position_ns_per_call" and "set_color_ns_per_call", the time per call of each loop;
// "position_ratio" and "set_color_ratio", each binding's time over the empty call's (its overhead as a multiple of the
// bare managed-to-native transition).

#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/ScopedManager.h"
#include "Testing/Scripting/ScriptTestFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int kCalls = 100000;

using Clock = std::chrono::steady_clock;

void EmptyInternalCall() {}

void InstallCalls()
{
    InstallInternalCallTables();
    gMono.mono_add_internal_call("BindingCalls.Calls::Empty", reinterpret_cast<const void*>(&EmptyInternalCall));
}

// The script fixtures' start and stop outside a test, with every binding registered, a transform on a game object
// and a material on a one-pass shader for the loops to call.
class BindingCallScene : public ScriptTest
{
public:
    bool Start()
    {
        SetGfxDevice(new NullGfxDevice());
        StartScriptTest({.installer = &InstallCalls,
                         .classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                                     &RegisterClass_TimeManager, &RegisterClass_BuildSettings, &RegisterClass_Shader,
                                     &RegisterClass_Material},
                         .messages = true});
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        LoadScripts({"BindingCallScripts.dll"});
        if (m_Manager == nullptr)
            return false;

        auto* gameObject = static_cast<GameObject*>(
            Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->Reset();
        auto* transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        gameObject->MakeActive();
        transform->SetPosition(Vector3f(1, 2, 3));
        m_Transform = GetScriptWrapper(transform);

        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        shader->SetScript(EngineString(
            "Shader \"Bench\" { Properties { _Color (\"Main\", Color) = (1,1,1,1) } SubShader { Pass { } } }"));
        m_Material = GetScriptWrapper(Material::CreateWithShader(shader, 0));

        m_Empty = StaticMethod("BindingCalls", "Calls", "EmptyCalls", 1);
        m_Position = StaticMethod("BindingCalls", "Calls", "PositionGets", 2);
        m_SetColor = StaticMethod("BindingCalls", "Calls", "ColorSets", 2);
        return m_Transform != nullptr && m_Material != nullptr && m_Empty != nullptr && m_Position != nullptr &&
               m_SetColor != nullptr;
    }

    void Stop()
    {
        m_Settings.Reset();
        m_Time.Reset();
        StopScriptTest();
        Shader::CleanupClass();
        DestroyGfxDevice();
    }

    // Seconds one run of the loop takes.
    double Run(MonoMethod* method, MonoObject* target)
    {
        int count = kCalls;
        void* withTarget[] = {target, &count};
        void* countOnly[] = {&count};
        MonoObject* exception = nullptr;
        const Clock::time_point start = Clock::now();
        gMono.mono_runtime_invoke(method, nullptr, target != nullptr ? withTarget : countOnly, &exception);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return exception == nullptr ? seconds : -1.0;
    }

    MonoObject* m_Transform = nullptr;
    MonoObject* m_Material = nullptr;
    MonoMethod* m_Empty = nullptr;
    MonoMethod* m_Position = nullptr;
    MonoMethod* m_SetColor = nullptr;

private:
    void TestBody() override {}

    ScopedManager<TimeManager> m_Time;
    ScopedManager<BuildSettings> m_Settings;
};

void BM_BindingCalls(benchmark::State& state)
{
    BindingCallScene scene;
    if (!scene.Start())
    {
        state.SkipWithError("the script runtime or the benchmark's objects could not be set up");
        scene.Stop();
        return;
    }
    double empty = 0, position = 0, setColor = 0;
    for (auto _ : state)
    {
        const double e = scene.Run(scene.m_Empty, nullptr);
        const double p = scene.Run(scene.m_Position, scene.m_Transform);
        const double c = scene.Run(scene.m_SetColor, scene.m_Material);
        if (e < 0 || p < 0 || c < 0)
        {
            state.SkipWithError("a loop raised a managed exception");
            break;
        }
        empty += e;
        position += p;
        setColor += c;
    }
    const double calls = double(kCalls) * double(state.iterations());
    if (calls > 0 && empty > 0)
    {
        state.counters["empty_ns_per_call"] = empty * 1e9 / calls;
        state.counters["position_ns_per_call"] = position * 1e9 / calls;
        state.counters["set_color_ns_per_call"] = setColor * 1e9 / calls;
        state.counters["position_ratio"] = position / empty;
        state.counters["set_color_ratio"] = setColor / empty;
    }
    scene.Stop();
}
BENCHMARK(BM_BindingCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
