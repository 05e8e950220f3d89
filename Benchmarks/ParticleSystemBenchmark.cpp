// One frame of 100 particle systems of about 1,000 particles each (emission, integration under gravity, bounds) and
// their camera-facing quads for one camera, through the engine's systems and renderers on the job workers, next to
// a plain structure-of-arrays loop in this file that does the same integration, bounds and quad writes on one
// thread. "ratio" is the plain loop's time over the engine's (the aim is 0.5 or better); "speedup" is the engine's
// frame with one worker over its frame with this run's worker count (0 workers: every job inline). The simulation runs
// one job per system; the quads of a system of about 1,000 particles are built on the main thread (chunks below 1,536
// particles are).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr int kSystemCount = 100;
constexpr float kFrame = 1.0f / 60.0f;
// A rate of 1,000 per second for particles that live one second keeps each system near 1,000 particles.
constexpr float kRate = 1000.0f;

struct Systems
{
    std::vector<ParticleSystemRenderer*> renderers;
    VertexChannelBindings channels;

    Systems()
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_ParticleSystem,
                                &RegisterClass_Renderer, &RegisterClass_ParticleSystemRenderer});
        StartTestMessageHandling();
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
        Matrix4x4f view;
        view.MakeTranslation(Vector3f(0, 0, -60));
        CurrentGfxDevice().LoadViewMatrix(view.GetPtr());
        for (int i = 0; i < kSystemCount; ++i)
        {
            GameObject* gameObject = static_cast<GameObject*>(
                Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            gameObject->Reset();
            gameObject->AwakeObject(kAwakeFromCode);
            Transform* transform = NewResetObject<Transform>();
            gameObject->AttachComponent(*transform);
            transform->SetLocalPosition(Vector3f(float(i % 10) * 4.0f - 20.0f, float(i / 10) * 4.0f - 20.0f, 0));
            ParticleSystem* system = NewResetObject<ParticleSystem>();
            system->GetSettings().randomSeed = UInt32(i + 1);
            system->GetInitialModule().SetGravityModifier(1.0f);
            system->GetInitialModule().GetSpeedCurve().scalar = 3.0f;
            system->GetInitialModule().GetSizeCurve().scalar = 0.2f;
            system->GetInitialModule().SetMaxNumParticles(2000);
            system->GetEmissionModule().GetEmissionData().rate.scalar = kRate;
            gameObject->AttachComponent(*system);
            auto* renderer = NewResetObject<ParticleSystemRenderer>();
            gameObject->AttachComponent(*renderer);
            renderer->SetMaxParticleSize(100.0f);
            gameObject->MakeActive();
            renderers.push_back(renderer);
        }
        // Into the steady state: every system holds about a second of particles.
        for (int frame = 0; frame < 70; ++frame)
            ParticleSystem::UpdateSystems(ParticleSystem::GetUpdateList(), kFrame, false);
    }

    // The frame's simulation and drawing, each timed.
    void Frame(double& simulation, double& drawing)
    {
        auto start = std::chrono::steady_clock::now();
        ParticleSystem::UpdateSystems(ParticleSystem::GetUpdateList(), kFrame, false);
        simulation += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (ParticleSystemRenderer* renderer : renderers)
            renderer->Render(0, channels);
        drawing += SecondsSince(start);
    }
};

Systems& GetSystems()
{
    static Systems systems;
    return systems;
}

// The same work as a plain loop: one structure of arrays per system, integrated under gravity with dying particles
// replaced by the last one, bounds, and four view-space corners per particle into one vertex array.
struct PlainParticles
{
    std::vector<Vector3f> position, velocity;
    std::vector<float> lifetime, size, rotation;
    std::vector<UInt32> color;
};

struct PlainVertex
{
    Vector3f position;
    Vector3f normal;
    UInt32 color;
    float uv[2];
    float tangent[4];
};

struct Plain
{
    std::vector<PlainParticles> systems{kSystemCount};
    std::vector<PlainVertex> vertices;

    Plain()
    {
        for (PlainParticles& p : systems)
        {
            for (int i = 0; i < 1000; ++i)
            {
                p.position.push_back(Vector3f(0, 0, 0));
                p.velocity.push_back(Vector3f(0, 0, 3));
                p.lifetime.push_back(float(i) / 1000.0f);
                p.size.push_back(0.2f);
                p.rotation.push_back(0.0f);
                p.color.push_back(0xFFFFFFFFu);
            }
        }
    }

