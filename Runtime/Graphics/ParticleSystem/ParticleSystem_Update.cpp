// The frame of particle systems: preparing on the main thread, one simulation job per system on the job workers,
// finishing on the main thread; and Simulate with prewarm, which runs the same steps at once.

#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Threads/JobScheduler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Frame time is cut into equal steps of at most this long.
constexpr float kMaxStepSize = 0.03f;
// Shorter steps leave the system untouched.
constexpr float kMinStepSize = 0.00001f;
// One update runs at most this many steps. Time beyond them (a prewarm over particles that live for days, a playback
// speed in the millions) is dropped from the start of the stretch, so no value from a file or a script makes one
// call run for minutes; only particles older than the steps that run are missing.
constexpr float kMaxStepsPerUpdate = 10000.0f;
// Events one system may record in a frame; later ones are dropped while their particles still die and collide.
constexpr int kMaxSubEmitterEvents = 1024;

float FixedTimestep()
{
    const TimeManager* time = TimeManager::Instance();
    return time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
}

Vector3f PhysicsGravity()
{
    const PhysicsManager* physics = PhysicsManager::Instance();
    return physics != nullptr ? physics->GetGravity() : Vector3f(0.0f, -9.81f, 0.0f);
}

int SaturatingAdd(int a, int b)
{
    return int(std::clamp<long long>(static_cast<long long>(a) + b, INT_MIN, INT_MAX));
}
} // namespace

void ParticleSystem::UpdateAll()
{
    const TimeManager* time = TimeManager::Instance();
    if (time == nullptr)
        return;
    const float dt = time->GetDeltaTime();
    if (dt >= 0.0001f)
        UpdateSystems(GetUpdateList(), dt, false);
}

float ParticleSystem::GetStepSize(float d, bool fromScript)
{
    if (fromScript)
        return FixedTimestep();
    if (double(d) > double(kMaxStepSize))
        return d / std::ceil(d / kMaxStepSize);
    return d;
}

void ParticleSystem::FinishSystems(SystemList& list)
{
    // A system may leave the list while it finishes: walk a detached copy, putting each node back first.
    SystemList pending;
    pending.Swap(list);
    for (ParticleSystem& system : pending)
    {
        list.Append(system.m_ListNode);
        system.FinishUpdate();
    }
}

void ParticleSystem::UpdateSystems(SystemList& list, float dt, bool fromScript)
{
    if (dt < 0.0001f)
    {
        SystemList pending;
        pending.Swap(list);
        for (ParticleSystem& system : pending)
        {
            list.Append(system.m_ListNode);
            if (system.PrepareUpdate(dt))
                system.FinishUpdate();
        }
        return;
    }
    // A sub-emitter that receives its first particles joins the list during the frame: the frame runs over the
    // systems listed at its start.
    dynamic_array<ParticleSystem*> systems(kMemTempAlloc);
    for (ParticleSystem& system : list)
        systems.push_back(&system);
    RunSystems(systems.data(), systems.size(), dt, fromScript);
    FinishSystems(list);
}

void ParticleSystem::RunSystems(ParticleSystem* const* systems, std::size_t count, float dt, bool fromScript)
{
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k)
    {
        ParticleSystem& system = *systems[k];
        system.m_State.eventCapacity = system.CountSubEmitterEvents(dt, fromScript);
        total += std::size_t(system.m_State.eventCapacity);
    }
    // One block for every system's events; without it no event is recorded and particles still die.
    dynamic_array<SubEmitterEvent> block(kMemTempAlloc);
    if (!block.resize_raw(total))
        total = 0;

    // Every system is prepared before any job starts: preparing one may touch its sub-emitters' storage (rotation
    // axes for mesh drawing), which their jobs must not be running over.
    dynamic_array<ParticleSystem*> prepared(kMemTempAlloc);
    std::size_t next = 0;
    for (std::size_t k = 0; k < count; ++k)
    {
        ParticleSystem& system = *systems[k];
        ParticleSystemState& state = system.m_State;
        const int capacity = total != 0 ? state.eventCapacity : 0;
        state.eventCapacity = 0;
        if (!system.PrepareUpdate(dt))
            continue;
        state.events = capacity > 0 ? block.data() + next : nullptr;
        state.eventCount = 0;
        state.eventCapacity = capacity;
        next += std::size_t(capacity);
        system.m_JobDeltaTime = dt;
        system.m_JobFromScript = fromScript;
        prepared.push_back(&system);
    }
    JobScheduler* scheduler = JobScheduler::Instance();
    const JobScheduler::JobGroupID group = scheduler != nullptr ? scheduler->OpenGroup(0) : -1;
    for (ParticleSystem* system : prepared)
    {
        if (group < 0 || !scheduler->AddJob(group, &ParticleSystem::UpdateJob, system))
            UpdateJob(system);
    }
    if (group >= 0)
        scheduler->FinishGroup(group);

    for (std::size_t k = 0; k < count; ++k)
    {
        ParticleSystem& system = *systems[k];
        if (system.m_State.eventCount > 0)
            system.ProcessSubEmitterEvents(fromScript);
        system.ClearSubEmitterBookkeeping();
    }
}

