/*
 * Tests the operations that rework whole curves: smoothing slopes, closing loops, keeping
 * quaternion signs consistent, splitting segments, cutting to a frame range and merging float
 * curves into vector or quaternion ones. Most follow one pattern: build a small curve, change it
 * in place, then check the keys or compare its shape with an untouched copy. Shape comparisons use
 * the uncached or clamped evaluators on both sides. Frame-based tests share keys placed on whole
 * frames at 30 per second, so that expected key counts and times can be worked out by hand.
 */
#include "Runtime/Math/AnimationCurveUtility.h"
#include "Runtime/Math/Tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The pre and post rules stay at their default, clamp, so a time outside the keys reads the
// nearest end value.
AnimationCurve MakeCurve(const std::vector<Keyframe>& keys)
{
    AnimationCurve curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    return curve;
}

// Keys on whole frames of a 30 Hz clip, with values and slopes that differ per key.
AnimationCurve CurveOnFrames(const std::vector<int>& frames)
{
    std::vector<Keyframe> keys;
    for (int frame : frames)
        keys.push_back(Keyframe(frame / 30.0f, std::sin(frame * 0.1f), 0.3f * frame, -0.2f * frame));
    return MakeCurve(keys);
}
} // namespace

// The chords around key 1 are 1 and -1. The bias weights the left one by (1 + bias) / 2 and the
// right one by (1 - bias) / 2, so 0.5 gives 0.75 - 0.25 = 0.5, and the slope comes out equal to
// the bias on this curve.
TEST(AnimationCurveUtilityTest, SmoothTangentsFollowTheBias)
{
    for (float bias : {0.0f, 1.0f, -1.0f, 0.5f})
    {
        AnimationCurve curve = MakeCurve({Keyframe(0, 0), Keyframe(1, 1), Keyframe(2, 0)});
        curve.Evaluate(0.5f);
        curve.SmoothTangents(1, bias);
        EXPECT_FLOAT_EQ(curve.GetKey(1).inSlope, bias);
        EXPECT_FLOAT_EQ(curve.GetKey(1).outSlope, bias);
        EXPECT_EQ(curve.m_EvaluationCache.time, kInfinity);
    }

    // A neighbour at the same time counts as 0 on its side; so do the end keys, whose chord would otherwise be
    // infinite (read as a stepped segment) or NaN.
    AnimationCurve sameTime = MakeCurve({Keyframe(0, 0), Keyframe(1, 1), Keyframe(1, 3), Keyframe(2, 0)});
    // The left chord is 1 and the right one, over zero time, counts as 0, so the average is 0.5.
    RecalculateSplineSlope(sameTime, 1, 0.0f);
    EXPECT_FLOAT_EQ(sameTime.GetKey(1).outSlope, 0.5f);
    AnimationCurve ends = MakeCurve({Keyframe(0, 0), Keyframe(0, 1)});
    RecalculateSplineSlope(ends, 0, 0.0f);
    RecalculateSplineSlope(ends, 1, 0.0f);
    EXPECT_EQ(ends.GetKey(0).outSlope, 0.0f);
    EXPECT_EQ(ends.GetKey(1).inSlope, 0.0f);

    AnimationCurveQuat rotation;
    rotation.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
    rotation.AddKey(KeyframeTpl<Quaternionf>(2.0f, Quaternionf(1, 0, 0, 0)));
    // An end key has one chord only, taken component by component: (1, 0, 0, 0) minus (0, 0, 0, 1)
    // over 2 seconds.
    RecalculateSplineSlope(rotation, 0, 0.0f);
    ExpectQuaternionNear(Quaternionf(0.5f, 0, 0, -0.5f), rotation.GetKey(0).outSlope);
}

TEST(AnimationCurveUtilityTest, LoopingKeyClosesTheLoopWithMatchingTangents)
{
    // A single key has no segment to close, so the curve is left as it is.
    AnimationCurve one = MakeCurve({Keyframe(0, 5)});
    AddLoopingKey(one, 31.0f, 30.0f);
    EXPECT_EQ(one.GetKeyCount(), 1);

    AnimationCurve curve = MakeCurve({Keyframe(0, 0), Keyframe(1, 1)});
    AddLoopingKey(curve, 31.0f, 30.0f);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_FLOAT_EQ(curve.GetKey(2).time, 31.0f / 30.0f);
    // The new key repeats the first key's value, here 0, which makes the end of one pass meet the
    // start of the next.
    EXPECT_EQ(curve.GetKey(2).value, 0.0f);
    // The seam's neighbours are measured across the loop: key 0 comes after the key before the last one, one loop
    // length later, so both ends of the seam get the same slope (the chords -30 and 1, averaged).
    EXPECT_NEAR(curve.GetKey(0).outSlope, -14.5f, 1e-3f);
    EXPECT_NEAR(curve.GetKey(2).inSlope, -14.5f, 1e-3f);

    AnimationCurveVec3 position;
    position.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    position.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(1, 2, 3)));
    AddLoopingKey(position, 2.0f, 1.0f);
    ASSERT_EQ(position.GetKeyCount(), 3);
    ExpectVectorNear(Vector3f(0, 0, 0), position.GetKey(2).value);
    // The chords on the two sides of the seam are (1, 2, 3) and its negative, so both slopes
    // average to zero.
    ExpectVectorNear(position.GetKey(0).outSlope, position.GetKey(2).inSlope);
}

