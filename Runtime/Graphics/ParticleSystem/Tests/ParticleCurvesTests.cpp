/*
 * Checks how curves and gradients of particle properties turn a time and a random value into a
 * number or a colour. A curve is set up by its state and keys, then UpdateOptimizedCurve builds
 * closed-form cubics where the keys allow it, and Evaluate uses those instead of the keys while
 * isOptimized is set. Because the cubics are a snapshot, the state and keys have to be in place
 * before the rebuild. Gradients have no such step: Evaluate and EvaluateBytes follow the current
 * state and colours directly.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleCurves.h"

#include <gtest/gtest.h>

namespace
{
// An empty list is valid and gives a curve without keys, which the eligibility and constant cases
// below rely on.
AnimationCurve MakeCurve(std::initializer_list<Keyframe> keys)
{
    AnimationCurve curve;
    curve.Assign(keys.begin(), keys.end());
    return curve;
}
} // namespace

TEST(ParticleCurvesTest, FreshCurveIsOneEverywhere)
{
    MinMaxCurve curve;
    for (float t : {0.0f, 0.5f, 1.0f, 7.0f})
        for (float r : {0.0f, 0.3f, 1.0f})
            EXPECT_EQ(1.0f, curve.Evaluate(t, r));
}

TEST(ParticleCurvesTest, EligibilityOfCurves)
{
    struct Case
    {
        AnimationCurve curve;
        bool eligible;
    };
    // With two or three keys the first must sit at 0 and the last at 1 within a small tolerance:
    // 0.99995 passes, 0.99 and a start at 0.01 do not. With no key or one, the key's time does not
    // matter. Four keys are refused even when they span 0 to 1, since there are at most two
    // cubics.
    const Case cases[] = {
        {MakeCurve({}), true},
        {MakeCurve({Keyframe(0.3f, 2.0f)}), true},
        {MakeCurve({Keyframe(0, 0), Keyframe(0.99995f, 1)}), true},
        {MakeCurve({Keyframe(0, 0), Keyframe(0.99f, 1)}), false},
        {MakeCurve({Keyframe(0.01f, 0), Keyframe(1, 1)}), false},
        {MakeCurve({Keyframe(0, 0), Keyframe(0.5f, 1), Keyframe(1, 0)}), true},
        {MakeCurve({Keyframe(0, 0), Keyframe(0.3f, 1), Keyframe(0.6f, 0), Keyframe(1, 1)}), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.curve.GetKeyCount());
        EXPECT_EQ(c.eligible, PolynomialCurve::IsEligible(c.curve));
        MinMaxCurve m;
        m.minMaxState = kMMCCurve;
        m.maxCurve = c.curve;
        EXPECT_EQ(c.eligible, m.UpdateOptimizedCurve());
    }
}

TEST(ParticleCurvesTest, PolynomialAgreesWithTheCurveOnEligibleShapes)
{
    const AnimationCurve shapes[] = {
        MakeCurve({Keyframe(0, 0, 0, 2), Keyframe(1, 1, 0.5f, 0)}),
        MakeCurve({Keyframe(0, 1, 0, -1), Keyframe(0.5f, 3, 2, -2), Keyframe(1, 0.5f, 1, 0)}),
        MakeCurve({Keyframe(0, 4, 0, 0), Keyframe(0.25f, -1, 0, 0), Keyframe(1, 2, 0, 0)}),
    };
    for (const AnimationCurve& shape : shapes)
    {
        MinMaxCurve optimized;
        optimized.minMaxState = kMMCCurve;
        optimized.scalar = 2.5f;
        optimized.maxCurve = shape;
        ASSERT_TRUE(optimized.UpdateOptimizedCurve());
        // The copy keeps the same keys and scalar, so clearing the flag changes only the path
        // Evaluate takes. The scalar of 2.5 has to come through on both paths for the values to
        // agree.
        MinMaxCurve slow = optimized;
        slow.isOptimized = false;
        for (int i = 0; i <= 100; ++i)
        {
            const float t = i / 100.0f;
            SCOPED_TRACE(t);
            EXPECT_NEAR(slow.Evaluate(t, 0.7f), optimized.Evaluate(t, 0.7f), 2e-5f);
        }
    }
}

TEST(ParticleCurvesTest, MiddleKeyBelongsToTheFirstCubic)
{
    // A step at the middle key tells the segments apart: the first cubic holds 5 up to 0.5 itself.
    const float inf = std::numeric_limits<float>::infinity();
    MinMaxCurve m;
    m.minMaxState = kMMCCurve;
    m.maxCurve = MakeCurve({Keyframe(0, 5, 0, inf), Keyframe(0.5f, 9, inf, inf), Keyframe(1, 2, inf, 0)});
    ASSERT_TRUE(m.UpdateOptimizedCurve());
    EXPECT_EQ(0.5f, m.maxPolynomial.split);
    EXPECT_EQ(5.0f, m.Evaluate(0.5f, 1.0f));
    // An infinite slope holds the left key's value, so just past the split the second cubic gives
    // 9 with no drift towards the 2 at the end.
    EXPECT_EQ(9.0f, m.Evaluate(0.5001f, 1.0f));
}

TEST(ParticleCurvesTest, CurveStates)
{
    MinMaxCurve m;
    m.maxCurve = MakeCurve({Keyframe(0, 2), Keyframe(1, 2)});
    m.minCurve = MakeCurve({Keyframe(0, 4), Keyframe(1, 8)});
    m.minMaxState = kMMCTwoConstants;
    // The random value weights the max curve and its remainder the min curve. Each constant is the
    // curve's first key, so the 8 at the end of the min curve plays no part.
    EXPECT_FLOAT_EQ(3.5f, m.Evaluate(0.9f, 0.25f)); // 0.25 * 2 + 0.75 * 4, whatever the time

    m.minMaxState = kMMCTwoCurves;
    ASSERT_TRUE(m.UpdateOptimizedCurve());
    // Half way between its keys 4 and 8 the min curve is 6, so the blend is 1 + 3 = 4.
    EXPECT_FLOAT_EQ(0.5f * 2 + 0.5f * 6, m.Evaluate(0.5f, 0.5f));

    // A state changed without rebuilding keeps the old closed forms.
    m.minMaxState = kMMCCurve;
    EXPECT_FLOAT_EQ(0.5f * 2 + 0.5f * 6, m.Evaluate(0.5f, 0.5f));
    m.UpdateOptimizedCurve();
    // Rebuilt in the single-curve state, the min curve drops out and the same arguments give 2
    // instead of 4.
    EXPECT_FLOAT_EQ(2.0f, m.Evaluate(0.5f, 0.5f));

    // Four keys: never optimised, values from the curve, the random blend with the min curve in state 2.
    m.minMaxState = kMMCTwoCurves;
    m.maxCurve = MakeCurve({Keyframe(0, 1), Keyframe(0.2f, 1), Keyframe(0.8f, 1), Keyframe(1, 1)});
    // One curve that is not eligible is enough to refuse the pair, although the min curve with its
    // two keys would qualify.
    EXPECT_FALSE(m.UpdateOptimizedCurve());
    EXPECT_FLOAT_EQ(0.25f * 1 + 0.75f * 6, m.Evaluate(0.5f, 0.25f));

    // Constants read from a file without keys count as 0 instead of reading past the keys.
    m.minMaxState = kMMCTwoConstants;
    m.maxCurve = MakeCurve({});
    EXPECT_FLOAT_EQ(0.75f * 4, m.Evaluate(0.0f, 0.25f));
}

TEST(ParticleCurvesTest, GradientStates)
{
    MinMaxGradient g;
    g.minColor = ColorRGBA32(0, 255, 10, 200);
    g.maxColor = ColorRGBA32(255, 0, 20, 100);
    // A fresh gradient is in the single-colour state, which reads maxColor and ignores minColor,
    // the time and the random value.
    EXPECT_EQ(ColorRGBA(1.0f, 0.0f, 20 / 255.0f, 100 / 255.0f), g.Evaluate(0.3f, 0.0f));

    g.minMaxState = kMMGRandomBetweenTwoColors;
    // r = 1 gives f = 255: a rising channel stops one step short of the max colour; the packed arithmetic lands a
    // falling one on it.
    const ColorRGBA32 atOne = ColorRGBA32(g.Evaluate(0.0f, 1.0f));
    EXPECT_EQ(ColorRGBA32(254, 0, 19, 100), atOne);
    EXPECT_EQ(ColorRGBA32(0, 255, 10, 200), ColorRGBA32(g.Evaluate(0.0f, 0.0f)));

    g.minMaxState = kMMGRandomBetweenTwoGradients;
    // Equal keys make the min gradient opaque black at the time sampled. The max gradient is still
    // white, so red is 0.25 * 1 + 0.75 * 0 and alpha stays 1.
    g.minGradient.m_Keys[0] = g.minGradient.m_Keys[1] = ColorRGBA32(0, 0, 0, 255);
    const ColorRGBA mixed = g.Evaluate(0.5f, 0.25f);
    EXPECT_FLOAT_EQ(0.25f, mixed.r);
    EXPECT_FLOAT_EQ(1.0f, mixed.a);

    g.minMaxState = kMMGGradient;
    EXPECT_EQ(ColorRGBA(1, 1, 1, 1), g.Evaluate(0.5f, 0.0f));
}

TEST(ParticleCurvesTest, GradientBytesEqualTheFloatsTurnedIntoBytes)
{
    MinMaxGradient gradient;
    gradient.maxGradient.m_Keys[1] = ColorRGBA32(10, 200, 30, 0);
    for (SInt16 state : {kMMGColor, kMMGGradient, kMMGRandomBetweenTwoColors, kMMGRandomBetweenTwoGradients})
    {
        gradient.minMaxState = state;
        for (int b = 0; b < 256; ++b)
        {
            // Red and alpha of the max colour pass through all 256 byte values, while r steps
            // through sixteenths from 0 to 1 and starts over after 17 steps. The comparison is
            // exact, so a difference of one in any channel fails.
            gradient.maxColor = ColorRGBA32(UInt8(b), UInt8(255 - b), UInt8(b / 2), UInt8(b));
            gradient.minColor = ColorRGBA32(UInt8(255 - b), UInt8(b), UInt8(b / 3), UInt8(7));
            const float t = float(b) / 255.0f, r = float(b % 17) / 16.0f;
            EXPECT_EQ(ColorRGBA32(gradient.Evaluate(t, r)), gradient.EvaluateBytes(t, r)) << state << " " << b;
        }
    }
}