std::uint32_t ParticleSystem::UpdateJob(void* userData)
{
    ParticleSystem& system = *static_cast<ParticleSystem*>(userData);
    system.Update(system.m_JobDeltaTime, system.m_JobFromScript);
    return 0;
}

bool ParticleSystem::PrepareUpdate(float dt)
{
    GameObject* gameObject = ResolveGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    m_State.emitOverDistance = m_EmissionModule.GetEmissionData().type == kEmissionTypeDistance;

    const Transform* transform = gameObject->FindComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    const Quaternionf rotation = transform != nullptr ? transform->GetRotation() : Quaternionf::identity();
    m_State.localToWorld.MakeTranslationRotation(position, rotation);
    m_State.emitterScale = Vector3f(1.0f, 1.0f, 1.0f);
    if (m_State.playing && dt > 0.0001f)
    {
        m_State.emitterVelocity =
            m_Settings.moveWithTransform ? Vector3f::zero : (position - m_State.lastPosition) / dt;
        m_State.lastPosition = position;
    }
    // Gravity is read here, on the main thread, and brought into the particles' space once for the frame.
    const Vector3f gravity = PhysicsGravity();
    m_State.gravity = m_Settings.moveWithTransform ? Inverse(rotation) * gravity : gravity;
    if (GetCollisionModule().GetEnabled())
        GetCollisionModule().UpdatePlanes(m_Settings, m_State);
    PrepareRendererState();
    const SubModule& sub = GetSubModule();
    if (sub.GetEnabled() && sub.HasSubEmitter(kSubEmitterBirth))
        m_Particles.EnsureEmitAccumulators();
    return true;
}

void ParticleSystem::Update(float dt, bool fromScript)
{
    const float limit = (fromScript ? FixedTimestep() : kMaxStepSize) * kMaxStepsPerUpdate;
    const float d = std::min(std::max(m_Settings.speed, 0.0f) * dt, limit);
    const float s = GetStepSize(d, fromScript);
    if (!(s >= kMinStepSize))
        return;
    if (m_State.playing)
    {
        m_State.accumulatedTime += d;
        if (m_State.emitOverDistance)
        {
            float t1 = m_State.time + m_State.accumulatedTime;
            t1 = m_Settings.looping ? std::fmod(t1, m_Settings.lengthInSec) : std::min(t1, m_Settings.lengthInSec);
            // A stopped system emits no more, over distance as over time.
            EmitParticles(m_State.time, t1, d, !m_State.stopEmitting);
        }
        SimulateSteps(0, s);
        UpdateMaxSizeScale();
    }
    UpdateBounds();
    if (m_State.sortMode == kParticleSortYoungestFirst || m_State.sortMode == kParticleSortOldestFirst)
        SortParticles(Matrix4x4f::identity, m_Particles, m_State.sortMode);
}

void ParticleSystem::ConsumeStartDelay(float& accumulated)
{
    if (m_State.delayLeft > 0.0f)
    {
        m_State.delayLeft -= accumulated;
        accumulated = std::max(-m_State.delayLeft, 0.0f);
        m_State.delayLeft = std::max(m_State.delayLeft, 0.0f);
    }
}