// q and -q are the same rotation, but interpolating from one to the other passes through zero.
// Signs are therefore flipped until neighbours lie on the same side.
TEST(AnimationCurveUtilityTest, QuaternionContinuity)
{
    const Quaternionf q = QuaternionNormalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    AnimationCurveQuat curve;
    curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
    curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, -q));
    // The first key is compared with the last before anything changes.
    EnsureQuaternionContinuityAndRecalculateSlope(curve);
    // The last key is -q, so the first flips from q to -q; the second then already agrees with it.
    // Equal values leave a slope of zero.
    ExpectQuaternionNear(-q, curve.GetKey(0).value);
    ExpectQuaternionNear(-q, curve.GetKey(1).value);
    ExpectQuaternionNear(Quaternionf(0, 0, 0, 0), curve.GetKey(0).outSlope);

    AnimationCurveQuat loop;
    loop.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
    loop.AddKey(KeyframeTpl<Quaternionf>(1.0f, q));
    loop.AddKey(KeyframeTpl<Quaternionf>(2.0f, -q));
    // Here the first key keeps its sign and the last is flipped to match it, the reverse of the
    // case above.
    EnsureQuaternionContinuityLoop(loop);
    ExpectQuaternionNear(q, loop.GetKey(0).value);
    ExpectQuaternionNear(q, loop.GetKey(2).value);
}

TEST(AnimationCurveUtilityTest, SplittingASegmentKeepsItsShape)
{
    // Only the left key's out-slope and the right key's in-slope shape the segment; the other two
    // differ from them so that using the wrong one would show.
    const Keyframe left(0.5f, 1.0f, 2.0f, -3.0f), right(2.0f, -1.0f, 0.5f, 4.0f);
    AnimationCurve two = MakeCurve({left, right});
    AnimationCurve three = two;
    // A cubic cut at a point and given its value and slope there is reproduced by the two halves,
    // so the extra key must not move the curve anywhere.
    three.AddKey(InterpolateKeyframe(left, right, 1.2f));
    ASSERT_EQ(three.GetKeyCount(), 3);
    for (float t = 0.5f; t <= 2.0f; t += 0.01f)
        EXPECT_NEAR(three.EvaluateWithoutCache(t), two.EvaluateWithoutCache(t), 1e-4f) << t;

    // Outside the segment: the end key's value, flat.
    const Keyframe before = InterpolateKeyframe(left, right, 0.0f);
    EXPECT_EQ(before.value, 1.0f);
    EXPECT_EQ(before.outSlope, 0.0f);
    const Keyframe after = InterpolateKeyframe(left, right, 3.0f);
    EXPECT_EQ(after.value, -1.0f);
    EXPECT_EQ(after.time, 3.0f);

    // A segment too short to divide by gets the fixed steep slope; a stepped one holds its left value.
    const Keyframe shortSplit = InterpolateKeyframe(Keyframe(0.0f, 0.0f), Keyframe(1e-7f, 1.0f), 0.5e-7f);
    // Compared exactly, because the slope is a constant and not the result of dividing by the tiny
    // gap.
    EXPECT_EQ(shortSplit.inSlope, 5729578.0f);
    const Keyframe stepped = InterpolateKeyframe(Keyframe(0.0f, 3.0f, 0.0f, kInfinity), Keyframe(1.0f, 1.0f), 0.5f);
    EXPECT_EQ(stepped.value, 3.0f);
    EXPECT_EQ(stepped.outSlope, kInfinity);

    // Looks up the segment around the time and splits it there; beyond either end it gives the end
    // key's value.
    AnimationCurve curve = MakeCurve({left, right});
    EXPECT_EQ(KeyframeAtTime(curve, 1.2f).value, InterpolateKeyframe(left, right, 1.2f).value);
    EXPECT_EQ(KeyframeAtTime(curve, 9.0f).value, -1.0f);
    EXPECT_EQ(KeyframeAtTime(curve, -9.0f).value, 1.0f);
}

