/*
 * Checks keyframe curves by asking for values through the cached, uncached and clamped paths and
 * comparing the answers with hand-worked numbers, with each other or with a plain reference. A
 * curve carries an evaluation cache and a clamp cache, and several tests read them directly to see
 * whether an evaluation filled them or a change dropped them. Order matters there: a test
 * evaluates first, so that a cache is filled, and only then changes the curve and looks. Other
 * tests cover time wrapping, searches, the indices that edits return, malformed keys, and keys
 * held in memory the curve does not own.
 */
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// NaN compares false with everything, so a search loop that relies on a comparison to stop, or a
// range check written the wrong way round, shows up when this is used as a key time or a sample
// time.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rules go in as raw stored numbers, not as script wrap modes, so a test can pass values
// outside the three known ones. Assign gets a half-open pointer range.
AnimationCurve MakeCurve(const std::vector<Keyframe>& keys, int pre = kInternalClamp, int post = kInternalClamp)
{
    AnimationCurve curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    curve.SetPreInfinity(pre);
    curve.SetPostInfinity(post);
    return curve;
}

// Plain Hermite on the keys, with the pre and post rules applied to the time first: what the cached evaluator must
// agree with.
float ReferenceValue(const AnimationCurve& curve, float t)
{
    const float w = curve.WrapTime(t);
    int i = 0;
    // The bound i + 2 < count keeps i + 1 a valid index, and the last segment also takes the last
    // key's own time: with keys at 1, 2 and 3 and w = 3, i stops at 1 and s is 1. The curve must
    // have at least two keys, and the chosen pair must differ in time, or the division by dx has
    // no meaning.
    while (i + 2 < curve.GetKeyCount() && curve.GetKey(i + 1).time <= w)
        ++i;
    const Keyframe& l = curve.GetKey(i);
    const Keyframe& r = curve.GetKey(i + 1);
    const float dx = r.time - l.time;
    const float s = (w - l.time) / dx;
    // Slopes are value per unit of time, while the Hermite form runs over s from 0 to 1, so each
    // slope is scaled by the segment's length: a slope of 2 over a segment 0.5 long enters as 1.
    return HermiteInterpolate(s, l.value, dx * l.outSlope, dx * r.inSlope, r.value);
}

// An infinite start time marks a cache that holds no segment. A filled one holds the start of the
// span it covers, so a finite time here means some evaluation has stored its cubic.
bool CacheIsInvalid(const CurveCacheTpl<float>& cache)
{
    return cache.time == kInfinity;
}
} // namespace

TEST(AnimationCurveTest, EmptyAndOneKeyCurves)
{
    AnimationCurve empty;
    EXPECT_EQ(empty.Evaluate(3.0f), 0.0f);
    EXPECT_EQ(empty.EvaluateWithoutCache(3.0f), 0.0f);
    // Evaluating a curve without keys in the clamped form gives the zero value rather than reading a key.
    EXPECT_EQ(empty.EvaluateClamp(3.0f), 0.0f);
    // With no keys the range comes back inverted, begin above end, so a caller that subtracts the
    // two must check for an empty curve first.
    EXPECT_EQ(empty.KeyTimeRange().first, kInfinity);
    EXPECT_EQ(empty.KeyTimeRange().second, -kInfinity);
    EXPECT_EQ(empty.GetPreInfinity(), kInternalClamp);
    EXPECT_EQ(empty.GetPostInfinity(), kInternalClamp);

    // One key makes a range of zero length, which repeat and ping-pong cannot divide by. The key's
    // value must come back exactly, whatever the time and the rules, hence EXPECT_EQ rather than a
    // tolerance.
    AnimationCurve one = MakeCurve({Keyframe(1.0f, 7.0f)}, kInternalRepeat, kInternalPingPong);
    for (float t : {-100.0f, 0.0f, 1.0f, 1.5f, 1e6f})
    {
        EXPECT_EQ(one.Evaluate(t), 7.0f) << t;
        EXPECT_EQ(one.EvaluateWithoutCache(t), 7.0f) << t;
        EXPECT_EQ(one.EvaluateClamp(t), 7.0f) << t;
    }
    EXPECT_TRUE(CacheIsInvalid(one.m_EvaluationCache));
}

