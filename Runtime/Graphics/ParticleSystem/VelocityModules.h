#pragma once
// The modules that change particle motion during a step, run in this order: VelocityModule adds a velocity that
// lasts for the step only, ForceModule accelerates, ClampVelocityModule limits the speed. Each reads the particle's
// normalised age and evaluates its curves there with the particle's own random values.

#include "Runtime/Graphics/ParticleSystem/ParticleCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

class ParticleArrays;
struct ParticleSystemMainSettings;
struct ParticleSystemState;

class VelocityModule : public ParticleSystemModule
{
public:
    VelocityModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "VelocityModule"; }

    // Adds (x, y, z) at each particle's age to its animated velocity over [first, end).
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state, ParticleArrays& particles,
                std::uint32_t first, std::uint32_t end) const;

    static const char* GetTypeString() { return "VelocityModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    MinMaxCurve& GetX() { return m_X; }
    MinMaxCurve& GetY() { return m_Y; }
    MinMaxCurve& GetZ() { return m_Z; }
    bool GetInWorldSpace() const { return m_InWorldSpace; }
    void SetInWorldSpace(bool value) { m_InWorldSpace = value; }

private:
    MinMaxCurve m_X, m_Y, m_Z;
    bool m_InWorldSpace = false;
};

// Its generator starts in the seed-0 state when the module is made and is never re-seeded.
class ForceModule : public ParticleSystemModule
{
public:
    ForceModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "ForceModule"; }

    // Adds (x, y, z) · dt at each particle's age to its velocity over [first, end).
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state, ParticleArrays& particles,
                std::uint32_t first, std::uint32_t end, float dt);

    static const char* GetTypeString() { return "ForceModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    MinMaxCurve& GetX() { return m_X; }
    MinMaxCurve& GetY() { return m_Y; }
    MinMaxCurve& GetZ() { return m_Z; }
    bool GetInWorldSpace() const { return m_InWorldSpace; }
    void SetInWorldSpace(bool value) { m_InWorldSpace = value; }
    bool GetRandomizePerFrame() const { return m_RandomizePerFrame; }
    void SetRandomizePerFrame(bool value) { m_RandomizePerFrame = value; }
    RandomGenerator& GetRandom() { return m_Random; }

private:
    MinMaxCurve m_X, m_Y, m_Z;
    bool m_InWorldSpace = false;
    bool m_RandomizePerFrame = false;
    RandomGenerator m_Random{0};
};

class ClampVelocityModule : public ParticleSystemModule
{
public:
    ClampVelocityModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "ClampVelocityModule"; }
    // Dampen into [0, 1]; the four curves rebuilt.
    void Validate() override;

    // Limits the total velocity (own plus animated) of [first, end), changing only the own part.
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state, ParticleArrays& particles,
                std::uint32_t first, std::uint32_t end) const;

    static const char* GetTypeString() { return "ClampVelocityModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    MinMaxCurve& GetX() { return m_X; }
    MinMaxCurve& GetY() { return m_Y; }
    MinMaxCurve& GetZ() { return m_Z; }
    MinMaxCurve& GetMagnitude() { return m_Magnitude; }
    bool GetSeparateAxis() const { return m_SeparateAxis; }
    void SetSeparateAxis(bool value) { m_SeparateAxis = value; }
    float GetDampen() const { return m_Dampen; }
    void SetDampen(float value) { m_Dampen = value; }

private:
    MinMaxCurve m_X, m_Y, m_Z, m_Magnitude;
    bool m_SeparateAxis = false;
    float m_Dampen = 1.0f;
};

// The damped clamp of v against limit with dampen k: sign(v) · (limit + (|v| - limit) · (1 - k)) when limit < |v|,
// else v.
float DampedClamp(float v, float limit, float dampen);
