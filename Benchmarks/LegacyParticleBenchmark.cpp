// One frame of 1,000 legacy emitters of about 50 particles each with their animators (emission, ageing, damping,
// colour keys, integration, bounds) and their sorted billboards for one camera, through the engine's emitters and
// renderers, next to a plain loop in this file doing the same integration, depth sort and quad writes; and the line
// strip builder over 10,000 points next to a plain loop writing the same camera-facing band. "ratio" is the plain
// loop's time over the engine's (aims: 0.5 for the particles, 0.8 for the strip).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Renderer/LineBuilder.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderer.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
// Times engine code against hand-written loops within the same iteration and reports only the
// engine's share as the benchmark time. For particles, a world of game objects is built once and
// kept, while its plain counterpart is built on every call of the benchmark function; both advance
// by the same fixed step. For the strip, engine and loop take turns writing one output buffer. The
// plain loops repeat the engine settings as literals (50 births a second, damping 0.9, force -1,
// view offset -60, widths 0.5 and 0.1), so a change on one side must be made on the other or the
// ratio compares different work.
constexpr int kEmitterCount = 1000;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kLinePoints = 10000;

struct Emitters
{
    std::vector<ParticleEmitter*> emitters;
    std::vector<ParticleRenderer*> renderers;
    VertexChannelBindings channels;

    // Order matters here: classes are registered before objects of them are created, and the
    // device is installed before the view matrix is loaded into it. The raw pointers kept in the
    // two lists are not released by this struct.
    Emitters()
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                                &RegisterClass_ParticleEmitter, &RegisterClass_EllipsoidParticleEmitter,
                                &RegisterClass_ParticleAnimator, &RegisterClass_ParticleRenderer});
        StartTestMessageHandling();
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
        Matrix4x4f view;
        view.MakeTranslation(Vector3f(0, 0, -60));
        CurrentGfxDevice().LoadViewMatrix(view.GetPtr());
        for (int i = 0; i < kEmitterCount; ++i)
        {
            auto* gameObject = static_cast<GameObject*>(
                Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            gameObject->Reset();
            gameObject->AwakeObject(kAwakeFromCode);
            Transform* transform = NewResetObject<Transform>();
            gameObject->AttachComponent(*transform);
            // Lays the emitters out in 40 columns and 25 rows around the origin: i = 85 is column
            // 5, row 2, so it lands at (-15, -10, 0).
            transform->SetLocalPosition(Vector3f(float(i % 40) - 20.0f, float(i / 40) - 12.0f, 0));
            auto* emitter = NewResetObject<EllipsoidParticleEmitter>();
            // 50 a second living a second: about 50 particles each.
            emitter->m_MinEmission = emitter->m_MaxEmission = 50.0f;
            emitter->m_MinEnergy = emitter->m_MaxEnergy = 1.0f;
            emitter->m_RndVelocity = Vector3f(1, 1, 1);
            gameObject->AttachComponent(*emitter);
            auto* animator = NewResetObject<ParticleAnimator>();
            animator->m_Damping = 0.9f;
            animator->m_Force = Vector3f(0, -1, 0);
            gameObject->AttachComponent(*animator);
            auto* renderer = NewResetObject<ParticleRenderer>();
            renderer->m_StretchParticles = kLegacySortedBillboard;
            gameObject->AttachComponent(*renderer);
            gameObject->MakeActive();
            emitters.push_back(emitter);
            renderers.push_back(renderer);
        }
        // 70 frames of 1/60 s are about 1.17 s, longer than the one-second life, so births and
        // deaths already balance when timing starts. With a shorter warm-up the first timed frames
        // would handle fewer particles.
        for (int frame = 0; frame < 70; ++frame)
            for (ParticleEmitter* emitter : emitters)
                emitter->UpdateParticleSystem(kFrame);
    }

    // Updates the whole set before drawing any of it, so each renderer sees this frame's
    // particles.
    void Frame()
    {
        for (ParticleEmitter* emitter : emitters)
            emitter->UpdateParticleSystem(kFrame);
        for (ParticleRenderer* renderer : renderers)
            renderer->Render(0, channels);
    }
};

Emitters& GetEmitters()
{
    // Built on first use and shared by later calls, since the library may call a benchmark
    // function several times while it settles the iteration count. The particles carry on from
    // where the previous call left them.
    static Emitters emitters;
    return emitters;
}

