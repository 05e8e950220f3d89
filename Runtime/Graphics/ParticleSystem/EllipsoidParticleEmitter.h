#pragma once
// EllipsoidParticleEmitter (class 15): new particles appear in an ellipsoid around the emitter, spread along the
// segment the emitter moved during the update, with a random and a tangential start velocity.

#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"

class EllipsoidParticleEmitter : public ParticleEmitter
{
    TAVIX_DECLARE_OBJECT_CLASS(EllipsoidParticleEmitter, ParticleEmitter, kClassIDEllipsoidParticleEmitter)
    TAVIX_DECLARE_TRANSFER(EllipsoidParticleEmitter)
public:
    EllipsoidParticleEmitter(MemLabel label, SInt32 creationMode);

    Vector3f m_Ellipsoid = Vector3f::one; // radii along x, y and z
    float m_MinEmitterRange = 0.0f;       // inner limit on the cubed radius: 0 the whole volume, 1 the surface

protected:
    ~EllipsoidParticleEmitter() override = default;
    void SetupParticles(ParticleArray& particles, const Vector3f& velocityOffset, const Matrix3x3& rotation,
                        int firstIndex) override;
};

void RegisterClass_EllipsoidParticleEmitter();
