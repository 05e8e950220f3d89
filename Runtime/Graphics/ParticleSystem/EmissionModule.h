#pragma once
// EmissionModule: how many particles a system emits over a stretch of time, at a rate per second of system time or
// per unit of distance the emitter moved, plus up to four bursts at set times of the cycle. The fractional particle
// carries over in an EmissionAccumulator, so a rate of 2.5 per second in steps of one second emits 2, 3, 2, 3, ....

#include "Runtime/Graphics/ParticleSystem/ParticleCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

// The carried part of an emitter's emission: interval = 1 / the last real-valued count (1 when that was below
// 0.0001), fraction = the particle not yet emitted, in [0, 1).
struct EmissionAccumulator
{
    float interval = 0.0f;
    float fraction = 0.0f;
};

enum
{
    kEmissionTypeTime = 0,
    kEmissionTypeDistance = 1,
    kMaxEmissionBursts = 4
};

// What the count reads: the stored settings from "m_Type" to "m_BurstCount".
struct ParticleSystemEmissionData
{
    SInt32 type = kEmissionTypeTime;
    MinMaxCurve rate;
    float burstTime[kMaxEmissionBursts] = {0.0f, 0.0f, 0.0f, 0.0f};
    UInt16 burstParticleCount[kMaxEmissionBursts] = {30, 30, 30, 30};
    UInt8 burstCount = 0;
};

class EmissionModule : public ParticleSystemModule
{
public:
    EmissionModule() : ParticleSystemModule(true) {}
    const char* GetName() const override { return "EmissionModule"; }
    // Rate scalar at least 0 (caches rebuilt), burst count at most 4, times of the bursts in use at least 0.
    void Validate() override;

    // Whole particles to emit for the time from t0 to t1 (rate and bursts); updates the accumulator and passes the
    // number owed to the rate alone through rateCount. Counts saturate instead of overflowing.
    static int ComputeCount(EmissionAccumulator& accumulator, const ParticleSystemEmissionData& data,
                            const Vector3f& emitterVelocity, float t0, float t1, float dt, float length,
                            int& rateCount);

    static const char* GetTypeString() { return "EmissionModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    ParticleSystemEmissionData& GetEmissionData() { return m_EmissionData; }
    const ParticleSystemEmissionData& GetEmissionData() const { return m_EmissionData; }

private:
    ParticleSystemEmissionData m_EmissionData;
};