void ParticleSystem::SimulateSteps(std::uint32_t first, float s)
{
    ConsumeStartDelay(m_State.accumulatedTime);
    // Written so that time that is not a number (an infinite delay or speed from a file) runs no step.
    if (!(m_State.accumulatedTime >= s))
        return;
    do
    {
        m_State.extraSteps = int(std::min(m_State.accumulatedTime / s, float(INT_MAX / 2))) - 1;
        const float t0 = m_State.time;
        AdvanceTime(s);
        if (!m_Settings.looping && m_Settings.lengthInSec <= m_State.time)
        {
            m_State.stopped = true;
            m_State.stopEmitting = true;
        }
        UpdateModules(first, s);
        EmitParticles(t0, m_State.time, s, !(m_State.emitOverDistance || m_State.stopEmitting));
        const float before = m_State.accumulatedTime;
        m_State.accumulatedTime -= s;
        // Frame time far beyond the step (a huge speed) can no longer be counted down in floats: drop it.
        if (m_State.accumulatedTime == before || !(m_State.accumulatedTime == m_State.accumulatedTime))
            m_State.accumulatedTime = 0.0f;
    } while (m_State.accumulatedTime >= s);
    m_State.extraSteps = 0;
}

void ParticleSystem::AdvanceTime(float s)
{
    m_State.time += s;
    for (int e = 0; e < m_State.eventCount; ++e)
        m_State.events[e].age += s;
    if (m_Settings.looping)
    {
        if (m_State.time > m_Settings.lengthInSec)
            m_State.time -= m_Settings.lengthInSec;
    }
    else
    {
        m_State.time = std::min(m_State.time, m_Settings.lengthInSec);
    }
}

void ParticleSystem::UpdateModules(std::uint32_t first, float s)
{
    UpdateStepModules(first, m_Particles.GetParticleCount(), s);
    Integrate(first, s);
    std::uint32_t count = m_Particles.GetParticleCount();
    const SubModule& sub = GetSubModule();
    if (sub.GetEnabled())
        sub.Update(m_Settings, m_State, m_Particles, first, count, s);
    const CollisionModule& collision = GetCollisionModule();
    if (collision.GetEnabled())
    {
        std::uint32_t end = count;
        collision.Update(m_Settings, m_State, m_Particles, first, end, count, s);
        m_Particles.Resize(count);
    }
}

bool ParticleSystem::AdvanceParticle(std::uint32_t i, std::uint32_t& count, float s)
{
    ParticleArrays& p = m_Particles;
    p.lifetime[i] -= s;
    if (p.lifetime[i] < 0.0f)
    {
        KillParticle(m_Settings, m_State, p, i, count);
        return false;
    }
    p.position[i] += (p.velocity[i] + p.animatedVelocity[i]) * s;
    p.rotation[i] += p.rotationalSpeed[i] * s;
    return true;
}

void ParticleSystem::UpdateStepModules(std::uint32_t first, std::uint32_t end, float s)
{
    m_InitialModule.Update(m_Settings, m_State, m_Particles, first, end, s);
    const RotationModule& rotation = GetRotationModule();
    if (rotation.GetEnabled())
        rotation.Update(m_Particles, first, end);
    VelocityModule& velocity = GetVelocityModule();
    if (velocity.GetEnabled())
        velocity.Update(m_Settings, m_State, m_Particles, first, end);
    ForceModule& force = GetForceModule();
    if (force.GetEnabled())
        force.Update(m_Settings, m_State, m_Particles, first, end, s);
    const ClampVelocityModule& clamp = GetClampVelocityModule();
    if (clamp.GetEnabled())
        clamp.Update(m_Settings, m_State, m_Particles, first, end);
    const RotationBySpeedModule& rotationBySpeed = GetRotationBySpeedModule();
    if (rotationBySpeed.GetEnabled())
        rotationBySpeed.Update(m_Particles, first, end);
}

void ParticleSystem::Integrate(std::uint32_t first, float s)
{
    ParticleArrays& p = m_Particles;
    std::uint32_t count = p.GetParticleCount();
    for (std::uint32_t i = first; i < count;)
    {
        if (AdvanceParticle(i, count, s))
            ++i;
    }
    p.Resize(count);
}