TEST(AnimationCurveTest, EvaluationTableOfThePreAndPostRules)
{
    // Keys 1 -> 3 over value 0 -> 2, linear slopes: value = t - 1 inside.
    const Keyframe a(1.0f, 0.0f, 1.0f, 1.0f), b(2.0f, 1.0f, 1.0f, 1.0f), c(3.0f, 2.0f, 1.0f, 1.0f);
    struct Case
    {
        const char* what;
        int pre, post;
        float time, expected;
        // True unless a row says otherwise, so only the row where the two evaluators differ by
        // design has to name it.
        bool uncachedToo = true;
    } cases[] = {
        {"clamp at the last key", kInternalClamp, kInternalClamp, 3.0f, 2.0f},
        // Only the cached evaluator repeats at exactly the last key; the uncached one wraps times past it.
        {"repeat at the last key gives the first key's value", kInternalClamp, kInternalRepeat, 3.0f, 0.0f, false},
        {"repeat at begin + 2.5 len", kInternalClamp, kInternalRepeat, 1.0f + 2.5f * 2.0f, 1.0f},
        {"post ping-pong one length on", kInternalClamp, kInternalPingPong, 4.5f, 0.5f},
        {"clamp before the first key", kInternalClamp, kInternalClamp, -50.0f, 0.0f},
        {"pre repeat", kInternalRepeat, kInternalClamp, 0.5f, 1.5f},
        {"pre ping-pong folds back", kInternalPingPong, kInternalClamp, 0.5f, 0.5f},
        {"pre ping-pong two lengths back", kInternalPingPong, kInternalClamp, -2.5f, 0.5f},
        {"inside", kInternalRepeat, kInternalRepeat, 2.25f, 1.25f},
    };
    // Worked by hand with begin 1 and length 2: repeat at 6 is 5 past begin, which leaves 1, so
    // time 2 and value 1. Ping-pong at 4.5 is 3.5 past begin and folds to 4 - 3.5 = 0.5, so time
    // 1.5 and value 0.5. Pre repeat at 0.5 is -0.5, which wraps to 1.5, so time 2.5 and value 1.5.
    for (const Case& test : cases)
    {
        AnimationCurve curve = MakeCurve({a, b, c}, test.pre, test.post);
        EXPECT_NEAR(curve.Evaluate(test.time), test.expected, 1e-5f) << test.what;
        if (test.uncachedToo)
        {
            EXPECT_NEAR(curve.EvaluateWithoutCache(test.time), test.expected, 1e-5f) << test.what;
        }
    }
}

TEST(AnimationCurveTest, RepeatedCurveKeepsHittingItsCacheAcrossRepetitions)
{
    AnimationCurve curve = MakeCurve({Keyframe(0.0f, 0.0f, 0.0f, 0.0f), Keyframe(1.0f, 1.0f, 0.0f, 0.0f)},
                                     kInternalClamp, kInternalRepeat);
    // 2.5 lies two whole lengths past the segment 0 to 1, so its value is the one at 0.5. This
    // call also fills the cache that the checks below read.
    const float atTwoAndAHalf = curve.Evaluate(2.5f);
    EXPECT_NEAR(atTwoAndAHalf, curve.EvaluateWithoutCache(0.5f), 1e-6f);
    // The cache covers the unwrapped copy [2, 3) of the segment.
    EXPECT_FLOAT_EQ(curve.m_EvaluationCache.time, 2.0f);
    EXPECT_FLOAT_EQ(curve.m_EvaluationCache.timeEnd, 3.0f);

    // A cache hit: poison the keys so that anything but the cached cubic would show.
    curve.GetKey(1).value = 100.0f;
    // Writing through GetKey does not drop the cache, which is what makes this check work. At 0.6
    // into the segment the smooth step is 3 * 0.36 - 2 * 0.216 = 0.648; a fresh read of the
    // poisoned key would give 64.8.
    EXPECT_NEAR(curve.Evaluate(2.6f), HermiteInterpolate(0.6f, 0.0f, 0.0f, 0.0f, 1.0f), 1e-5f);
    EXPECT_FLOAT_EQ(curve.m_EvaluationCache.time, 2.0f);
}

