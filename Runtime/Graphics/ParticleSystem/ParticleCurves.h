#pragma once
// The animated values of particle modules. MinMaxCurve is a scalar that may follow a curve over a normalised time
// and may be randomised per particle (by the particle's fixed random value r in [0, 1]); MinMaxGradient is its
// colour counterpart. Both are evaluated once per particle per step, so a MinMaxCurve keeps beside its two curves a
// closed form of each (PolynomialCurve: two cubics and a switch time), used whenever both curves have at most three
// keys spanning [0, 1]. The closed forms are rebuilt by UpdateOptimizedCurve only: after reading, after Validate and
// when a script sets the scalar.

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"

// Two cubic segments switching at split: ((c0 t + c1) t + c2) t + c3 up to split, then the same form of c4..c7 in
// u = t - split.
struct PolynomialCurve
{
    float coeff[8] = {};
    float split = 1.0f;

    // At most three keys with the first at 0 and the last at 1 (each within 0.0001); fewer than two always.
    static bool IsEligible(const AnimationCurve& curve);
    // The closed form of curve times scale; false, with nothing changed, for a curve that is not eligible.
    bool BuildFromCurve(const AnimationCurve& curve, float scale);
    float Evaluate(float t) const
    {
        if (t > split)
        {
            const float u = t - split;
            return ((coeff[4] * u + coeff[5]) * u + coeff[6]) * u + coeff[7];
        }
        return ((coeff[0] * t + coeff[1]) * t + coeff[2]) * t + coeff[3];
    }
};

enum MinMaxCurveState
{
    kMMCScalar = 0,
    kMMCCurve = 1,
    kMMCTwoCurves = 2,
    kMMCTwoConstants = 3
};

class MinMaxCurve
{
public:
    DECLARE_SERIALIZE(MinMaxCurve)

    MinMaxCurve();

    // t the normalised time, r the particle's random value.
    float Evaluate(float t, float r) const
    {
        if (minMaxState == kMMCScalar)
            return scalar;
        if (minMaxState == kMMCTwoConstants)
            return r * (FirstKeyValue(maxCurve) * scalar) + (1.0f - r) * (FirstKeyValue(minCurve) * scalar);
        if (isOptimized)
            return r * maxPolynomial.Evaluate(t) + (1.0f - r) * minPolynomial.Evaluate(t);
        return EvaluateSlow(t, r);
    }
    // The value with r = 1: the upper curve or constant.
    float EvaluateMax(float t) const { return Evaluate(t, 1.0f); }

    // Rebuilds both closed forms; returns whether they are used.
    bool UpdateOptimizedCurve();
    // curve = (0, v), (1, v) with zero tangents, caches reset, polynomial its closed form at scale 1.
    static void SetConstantCurve(AnimationCurve& curve, PolynomialCurve& polynomial, float v);

    PolynomialCurve maxPolynomial;
    PolynomialCurve minPolynomial;
    float scalar = 1.0f;
    SInt16 minMaxState = kMMCScalar;
    bool isOptimized = false;
    AnimationCurve maxCurve;
    AnimationCurve minCurve;

private:
    // A curve read without keys has no first value: it counts as 0.
    static float FirstKeyValue(const AnimationCurve& curve)
    {
        return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
    }
    float EvaluateSlow(float t, float r) const;
};

enum MinMaxGradientState
{
    kMMGColor = 0,
    kMMGGradient = 1,
    kMMGRandomBetweenTwoColors = 2,
    kMMGRandomBetweenTwoGradients = 3
};

class MinMaxGradient
{
public:
    DECLARE_SERIALIZE(MinMaxGradient)

    // Four floats in [0, 1].
    ColorRGBA Evaluate(float t, float r) const;
    // Evaluate turned into bytes (each channel clamped, times 255, plus 0.5, truncated). The one colour and the blend
    // of two are bytes already, and a byte over 255 comes back as the same byte, so those skip the floats.
    ColorRGBA32 EvaluateBytes(float t, float r) const
    {
        if (minMaxState == kMMGColor)
            return maxColor;
        if (minMaxState == kMMGRandomBetweenTwoColors)
            return LerpPackedColor(minColor, maxColor, RandomBlendFactor(r));
        return ColorRGBA32(Evaluate(t, r));
    }
    // f of the blend of two colours: r × 255 + 0.5, truncated, for r clamped into [0, 1] (a random value from a
    // script may lie outside it or be no number, and must never reach the integer conversion so).
    static UInt32 RandomBlendFactor(float r)
    {
        const float f = r >= 0.0f ? (r <= 1.0f ? r : 1.0f) : 0.0f;
        return UInt32(int(f * 255.0f + 0.5f));
    }

    GradientNEW maxGradient;
    GradientNEW minGradient;
    ColorRGBA32 minColor{255, 255, 255, 255};
    ColorRGBA32 maxColor{255, 255, 255, 255};
    SInt16 minMaxState = kMMGColor;
};

// Stored as "GradientNEW": "key0".."key7" (ColorRGBA), "ctime0".."ctime7", "atime0".."atime7" (UInt16),
// "m_NumColorKeys", "m_NumAlphaKeys" (UInt8), aligned to 4.
template <> struct SerializeTraits<GradientNEW>
{
    static const char* GetTypeString() { return "GradientNEW"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(GradientNEW& data, TransferFunction& transfer)
    {
        static const char* const kKeys[] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimes[] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                  "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimes[] = {"atime0", "atime1", "atime2", "atime3",
                                                  "atime4", "atime5", "atime6", "atime7"};
        for (int i = 0; i < GradientNEW::kMaxNumKeys; ++i)
            transfer.Transfer(data.m_Keys[i], kKeys[i]);
        for (int i = 0; i < GradientNEW::kMaxNumKeys; ++i)
            transfer.Transfer(data.m_ColorTimes[i], kColorTimes[i]);
        for (int i = 0; i < GradientNEW::kMaxNumKeys; ++i)
            transfer.Transfer(data.m_AlphaTimes[i], kAlphaTimes[i]);
        transfer.Transfer(data.m_NumColorKeys, "m_NumColorKeys");
        transfer.Transfer(data.m_NumAlphaKeys, "m_NumAlphaKeys");
        transfer.Align();
    }
};

// "scalar", "maxCurve", "minCurve", "minMaxState" (aligned). Every read rebuilds the closed forms.
template <class TransferFunction> void MinMaxCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(scalar, "scalar");
    transfer.Transfer(maxCurve, "maxCurve");
    transfer.Transfer(minCurve, "minCurve");
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        UpdateOptimizedCurve();
}

// "maxGradient", "minGradient", "minColor", "maxColor", "minMaxState" (aligned).
template <class TransferFunction> void MinMaxGradient::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(maxGradient, "maxGradient");
    transfer.Transfer(minGradient, "minGradient");
    transfer.Transfer(minColor, "minColor");
    transfer.Transfer(maxColor, "maxColor");
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
}

// a × b channel by channel, each product divided by 255 and truncated: white keeps a colour, half grey (128) halves
// it (255 becomes 128).
inline ColorRGBA32 MultiplyColors(const ColorRGBA32& a, const ColorRGBA32& b)
{
    return ColorRGBA32(UInt8(a.r * b.r / 255), UInt8(a.g * b.g / 255), UInt8(a.b * b.b / 255), UInt8(a.a * b.a / 255));
}