// Frame numbers drive the searches and cuts, so rounding errors here would select the wrong keys.
TEST(AnimationCurveUtilityTest, FrameArithmeticAndSearch)
{
    struct Floor
    {
        float x;
        int expected;
    } floors[] = {{1.7f, 1},        {-0.5f, -1},      {-1.0f, -1},
                  {-1.5f, -2},      {0.0f, 0},        {std::numeric_limits<float>::quiet_NaN(), 0},
                  {1e20f, INT_MAX}, {-1e20f, INT_MIN}};
    // Flooring differs from a cast for negative fractions: -0.5 must give -1, where a cast gives
    // 0. NaN and values beyond int need fixed answers, as casting them is undefined in C++.
    for (const Floor& floor : floors)
        EXPECT_EQ(FloorToInt(floor.x), floor.expected) << floor.x;
    // Times round to the nearest frame, with half a frame going up. This absorbs the float error
    // in a time such as 10 / 30.
    EXPECT_EQ(TimeToFrame(0.5f / 30.0f, 30.0f), 1);
    EXPECT_EQ(TimeToFrame(10.0f / 30.0f, 30.0f), 10);
    // A divisor very close to zero gives 0 instead of a huge quotient, whatever its sign.
    EXPECT_EQ(SafeDivide(1.0f, 0.00001f), 0.0f);
    EXPECT_EQ(SafeDivide(1.0f, 0.5f), 2.0f);
    ExpectVectorNear(Vector3f(0, 0, 0), SafeDivide(Vector3f(1, 2, 3), -0.000001f));

    AnimationCurve curve = CurveOnFrames({0, 10, 20});
    struct Search
    {
        // A key exactly on the frame answers both searches, so frame 10 gives index 1 twice; -1
        // means there is no key on that side.
        int frame, after, before;
    } searches[] = {{5, 1, 0}, {10, 1, 1}, {25, -1, 2}, {-1, 0, -1}, {20, 2, 2}};
    for (const Search& search : searches)
    {
        EXPECT_EQ(FindKeyAtOrAfterFrame(curve, search.frame, 30.0f), search.after) << search.frame;
        EXPECT_EQ(FindKeyAtOrBeforeFrame(curve, search.frame, 30.0f), search.before) << search.frame;
    }
}

TEST(AnimationCurveUtilityTest, CuttingToAFrameRange)
{
    const AnimationCurve original = CurveOnFrames({0, 10, 15, 20, 30});
    AnimationCurve exact = original;
    // Both ends fall on keys, so the keys must be copied with value and slopes unchanged and only
    // shifted, so that frame 10 becomes time 0.
    ASSERT_TRUE(ClipAnimationCurve(exact, 10, 20, 30.0f));
    ASSERT_EQ(exact.GetKeyCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // Key 0 lies before the cut, so key i of the result was key i + 1.
        const Keyframe& was = original.GetKey(i + 1);
        EXPECT_NEAR(exact.GetKey(i).time, was.time - 10.0f / 30.0f, 1e-6f);
        EXPECT_EQ(exact.GetKey(i).value, was.value);
        EXPECT_EQ(exact.GetKey(i).inSlope, was.inSlope);
        EXPECT_EQ(exact.GetKey(i).outSlope, was.outSlope);
    }

    // Ends between keys are interpolated, and the keys inside the range stay, so the shape is unchanged.
    struct Cut
    {
        // For 12 to 18 the result is a new key at each end plus the one at 15. For -10 to 12
        // nothing is made before the first key, which leaves 0, 10 and a new key at 12.
        int first, last, keys;
    } cuts[] = {{12, 18, 3}, {12, 20, 3}, {10, 18, 3}, {5, 25, 5}, {-10, 12, 3}};
    for (const Cut& cut : cuts)
    {
        AnimationCurve curve = original;
        ASSERT_TRUE(ClipAnimationCurve(curve, cut.first, cut.last, 30.0f));
        EXPECT_EQ(curve.GetKeyCount(), cut.keys) << cut.first << ".." << cut.last;
        const float shift = cut.first / 30.0f;
        // A cut starting before the first key still shifts by its own start, so with -10 the first
        // key lands at 10 / 30. The comparison begins at frame 0, where the original's keys begin.
        const float from = std::max(cut.first, 0) / 30.0f, to = cut.last / 30.0f;
        for (float t = from; t <= to; t += 0.005f)
            EXPECT_NEAR(curve.EvaluateWithoutCache(t - shift), original.EvaluateWithoutCache(t), 1e-4f)
                << cut.first << ".." << cut.last << " at " << t;
    }

    struct Refused
    {
        const char* what;
        std::vector<int> frames;
        int first, last;
    } refused[] = {
        {"wholly beyond the last key", {0, 10, 20}, 40, 50},
        {"wholly before the first key", {10, 20}, 0, 5},
        {"one key", {10}, 0, 20},
        {"empty range", {0, 10, 20}, 12, 12},
        {"reversed range", {0, 10, 20}, 15, 5},
    };
    // A refused cut also empties the curve, so a caller that needs the keys afterwards must keep a
    // copy.
    for (const Refused& test : refused)
    {
        AnimationCurve curve = CurveOnFrames(test.frames);
        EXPECT_FALSE(ClipAnimationCurve(curve, test.first, test.last, 30.0f)) << test.what;
        EXPECT_EQ(curve.GetKeyCount(), 0) << test.what;
    }
}