void ParticleSystem::EmitParticles(float t0, float t1, float dt, bool withRate)
{
    int rateCount = 0;
    if (withRate && m_EmissionModule.GetEnabled())
    {
        const int count =
            EmissionModule::ComputeCount(m_State.emissionAccumulator, m_EmissionModule.GetEmissionData(),
                                         m_State.emitterVelocity, t0, t1, dt, m_Settings.lengthInSec, rateCount);
        m_State.pendingEmitCount = SaturatingAdd(m_State.pendingEmitCount, count);
    }
    if (m_State.pendingEmitCount > 0)
    {
        const std::uint32_t first = AllocateParticles(m_State.pendingEmitCount);
        const Matrix4x4f& matrix = m_Settings.moveWithTransform ? Matrix4x4f::identity : m_State.localToWorld;
        StartParticles(m_State.emissionAccumulator, m_State.emitterVelocity, matrix, first, dt, t1, rateCount);
    }
    m_State.pendingEmitCount = 0;
}

std::uint32_t ParticleSystem::AllocateParticles(int count)
{
    const std::uint32_t first = m_Particles.GetParticleCount();
    const long long limit = std::max(m_InitialModule.GetMaxNumParticles(), 0);
    const std::uint32_t size = std::uint32_t(std::min(limit, static_cast<long long>(first) + std::max(count, 0)));
    if (!m_Particles.Resize(size))
        return m_Particles.GetParticleCount();
    return first;
}

void ParticleSystem::StartParticles(const EmissionAccumulator& timing, const Vector3f& velocity,
                                    const Matrix4x4f& matrix, std::uint32_t first, float dt, float t, int rateCount)
{
    ParticleArrays& p = m_Particles;
    m_InitialModule.Start(m_Settings, p, matrix, first, t);
    if (m_ShapeModule.GetEnabled())
        m_ShapeModule.Start(p, matrix, first);

    const float u = t / m_Settings.lengthInSec;
    const MinMaxCurve& startSpeed = m_InitialModule.GetSpeedCurve();
    const float inherit = m_InitialModule.GetInheritVelocity();
    std::uint32_t count = p.GetParticleCount();
    for (std::uint32_t i = first; i < count;)
    {
        const std::uint32_t k = i - first;
        // The rate particles are spread over the step, counted back from its end; the others start at its end.
        const float off =
            k < std::uint32_t(std::max(rateCount, 0)) ? (timing.fraction + float(k)) * timing.interval : 0.0f;
        p.velocity[i] *= startSpeed.Evaluate(u, p.randomValue[i]);
        const float a = off * dt;
        UpdateStepModules(i, i + 1, a);
        p.velocity[i] += velocity * inherit;
        p.position[i] -= velocity * ((off + float(m_State.extraSteps)) * dt);
        if (!AdvanceParticle(i, count, a))
            continue;
        if (GetSubModule().GetEnabled())
            GetSubModule().Update(m_Settings, m_State, p, i, i + 1, a);
        if (GetCollisionModule().GetEnabled())
        {
            std::uint32_t end = i + 1;
            const std::uint32_t before = count;
            GetCollisionModule().Update(m_Settings, m_State, p, i, end, count, a);
            if (count != before)
                continue; // it died on impact: slot i holds another new particle
        }
        ++i;
    }
    p.Resize(count);
}

void ParticleSystem::UpdateMaxSizeScale()
{
    m_State.maxSizeScale = 1.0f;
    m_State.tilesX = 1;
    m_State.tilesY = 1;
    m_InitialModule.UpdateMaxValues(m_State);
    if (GetSizeModule().GetEnabled())
        GetSizeModule().UpdateMaxValues(m_State);
    if (GetUVModule().GetEnabled())
        GetUVModule().UpdateMaxValues(m_State);
    if (GetSizeBySpeedModule().GetEnabled())
        GetSizeBySpeedModule().UpdateMaxValues(m_State);
}

void ParticleSystem::UpdateBounds()
{
    const std::uint32_t count = m_Particles.GetParticleCount();
    if (count == 0)
    {
        m_State.boundsMin = m_State.boundsMax = Vector3f::zero;
        return;
    }
    Vector3f low = m_Particles.position[0], high = low;
    for (std::uint32_t i = 1; i < count; ++i)
    {
        low = Min(low, m_Particles.position[i]);
        high = Max(high, m_Particles.position[i]);
    }
    const float margin = m_State.maxSizeScale * 1.42f * 0.5f;
    m_State.boundsMin = low - Vector3f(margin, margin, margin);
    m_State.boundsMax = high + Vector3f(margin, margin, margin);
}