// The values must still be right when the cache is bypassed, so each case checks the result first
// and then that the cache is still in its empty state. With slopes of 1 the value equals the
// wrapped time, which makes the expected numbers easy to read.
TEST(AnimationCurveTest, RulesThatCannotBeCachedLeaveTheCacheAlone)
{
    const Keyframe a(0.0f, 0.0f, 1.0f, 1.0f), b(1.0f, 1.0f, 1.0f, 1.0f);
    // Ping-pong before the first key.
    AnimationCurve pingPong = MakeCurve({a, b}, kInternalPingPong, kInternalClamp);
    EXPECT_NEAR(pingPong.Evaluate(-0.25f), 0.25f, 1e-6f);
    EXPECT_TRUE(CacheIsInvalid(pingPong.m_EvaluationCache));

    // A stored rule other than 0, 1 or 2 repeats, without the cache.
    AnimationCurve unknown = MakeCurve({a, b}, 7, 5);
    // 2.25 drops two lengths to 0.25, and -0.25 moves up one length to 0.75. Ping-pong would have
    // given 0.25 for the second, so this tells repeating from mirroring.
    EXPECT_NEAR(unknown.Evaluate(2.25f), 0.25f, 1e-6f);
    EXPECT_NEAR(unknown.Evaluate(-0.25f), 0.75f, 1e-6f);
    EXPECT_TRUE(CacheIsInvalid(unknown.m_EvaluationCache));
}

TEST(AnimationCurveTest, VeryCloseKeysAndSteppedKeys)
{
    // Keys 0.00005 apart are evaluated as though 0.0001 apart: halfway through the real gap is a quarter of the
    // widened one, where the smooth step 3s^2 - 2s^3 is 0.15625.
    AnimationCurve close = MakeCurve({Keyframe(0.0f, 0.0f), Keyframe(0.00005f, 1.0f)});
    // Dividing by the real gap instead would put s at 0.5 and give 0.5, far outside the tolerance.
    EXPECT_NEAR(close.Evaluate(0.000025f), 0.15625f, 1e-4f);

    const float inf = kInfinity;
    AnimationCurve stepped = MakeCurve({Keyframe(0.0f, 1.0f, 0.0f, inf), Keyframe(1.0f, 2.0f, 0.0f, 0.0f)});
    // An infinite out-slope on the left key holds its value for the whole segment, right up to the
    // next key. The comparison is exact because a held value must not pass through the cubic,
    // where infinity times zero is NaN.
    for (float t : {0.0f, 0.5f, 0.999f})
    {
        EXPECT_EQ(stepped.Evaluate(t), 1.0f) << t;
        EXPECT_EQ(stepped.EvaluateWithoutCache(t), 1.0f) << t;
        EXPECT_EQ(stepped.EvaluateClamp(t), 1.0f) << t;
    }
    // The step ends at the right key's own time, where its value takes over.
    EXPECT_EQ(stepped.Evaluate(1.0f), 2.0f);

    // The right key's in-slope steps too.
    AnimationCurve steppedIn = MakeCurve({Keyframe(0.0f, 1.0f), Keyframe(1.0f, 2.0f, inf, 0.0f)});
    EXPECT_EQ(steppedIn.EvaluateWithoutCache(0.7f), 1.0f);
    EXPECT_EQ(steppedIn.Evaluate(0.7f), 1.0f);
}

// The two compound types treat a step differently: a vector decides for each component, while a
// quaternion is held as a whole, since mixing held and moving components would not give a
// meaningful rotation.
TEST(AnimationCurveTest, VectorAndRotationCurvesClampAndStep)
{
    const float inf = kInfinity;
    AnimationCurveVec3 position;
    position.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0), Vector3f(), Vector3f(0.0f, inf, 0.0f)));
    position.AddKey(KeyframeTpl<Vector3f>(2.0f, Vector3f(2, 2, 2)));
    // Only y is stepped; x and z follow the smooth step.
    const float smooth = 2.0f * HermiteInterpolate(0.5f, 0.0f, 0.0f, 0.0f, 1.0f);
    ExpectVectorNear(Vector3f(smooth, 0.0f, smooth), position.EvaluateClamp(1.0f));
    ExpectVectorNear(Vector3f(2, 2, 2), position.EvaluateClamp(5.0f));
    ExpectVectorNear(Vector3f(0, 0, 0), position.EvaluateClamp(-5.0f));

    AnimationCurveQuat rotation;
    const Quaternionf zero(0, 0, 0, 0);
    rotation.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1), zero, Quaternionf(0, 0, inf, 0)));
    rotation.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(1, 0, 0, 0)));
    // One stepped component holds the whole rotation.
    ExpectQuaternionNear(Quaternionf(0, 0, 0, 1), rotation.EvaluateClamp(0.5f));
    // Past the last key the clamp wins over the step, so the result is the last key and not the
    // held first one.
    ExpectQuaternionNear(Quaternionf(1, 0, 0, 0), rotation.EvaluateClamp(1.5f));
}

