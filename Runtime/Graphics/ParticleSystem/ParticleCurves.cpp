/*
 * Reduces short animation curves to a pair of cubics that are cheap to evaluate, and holds the
 * slower evaluation of per-particle scalars and colours. UpdateOptimizedCurve bakes the scalar
 * into both closed forms and sets isOptimized, which decides whether MinMaxCurve::Evaluate reads
 * them or falls back to EvaluateSlow. A later change to a curve or the scalar reaches the closed
 * forms only through another UpdateOptimizedCurve.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleCurves.h"

#include <cmath>

bool PolynomialCurve::IsEligible(const AnimationCurve& curve)
{
    const int keyCount = curve.GetKeyCount();
    if (keyCount > 3)
        return false;
    // One key gives a constant and no key gives 0, so there is no segment whose end times would
    // matter.
    if (keyCount < 2)
        return true;
    return std::fabs(curve.GetKey(0).time) < 0.0001f && std::fabs(curve.GetKey(keyCount - 1).time - 1.0f) < 0.0001f;
}

bool PolynomialCurve::BuildFromCurve(const AnimationCurve& curve, float scale)
{
    if (!IsEligible(curve))
        return false;
    const int keyCount = curve.GetKeyCount();
    float c[8] = {};
    float candidates[2] = {1.0f, 1.0f};
    if (keyCount == 1)
    {
        c[3] = c[7] = curve.GetKey(0).value;
    }
    else if (keyCount >= 2)
    {
        // Keys at 0, 0.4 and 1 fill both cubics and set split to 0.4, so t = 0.7 reads the second
        // at u = 0.3. With two keys the second cubic copies the first and split is 1, which keeps
        // t in [0, 1] on the first.
        for (int segment = 0; segment < 2; ++segment)
        {
            float* coefficients = c + segment * 4;
            if (segment + 1 < keyCount)
            {
                AnimationCurve::Cache cache;
                AnimationCurve::FillSegmentCache(segment, curve.GetKey(segment), curve.GetKey(segment + 1), 0.0f,
                                                 cache);
                for (int k = 0; k < 4; ++k)
                    coefficients[k] = cache.coeff[k];
                candidates[segment] = curve.GetKey(segment).time;
            }
            else
            {
                for (int k = 0; k < 4; ++k)
                    coefficients[k] = coefficients[k - 4];
                candidates[segment] = 1.0f;
            }
        }
    }
    for (int k = 0; k < 8; ++k)
        coeff[k] = c[k] * scale;
    split = candidates[1];
    return true;
}

MinMaxCurve::MinMaxCurve()
{
    SetConstantCurve(maxCurve, maxPolynomial, 1.0f);
    SetConstantCurve(minCurve, minPolynomial, 0.0f);
}

void MinMaxCurve::SetConstantCurve(AnimationCurve& curve, PolynomialCurve& polynomial, float v)
{
    const Keyframe keys[2] = {Keyframe(0.0f, v), Keyframe(1.0f, v)};
    curve.Assign(keys, keys + 2);
    curve.ResetCaches();
    // The keys sit exactly at 0 and 1, so the curve is eligible and the result needs no check.
    polynomial.BuildFromCurve(curve, 1.0f);
}

bool MinMaxCurve::UpdateOptimizedCurve()
{
    const bool ok = maxPolynomial.BuildFromCurve(maxCurve, scalar);
    isOptimized = ok;
    // Without a separate lower curve both forms come from maxCurve, so the blend r * v + (1 - r) *
    // v gives v whatever r is.
    const AnimationCurve& source =
        (minMaxState == kMMCTwoCurves || minMaxState == kMMCTwoConstants) ? minCurve : maxCurve;
    isOptimized = ok && minPolynomial.BuildFromCurve(source, scalar);
    return isOptimized;
}

// The curves hold unscaled keys, so the scalar is applied here. With r = 0.25, an upper value of 8
// and a lower of 4 give 2 + 3 = 5.
float MinMaxCurve::EvaluateSlow(float t, float r) const
{
    const float v = scalar * maxCurve.Evaluate(t);
    if (minMaxState == kMMCTwoCurves)
        return r * v + (1.0f - r) * (scalar * minCurve.Evaluate(t));
    return v;
}

namespace
{
ColorRGBA ToFloats(ColorRGBA32 c)
{
    return ColorRGBA(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}
} // namespace

ColorRGBA MinMaxGradient::Evaluate(float t, float r) const
{
    switch (minMaxState)
    {
    case kMMGColor:
        return ToFloats(maxColor);
    case kMMGRandomBetweenTwoColors:
        // Blended as bytes with the same factor as EvaluateBytes; r = 0.5 becomes 128.
        return ToFloats(LerpPackedColor(minColor, maxColor, RandomBlendFactor(r)));
    case kMMGRandomBetweenTwoGradients:
    {
        const ColorRGBA a = ToFloats(minGradient.Evaluate(t));
        const ColorRGBA b = ToFloats(maxGradient.Evaluate(t));
        return ColorRGBA((1.0f - r) * a.r + r * b.r, (1.0f - r) * a.g + r * b.g, (1.0f - r) * a.b + r * b.b,
                         (1.0f - r) * a.a + r * b.a);
    }
    // Takes kMMGGradient and also a stored state outside the enum.
    default:
        return ToFloats(maxGradient.Evaluate(t));
    }
}
