#pragma once
// InitialModule: the start values of every new particle (lifetime, speed, colour, size, rotation, drawn from the
// module's own generator) and the per-step reset and gravity of live particles; it also holds the system's particle
// limit. It always runs, whatever its enabled switch says.

#include "Runtime/Graphics/ParticleSystem/ParticleCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

class ParticleArrays;
struct ParticleSystemMainSettings;
struct ParticleSystemState;

class InitialModule : public ParticleSystemModule
{
public:
    InitialModule() : ParticleSystemModule(true) {}
    const char* GetName() const override { return "InitialModule"; }
    // Lifetime scalar at least 0.05, size scalar at least 0; those two curves rebuilt.
    void Validate() override;

    // Seeds the generator as the system wakes. Main thread only.
    void AwakeFromLoad(const ParticleSystemMainSettings& settings);
    // Start values of particles first .. count - 1 at the system time; emitter places and orients them.
    void Start(const ParticleSystemMainSettings& settings, ParticleArrays& particles, const Matrix4x4f& emitter,
               std::uint32_t first, float systemTime);
    // Per-step reset and gravity (state.gravity is the physics gravity of this frame) over [first, end).
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state, ParticleArrays& particles,
                std::uint32_t first, std::uint32_t end, float dt) const;
    // Folds the start size into the state's largest size factor.
    void UpdateMaxValues(ParticleSystemState& state) const;

    static const char* GetTypeString() { return "InitialModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    MinMaxCurve& GetLifeTimeCurve() { return m_Lifetime; }
    MinMaxCurve& GetSpeedCurve() { return m_Speed; }
    MinMaxGradient& GetColor() { return m_Color; }
    MinMaxCurve& GetSizeCurve() { return m_Size; }
    MinMaxCurve& GetRotationCurve() { return m_Rotation; }
    const MinMaxCurve& GetLifeTimeCurve() const { return m_Lifetime; }
    const MinMaxCurve& GetSpeedCurve() const { return m_Speed; }
    float GetGravityModifier() const { return m_GravityModifier; }
    void SetGravityModifier(float value) { m_GravityModifier = value; }
    float GetInheritVelocity() const { return m_InheritVelocity; }
    void SetInheritVelocity(float value) { m_InheritVelocity = value; }
    int GetMaxNumParticles() const { return m_MaxNumParticles; }
    void SetMaxNumParticles(int value) { m_MaxNumParticles = value; }
    RandomGenerator& GetRandom() { return m_Random; }

private:
    MinMaxCurve m_Lifetime;
    MinMaxCurve m_Speed;
    MinMaxGradient m_Color;
    MinMaxCurve m_Size;
    MinMaxCurve m_Rotation;
    float m_GravityModifier = 0.0f;
    float m_InheritVelocity = 0.0f;
    SInt32 m_MaxNumParticles = 1000;
    RandomGenerator m_Random{0};
};