// Random curves are sampled at the same times through each path. The caches live across the
// samples of one curve, so a cubic kept beyond its span would disagree with the uncached value at
// a later time.
TEST(AnimationCurveTest, CachedAndUncachedEvaluationAgree)
{
    // The fixed seed makes the generator's sequence repeatable, so a failure can be traced from
    // the round and time it prints.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 200; ++round)
    {
        AnimationCurve curve;
        float time = unit(random) * 4.0f - 2.0f;
        // Starts at two keys because ReferenceValue needs a segment; a draw of 0.5 gives 2 + 3 = 5
        // keys.
        const int count = 2 + int(unit(random) * 6.0f);
        for (int k = 0; k < count; ++k)
        {
            curve.AddKey(
                Keyframe(time, unit(random) * 4.0f - 2.0f, unit(random) * 4.0f - 2.0f, unit(random) * 4.0f - 2.0f));
            // The gap of at least 0.05 keeps times rising and stays far above the spacing at which
            // close keys are widened, a rule the plain reference does not know.
            time += 0.05f + unit(random);
        }
        curve.SetPreInfinity(int(unit(random) * 3.0f));
        curve.SetPostInfinity(int(unit(random) * 3.0f));
        const auto [begin, end] = curve.KeyTimeRange();
        const float length = end - begin;
        // EvaluateClamp ignores the curve's own rules, so its answers are compared with a copy of
        // the same keys whose rules are both clamp.
        AnimationCurve clampedCopy = curve;
        clampedCopy.SetPreInfinity(kInternalClamp);
        clampedCopy.SetPostInfinity(kInternalClamp);
        // Consecutive times, as a game samples them, and jumps between them.
        float t = begin - 3.0f * length;
        for (int i = 0; i < 300; ++i)
        {
            // Every 37th sample jumps to a random time between three lengths before the first key
            // and four lengths after it. The 36 steps that follow advance 0.023 of the length
            // each, about 0.83 in total, so they both stay inside segments and cross between them,
            // and can leave the range on either side.
            t = (i % 37 == 0) ? begin - 3.0f * length + unit(random) * 7.0f * length : t + 0.023f * length;
            const float uncached = curve.EvaluateWithoutCache(t);
            // The tolerance grows with the value, as float error does: at a value of 9 it is 0.02.
            EXPECT_NEAR(curve.Evaluate(t), uncached, 2e-3f * (1.0f + std::fabs(uncached))) << round << " t=" << t;
            EXPECT_NEAR(uncached, ReferenceValue(curve, t), 1e-4f * (1.0f + std::fabs(uncached)));
            const float clamped = clampedCopy.EvaluateWithoutCache(t);
            EXPECT_NEAR(curve.EvaluateClamp(t), clamped, 2e-3f * (1.0f + std::fabs(clamped)));
        }
    }
}

