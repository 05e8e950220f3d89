// One step of 20 particle systems of about 5,000 particles each with the shape (cone), velocity, force, velocity
// limit, rotation, size, colour and texture-sheet modules on: the engine's step on the job workers plus each system's
// drawing values (size, colour, sheet position), next to a plain structure-of-arrays loop in this file that applies
// the same formulas on one thread with every curve as its polynomial. "ratio" is the plain loop's time over the
// engine's (the aim is 0.5 or better).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGeometry.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr int kSystemCount = 20;
constexpr float kStep = 0.02f;
// A rate of 5,000 per second for particles that live one second keeps each system near 5,000 particles.
constexpr float kRate = 5000.0f;

// The curve every module uses: 1 at birth falling to 0.25 at death, a closed form of two keys.
void SetFalling(MinMaxCurve& curve, float scale)
{
    curve.minMaxState = kMMCCurve;
    curve.scalar = scale;
    const Keyframe keys[] = {Keyframe(0, 1, 0, -0.75f), Keyframe(1, 0.25f, -0.75f, 0)};
    curve.maxCurve.Assign(keys, keys + 2);
    curve.UpdateOptimizedCurve();
}

struct Systems
{
    std::vector<ParticleSystem*> systems;
    ParticleRenderValues values{kMemTempAlloc};

    Systems()
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_ParticleSystem});
        StartTestMessageHandling();
        for (int i = 0; i < kSystemCount; ++i)
        {
            GameObject* gameObject = static_cast<GameObject*>(
                Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            gameObject->Reset();
            gameObject->AwakeObject(kAwakeFromCode);
            Transform* transform = NewResetObject<Transform>();
            gameObject->AttachComponent(*transform);
            transform->SetLocalPosition(Vector3f(float(i) * 4.0f, 0, 0));
            ParticleSystem* system = NewResetObject<ParticleSystem>();
            system->GetSettings().randomSeed = UInt32(i + 1);
            InitialModule& initial = system->GetInitialModule();
            initial.GetSpeedCurve().scalar = 3.0f;
            initial.GetSizeCurve().scalar = 0.2f;
            initial.SetMaxNumParticles(10000);
            system->GetEmissionModule().GetEmissionData().rate.scalar = kRate;
            // The default shape is the cone.
            system->GetVelocityModule().SetEnabled(true);
            SetFalling(system->GetVelocityModule().GetX(), 0.5f);
            SetFalling(system->GetVelocityModule().GetY(), 0.25f);
            SetFalling(system->GetVelocityModule().GetZ(), 0.1f);
            system->GetForceModule().SetEnabled(true);
            SetFalling(system->GetForceModule().GetX(), 0.2f);
            SetFalling(system->GetForceModule().GetY(), -2.0f);
            SetFalling(system->GetForceModule().GetZ(), 0.1f);
            system->GetClampVelocityModule().SetEnabled(true);
            SetFalling(system->GetClampVelocityModule().GetMagnitude(), 4.0f);
            system->GetClampVelocityModule().SetDampen(0.5f);
            system->GetRotationModule().SetEnabled(true);
            SetFalling(system->GetRotationModule().GetCurve(), 2.0f);
            system->GetSizeModule().SetEnabled(true);
            SetFalling(system->GetSizeModule().GetCurve(), 1.0f);
            system->GetColorModule().SetEnabled(true);
            system->GetColorModule().GetGradient().minMaxState = kMMGRandomBetweenTwoColors;
            system->GetColorModule().GetGradient().minColor = ColorRGBA32(255, 80, 20, 255);
            system->GetUVModule().SetEnabled(true);
            system->GetUVModule().SetTiles(4, 4);
            SetFalling(system->GetUVModule().GetFrameOverTime(), 1.0f);
            gameObject->AttachComponent(*system);
            gameObject->MakeActive();
            system->Play();
            systems.push_back(system);
        }
        // Into the steady state: every system holds about a second of particles.
        for (int step = 0; step < 60; ++step)
            ParticleSystem::UpdateSystems(ParticleSystem::GetUpdateList(), kStep, false);
    }

    void Step()
    {
        ParticleSystem::UpdateSystems(ParticleSystem::GetUpdateList(), kStep, false);
        for (ParticleSystem* system : systems)
        {
            system->ComputeRenderValues(system->GetParticleArrays(), values);
            benchmark::DoNotOptimize(values.frames.data());
        }
    }
};

Systems& GetSystems()
{
    static Systems systems;
    return systems;
}

// The same work as a plain loop over one structure of arrays per system. Each curve is the cubic c(t) of the
// falling curve above times a scale, evaluated inline.
float Falling(float t)
{
    // ((c0 t + c1) t + c2) t + c3 of the two keys (0, 1) and (1, 0.25) with slopes -0.75.
    return ((0.0f * t + 0.0f) * t - 0.75f) * t + 1.0f;
}

struct PlainParticles
{
    std::vector<Vector3f> position, velocity, animated;
    std::vector<float> lifetime, startLifetime, size, rotation, rotationalSpeed, random, drawnSize, frame;
    std::vector<UInt32> color, drawnColor;
};

struct Plain
{
    std::vector<PlainParticles> systems{kSystemCount};
    UInt32 seed = 1;