// The same work as a plain loop: per emitter an array of particles, aged and removed, damped, pushed and moved, with
// a packed colour blend and bounds; sorted by depth; four view-space corners per particle.
struct PlainParticle
{
    Vector3f position, velocity;
    float size, energy, startEnergy;
    UInt32 color;
};

struct PlainVertex
{
    Vector3f position, normal;
    UInt32 color;
    float uv[2];
};

struct Plain
{
    // Gives kEmitterCount empty lists: an int does not convert implicitly to a vector, so the
    // braces select the size constructor.
    std::vector<std::vector<PlainParticle>> emitters{kEmitterCount};
    std::vector<PlainVertex> vertices;
    float carry = 0.0f;

    Plain()
    {
        // Staggers the remaining life from 0 to 0.98 s, so deaths are spread over the coming
        // second instead of falling in one frame. The particle with i = 0 goes in the first frame.
        for (std::vector<PlainParticle>& particles : emitters)
            for (int i = 0; i < 50; ++i)
                particles.push_back(
                    {Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f), 0.1f, float(i) / 50.0f, 1.0f, 0xFFFFFFFFu});
    }

    void Frame()
    {
        const float dt = kFrame;
        // Damping is a factor per second, so the step's share is 0.9^(1/60), about 0.9982; sixty
        // such steps multiply back to 0.9.
        const float damping = std::pow(0.9f, dt);
        // Keeps the fraction of a birth for later frames: each adds 0.833, so the first yields
        // none, the second reaches 1.667 and yields one, leaving 0.667. The carry is shared, so
        // every emitter gets the same number of births.
        carry += 50.0f * dt;
        const int born = int(carry);
        carry -= float(born);
        for (std::vector<PlainParticle>& particles : emitters)
        {
            // Newborns get one extra step of energy because the loop below ages them at once,
            // which brings them back to about 1. Without that ageing the colour weight would be
            // 259, which the mask would wrap to 3.
            for (int k = 0; k < born; ++k)
                particles.push_back(
                    {Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f), 0.1f, 1.0f + dt, 1.0f, 0xFFFFFFFFu});
            // Starts with inverted bounds so that the first surviving particle sets both ends; an
            // emitter with no survivors keeps them inverted.
            Vector3f low(1e30f, 1e30f, 1e30f), high = -low;
            for (std::size_t i = 0; i < particles.size();)
            {
                PlainParticle& p = particles[i];
                p.energy -= dt;
                if (p.energy <= 0.0f)
                {
                    // Fills the gap with the last particle instead of shifting the rest. The index
                    // stays put so that the moved particle is aged too; advancing here would skip
                    // it for this frame. The order this disturbs is restored by the depth sort.
                    p = particles.back();
                    particles.pop_back();
                    continue;
                }
                const UInt32 w = UInt32(p.energy / p.startEnergy * 255.0f) & 255u;
                // Scales two channels per multiplication, with eight spare bits between them: 255
                // * 255 = 65025 still fits in 16 bits, so no channel spills into its neighbour.
                // With w = 128, a channel of 255 becomes 32640 and then 127.
                p.color = (((p.color & 0x00FF00FFu) * w) >> 8 & 0x00FF00FFu) |
                          ((p.color >> 8 & 0x00FF00FFu) * w & 0xFF00FF00u);
                p.velocity = p.velocity * damping + Vector3f(0, -dt, 0);
                p.position += p.velocity * dt;
                low = Min(low, p.position);
                high = Max(high, p.position);
                ++i;
            }
            benchmark::DoNotOptimize(low);
            benchmark::DoNotOptimize(high);
            // Sorting by world z gives the same order as view z, because the view only shifts z by
            // a constant. Equal depths keep their relative order.
            std::stable_sort(particles.begin(), particles.end(),
                             [](const PlainParticle& a, const PlainParticle& b)
                             { return a.position.z < b.position.z; });
            // One buffer serves the emitters in turn, so its capacity is reused and allocation
            // dies out after the first frames.
            vertices.resize(particles.size() * 4);
            for (std::size_t i = 0; i < particles.size(); ++i)
            {
                const Vector3f q = particles[i].position + Vector3f(0, 0, -60);
                const float h = particles[i].size * 0.5f;
                const Vector3f corners[4] = {Vector3f(q.x - h, q.y + h, q.z), Vector3f(q.x + h, q.y + h, q.z),
                                             Vector3f(q.x + h, q.y - h, q.z), Vector3f(q.x - h, q.y - h, q.z)};
                for (int k = 0; k < 4; ++k)
                    vertices[i * 4 + std::size_t(k)] = {
                        corners[k], Vector3f(0, 0, 1), particles[i].color, {float(k == 1 || k == 2), float(k < 2)}};
            }
            benchmark::DoNotOptimize(vertices.data());
        }
    }
};