TEST(AnimationCurveTest, HostileKeysNeverLoopOrReadOutsideTheKeys)
{
    const float inf = kInfinity;
    const std::vector<Keyframe> hostile[] = {
        {Keyframe(0.0f, 1.0f), Keyframe(kNaN, 2.0f), Keyframe(1.0f, 3.0f)},
        {Keyframe(kNaN, 1.0f), Keyframe(kNaN, 2.0f)},
        {Keyframe(-inf, 1.0f), Keyframe(0.0f, 2.0f), Keyframe(inf, 3.0f)},
        {Keyframe(0.0f, 1.0f), Keyframe(inf, 2.0f)},
        {Keyframe(2.0f, 1.0f), Keyframe(1.0f, 2.0f), Keyframe(0.0f, 3.0f)},
        {Keyframe(1.0f, 1.0f), Keyframe(1.0f, 2.0f), Keyframe(1.0f, 3.0f)},
        {Keyframe(0.0f, 1.0f, kNaN, inf), Keyframe(1e-30f, 2.0f, -inf, kNaN)},
    };
    const float times[] = {kNaN, -inf, inf, -1e30f, 1e30f, -1.0f, 0.0f, 0.5f, 1.0f, 2.5f};
    for (const auto& keys : hostile)
        for (int pre = 0; pre <= 3; ++pre)
            for (int post = 0; post <= 3; ++post)
            {
                // Rule 3 is outside the known three, so the fallback is covered as well.
                AnimationCurve curve = MakeCurve(keys, pre, post);
                for (float t : times)
                {
                    // The results are dropped because no value is right for such keys; what counts
                    // is that the calls return. The index checks below are the part with a
                    // definite answer: left may be -1, but right must name an existing key.
                    curve.Evaluate(t);
                    curve.EvaluateWithoutCache(t);
                    curve.EvaluateClamp(t);
                    int left = 0, right = 0;
                    curve.FindIndexForSampling(curve.m_EvaluationCache, t, left, right);
                    EXPECT_GE(left, -1);
                    EXPECT_LT(left, curve.GetKeyCount());
                    EXPECT_GE(right, 0);
                    EXPECT_LT(right, curve.GetKeyCount());
                }
            }

    // Keys sharing one time repeat as a constant instead of dividing by a zero length.
    AnimationCurve sameTime = MakeCurve({Keyframe(1.0f, 4.0f), Keyframe(1.0f, 5.0f)}, kInternalRepeat, kInternalRepeat);
    for (float value : {sameTime.Evaluate(3.0f), sameTime.EvaluateWithoutCache(3.0f), sameTime.Evaluate(-3.0f)})
        EXPECT_TRUE(value == 4.0f || value == 5.0f) << value;
    // A range of zero length returns its begin. Taking a remainder by zero would give NaN and
    // carry it into the search.
    EXPECT_EQ(RepeatTime(3.0f, 1.0f, 1.0f), 1.0f);
    EXPECT_EQ(PingPongTime(3.0f, 1.0f, 1.0f), 1.0f);

    // A cache left over from keys that were since removed behind the curve's back points nowhere harmful.
    AnimationCurve shrunk = MakeCurve({Keyframe(0, 0), Keyframe(1, 1), Keyframe(2, 2), Keyframe(3, 3)});
    // Fills the cache from the segment between keys 2 and 3. Resizing the key array directly then
    // removes both keys without telling the curve, so indices remembered by the cache would lie
    // past the end.
    shrunk.Evaluate(2.5f);
    shrunk.GetKeys().resize_raw(2);
    EXPECT_NEAR(shrunk.EvaluateWithoutCache(0.5f), 0.5f, 1e-6f);
}

