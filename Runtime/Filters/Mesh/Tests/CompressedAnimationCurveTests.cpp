/*
 * Sends quaternion curves through their packed form and checks the stored integers, the precision
 * of the keys that come back and the refusal of inconsistent data. Times are packed as differences
 * in hundredths, and slopes in six bits over one range shared by all keys. Out-slopes are stored
 * only when some key's out-slope differs from its in-slope, which is why the helper curve starts
 * with equal ones.
 */
#include "Runtime/Filters/Mesh/CompressedAnimationCurve.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
AnimationCurveQuat RotationCurve(std::initializer_list<float> times)
{
    AnimationCurveQuat curve;
    float angle = 0.0f;
    for (float time : times)
    {
        angle += 0.3f;
        // Sine and cosine of one angle keep the quaternion at unit length, and the growing angle
        // gives each key a different rotation.
        const Quaternionf q(0.0f, std::sin(angle), 0.0f, std::cos(angle));
        curve.AddKey(
            AnimationCurveQuat::Key(time, q, Quaternionf(0.1f, 0.2f, 0.3f, 0.4f), Quaternionf(0.1f, 0.2f, 0.3f, 0.4f)));
    }
    return curve;
}

std::vector<UInt32> Deltas(const CompressedAnimationCurve& compressed)
{
    // UnpackInts writes m_NumItems values into the buffer, so it has to be sized first.
    std::vector<UInt32> deltas(compressed.m_Times.m_NumItems);
    compressed.m_Times.UnpackInts(deltas.data());
    return deltas;
}
} // namespace

TEST(CompressedAnimationCurve, TimesAreHundredthsAsDifferencesAndComeBackTruncated)
{
    const AnimationCurveQuat curve = RotationCurve({0.0f, 0.015f, 1.0f});
    CompressedAnimationCurve compressed;
    CompressQuaternionCurve(EngineString("Arm/Hand"), curve, compressed);
    // 0.015 is cut to 1 hundredth and 1.0 is 100, so the last difference is 100 - 1 = 99.
    EXPECT_EQ(Deltas(compressed), (std::vector<UInt32>{0, 1, 99}));
    EXPECT_EQ(compressed.m_Values.m_NumItems, 3u);
    EXPECT_EQ(compressed.m_Slopes.m_NumItems, 12u); // equal in- and out-slopes: 4 per key
    EXPECT_EQ(compressed.m_Slopes.m_BitSize, 6u);

    EngineString path;
    AnimationCurveQuat back;
    ASSERT_TRUE(DecompressQuaternionCurve(compressed, path, back));
    EXPECT_EQ(path, "Arm/Hand");
    ASSERT_EQ(back.GetKeyCount(), 3);
    EXPECT_EQ(back.GetKey(1).time, float(1) * 0.01f);
    EXPECT_EQ(back.GetKey(2).time, float(100) * 0.01f);
    for (int i = 0; i < 3; ++i)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(back.GetKey(i).value[c], curve.GetKey(i).value[c], 0.004f);
            // Six bits over the range of all slopes.
            EXPECT_NEAR(back.GetKey(i).inSlope[c], curve.GetKey(i).inSlope[c], 0.3f / 63.0f);
            EXPECT_EQ(back.GetKey(i).outSlope[c], back.GetKey(i).inSlope[c]);
        }
    }
}

TEST(CompressedAnimationCurve, NegativeTimesComeBackWhereTheyWere)
{
    const AnimationCurveQuat curve = RotationCurve({-0.5f, 1.0f});
    CompressedAnimationCurve compressed;
    CompressQuaternionCurve(EngineString(), curve, compressed);
    EngineString path;
    AnimationCurveQuat back;
    ASSERT_TRUE(DecompressQuaternionCurve(compressed, path, back));
    ASSERT_EQ(back.GetKeyCount(), 2);
    // The time is -50 hundredths while the packed items are unsigned, so the sign has to survive
    // that storage. The next key lies 150 hundredths later, at 100.
    EXPECT_EQ(back.GetKey(0).time, float(-50) * 0.01f);
    EXPECT_EQ(back.GetKey(1).time, float(100) * 0.01f);
}

TEST(CompressedAnimationCurve, OneDifferingOutSlopeStoresOutSlopesForEveryKey)
{
    AnimationCurveQuat curve = RotationCurve({0.0f, 0.5f, 1.0f});
    curve.GetKey(1).outSlope.z = -0.3f;
    CompressedAnimationCurve compressed;
    CompressQuaternionCurve(EngineString(), curve, compressed);
    // Three keys with four in-slopes and four out-slopes each; one differing component doubles the
    // count from 12.
    EXPECT_EQ(compressed.m_Slopes.m_NumItems, 24u);
    EngineString path;
    AnimationCurveQuat back;
    ASSERT_TRUE(DecompressQuaternionCurve(compressed, path, back));
    // The changed slope widens the shared range to -0.3 ... 0.4, so one six-bit step is 0.7 / 63
    // for the other slopes too.
    EXPECT_NEAR(back.GetKey(1).outSlope.z, -0.3f, 0.7f / 63.0f);
    EXPECT_NEAR(back.GetKey(1).inSlope.z, 0.3f, 0.7f / 63.0f);
}

TEST(CompressedAnimationCurve, VectorsThatDisagreeAreRefusedWithoutReadingPastThem)
{
    const struct
    {
        const char* what;
        void (*damage)(CompressedAnimationCurve&);
    } cases[] = {
        {"more times than rotations",
         [](CompressedAnimationCurve& c) { c.m_Times.PackInts(std::vector<UInt32>(4, 1).data(), 4); }},
        {"rotations without bytes", [](CompressedAnimationCurve& c) { c.m_Values.m_NumItems = 1000000; }},
        {"five slopes per key", [](CompressedAnimationCurve& c) { c.m_Slopes.m_NumItems = 15; }},
        {"slope width past 32 bits", [](CompressedAnimationCurve& c) { c.m_Slopes.m_BitSize = 40; }},
        {"time bytes cut short", [](CompressedAnimationCurve& c) { c.m_Times.m_Data.clear(); }},
        {"huge count of zero-width times",
         [](CompressedAnimationCurve& c)
         {
             // Items of zero width need no bytes, so a check of the data length cannot catch this
             // count; it has to be refused before anything is sized by it.
             c.m_Times.m_NumItems = 0xFFFFFFFFu;
             c.m_Times.m_BitSize = 0;
         }},
    };
    for (const auto& c : cases)
    {
        CompressedAnimationCurve compressed;
        CompressQuaternionCurve(EngineString("Arm"), RotationCurve({0.0f, 0.5f, 1.0f}), compressed);
        c.damage(compressed);
        EngineString path;
        // Starts with one key, so the count of 0 below shows that a refusal empties the output
        // curve.
        AnimationCurveQuat back = RotationCurve({0.0f});
        EXPECT_FALSE(DecompressQuaternionCurve(compressed, path, back)) << c.what;
        EXPECT_EQ(back.GetKeyCount(), 0) << c.what;
    }
}