    void Frame()
    {
        const Vector3f gravity(0, -9.81f, 0);
        const float dt = kFrame;
        for (PlainParticles& p : systems)
        {
            // Emission: new particles appended at the emitter, as many as the rate gives.
            for (int k = 0; k < int(kRate * dt); ++k)
            {
                p.position.push_back(Vector3f(0, 0, 0));
                p.velocity.push_back(Vector3f(0, 0, 3));
                p.lifetime.push_back(1.0f);
                p.size.push_back(0.2f);
                p.rotation.push_back(0.0f);
                p.color.push_back(0xFFFFFFFFu);
            }
            std::size_t count = p.position.size();
            for (std::size_t i = 0; i < count;)
            {
                p.lifetime[i] -= dt;
                if (p.lifetime[i] < 0.0f)
                {
                    --count;
                    p.position[i] = p.position[count];
                    p.velocity[i] = p.velocity[count];
                    p.lifetime[i] = p.lifetime[count];
                    p.size[i] = p.size[count];
                    p.rotation[i] = p.rotation[count];
                    p.color[i] = p.color[count];
                    continue;
                }
                p.velocity[i] += gravity * dt;
                p.position[i] += p.velocity[i] * dt;
                ++i;
            }
            p.position.resize(count);
            p.velocity.resize(count);
            p.lifetime.resize(count);
            p.size.resize(count);
            p.rotation.resize(count);
            p.color.resize(count);
            Vector3f low = count ? p.position[0] : Vector3f::zero, high = low;
            for (std::size_t i = 0; i < count; ++i)
            {
                low = Min(low, p.position[i]);
                high = Max(high, p.position[i]);
            }
            benchmark::DoNotOptimize(low);
            benchmark::DoNotOptimize(high);

            vertices.resize(count * 4);
            for (std::size_t i = 0; i < count; ++i)
            {
                const Vector3f q = p.position[i] + Vector3f(0, 0, -60);
                const float h = p.size[i] * 0.5f;
                const float s = std::sin(p.rotation[i]), c = std::cos(p.rotation[i]);
                const Vector3f corners[4] = {Vector3f(q.x + h * (s - c), q.y + h * (s + c), q.z),
                                             Vector3f(q.x + h * (c + s), q.y + h * (c - s), q.z),
                                             Vector3f(q.x + h * (c - s), q.y - h * (s + c), q.z),
                                             Vector3f(q.x - h * (c + s), q.y + h * (s - c), q.z)};
                for (int k = 0; k < 4; ++k)
                {
                    PlainVertex& v = vertices[i * 4 + std::size_t(k)];
                    v.position = corners[k];
                    v.normal = Vector3f(0, 0, 1);
                    v.color = p.color[i];
                    v.uv[0] = float(k & 1);
                    v.uv[1] = float(k >> 1);
                    v.tangent[0] = v.tangent[1] = v.tangent[2] = v.tangent[3] = 0.0f;
                }
            }
            benchmark::DoNotOptimize(vertices.data());
        }
    }
};

double gOneWorkerSeconds = 0.0;

void BM_ParticleFrame(benchmark::State& state)
{
    const int workers = int(state.range(0));
    CreateJobScheduler(workers);
    Systems& systems = GetSystems();
    Plain plain;
    double engine = 0.0, loop = 0.0, simulation = 0.0, drawing = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        systems.Frame(simulation, drawing);
        const double engineSeconds = SecondsSince(start);
        engine += engineSeconds;
        state.SetIterationTime(engineSeconds);
        start = std::chrono::steady_clock::now();
        plain.Frame();
        loop += SecondsSince(start);
    }
    DestroyJobScheduler();
    const double iterations = double(state.iterations());
    if (workers == 1)
        gOneWorkerSeconds = engine / iterations;
    state.counters["workers"] = workers;
    state.counters["engine_ms"] = engine * 1e3 / iterations;
    state.counters["plain_ms"] = loop * 1e3 / iterations;
    state.counters["simulate_ms"] = simulation * 1e3 / iterations;
    state.counters["draw_ms"] = drawing * 1e3 / iterations;
    state.counters["ratio"] = loop / engine;
    if (gOneWorkerSeconds > 0.0)
        state.counters["speedup"] = gOneWorkerSeconds / (engine / iterations);
}
} // namespace

BENCHMARK(BM_ParticleFrame)->Arg(1)->Arg(4)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