TEST(AnimationCurveTest, TimeWrappingHelpers)
{
    EXPECT_FLOAT_EQ(RepeatTime(5.5f, 1.0f, 3.0f), 1.5f);
    EXPECT_FLOAT_EQ(RepeatTime(-0.5f, 1.0f, 3.0f), 1.5f);
    EXPECT_FLOAT_EQ(PingPongTime(3.5f, 1.0f, 3.0f), 2.5f);
    EXPECT_FLOAT_EQ(PingPongTime(5.5f, 1.0f, 3.0f), 1.5f);
    EXPECT_FLOAT_EQ(PingPongTime(0.5f, 1.0f, 3.0f), 1.5f);
    EXPECT_DOUBLE_EQ(RepeatTimeDouble(7.25, 0.0, 2.0), 1.25);
    EXPECT_FLOAT_EQ(HermiteInterpolate(0.5f, 0.0f, 0.0f, 0.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(HermiteDerivative(0.5f, 0.0f, 0.0f, 0.0f, 1.0f), 1.5f);
}

// An add returns the index where the key landed, or -1 when its time is already taken. Keys stay
// sorted, so an insertion at the front moves the others up by one.
TEST(AnimationCurveTest, AddingKeys)
{
    AnimationCurve curve;
    EXPECT_EQ(curve.AddKeyTimeValue(1.0f, 5.0f), 0);
    EXPECT_EQ(curve.GetKey(0).inSlope, 0.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 0.0f);

    EXPECT_EQ(curve.AddKey(Keyframe(3.0f, 1.0f)), 1);
    EXPECT_EQ(curve.AddKey(Keyframe(0.0f, 2.0f)), 0);
    // Fills the cache, so that the check after the refused add has something to see dropped.
    curve.Evaluate(0.5f);
    // A duplicate time changes nothing, but still drops the caches.
    EXPECT_EQ(curve.AddKey(Keyframe(3.0f, 9.0f)), -1);
    EXPECT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(2).value, 1.0f);
    EXPECT_TRUE(CacheIsInvalid(curve.m_EvaluationCache));

    // Adding by time and value smooths the new key and both neighbours.
    AnimationCurve smooth = MakeCurve({Keyframe(0.0f, 0.0f), Keyframe(2.0f, 0.0f)});
    EXPECT_EQ(smooth.AddKeyTimeValue(1.0f, 1.0f), 1);
    // The end keys take the slope of their single chord, 1 and -1, and the middle key averages the
    // two, giving 0.
    EXPECT_FLOAT_EQ(smooth.GetKey(0).outSlope, 1.0f);
    EXPECT_FLOAT_EQ(smooth.GetKey(1).inSlope, 0.0f);
    EXPECT_FLOAT_EQ(smooth.GetKey(2).inSlope, -1.0f);
    EXPECT_EQ(smooth.AddKeyTimeValue(1.0f, 3.0f), -1);
}

// The returned index is where the key ended up after sorting, so callers must use it in place of
// the one they passed in. When the new time is refused the key keeps its old time but still takes
// the new value, which is why each row expects 42.
TEST(AnimationCurveTest, MovingKeys)
{
    const auto keys = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f), Keyframe(2.0f, 2.0f), Keyframe(3.0f, 3.0f)};
    struct Case
    {
        const char* what;
        int index;
        float newTime;
        int expectedIndex;
        float expectedTime;
    } cases[] = {
        {"plain move", 1, 1.5f, 1, 1.5f},
        {"past a neighbour", 1, 2.5f, 2, 2.5f},
        {"0.000005 from a neighbour keeps the old time", 1, 2.000005f, 1, 1.0f},
        {"0.000005 from the last key keeps the old time", 2, 2.999995f, 2, 2.0f},
        {"outside the range", 1, 5.0f, 3, 5.0f},
        // Onto another key's exact time outside the open range: the key returns to its old time instead of
        // being lost.
        {"onto the first key's time", 2, 0.0f, 2, 2.0f},
        {"onto the last key's time", 1, 3.0f, 1, 1.0f},
    };
    for (const Case& test : cases)
    {
        AnimationCurve curve = MakeCurve(keys);
        const int index = curve.MoveKey(test.index, Keyframe(test.newTime, 42.0f));
        EXPECT_EQ(index, test.expectedIndex) << test.what;
        // Stops the test here if a key was lost, because the reads below would then use a wrong
        // index.
        ASSERT_EQ(curve.GetKeyCount(), 4) << test.what;
        EXPECT_EQ(curve.GetKey(index).time, test.expectedTime) << test.what;
        EXPECT_EQ(curve.GetKey(index).value, 42.0f) << test.what;
    }
    AnimationCurve curve = MakeCurve(keys);
    // Index 4 is one past the last of four keys. A bad index returns -1 and leaves the key count
    // as it was.
    EXPECT_EQ(curve.MoveKey(4, Keyframe(1.0f, 1.0f)), -1);
    EXPECT_EQ(curve.MoveKey(-1, Keyframe(1.0f, 1.0f)), -1);
    EXPECT_EQ(curve.GetKeyCount(), 4);
}

TEST(AnimationCurveTest, RemovingAssigningScalingAndSearching)
{
    AnimationCurve curve = MakeCurve({Keyframe(0.0f, 0.0f, 1.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 1.0f)});
    // Stretching time by 2 halves the slopes, since the same rise now takes twice as long;
    // otherwise the curve's shape would change.
    curve.ScaleTime(2.0f);
    EXPECT_EQ(curve.GetKey(1).time, 2.0f);
    EXPECT_EQ(curve.GetKey(0).inSlope, 0.5f);
    EXPECT_EQ(curve.GetKey(1).outSlope, 0.5f);

    AnimationCurve five = MakeCurve({Keyframe(0, 0), Keyframe(1, 1), Keyframe(2, 2), Keyframe(3, 3), Keyframe(4, 4)});
    struct Find
    {
        float time;
        int index;
    } finds[] = {{-1.0f, -1}, {0.0f, -1}, {0.5f, 0}, {1.0f, 0}, {1.5f, 1}, {3.99f, 3}, {4.0f, -1}, {kNaN, -1}};
    for (const Find& find : finds)
        EXPECT_EQ(five.FindIndex(find.time), find.index) << find.time;
    // The hint may only affect speed, never the answer, even when it names no key. Unlike
    // FindIndex, times outside the keys give the nearest segment, 3 or 0, and not -1.
    for (int hint : {-1, 0, 1, 2, 3, 4, 99})
    {
        EXPECT_EQ(five.FindIndexWithHint(hint, 2.5f), 2) << hint;
        EXPECT_EQ(five.FindIndexWithHint(hint, 9.0f), 3) << hint;
        EXPECT_EQ(five.FindIndexWithHint(hint, -9.0f), 0) << hint;
    }

    five.Evaluate(1.5f);
    // The range is half-open: keys 1 and 2 go and key 3 moves to index 1. An end past the last
    // key, as in the call with 99, is cut to the key count.
    five.RemoveKeys(1, 3);
    EXPECT_TRUE(CacheIsInvalid(five.m_EvaluationCache));
    ASSERT_EQ(five.GetKeyCount(), 3);
    EXPECT_EQ(five.GetKey(1).time, 3.0f);
    five.RemoveKeys(2, 99);
    EXPECT_EQ(five.GetKeyCount(), 2);

    AnimationCurve copy = five;
    EXPECT_EQ(copy.GetKeyCount(), 2);
    EXPECT_EQ(copy.GetPreInfinity(), five.GetPreInfinity());
}

