/*
 * Applies the age-driven and speed-driven curves to particles, and works out texture-sheet
 * positions. Three loop templates do the shared work, each taking a map from particle index to
 * curve position: normalised age for the plain modules, a ParticleSpeedRange for the by-speed
 * ones. The render passes read the arrays as const and multiply into the caller's buffers, so the
 * factors of several modules combine. The rotation passes write to the arrays themselves. A
 * by-speed range has to go through Validate before use, since its mapping divides by the width of
 * the range.
 */
#include "Runtime/Graphics/ParticleSystem/AppearanceModules.h"

#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include <algorithm>
#include <cmath>

namespace
{
// Into [0, 1]; a value that is no number (a speed or age from a script's particles) counts as 0.
float Saturate(float v)
{
    // A NaN fails the first comparison and so ends at 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Multiplies into sizes, which must already hold a start value for each particle. A negative curve
// value counts as 0, so a size can shrink to nothing but not change sign. The particle's stored
// random value is passed in, so its draw stays the same from frame to frame.
template <class Map>
void ScaleSizes(const MinMaxCurve& curve, const ParticleArrays& p, dynamic_array<float>& sizes, const Map& map)
{
    const std::uint32_t n = p.GetParticleCount();
    for (std::uint32_t i = 0; i < n; ++i)
        sizes[i] *= std::max(curve.Evaluate(map(i), p.randomValue[i]), 0.0f);
}

template <class Map>
void TintColors(const MinMaxGradient& gradient, const ParticleArrays& p, dynamic_array<ColorRGBA32>& colors,
                const Map& map)
{
    const std::uint32_t n = p.GetParticleCount();
    for (std::uint32_t i = 0; i < n; ++i)
        colors[i] = MultiplyColors(colors[i], gradient.EvaluateBytes(map(i), p.randomValue[i]));
}

// Adds instead of assigning, so that both rotation modules can contribute in one step. Without the
// reset at the start of the step the speed would build up from step to step.
template <class Map>
void AddRotationalSpeed(const MinMaxCurve& curve, ParticleArrays& p, std::uint32_t first, std::uint32_t end,
                        const Map& map)
{
    for (std::uint32_t i = first; i < end; ++i)
        p.rotationalSpeed[i] += curve.Evaluate(map(i), p.randomValue[i]);
}

// The lower end of a range kept below its upper end (size and colour by speed).
void KeepBelowUpper(Vector2f& range)
{
    // Moves the lower end and leaves the upper one: (5, 5) becomes (4.999, 5).
    range.x = std::min(range.x, range.y - 0.001f);
}
} // namespace

ParticleSpeedRange::ParticleSpeedRange(const Vector2f& range)
{
    // The range (2, 6) gives scale 0.25 and offset -0.5, so a speed of 4 maps to 4 · 0.25 - 0.5 =
    // 0.5.
    scale = 1.0f / (range.y - range.x);
    offset = -range.x * scale;
}

float ParticleSpeedRange::Map(const ParticleArrays& p, std::uint32_t i) const
{
    // The speed is that of the summed velocities, so motion added by other modules for this step
    // counts too. Speeds outside the range stick to 0 or 1.
    return Saturate(Magnitude(p.velocity[i] + p.animatedVelocity[i]) * scale + offset);
}

void SizeModule::UpdateForRender(const ParticleArrays& p, dynamic_array<float>& sizes) const
{
    ScaleSizes(m_Curve, p, sizes, [&p](std::uint32_t i) { return GetNormalizedAge(p, i); });
}

void SizeModule::UpdateMaxValues(ParticleSystemState& state) const
{
    // Multiplied, not assigned: the initial module and both size modules each put their scalar
    // into the same product.
    state.maxSizeScale *= m_Curve.scalar;
}

void RotationModule::Update(ParticleArrays& p, std::uint32_t first, std::uint32_t end) const
{
    AddRotationalSpeed(m_Curve, p, first, end, [&p](std::uint32_t i) { return GetNormalizedAge(p, i); });
}

void ColorModule::UpdateForRender(const ParticleArrays& p, dynamic_array<ColorRGBA32>& colors) const
{
    TintColors(m_Gradient, p, colors, [&p](std::uint32_t i) { return GetNormalizedAge(p, i); });
}

void SizeBySpeedModule::Validate()
{
    KeepBelowUpper(m_Range);
}

void SizeBySpeedModule::UpdateForRender(const ParticleArrays& p, dynamic_array<float>& sizes) const
{
    // Built once per call, so the division is not repeated for each particle.
    const ParticleSpeedRange range(m_Range);
    ScaleSizes(m_Curve, p, sizes, [&](std::uint32_t i) { return range.Map(p, i); });
}

void SizeBySpeedModule::UpdateMaxValues(ParticleSystemState& state) const
{
    state.maxSizeScale *= m_Curve.scalar;
}

void RotationBySpeedModule::Validate()
{
    // Here the upper end gives way, unlike in the size and colour modules: (5, 5) becomes (5,
    // 5.001).
    m_Range.y = std::max(m_Range.y, m_Range.x + 0.001f);
}

void RotationBySpeedModule::Update(ParticleArrays& p, std::uint32_t first, std::uint32_t end) const
{
    const ParticleSpeedRange range(m_Range);
    AddRotationalSpeed(m_Curve, p, first, end, [&](std::uint32_t i) { return range.Map(p, i); });
}

void ColorBySpeedModule::Validate()
{
    KeepBelowUpper(m_Range);
}

void ColorBySpeedModule::UpdateForRender(const ParticleArrays& p, dynamic_array<ColorRGBA32>& colors) const
{
    const ParticleSpeedRange range(m_Range);
    TintColors(m_Gradient, p, colors, [&](std::uint32_t i) { return range.Map(p, i); });
}

void UVModule::Validate()
{
    m_AnimationType = std::clamp<SInt32>(m_AnimationType, kParticleSheetWholeSheet, kParticleSheetSingleRow);
    m_TilesX = std::max<SInt32>(m_TilesX, 1);
    m_TilesY = std::max<SInt32>(m_TilesY, 1);
    // A whole number of cycles, at least one; a value that is no number takes the one.
    m_Cycles = std::trunc(m_Cycles) >= 1.0f ? std::trunc(m_Cycles) : 1.0f;
    // Has to follow the clamp of m_TilesY: with at least one row the upper limit is 0 or more, as
    // std::clamp needs low not above high.
    m_RowIndex = std::clamp<SInt32>(m_RowIndex, 0, m_TilesY - 1);
    m_FrameOverTime.scalar = Saturate(m_FrameOverTime.scalar);
    // Comes after the scalar is clamped, so that the closed form is built from the final value.
    m_FrameOverTime.UpdateOptimizedCurve();
}

void UVModule::UpdateForRender(const ParticleArrays& p, dynamic_array<float>& frames) const
{
    const std::uint32_t n = p.GetParticleCount();
    // The share of the sheet one row covers, computed in floats so that no tile count overflows.
    const float tilesX = float(m_TilesX);
    const float tilesY = float(m_TilesY);
    // On a sheet of 4 × 8 tiles this is 1 / 32 · 4 = 0.125, one eighth of the sheet per row.
    const float rowShare = (1.0f / (tilesX * tilesY)) * tilesX;
    const float lastRow = tilesY - 1.0f;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float r = p.randomValue[i];
        const float d = m_FrameOverTime.Evaluate(GetNormalizedAge(p, i), r) * m_Cycles;
        // Keeping only the fraction makes the animation start over with each cycle: a curve value
        // of 0.75 with 3 cycles gives 2.25, which is position 0.25.
        const float e = d - std::floor(d);
        if (m_AnimationType == kParticleSheetWholeSheet)
        {
            frames[i] = e;
        }
        else if (m_AnimationType == kParticleSheetSingleRow)
        {
            // A random row uses the particle's stored random value, so the particle stays on one
            // row all its life.
            const float rowValue = m_RandomRow ? r * tilesY : tilesY * (rowShare * float(m_RowIndex));
            // A random value of exactly 1 would pick the row past the last one: it takes the last.
            const float row = std::min(std::floor(rowValue), lastRow);
            const float l = rowShare * row;
            // Runs from the start of the row to its end as e goes from 0 to 1. With 4 rows and r =
            // 0.6 the row is floor(2.4) = 2 and l is 0.5, so e = 0.5 gives 0.625.
            frames[i] = (rowShare + l) * e + l * (1.0f - e);
        }
    }
}

void UVModule::UpdateMaxValues(ParticleSystemState& state) const
{
    state.tilesX = m_TilesX;
    state.tilesY = m_TilesY;
}
