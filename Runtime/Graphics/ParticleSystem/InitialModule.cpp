/*
 * Gives new particles their start values and opens each simulation step. Start writes the slots
 * from first to the current count, so the arrays must have been resized before it runs. Update
 * clears what other modules add up anew in each step, and therefore has to run ahead of them. The
 * random value drawn in Start stays with the particle, and the other modules read it for their own
 * curves.
 */
#include "Runtime/Graphics/ParticleSystem/InitialModule.h"

#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include <algorithm>

namespace
{
// The process-wide seed counter of this module kind (main thread only).
UInt32 gInitialModuleSeedCounter = 0;
} // namespace

void InitialModule::Validate()
{
    // Each scalar is limited before its closed form is rebuilt, so that the two agree.
    m_Lifetime.scalar = std::max(m_Lifetime.scalar, 0.05f);
    m_Lifetime.UpdateOptimizedCurve();
    m_Size.scalar = std::max(m_Size.scalar, 0.0f);
    m_Size.UpdateOptimizedCurve();
}

void InitialModule::AwakeFromLoad(const ParticleSystemMainSettings& settings)
{
    // Start draws from this generator, so seeding comes before the first particles.
    m_Random.SetSeed(NextModuleSeed(settings.randomSeed, gInitialModuleSeedCounter));
}

void InitialModule::Start(const ParticleSystemMainSettings& settings, ParticleArrays& particles,
                          const Matrix4x4f& emitter, std::uint32_t first, float systemTime)
{
    // The place in the system's cycle, not the particle's age, and the same for the whole batch:
    // time 2 in a length of 5 gives 0.4.
    const float t = systemTime / settings.lengthInSec;
    // The emitter's forward axis. It is not normalised here, so its length follows the matrix.
    const Vector3f direction = emitter.TransformVector(Vector3f(0.0f, 0.0f, 1.0f));
    const Vector3f origin = emitter.GetPosition();
    const std::uint32_t count = particles.GetParticleCount();
    for (std::uint32_t i = first; i < count; ++i)
    {
        // One draw serves colour, size, lifetime and rotation, so these vary together within a
        // particle.
        const float r = m_Random.GetFloat();
        const ColorRGBA32 color = m_Color.EvaluateBytes(t, r);
        const float size = std::max(m_Size.Evaluate(t, r), 0.0f);
        const float lifetime = std::max(m_Lifetime.Evaluate(t, r), 0.0f);
        const float rotation = m_Rotation.Evaluate(t, r);
        particles.position[i] = origin;
        particles.velocity[i] = direction;
        particles.animatedVelocity[i] = Vector3f::zero;
        particles.lifetime[i] = lifetime;
        // Kept beside the lifetime that counts down; the collision module, for one, takes its loss
        // as a share of it.
        particles.startLifetime[i] = lifetime;
        particles.size[i] = size;
        particles.rotation[i] = rotation;
        particles.rotationalSpeed[i] = 0.0f;
        particles.color[i] = color;
        particles.randomValue[i] = r;
        // The optional arrays are written only when the system uses them.
        if (particles.usesAxisOfRotation)
            particles.axisOfRotation[i] = Vector3f(0.0f, 0.0f, 1.0f);
        if (particles.usesEmitAccumulator)
            particles.emitAccumulator[i] = 0.0f;
    }
}

void InitialModule::Update(const ParticleSystemMainSettings&, const ParticleSystemState& state,
                           ParticleArrays& particles, std::uint32_t first, std::uint32_t end, float dt) const
{
    // state.gravity is already in the particles' space.
    const Vector3f step = (state.gravity * m_GravityModifier) * dt;
    for (std::uint32_t i = first; i < end; ++i)
    {
        // Velocity carries over and gains the gravity step, while animated velocity and rotational
        // speed start again from 0. With gravity -9.81, modifier 0.5 and dt 0.02 the step is
        // -0.0981.
        particles.animatedVelocity[i] = Vector3f::zero;
        particles.velocity[i] += step;
        particles.rotationalSpeed[i] = 0.0f;
    }
}

void InitialModule::UpdateMaxValues(ParticleSystemState& state) const
{
    // Start scales its size curve by the same scalar, so the bound on the size factor has to
    // include it.
    state.maxSizeScale *= m_Size.scalar;
}
