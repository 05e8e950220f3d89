/*
 * Evaluates curves for a range of particles and applies the result to their velocities. The
 * velocity and force modules turn the curve vector into the particles' space first, then add it to
 * the animated velocity or, times dt, to the particle's own. The clamp reads the sum of both, so
 * it has to run after them to limit what they added. Just the force module changes its own state,
 * because its generator advances.
 */
#include "Runtime/Graphics/ParticleSystem/VelocityModules.h"

#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRandom.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Math/FloatConversion.h"

#include <algorithm>
#include <cmath>

namespace
{
// All three axes share the age t but take separate random components, so they can vary
// independently.
Vector3f Evaluate(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z, float t, const Vector3f& r)
{
    return Vector3f(x.Evaluate(t, r.x), y.Evaluate(t, r.y), z.Evaluate(t, r.z));
}

// The matrix that takes a module's vectors into the particles' space; convert false when none is needed.
Matrix4x4f ModuleSpace(const ParticleSystemMainSettings& settings, const ParticleSystemState& state, bool moduleInWorld,
                       bool& convert)
{
    // Particles that do not move with the Transform are treated as being in world space, hence the
    // negation.
    return GetSpaceConversionMatrix(!settings.moveWithTransform, moduleInWorld, state.localToWorld, convert);
}
} // namespace

void VelocityModule::Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                            ParticleArrays& particles, std::uint32_t first, std::uint32_t end) const
{
    bool convert;
    const Matrix4x4f matrix = ModuleSpace(settings, state, m_InWorldSpace, convert);
    for (std::uint32_t i = first; i < end; ++i)
    {
        const Vector3f r = GetParticleRandomTriple(particles.randomValue[i]);
        Vector3f v = Evaluate(m_X, m_Y, m_Z, GetNormalizedAge(particles, i), r);
        if (convert)
            v = matrix.TransformVector(v);
        // Added to what is already there. Nothing here resets the sum, so it must be cleared
        // elsewhere between steps.
        particles.animatedVelocity[i] += v;
    }
}

void ForceModule::Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                         ParticleArrays& particles, std::uint32_t first, std::uint32_t end, float dt)
{
    bool convert;
    const Matrix4x4f matrix = ModuleSpace(settings, state, m_InWorldSpace, convert);
    for (std::uint32_t i = first; i < end; ++i)
    {
        Vector3f r;
        // Fresh draws advance m_Random by three per particle, so results depend on the order and
        // number of particles updated. The other branch gives a particle the same triple each
        // step.
        if (m_RandomizePerFrame)
        {
            r.x = m_Random.GetFloat();
            r.y = m_Random.GetFloat();
            r.z = m_Random.GetFloat();
        }
        else
        {
            r = GetParticleRandomTriple(particles.randomValue[i]);
        }
        Vector3f f = Evaluate(m_X, m_Y, m_Z, GetNormalizedAge(particles, i), r);
        if (convert)
            f = matrix.TransformVector(f);
        particles.velocity[i] += f * dt;
    }
}

// With v -10, limit 4 and dampen 0.5 the excess of 6 is halved, giving -7. Dampen 1 cuts to the
// limit, 0 leaves v as it is. A NaN in v or limit fails the comparison and returns v.
float DampedClamp(float v, float limit, float dampen)
{
    const float magnitude = std::fabs(v);
    if (!(limit < magnitude))
        return v;
    const float clamped = limit + (magnitude - limit) * (1.0f - dampen);
    return v < 0.0f ? -clamped : clamped;
}

void ClampVelocityModule::Validate()
{
    // A NaN from a file takes the lower limit.
    m_Dampen = std::min(m_Dampen >= 0.0f ? m_Dampen : 0.0f, 1.0f);
    m_X.UpdateOptimizedCurve();
    m_Y.UpdateOptimizedCurve();
    m_Z.UpdateOptimizedCurve();
    m_Magnitude.UpdateOptimizedCurve();
}

void ClampVelocityModule::Update(const ParticleSystemMainSettings&, const ParticleSystemState&,
                                 ParticleArrays& particles, std::uint32_t first, std::uint32_t end) const
{
    for (std::uint32_t i = first; i < end; ++i)
    {
        const float t = GetNormalizedAge(particles, i);
        const Vector3f animated = particles.animatedVelocity[i];
        const Vector3f u = particles.velocity[i] + animated;
        Vector3f clamped;
        if (m_SeparateAxis)
        {
            const Vector3f limit = Evaluate(m_X, m_Y, m_Z, t, GetParticleRandomTriple(particles.randomValue[i]));
            clamped = Vector3f(DampedClamp(u.x, limit.x, m_Dampen), DampedClamp(u.y, limit.y, m_Dampen),
                               DampedClamp(u.z, limit.z, m_Dampen));
        }
        else
        {
            const float limit = m_Magnitude.Evaluate(t, particles.randomValue[i]);
            // Scales the whole vector, so the direction is kept, unlike the per-axis branch.
            clamped = NormalizeSafeOrDefault(u) * DampedClamp(Magnitude(u), limit, m_Dampen);
        }
        // With own 2, animated 6, limit 5 and dampen 1, the total 8 becomes 5 and the own part 5 -
        // 6 = -1.
        particles.velocity[i] = clamped - animated;
    }
}
