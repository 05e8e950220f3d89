/*
 * Turns a stretch of system time into a whole number of particles to emit. ComputeCount adds the
 * rate's real-valued share to the accumulator, takes the whole part out, and then adds the bursts
 * that fall in the stretch. It is static and keeps its state in the accumulator, so each emission
 * needs its own accumulator, passed in again at every step. A t0 above t1 means that the cycle
 * wrapped in between.
 */
#include "Runtime/Graphics/ParticleSystem/EmissionModule.h"

#include <algorithm>
#include <climits>
#include <cmath>

void EmissionModule::Validate()
{
    ParticleSystemEmissionData& data = m_EmissionData;
    data.rate.scalar = std::max(data.rate.scalar, 0.0f);
    // Follows the clamp of the scalar, from which the closed form is rebuilt.
    data.rate.UpdateOptimizedCurve();
    // The count comes from a file as a byte; only four bursts exist.
    data.burstCount = std::min<UInt8>(data.burstCount, kMaxEmissionBursts);
    for (int i = 0; i < data.burstCount; ++i)
        data.burstTime[i] = std::max(data.burstTime[i], 0.0f);
}

namespace
{
float RateAt(const ParticleSystemEmissionData& data, float x, float length)
{
    // The random argument is fixed at 1, so the rate depends on the time alone.
    return std::max(data.rate.Evaluate(x / length, 1.0f), 0.0f);
}

int BurstsIn(const ParticleSystemEmissionData& data, float a, float b)
{
    int sum = 0;
    const int count = std::min<int>(data.burstCount, kMaxEmissionBursts);
    for (int k = 0; k < count; ++k)
    {
        // The start is included and the end is not, so a burst on the border of two steps fires
        // once.
        if (a <= data.burstTime[k] && data.burstTime[k] < b)
            sum += data.burstParticleCount[k];
    }
    return sum;
}
} // namespace

int EmissionModule::ComputeCount(EmissionAccumulator& accumulator, const ParticleSystemEmissionData& data,
                                 const Vector3f& emitterVelocity, float t0, float t1, float dt, float length,
                                 int& rateCount)
{
    const bool overDistance = data.type == kEmissionTypeDistance;
    // Time below 0 emits nothing: a step from -0.5 to 0.5 counts as 0 to 0.5.
    const float a0 = std::max(t0, 0.0f);
    const float a1 = std::max(t1, 0.0f);
    // A wrapped step is the sum of its two ends. With length 5, a constant rate of 10, t0 = 4.9
    // and t1 = 0.2 it is 10 · 0.2 + 10 · 0.1 = 3.
    float emitted;
    if (overDistance)
        emitted = Magnitude(emitterVelocity) * RateAt(data, t1, length) * dt;
    else if (a0 > a1)
        emitted = RateAt(data, a1, length) * a1 + RateAt(data, length, length) * (length - a0);
    else
        emitted = RateAt(data, a1, length) * (a1 - a0);

    accumulator.interval = emitted >= 0.0001f ? 1.0f / emitted : 1.0f;
    accumulator.fraction += emitted;
    // A rate from a file may be huge or not finite: the whole part is taken only within the integer range.
    int count = 0;
    if (accumulator.fraction >= float(INT_MAX / 2))
    {
        // Half the integer range leaves room for the bursts added below.
        count = INT_MAX / 2;
        accumulator.fraction = 0.0f;
    }
    else if (accumulator.fraction > 0.0f)
    {
        count = int(accumulator.fraction);
        accumulator.fraction -= float(count);
    }
    else if (!(accumulator.fraction == accumulator.fraction))
    {
        // A NaN left here would spoil the sums of all later steps.
        accumulator.fraction = 0.0f;
    }
    rateCount = count;

    if (!overDistance)
    {
        // On a wrap the upper limit lies just past the length, so that a burst set exactly at the
        // end of the cycle still fires.
        const int bursts =
            a0 > a1 ? BurstsIn(data, 0.0f, a1) + BurstsIn(data, a0, length + 0.0001f) : BurstsIn(data, a0, a1);
        count += bursts;
    }
    return count;
}
