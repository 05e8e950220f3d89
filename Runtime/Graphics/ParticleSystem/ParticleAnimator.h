#pragma once
// ParticleAnimator (class 12): ages and moves the particles of the legacy emitter on its game object, once per
// emitter update after emission: counts energy down and removes dead particles (swap with the last), applies force,
// random force, damping and a rotation of the velocity, grows the particles, animates their colour through five keys
// over their life, refreshes the emitter's particle box, and can destroy its game object once the emitter is done.

#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"

class ParticleAnimator : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(ParticleAnimator, Component, kClassIDParticleAnimator)
    TAVIX_DECLARE_TRANSFER(ParticleAnimator)
public:
    // Autodestruct states: off, armed, armed and the emitter has had particles.
    enum AutodestructState
    {
        kAutodestructOff = 0,
        kAutodestructArmed = 1,
        kAutodestructHadParticles = 2,
    };

    ParticleAnimator(MemLabel label, SInt32 creationMode);

    // One animation step.
    void Update(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime);
    // Whether the next update without particles destroys the game object.
    bool WillDestroyOnNextUpdate(const ParticleEmitterInfo& info) const;

    void GetColorAnimation(ColorRGBA colors[5]) const;
    void SetColorAnimation(const ColorRGBA colors[5]);
    bool GetAutodestruct() const { return m_Autodestruct != kAutodestructOff; }
    void SetAutodestruct(bool value) { m_Autodestruct = value ? kAutodestructArmed : kAutodestructOff; }
    int GetAutodestructState() const { return m_Autodestruct; }

    // --- Script properties, plain fields ---
    bool m_DoesAnimateColor = true;
    ColorRGBA32 m_ColorAnimation[5] = {
        {255, 255, 255, 10}, {255, 255, 255, 180}, {255, 255, 255, 255}, {255, 255, 255, 180}, {255, 255, 255, 10}};
    Vector3f m_WorldRotationAxis = Vector3f::zero;
    Vector3f m_LocalRotationAxis = Vector3f::zero;
    float m_SizeGrow = 0.0f;
    Vector3f m_RndForce = Vector3f::zero;
    Vector3f m_Force = Vector3f::zero;
    float m_Damping = 1.0f;
    bool m_StopSimulation = false;

protected:
    ~ParticleAnimator() override = default;

private:
    bool ShouldDestroy(const ParticleEmitterInfo& info) const;
    int m_Autodestruct = kAutodestructOff;
};

void RegisterClass_ParticleAnimator();