void ParticleSystem::FinishUpdate()
{
    if (m_Particles.GetParticleCount() == 0 && m_State.playing && m_State.stopEmitting)
    {
        m_State.playing = false;
        m_ListNode.Unlink();
    }
    HandBoundsToRenderer();
}

void ParticleSystem::Simulate(float t)
{
    if (!m_State.playing)
        Play(false);
    ConsumeStartDelay(t);
    float span = 0.0f;
    if (!PrepareSimulate(t, span))
        return;
    // The same passes as a frame, for this system alone and at once.
    if (span < 0.0001f)
    {
        if (PrepareUpdate(span))
            FinishUpdate();
    }
    else
    {
        ParticleSystem* self = this;
        RunSystems(&self, 1, span, true);
        FinishUpdate();
    }
    m_State.playing = false;
    m_State.stopped = false;
}

bool ParticleSystem::PrepareSimulate(float t, float& span)
{
    const float s = FixedTimestep();
    const float lifetime = m_InitialModule.GetLifeTimeCurve().scalar;
    const float length = m_Settings.lengthInSec;
    if (!m_Settings.looping && t > length + lifetime)
        return false;

    const float m = GetSubModule().GetEnabled() ? std::max(lifetime, GetMaxSubEmitterLifetime(lifetime)) : lifetime;
    const float r = s > 0.0f ? std::fmod(t, s) : 0.0f;
    float start = t - m - r;
    span = m + r;
    if (!m_Settings.prewarm)
    {
        start = std::max(start, 0.0f);
        span = std::min(span, t);
    }

    // Whole cycles before the start change nothing but the emission phase: fold the start into one cycle, and
    // estimate that phase over one cycle, and as many steps as an update runs, at most.
    const float skip = std::min({std::fabs(start), length, s * kMaxStepsPerUpdate});
    const bool backwards = start < 0.0f;
    start = std::fmod(start, length);
    if (start < 0.0f)
        start += length;
    m_State.time = std::fmod(start, length);

    EmissionAccumulator accumulator;
    if (m_EmissionModule.GetEnabled() && s >= kMinStepSize)
    {
        int dropped = 0;
        for (float c = start; c + 0.0001f < start + skip;)
        {
            EmissionModule::ComputeCount(accumulator, m_EmissionModule.GetEmissionData(), Vector3f::zero,
                                         std::fmod(c, length), std::fmod(c + s, length), s, length, dropped);
            const float next = c + s;
            if (next == c)
                break;
            c = next;
        }
    }
    m_State.emissionAccumulator.fraction = backwards ? 1.0f - accumulator.fraction : accumulator.fraction;
    return true;
}

int ParticleSystem::CountSubEmitterEvents(float dt, bool fromScript)
{
    const SubModule& sub = GetSubModule();
    if (!sub.GetEnabled())
        return 0;
    ParticleSystem* subs[kSubEmitterKindCount];
    sub.GetSubEmitters(subs);
    int present = 0;
    for (int kind = 0; kind < kSubEmitterKindCount; ++kind)
    {
        ParticleSystem* emitter = subs[kind];
        if (emitter == nullptr)
            continue;
        m_State.hasSubEmitter[kind] = true;
        m_State.subEmitterEmission[kind] = emitter->m_EmissionModule.GetEmissionData();
        // It emits only what events give it from now on, and ignores Play.
        emitter->m_State.stopEmitting = true;
        emitter->m_State.isSubEmitter = true;
        ++present;
    }
    if (const ParticleSystem* birth = subs[kSubEmitterBirth])
    {
        m_State.birthSubEmitterDelay = birth->m_Settings.startDelay;
        m_State.birthSubEmitterDuration =
            birth->m_Settings.looping ? std::numeric_limits<float>::max() : birth->m_Settings.lengthInSec;
        m_State.birthSubEmitterLifetime = birth->m_InitialModule.GetLifeTimeCurve().scalar;
    }
    if (present == 0)
        return 0;

    // An estimate of the particles that may die, collide or be born this frame, from the steps the frame cuts: live
    // particles now, plus what each step emits. A step too short to run (a fixed timestep of 0) counts none.
    const float s = GetStepSize(dt, fromScript);
    const float length = m_Settings.lengthInSec;
    EmissionAccumulator accumulator;
    double live = double(m_Particles.GetParticleCount());
    double total = 0.0;
    float t = m_State.time;
    for (int k = 0; s >= kMinStepSize && float(k + 1) * s <= dt && k < int(kMaxStepsPerUpdate) &&
                    total < double(kMaxSubEmitterEvents);)
    {
        ++k;
        float t1 = m_State.time + float(k) * s;
        float stretch = s;
        if (m_Settings.looping)
            t1 = std::fmod(t1, length);
        else
        {
            t1 = std::min(t1, length);
            stretch = t1 - t;
        }
        if (m_EmissionModule.GetEnabled())
        {
            int rateCount = 0;
            live += EmissionModule::ComputeCount(accumulator, m_EmissionModule.GetEmissionData(),
                                                 m_State.emitterVelocity, t, t1, stretch, length, rateCount);
        }
        t = t1;
        total += live;
    }
    return int(std::min((total + 5.0 + live) * present, double(kMaxSubEmitterEvents)));
}

