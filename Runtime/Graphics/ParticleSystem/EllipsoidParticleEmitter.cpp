/*
 * Fills in the start state of new legacy particles. SetupParticles works on the tail of the array
 * from firstIndex on, and leaves older particles alone. Offsets and velocities are built in the
 * emitter's own axes and turned by the rotation before they are added. The draws come from one
 * generator in a fixed order, so adding, removing or moving a draw changes the values of all that
 * follow.
 */
#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"

#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS(EllipsoidParticleEmitter, kConcreteClass)

EllipsoidParticleEmitter::EllipsoidParticleEmitter(MemLabel label, SInt32 creationMode)
    : ParticleEmitter(label, creationMode)
{
}

void EllipsoidParticleEmitter::SetupParticles(ParticleArray& particles, const Vector3f& velocityOffset,
                                              const Matrix3x3& rotation, int firstIndex)
{
    RandomGenerator& random = GetEllipsoidEmitterRandom();
    const float deltaTime = GetFrameDeltaTime();
    const Vector3f moved = m_EmitterPosition - m_PreviousEmitterPosition;
    const int count = int(particles.size());
    for (int i = firstIndex; i < count; ++i)
    {
        Particle& p = particles[UInt32(i)];
        InitParticleEnergy(random, p, deltaTime);
        // Starts from the previous position and adds a random part of the frame's drift, so that
        // particles born in one frame do not sit in one clump.
        p.position = m_PreviousEmitterPosition + velocityOffset * random.Range(0.0f, deltaTime);
        // Spread the particles of one update along the segment the emitter moved.
        p.position += moved * random.GetFloat();
        const Vector3f onSphere = RandomOnUnitSphere(random);
        // The cube root spreads the points evenly through the volume instead of crowding them at
        // the centre. A minimum range of 0.125 gives a smallest factor of 0.5, which leaves the
        // inner half of each radius empty.
        const Vector3f local =
            Scale(onSphere, m_Ellipsoid) * std::pow(random.Range(m_MinEmitterRange, 1.0f), 0.33333334f);
        p.position += rotation.MultiplyVector3(local);
        p.velocity = velocityOffset + rotation.MultiplyVector3(Scale(RandomInsideUnitSphere(random), m_RndVelocity));
        p.rotation = m_RndRotation ? random.Range(0.0f, 6.2831855f) : 0.0f;
        // The random part goes both ways: 90 with a random 10 gives 80 to 100 degrees, converted
        // to radians after the sum.
        p.angularVelocity =
            LegacyDegreesToRadians(m_AngularVelocity + random.Range(-m_RndAngularVelocity, m_RndAngularVelocity));
        // Horizontal and at right angles to the offset, so its share of the velocity swirls about
        // the local y axis: (3, 0, 0) gives (0, 0, -1).
        const Vector3f a = NormalizeSafeOrDefault(Vector3f(local.z, 0.0f, -local.x));
        const Vector3f b = NormalizeSafeOrDefault(Vector3f(local.x, 0.0f, -local.y));
        // Points outward from the centre, so a positive z part pushes particles away and a
        // negative one draws them in.
        const Vector3f c = NormalizeSafeOrDefault(local);
        p.velocity += rotation.MultiplyVector3(a * m_TangentVelocity.x) +
                      rotation.MultiplyVector3(b * m_TangentVelocity.y) +
                      rotation.MultiplyVector3(c * m_TangentVelocity.z);
        p.color = ColorRGBA32(255, 255, 255, 255);
        p.size = random.Range(m_MinSize, m_MaxSize);
        // Grows the box by the particle's centre only; its size is not counted.
        m_Info.particleBox.Encapsulate(p.position);
    }
}

template <class TransferFunction> void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer)
{
    // The order of the calls is the order of the stored fields, with the base class first.
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid");
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}

TAVIX_IMPLEMENT_TRANSFER(EllipsoidParticleEmitter)
