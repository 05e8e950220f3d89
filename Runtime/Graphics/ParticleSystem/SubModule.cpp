/*
 * Works out during a system's step what its sub-emitters owe and records it as events instead of
 * emitting. Update walks a range of particles for birth events, and KillParticle adds a death
 * event before it removes a particle. Both go through EmitSubEmitterEvent, which appends to
 * state.events until the capacity is reached.
 */
#include "Runtime/Graphics/ParticleSystem/SubModule.h"

#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include <algorithm>

void SubModule::GetSubEmitters(ParticleSystem* (&subEmitters)[kSubEmitterKindCount]) const
{
    for (int kind = 0; kind < kSubEmitterKindCount; ++kind)
        subEmitters[kind] = m_SubEmitters[kind];
}

bool SubModule::HasSubEmitter(int kind) const
{
    return kind >= 0 && kind < kSubEmitterKindCount && m_SubEmitters[kind].Get() != nullptr;
}

void SubModule::RemoveDuplicates(ParticleSystem* (&subEmitters)[kSubEmitterKindCount])
{
    // Only the earlier slot of an equal pair is cleared, so {s, t, s} becomes {null, t, s}. Two
    // nulls also match, which changes nothing.
    for (int a = 0; a < kSubEmitterKindCount; ++a)
        for (int b = a + 1; b < kSubEmitterKindCount; ++b)
            if (subEmitters[a] == subEmitters[b])
                subEmitters[a] = nullptr;
}

void SubModule::Update(const ParticleSystemMainSettings& settings, ParticleSystemState& state,
                       ParticleArrays& particles, std::uint32_t first, std::uint32_t end, float dt) const
{
    // A system whose own frame did not prepare the accumulators (its game object went inactive) records nothing.
    if (!state.hasSubEmitter[kSubEmitterBirth] || !particles.usesEmitAccumulator ||
        state.accumulatedTime > state.birthSubEmitterLifetime)
        return;
    const float delay = state.birthSubEmitterDelay;
    const float duration = state.birthSubEmitterDuration;
    for (std::uint32_t i = first; i < end && state.eventCount < state.eventCapacity; ++i)
    {
        // The age at the start of the step, taking lifetime as already lowered by dt: 5 - 3.98 -
        // 0.02 = 1. A particle born within the step would come out negative and counts as 0.
        const float age = std::max(particles.startLifetime[i] - particles.lifetime[i] - dt, 0.0f);
        const float x = age - delay;
        if (!(x >= 0.0f && x < duration))
            continue;
        // The leftover fraction travels with the particle and is stored back even when no event
        // results; otherwise a rate owing less than one particle a step would never emit.
        EmissionAccumulator accumulator{0.0f, particles.emitAccumulator[i]};
        EmitSubEmitterEvent(accumulator, settings, state, particles, kSubEmitterBirth, i, x, dt, duration);
        particles.emitAccumulator[i] = accumulator.fraction;
    }
}

void EmitSubEmitterEvent(EmissionAccumulator& accumulator, const ParticleSystemMainSettings& settings,
                         ParticleSystemState& state, const ParticleArrays& particles, int kind, std::uint32_t i,
                         float time, float dt, float length)
{
    // Tested before counting, so a full list leaves the accumulator as it was.
    if (state.eventCount >= state.eventCapacity)
        return;
    Vector3f position = particles.position[i];
    Vector3f velocity = particles.velocity[i] + particles.animatedVelocity[i];
    if (settings.moveWithTransform)
    {
        position = state.localToWorld.TransformPoint(position);
        velocity = state.localToWorld.TransformVector(velocity);
    }
    int rateCount = 0;
    const int count = EmissionModule::ComputeCount(accumulator, state.subEmitterEmission[kind], velocity, time,
                                                   time + dt, dt, length, rateCount);
    if (count <= 0)
        return;
    state.events[state.eventCount++] = {
        accumulator.interval, accumulator.fraction, position, velocity, kind, count, rateCount, time, dt, 0.0f};
}

void KillParticle(const ParticleSystemMainSettings& settings, ParticleSystemState& state, ParticleArrays& particles,
                  std::uint32_t i, std::uint32_t& count)
{
    if (state.hasSubEmitter[kSubEmitterDeath])
    {
        // Death emits what the sub-emitter has at its time 0: its bursts, and a rate over a ten-thousandth second.
        EmissionAccumulator accumulator;
        EmitSubEmitterEvent(accumulator, settings, state, particles, kSubEmitterDeath, i, 0.0f, 0.0001f, 1.0f);
    }
    // The event has to come first, since the swap overwrites slot i. A loop that kills must look
    // at slot i again, as it may now hold another particle.
    particles.RemoveSwap(i, --count);
}
