/*
 * Bounces particles off cached planes, in two stages. UpdatePlanes turns the transforms into unit
 * normals and distances; Update then tests the particles against one plane after another, so a
 * particle moved by one bounce meets the next plane with its new position and velocity. The
 * crossing is found by stepping back along the current velocity, which is why positions must
 * already be advanced by the same dt. The cache has to be rebuilt when a transform moves, or when
 * the system moves while particles are kept in its space.
 */
#include "Runtime/Graphics/ParticleSystem/CollisionModule.h"

#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include <algorithm>
#include <cmath>

namespace
{
// Into [low, high]; a value that is no number takes low.
float Clamped(float v, float low, float high)
{
    return v >= low ? std::min(v, high) : low;
}

// Reflected about the plane, scaled by (1 - dampen), and the normal part kept at bounce of itself.
Vector3f Bounced(Vector3f v, const Vector3f& n, float dampen, float bounce)
{
    // Needs n of unit length. With n = (0, 1, 0), dampen 0 and bounce 0.5, (1, -2, 0) is reflected
    // to (1, 2, 0), then loses half its normal part and ends as (1, 1, 0).
    v = (v - n * (2.0f * Dot(v, n))) * (1.0f - dampen);
    return v - n * ((1.0f - bounce) * Dot(v, n));
}
} // namespace

void CollisionModule::Validate()
{
    m_Dampen = Clamped(m_Dampen, 0.0f, 2.0f);
    m_Bounce = Clamped(m_Bounce, 0.0f, 2.0f);
    // At most 1, so a single impact costs no more than the whole start lifetime.
    m_EnergyLossOnCollision = Clamped(m_EnergyLossOnCollision, 0.0f, 1.0f);
}

void CollisionModule::UpdatePlanes(const ParticleSystemMainSettings& settings, const ParticleSystemState& state)
{
    // Counting up from 0 packs the usable planes at the front of the cache, so a skipped reference
    // leaves no gap.
    m_PlaneCount = 0;
    Matrix4x4f worldToLocal;
    if (settings.moveWithTransform)
        InvertAffineMatrix4x4(state.localToWorld, worldToLocal);
    for (const PPtr<Transform>& reference : m_Planes)
    {
        const Transform* transform = reference;
        if (transform == nullptr)
            continue;
        Vector3f p = transform->GetPosition();
        Vector3f n = transform->GetRotation() * Vector3f(0.0f, 1.0f, 0.0f);
        if (settings.moveWithTransform)
        {
            p = worldToLocal.TransformPoint(p);
            n = worldToLocal.TransformVector(n);
        }
        const float length = Magnitude(n);
        // Written as a negated test so that a NaN length is skipped as well as a zero one, before
        // the division below.
        if (!(length > 0.0f))
            continue;
        // Both parts are divided by the length, so that Dot(normal, x) + distance is a true
        // distance. For n = (0, 2, 0) and p = (0, 3, 0) the distance is -3, and a point at height
        // 5 lies 2 above the plane.
        m_PlaneCache[m_PlaneCount++] = {n / length, -Dot(n, p) / length};
    }
}

void CollisionModule::Update(const ParticleSystemMainSettings& settings, ParticleSystemState& state, ParticleArrays& p,
                             std::uint32_t first, std::uint32_t& end, std::uint32_t& count, float dt) const
{
    if (m_Type != 0)
        return;
    const float minSpeedSquared = m_MinKillSpeed * m_MinKillSpeed;
    for (int k = 0; k < m_PlaneCount; ++k)
    {
        const Vector3f& n = m_PlaneCache[k].normal;
        const float d = m_PlaneCache[k].distance;
        for (std::uint32_t i = first; i < end;)
        {
            const Vector3f x = p.position[i];
            const Vector3f animated = p.animatedVelocity[i];
            Vector3f u = p.velocity[i] + animated;
            // Where the particle was at the start of the step, had it moved with its present total
            // velocity.
            const Vector3f x0 = x - u * dt;
            const float now = Dot(n, x) + d;
            const float before = Dot(n, x0) + d;
            // A distance of exactly 0 counts as the positive side: a particle resting on the plane and leaving it
            // upward has not crossed it.
            if ((now >= 0.0f) == (before >= 0.0f))
            {
                ++i;
                continue;
            }
            // How far back from x towards x0 the plane lies: now = -1 and before = 3 give 0.25.
            // The two sides differ here and 0 counts as positive, so one distance is below 0 and
            // the sum is not zero.
            const float share = std::fabs(now) / (std::fabs(before) + std::fabs(now));
            const Vector3f hit = x * (1.0f - share) + x0 * share;
            // The stretch travelled beyond the plane is bounced like the velocity, then added to
            // the hit point.
            const Vector3f rest = Bounced(x - hit, n, m_Dampen, m_Bounce);
            u = Bounced(u, n, m_Dampen, m_Bounce);
            p.position[i] = hit + rest;
            // Only the particle's own velocity is stored. The animated part is taken out again, so
            // that the sum of the two is the bounced motion.
            p.velocity[i] = u - animated;
            if (state.hasSubEmitter[kSubEmitterCollision])
            {
                // Reported before the lifetime loss and a possible kill, while slot i still holds
                // the particle that hit.
                EmissionAccumulator accumulator;
                EmitSubEmitterEvent(accumulator, settings, state, p, kSubEmitterCollision, i, 0.0f, 0.0001f, 1.0f);
            }
            p.lifetime[i] -= m_EnergyLossOnCollision * p.startLifetime[i];
            if (p.lifetime[i] < 0.0f || SqrMagnitude(u) < minSpeedSquared)
            {
                // The last particle takes the slot and is tested next.
                KillParticle(settings, state, p, i, count);
                // Without this the loop would run on into a slot that no longer holds a live
                // particle.
                --end;
            }
            else
            {
                ++i;
            }
        }
    }
}