void BM_LegacyParticleFrame(benchmark::State& state)
{
    Emitters& emitters = GetEmitters();
    Plain plain;
    double engine = 0.0, loop = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        emitters.Frame();
        const double engineSeconds = SecondsSince(start);
        engine += engineSeconds;
        // Only the engine's seconds go to the library; the plain loop's time reaches the counters
        // alone.
        state.SetIterationTime(engineSeconds);
        start = std::chrono::steady_clock::now();
        plain.Frame();
        loop += SecondsSince(start);
    }
    const double iterations = double(state.iterations());
    state.counters["engine_ms"] = engine * 1e3 / iterations;
    state.counters["plain_ms"] = loop * 1e3 / iterations;
    state.counters["ratio"] = loop / engine;
}

void BM_LineStrip(benchmark::State& state)
{
    std::vector<Vector3f> points(kLinePoints);
    // The steady rise in y keeps neighbouring points apart even where the sine turns and x barely
    // changes.
    for (int i = 0; i < kLinePoints; ++i)
        points[std::size_t(i)] = Vector3f(std::sin(float(i) * 0.01f) * 10.0f, float(i) * 0.001f, -20.0f);
    std::vector<StripVertex> out(std::size_t(kLinePoints) * 2);
    LineParameters params;
    // The strip is written straight into this vector, two vertices per point, so it must keep its
    // size and outlive the calls.
    params.output = out.data();
    params.startWidth = 0.5f;
    params.endWidth = 0.1f;
    params.m_StartColor = ColorRGBA32(255, 0, 0, 255);
    params.m_EndColor = ColorRGBA32(0, 0, 255, 255);
    params.cameraMatrix.MakeTranslation(Vector3f(0, 0, -5));
    double engine = 0.0, loop = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        BuildLineStrip(params, points.data(), kLinePoints);
        benchmark::DoNotOptimize(out.data());
        const double engineSeconds = SecondsSince(start);
        engine += engineSeconds;
        state.SetIterationTime(engineSeconds);
        // The plain band: each point into camera space, the 2D perpendicular of its segment, two vertices.
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kLinePoints; ++i)
        {
            const Vector3f c = params.cameraMatrix.TransformPoint(points[std::size_t(i)]);
            const Vector3f n =
                params.cameraMatrix.TransformPoint(points[std::size_t(i == kLinePoints - 1 ? i - 1 : i + 1)]);
            float dx = n.x - c.x, dy = n.y - c.y;
            const float t = float(i) / float(kLinePoints - 1);
            // Folds half the width and the division by segment length into one factor, so the raw
            // dx and dy need no separate normalising. Halfway along, the width is 0.3 and the
            // offset 0.15 to each side. The floor of 1e-20 avoids dividing by zero: coincident
            // points have dx = dy = 0, and both vertices fall on the point.
            const float h = ((1 - t) * 0.5f + t * 0.1f) * 0.5f / std::max(std::sqrt(dx * dx + dy * dy), 1e-20f);
            const ColorRGBA32 color(ColorRGBA(1 - t, 0, t, 1));
            out[std::size_t(i) * 2] = {Vector3f(c.x + dy * h, c.y - dx * h, c.z), color, Vector2f(t, 1)};
            out[std::size_t(i) * 2 + 1] = {Vector3f(c.x - dy * h, c.y + dx * h, c.z), color, Vector2f(t, 0)};
        }
        benchmark::DoNotOptimize(out.data());
        loop += SecondsSince(start);
    }
    state.counters["engine_us"] = engine * 1e6 / double(state.iterations());
    state.counters["plain_us"] = loop * 1e6 / double(state.iterations());
    state.counters["ratio"] = loop / engine;
}
} // namespace

// Manual time is needed for the SetIterationTime values to be used; otherwise the plain loops
// would count in the reported time.
BENCHMARK(BM_LegacyParticleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineStrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
