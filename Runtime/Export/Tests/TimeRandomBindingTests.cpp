/*
 * Checks what scripts see of time and random numbers against the native TimeManager and
 * RandomGenerator. A test calls a managed probe by name, handing it the addresses of native
 * locals, and compares the result with the native object or with values worked out beforehand.
 * Results come back as float or int vectors, as a boxed object whose payload is read directly, or,
 * when the call raised, as text in m_LastException. The random probes take a seed as their first
 * argument, so their expectations do not depend on draws made by earlier calls.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/RandomGenerator.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Testing/LogCapture.h"
#include "Testing/Player/FrameHarness.h"

#include <climits>
#include <cmath>
#include <limits>

namespace bindingtest
{
TEST_F(BindingTest, TimeReadsTheTimeManager)
{
    FrameHarness harness(0.02, 100.0);
    m_Time->ResetTime();
    // Frames must run before the reading, or most comparisons below would only compare zero with
    // zero; the last expectation guards that.
    harness.StepFrames(*m_Time, 5);
    // Set after the frames have run, so their step lengths are not taken under it; the value is
    // only read back, as element 11.
    m_Time->SetCaptureFramerate(25);
    const std::vector<float> readings = Floats("TimeReadings");
    ASSERT_EQ(readings.size(), 12u);
    // The cast narrows the native value to the probe's float, so exact equality can be asked. The
    // indices below follow the order in which the probe writes its readings.
    EXPECT_EQ(readings[0], static_cast<float>(m_Time->GetCurTime()));
    EXPECT_EQ(readings[1], static_cast<float>(m_Time->GetTimeSinceLevelLoad()));
    EXPECT_EQ(readings[2], m_Time->GetDeltaTime());
    EXPECT_EQ(readings[3], static_cast<float>(m_Time->GetFixedTime()));
    EXPECT_EQ(readings[4], m_Time->GetFixedDeltaTime());
    EXPECT_EQ(readings[5], m_Time->GetMaximumTimestep());
    EXPECT_EQ(readings[6], m_Time->GetSmoothDeltaTime());
    EXPECT_EQ(readings[7], m_Time->GetTimeScale());
    EXPECT_EQ(readings[8], m_Time->GetFrameCount());
    EXPECT_EQ(readings[9], m_Time->GetRenderFrameCount());
    // Exact equality here needs a clock that stands still between the probe's reading and this
    // one.
    EXPECT_EQ(readings[10], static_cast<float>(m_Time->RealtimeSinceStartup()));
    EXPECT_EQ(readings[11], 25.0f);
    EXPECT_GT(readings[0], 0.0f);
}

TEST_F(BindingTest, TimeSettersGoThroughTheTimeManagersRules)
{
    // A fixed step beyond 10 s is clamped and pulls the maximum step up with it.
    float fixed = 100.0f, maximum = 0.0f, scale = 2.0f;
    int capture = 30;
    Call("SetTime", {&fixed, &maximum, &scale, &capture});
    EXPECT_EQ(m_Time->GetFixedDeltaTime(), 10.0f);
    EXPECT_GE(m_Time->GetMaximumTimestep(), 10.0f);
    EXPECT_EQ(m_Time->GetTimeScale(), 2.0f);
    EXPECT_EQ(m_Time->GetCaptureFramerate(), 30);

    fixed = 0.02f, maximum = 0.25f, scale = 1.0f, capture = 0;
    // These are all within range and are stored unchanged. They also set the 0.25 and 1.0 that the
    // NaN call further down must leave in place.
    Call("SetTime", {&fixed, &maximum, &scale, &capture});
    EXPECT_EQ(m_Time->GetFixedDeltaTime(), 0.02f);
    EXPECT_EQ(m_Time->GetMaximumTimestep(), 0.25f);
    EXPECT_EQ(m_Time->GetCaptureFramerate(), 0);

    // NaN from a script: the smallest fixed step, the old maximum and the old scale (refused with the range error),
    // so frames still get a bounded number of fixed steps.
    fixed = maximum = scale = std::numeric_limits<float>::quiet_NaN();
    // Capturing starts only now, so the range error found in the text can come from no call but
    // the next.
    LogCapture log;
    Call("SetTime", {&fixed, &maximum, &scale, &capture});
    EXPECT_NE(log.Text().find("Time.timeScale is out of range"), std::string::npos);
    EXPECT_EQ(m_Time->GetFixedDeltaTime(), 0.0001f);
    EXPECT_EQ(m_Time->GetMaximumTimestep(), 0.25f);
    EXPECT_EQ(m_Time->GetTimeScale(), 1.0f);
}

TEST_F(BindingTest, AFailureInsideACallReachesTheScriptAsItsException)
{
    // Without a time manager the call throws inside its body and raises once its scopes are gone.
    SetManagerSlot(kTimeManagerSlot, nullptr);
    EXPECT_EQ(Call("TimeReadings"), nullptr);
    // The text is the type name, a colon, a space and the message, which is empty here.
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(BindingTest, RandomSeedAndSequenceFollowTheGenerator)
{
    // The seed reads back until the generator steps; then it is the shifted state word x = y = s * 1812433253 + 1.
    int seed = 42;
    // Worked for 42: 42 * 1812433253 + 1 = 76122196627, which modulo 2^32 is 3107752595, or
    // -1187214701 as a signed int.
    EXPECT_EQ(Ints("SeedReadback", {&seed}), (std::vector<int>{42, -1187214701}));
    // First output of seed 42 is 0xF3001C1B: its low 23 bits over 8388607.
    const float first = *static_cast<float*>(ManagedObjectPayload(Call("FirstValue", {&seed})));
    // The low 23 bits of that output are 0x1C1B, which is 7195.
    EXPECT_EQ(first, 7195.0f / 8388607.0f);
    // Both ends of the unit interval are reachable (seeds found by search).
    for (auto [s, expected] : {std::pair{7597963, 1.0f}, std::pair{3351175, 0.0f}})
    {
        seed = s;
        // 1.0 needs all 23 bits set, 8388607 / 8388607, and 0.0 needs them all clear. Dividing by
        // 8388608 would never reach 1.0.
        EXPECT_EQ(*static_cast<float*>(ManagedObjectPayload(Call("FirstValue", {&seed}))), expected) << s;
    }
}

TEST_F(BindingTest, RandomIntegerRangesKeepTheirBounds)
{
    const struct
    {
        // The first bound is included and the second is not, whichever is larger: (10, 0) gives 1
        // to 10. Equal bounds give that bound. The last case spans 2^32 - 1 values, more than an
        // int can count.
        int min, max, low, high; // every value in [low, high]
    } cases[] = {
        {0, 10, 0, 9}, {5, 5, 5, 5}, {10, 0, 1, 10}, {-3, 3, -3, 2}, {INT_MIN, INT_MAX, INT_MIN, INT_MAX - 1},
    };
    for (const auto& test : cases)
    {
        int seed = 7, min = test.min, max = test.max, count = 2000;
        const std::vector<int> values = Ints("IntRange", {&seed, &min, &max, &count});
        ASSERT_EQ(values.size(), 2000u);
        bool reachedLow = false, reachedHigh = false;
        for (int value : values)
        {
            ASSERT_GE(value, test.low) << test.min << ".." << test.max;
            ASSERT_LE(value, test.high) << test.min << ".." << test.max;
            reachedLow |= value == test.low;
            reachedHigh |= value == test.high;
        }
        // Widened first, because the last case's difference, 4294967293, overflows an int. Over
        // ten values, 2000 draws hit each about 200 times, so missing an end means a wrong bound.
        if (test.high - static_cast<long long>(test.low) < 100) // small ranges reach both ends
        {
            EXPECT_TRUE(reachedLow && reachedHigh) << test.min << ".." << test.max;
        }
    }
}

TEST_F(BindingTest, RandomFloatRangesAnyOrderSameDistribution)
{
    int seed = 11, count = 200;
    float one = 1.0f;
    for (float value : Floats("FloatRange", {&seed, &one, &one, &count}))
        ASSERT_EQ(value, 1.0f);
    // Range(0, 1) draws 1 - u where Range(1, 0) draws u: mirror images of one distribution.
    float zero = 0.0f;
    // Both calls use the same seed, so element i comes from the same u in each: u = 0.25 gives
    // 0.75 here and 0.25 in the reversed range.
    const std::vector<float> up = Floats("FloatRange", {&seed, &zero, &one, &count});
    const std::vector<float> down = Floats("FloatRange", {&seed, &one, &zero, &count});
    ASSERT_EQ(up.size(), down.size());
    for (std::size_t i = 0; i < up.size(); ++i)
        ASSERT_NEAR(up[i] + down[i], 1.0f, 1e-6f);
}

TEST_F(BindingTest, RandomRotationDrawsXYZWInOrder)
{
    int seed = 1234, count = 8;
    const std::vector<float> rotations = Floats("Rotations", {&seed, &count});
    ASSERT_EQ(rotations.size(), 32u);
    RandomGenerator generator(1234);
    for (std::size_t i = 0; i < rotations.size(); i += 4)
    {
        Quaternionf expected;
        // Four separate statements fix the order of the draws; as arguments of one constructor
        // call they could be evaluated in any order.
        expected.x = generator.Range(-1.0f, 1.0f);
        expected.y = generator.Range(-1.0f, 1.0f);
        expected.z = generator.Range(-1.0f, 1.0f);
        expected.w = generator.Range(-1.0f, 1.0f);
        expected = QuaternionNormalizeSafe(expected);
        // q and -q are the same rotation, so the sign is settled by keeping w at zero or above.
        if (expected.w < 0.0f)
            expected = -expected;
        EXPECT_EQ(rotations[i], expected.x) << i / 4;
        EXPECT_EQ(rotations[i + 1], expected.y) << i / 4;
        EXPECT_EQ(rotations[i + 2], expected.z) << i / 4;
        EXPECT_EQ(rotations[i + 3], expected.w) << i / 4;
    }
}

TEST_F(BindingTest, RandomRotationsAndPointsHaveTheirShapes)
{
    int seed = 3, count = 500;
    const std::vector<float> rotations = Floats("Rotations", {&seed, &count});
    ASSERT_EQ(rotations.size(), 2000u);
    for (std::size_t i = 0; i < rotations.size(); i += 4)
    {
        ASSERT_GE(rotations[i + 3], 0.0f);
        const float length = std::sqrt(rotations[i] * rotations[i] + rotations[i + 1] * rotations[i + 1] +
                                       rotations[i + 2] * rotations[i + 2] + rotations[i + 3] * rotations[i + 3]);
        ASSERT_NEAR(length, 1.0f, 1e-5f);
    }
    const std::vector<float> points = Floats("Points", {&seed, &count});
    ASSERT_EQ(points.size(), 4500u);
    // Nine floats hold three points: one within the unit sphere, one on its surface, and one
    // within the unit circle, whose z must be exactly zero.
    for (std::size_t i = 0; i < points.size(); i += 9)
    {
        auto length = [&](std::size_t at) {
            return std::sqrt(points[at] * points[at] + points[at + 1] * points[at + 1] +
                             points[at + 2] * points[at + 2]);
        };
        ASSERT_LE(length(i), 1.0f + 1e-6f);
        ASSERT_NEAR(length(i + 3), 1.0f, 1e-5f);
        ASSERT_LE(length(i + 6), 1.0f + 1e-6f);
        ASSERT_EQ(points[i + 8], 0.0f);
    }
}
} // namespace bindingtest