    float Random()
    {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 9) * (1.0f / 8388608.0f);
    }

    void Emit(PlainParticles& p, int n, float age)
    {
        for (int k = 0; k < n; ++k)
        {
            // A cone of 25 degrees and radius 1 around z.
            const float angle = Random() * 6.2831855f, radius = std::sqrt(Random());
            const float spread = std::tan(25.0f * 3.14159265f / 180.0f);
            const Vector3f offset(std::cos(angle) * radius, std::sin(angle) * radius, 0.0f);
            const Vector3f direction = Normalize(Vector3f(offset.x * spread, offset.y * spread, 1.0f));
            p.position.push_back(offset);
            p.velocity.push_back(direction * 3.0f);
            p.animated.push_back(Vector3f::zero);
            p.lifetime.push_back(1.0f - age);
            p.startLifetime.push_back(1.0f);
            p.size.push_back(0.2f);
            p.rotation.push_back(0.0f);
            p.rotationalSpeed.push_back(0.0f);
            p.random.push_back(Random());
            p.color.push_back(0xFFFFFFFFu);
        }
    }

    Plain()
    {
        for (PlainParticles& p : systems)
            for (int i = 0; i < 5000; ++i)
                Emit(p, 1, float(i) / 5000.0f);
    }

    void Step()
    {
        const float dt = kStep;
        for (PlainParticles& p : systems)
        {
            std::size_t count = p.position.size();
            for (std::size_t i = 0; i < count;)
            {
                const float t = (p.startLifetime[i] - p.lifetime[i]) / p.startLifetime[i];
                const float c = Falling(t);
                // Velocity for the step only, force into the velocity, the limit on the total, rotation.
                p.animated[i] = Vector3f(0.5f * c, 0.25f * c, 0.1f * c);
                p.velocity[i] += Vector3f(0.2f * c, -2.0f * c, 0.1f * c) * dt;
                Vector3f u = p.velocity[i] + p.animated[i];
                const float speed = Magnitude(u), limit = 4.0f * c;
                if (limit < speed)
                    u = u * ((limit + (speed - limit) * 0.5f) / speed);
                p.velocity[i] = u - p.animated[i];
                p.rotationalSpeed[i] = 2.0f * c;
                p.lifetime[i] -= dt;
                if (p.lifetime[i] < 0.0f)
                {
                    --count;
                    p.position[i] = p.position[count];
                    p.velocity[i] = p.velocity[count];
                    p.animated[i] = p.animated[count];
                    p.lifetime[i] = p.lifetime[count];
                    p.startLifetime[i] = p.startLifetime[count];
                    p.size[i] = p.size[count];
                    p.rotation[i] = p.rotation[count];
                    p.rotationalSpeed[i] = p.rotationalSpeed[count];
                    p.random[i] = p.random[count];
                    p.color[i] = p.color[count];
                    continue;
                }
                p.position[i] += (p.velocity[i] + p.animated[i]) * dt;
                p.rotation[i] += p.rotationalSpeed[i] * dt;
                ++i;
            }
            for (auto* array : {&p.lifetime, &p.startLifetime, &p.size, &p.rotation, &p.rotationalSpeed, &p.random})
                array->resize(count);
            p.position.resize(count);
            p.velocity.resize(count);
            p.animated.resize(count);
            p.color.resize(count);
            Emit(p, int(kRate * dt), 0.0f);

            // Drawing values: size over life, a colour between two by the random value, the sheet position.
            count = p.position.size();
            p.drawnSize.resize(count);
            p.drawnColor.resize(count);
            p.frame.resize(count);
            for (std::size_t i = 0; i < count; ++i)
            {
                const float t = (p.startLifetime[i] - p.lifetime[i]) / p.startLifetime[i];
                const float c = Falling(t);
                p.drawnSize[i] = p.size[i] * std::max(c, 0.0f);
                const UInt32 g = UInt32(80.0f + 175.0f * p.random[i]), b = UInt32(20.0f + 235.0f * p.random[i]);
                p.drawnColor[i] = (p.color[i] & 0xFF0000FFu) | (g << 8) | (b << 16);
                p.frame[i] = c - std::floor(c);
            }
            benchmark::DoNotOptimize(p.frame.data());
            benchmark::DoNotOptimize(p.drawnColor.data());
        }
    }
};

void BM_ParticleModulesStep(benchmark::State& state)
{
    const int workers = int(state.range(0));
    CreateJobScheduler(workers);
    Systems& systems = GetSystems();
    Plain plain;
    double engine = 0.0, loop = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        systems.Step();
        const double engineSeconds = SecondsSince(start);
        engine += engineSeconds;
        state.SetIterationTime(engineSeconds);
        start = std::chrono::steady_clock::now();
        plain.Step();
        loop += SecondsSince(start);
    }
    DestroyJobScheduler();
    const double iterations = double(state.iterations());
    std::size_t particles = 0;
    for (ParticleSystem* system : systems.systems)
        particles += std::size_t(system->GetParticleCount());
    state.counters["workers"] = workers;
    state.counters["particles"] = double(particles);
    state.counters["engine_ms"] = engine * 1e3 / iterations;
    state.counters["plain_ms"] = loop * 1e3 / iterations;
    state.counters["ratio"] = loop / engine;
}
} // namespace

BENCHMARK(BM_ParticleModulesStep)->Arg(1)->Arg(4)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