// Several script modes share the stored clamp rule, so a mode written does not have to read back
// as itself: once and default both return as clamp forever.
TEST(AnimationCurveTest, ScriptWrapModesMapOntoStoredRules)
{
    struct Case
    {
        int written, stored, read;
    } cases[] = {
        {kWrapModeDefault, kInternalClamp, kWrapModeClampForever},
        {kWrapModeOnce, kInternalClamp, kWrapModeClampForever},
        {kWrapModeLoop, kInternalRepeat, kWrapModeLoop},
        {kWrapModePingPong, kInternalPingPong, kWrapModePingPong},
        {kWrapModeClampForever, kInternalClamp, kWrapModeClampForever},
        {3, kInternalClamp, kWrapModeClampForever},
    };
    for (const Case& test : cases)
    {
        AnimationCurve curve = MakeCurve({Keyframe(0, 0), Keyframe(1, 1)});
        // Both caches are filled first, because the setter must drop the two of them and an empty
        // cache would pass unnoticed.
        curve.Evaluate(0.5f);
        curve.EvaluateClamp(0.5f);
        curve.SetPreWrapMode(test.written);
        EXPECT_TRUE(CacheIsInvalid(curve.m_EvaluationCache));
        EXPECT_TRUE(CacheIsInvalid(curve.m_ClampCache));
        curve.SetPostWrapMode(test.written);
        EXPECT_EQ(curve.GetPreInfinity(), test.stored) << test.written;
        EXPECT_EQ(curve.GetPostInfinity(), test.stored) << test.written;
        EXPECT_EQ(curve.GetPreWrapMode(), test.read) << test.written;
        EXPECT_EQ(curve.GetPostWrapMode(), test.read) << test.written;
    }
    EXPECT_EQ(InternalToWrapMode(9), kWrapModeClampForever);
}

TEST(AnimationCurveTest, EditsNeverWriteIntoKeysReadInPlace)
{
    // Keys that wrap a file's memory: every edit works on a copy of the curve's own.
    Keyframe image[3] = {Keyframe(0, 0), Keyframe(1, 1), Keyframe(2, 2)};
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the list could not deduce one element type.
    const auto edits = {
        +[](AnimationCurve& c) { c.AddKey(Keyframe(0.5f, 9.0f)); }, +[](AnimationCurve& c) { c.RemoveKeys(0, 1); },
        +[](AnimationCurve& c) { c.MoveKey(1, Keyframe(1.5f, 9.0f)); }, +[](AnimationCurve& c) { c.ScaleTime(3.0f); },
        +[](AnimationCurve& c) { c.SmoothTangents(1, 0.5f); }};
    for (auto edit : edits)
    {
        AnimationCurve curve;
        curve.GetKeys().wrap_external(image, image + 3);
        EXPECT_NEAR(curve.Evaluate(1.5f), 1.5f, 0.2f);
        edit(curve);
        // Evaluating works on the wrapped memory; the first edit must move the keys into storage
        // of the curve's own.
        EXPECT_TRUE(curve.GetKeys().owns_data());
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(image[i].time, float(i));
            EXPECT_EQ(image[i].value, float(i));
            // This is the check that catches smoothing, which changes slopes only: it would leave
            // 1 in key 1, as both chords there are 1.
            EXPECT_EQ(image[i].outSlope, 0.0f);
        }
    }
}