void ParticleSystem::ProcessSubEmitterEvents(bool fromScript)
{
    ParticleSystem* subs[kSubEmitterKindCount];
    GetSubModule().GetSubEmitters(subs);
    // A system that is its own sub-emitter appends to this list while it is walked; the list's capacity bounds it.
    for (int e = 0; e < m_State.eventCount; ++e)
    {
        const SubEmitterEvent event = m_State.events[e];
        ParticleSystem* emitter = event.kind >= 0 && event.kind < kSubEmitterKindCount ? subs[event.kind] : nullptr;
        if (emitter == nullptr || event.count <= 0)
            continue;

        // The sub-emitter's frame: its forward axis along the particle's motion, its up axis as near the world's up
        // (or forward, for motion along z) as it can be; the identity for motion too slow or too upright to say.
        const float speed = Magnitude(event.velocity);
        const Vector3f direction = speed > 0.00001f ? event.velocity / speed : Vector3f::zero;
        const float a = std::fabs(direction.z);
        const Vector3f hint = Vector3f(0.0f, 0.0f, 1.0f) * (1.0f - a) + Vector3f(0.0f, 1.0f, 0.0f) * a;
        Matrix4x4f frame = Matrix4x4f::identity;
        const Vector3f side = Cross(hint, direction);
        if (speed > 0.00001f && Magnitude(side) >= 0.00001f)
        {
            const Vector3f x = Normalize(side);
            const Vector3f y = Cross(direction, x);
            if (std::fabs(Magnitude(y) - 1.0f) <= 0.000001f)
                frame.SetPositionAndBasis(Vector3f::zero, x, y, direction);
        }
        frame.SetPosition(event.position);
        Vector3f velocity = event.velocity;
        if (emitter->m_Settings.moveWithTransform)
        {
            Matrix4x4f worldToLocal;
            InvertAffineMatrix4x4(emitter->m_State.localToWorld, worldToLocal);
            frame = worldToLocal * frame;
            velocity = worldToLocal.TransformVector(velocity);
        }

        const float s = GetStepSize(event.age, fromScript);
        float time = event.time;
        if (emitter->m_Settings.looping)
            time = std::fmod(time, emitter->m_Settings.lengthInSec);
        const std::uint32_t first = emitter->AllocateParticles(event.count);
        const EmissionAccumulator timing{event.interval, event.fraction};
        emitter->StartParticles(timing, velocity, frame, first, event.dt, time, event.rateCount);
        if (first == 0 && !emitter->m_State.playing && emitter->m_State.stopped)
        {
            emitter->m_State.playing = true;
            emitter->m_State.stopEmitting = true;
            GetUpdateList().Append(emitter->m_ListNode);
        }
        // The new particles catch up with the time the parent ran since the event, in whole steps.
        if (s > 0.0001f)
        {
            const float steps = std::min(std::floor(event.age / s), kMaxStepsPerUpdate);
            for (int k = 0; k < int(steps); ++k)
                emitter->UpdateModules(first, s);
        }
    }
    m_State.eventCount = 0;
}

void ParticleSystem::ClearSubEmitterBookkeeping()
{
    m_State.events = nullptr;
    m_State.eventCount = 0;
    m_State.eventCapacity = 0;
    for (bool& present : m_State.hasSubEmitter)
        present = false;
    m_State.birthSubEmitterDelay = 0.0f;
    m_State.birthSubEmitterDuration = 0.0f;
    m_State.birthSubEmitterLifetime = 0.0f;
}