TEST(AnimationCurveUtilityTest, CompoundCurvesMergeComponentCurves)
{
    AnimationCurve x = MakeCurve({Keyframe(0.0f, 0.0f, 1.0f, 1.0f), Keyframe(1.0f, 2.0f, 3.0f, 3.0f)});
    x.SetPreInfinity(kInternalRepeat);
    x.SetPostInfinity(7);
    AnimationCurve y = MakeCurve({Keyframe(0.0f, 5.0f, 0.5f, 0.5f), Keyframe(0.5f, 6.0f, 2.0f, 2.0f)});

    AnimationCurveVec3 position;
    SetCompoundCurveComponent(x, 0, position);
    SetCompoundCurveComponent(y, 1, position);
    // The pre rule from x survives the later merge of y, whose own rule is clamp.
    EXPECT_EQ(position.GetPreInfinity(), kInternalRepeat);
    EXPECT_EQ(position.GetPostInfinity(), kInternalClamp);
    ASSERT_EQ(position.GetKeyCount(), 3);
    EXPECT_EQ(position.GetKey(0).time, 0.0f);
    EXPECT_EQ(position.GetKey(1).time, 0.5f);
    EXPECT_EQ(position.GetKey(2).time, 1.0f);

    // y brings a key at 0.5 where x has none, so x is split there with its true value and slope,
    // which keeps its shape.
    const Keyframe xAtHalf = InterpolateKeyframe(x.GetKey(0), x.GetKey(1), 0.5f);
    EXPECT_FLOAT_EQ(position.GetKey(1).value.x, xAtHalf.value);
    EXPECT_FLOAT_EQ(position.GetKey(1).outSlope.x, xAtHalf.outSlope);
    EXPECT_FLOAT_EQ(position.GetKey(1).value.y, 6.0f);
    // y ends at 0.5, so at time 1 it holds its last value, 6, with flat slopes.
    EXPECT_FLOAT_EQ(position.GetKey(2).value.y, 6.0f);
    EXPECT_EQ(position.GetKey(2).inSlope.y, 0.0f);
    EXPECT_EQ(position.GetKey(2).outSlope.y, 0.0f);
    EXPECT_EQ(position.GetKey(2).value.z, 0.0f);
    // The x shape survives the added key.
    for (float t = 0.0f; t <= 1.0f; t += 0.05f)
        EXPECT_NEAR(position.EvaluateClamp(t).x, x.EvaluateClamp(t), 1e-4f) << t;

    // A component the value type lacks changes nothing.
    AnimationCurveQuat rotation;
    // A quaternion has components 0 to 3, so 4 and -1 are refused, while 3 below writes w.
    SetCompoundCurveComponent(x, 4, rotation);
    SetCompoundCurveComponent(x, -1, rotation);
    EXPECT_EQ(rotation.GetKeyCount(), 0);
    SetCompoundCurveComponent(x, 3, rotation);
    ASSERT_EQ(rotation.GetKeyCount(), 2);
    EXPECT_EQ(rotation.GetKey(1).value.w, 2.0f);
    EXPECT_EQ(rotation.GetKey(1).value.x, 0.0f);

    // A one-key compound is first copied to the float curve's times.
    AnimationCurveVec3 single;
    single.AddKey(KeyframeTpl<Vector3f>(0.25f, Vector3f(7, 7, 7)));
    SetCompoundCurveComponent(x, 2, single);
    // The key at 0.25 stays between the float curve's times 0 and 1, which makes three.
    ASSERT_EQ(single.GetKeyCount(), 3);
    ExpectVectorNear(Vector3f(7, 7, 2), single.GetKey(2).value);
}
