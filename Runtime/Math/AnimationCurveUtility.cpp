/*
 * Edits keyframed curves by rewriting their keys. Tangent operations turn chords between
 * neighbouring keys into slopes and store them through one helper, which makes the keys owned
 * before writing and drops the caches after. Cutting a curve and merging a float curve into a
 * compound one both rest on splitting a segment: a key carrying the cubic's own value and slope at
 * that time leaves the shape as it was. Frame searches pick candidates by time but judge them by
 * rounded frame number. Key references do not outlive an insertion, so new keys are built by value
 * first.
 */
#include "Runtime/Math/AnimationCurveUtility.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr float kSafeDivideEpsilon = 0.00001f;
// InterpolateKeyframe does not divide by a segment length at or below this; it uses
// kShortSegmentSlope instead, which is large but finite, so the key does not read as stepped.
constexpr float kShortestDividedSegment = 1.745329237161969e-7f;
constexpr float kShortSegmentSlope = 5729578.0f;
// Times closer than this count as the same key when curves are merged, so rounding differences do
// not breed near-duplicate keys.
constexpr float kSameKeyTime = 0.000002f;

template <class T> T Uniform(float v)
{
    T result;
    for (int i = 0; i < CurveValueComponents<T>::kCount; ++i)
        CurveValueComponents<T>::Get(result, i) = v;
    return result;
}

// Keys no more than kSafeDivideEpsilon apart give a slope of 0 rather than a huge or infinite one.
template <class T> T SlopeOfChord(const KeyframeTpl<T>& from, const KeyframeTpl<T>& to, float timeShift = 0.0f)
{
    return SafeDivide(to.value - from.value, to.time - (from.time + timeShift));
}

// The key reference is taken after EnsureOwnedKeys, which may move the keys to other memory. For
// the same reason slope must not refer to a key of this curve.
template <class T> void SetBothSlopes(AnimationCurveTpl<T>& curve, int index, const T& slope)
{
    curve.EnsureOwnedKeys();
    KeyframeTpl<T>& key = curve.GetKey(index);
    key.inSlope = slope;
    key.outSlope = slope;
    curve.ResetCaches();
}

template <class T> KeyframeTpl<T> KeyWithComponentsOf(const KeyframeTpl<T>& key, float time)
{
    return KeyframeTpl<T>(time, key.value);
}
} // namespace

float SafeDivide(float a, float b)
{
    return std::fabs(b) > kSafeDivideEpsilon ? a / b : 0.0f;
}

Vector3f SafeDivide(const Vector3f& a, float b)
{
    return std::fabs(b) > kSafeDivideEpsilon ? a / b : Vector3f::zero;
}

Quaternionf SafeDivide(const Quaternionf& a, float b)
{
    return std::fabs(b) > kSafeDivideEpsilon ? a / b : ZeroValue<Quaternionf>();
}

int FloorToInt(float x)
{
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(x))
        return 0;
    // As a float this constant rounds up to 2147483648, so every value that passes the two range
    // checks fits an int.
    if (x >= 2147483647.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    return int(std::floor(x));
}

int TimeToFrame(float time, float rate)
{
    // Rounds to the nearest frame with halves going up: time 0.99 at rate 30 gives 29.7 + 0.5 =
    // 30.2, so frame 30.
    return FloorToInt(time * rate + 0.5f);
}

template <class T> void RecalculateSplineSlope(AnimationCurveTpl<T>& curve, int index, float bias)
{
    const int n = curve.GetKeyCount();
    if (n < 2 || index < 0 || index >= n)
        return;
    // The end keys divide safely too: two keys at one time would otherwise give an infinite slope, which reads as
    // a stepped segment, or NaN.
    T slope;
    if (index == 0)
        slope = SlopeOfChord(curve.GetKey(0), curve.GetKey(1));
    else if (index == n - 1)
        slope = SlopeOfChord(curve.GetKey(index - 1), curve.GetKey(index));
    else
    {
        const T previous = SlopeOfChord(curve.GetKey(index - 1), curve.GetKey(index));
        const T next = SlopeOfChord(curve.GetKey(index), curve.GetKey(index + 1));
        // The weights add up to 1. With a previous chord of 2 and a next chord of 4, bias 0 gives
        // 3, bias 0.5 gives 4 * 0.25 + 2 * 0.75 = 2.5, and bias 1 gives 2, the previous chord
        // alone. End keys have one chord and ignore the bias.
        slope = next * ((1.0f - bias) * 0.5f) + previous * ((1.0f + bias) * 0.5f);
    }
    SetBothSlopes(curve, index, slope);
}

template <class T> void RecalculateSplineSlopeLoop(AnimationCurveTpl<T>& curve, int index, float bias)
{
    const int n = curve.GetKeyCount();
    if (n < 2 || index < 0 || index >= n)
        return;
    int previous = index - 1;
    int next = index + 1;
    // A neighbour taken across the loop's seam lies one loop length away in time; measuring its chord without
    // that shift would give the seam's slope the wrong sign.
    const float loopLength = curve.GetKey(n - 1).time - curve.GetKey(0).time;
    float previousShift = 0.0f;
    float nextShift = 0.0f;
    if (index == 0)
    {
        // The first and last keys are the same point of the loop, so the key before key 0 is n -
        // 2. With keys at times 0, 1 and 3, key 1 is shifted by -3 to time -2, and the chord
        // length of 2 matches the gap between times 1 and 3. With two keys the neighbour is key 0
        // itself one loop earlier, which gives a flat chord.
        previous = n - 2;
        next = 1;
        previousShift = -loopLength;
    }
    // Only the last key gets here; its next key is key 1, one loop length later.
    if (next == n)
    {
        next = 1;
        nextShift = loopLength;
    }
    const KeyframeTpl<T>& key = curve.GetKey(index);
    const KeyframeTpl<T>& before = curve.GetKey(previous);
    const KeyframeTpl<T>& after = curve.GetKey(next);
    const T previousSlope = SafeDivide(key.value - before.value, key.time - (before.time + previousShift));
    const T nextSlope = SafeDivide(after.value - key.value, (after.time + nextShift) - key.time);
    // The combined slope is a temporary computed before the call, so it stays valid even if the
    // keys move while being made owned.
    SetBothSlopes(curve, index, nextSlope * ((1.0f - bias) * 0.5f) + previousSlope * ((1.0f + bias) * 0.5f));
}

template <class T> void AddLoopingKey(AnimationCurveTpl<T>& curve, float frameCount, float sampleRate)
{
    if (curve.GetKeyCount() < 2)
        return;
    const KeyframeTpl<T>& first = curve.GetKey(0);
    // The new key is built from key 0 before the insertion, which may move the array; first must
    // not be used after this line. Both end slopes are computed afterwards because the insertion
    // can change the loop length and the last key's neighbour.
    curve.AddKey(KeyframeTpl<T>(frameCount / sampleRate, first.value, first.outSlope, first.outSlope));
    RecalculateSplineSlopeLoop(curve, 0, 0.0f);
    RecalculateSplineSlopeLoop(curve, curve.GetKeyCount() - 1, 0.0f);
}

void EnsureQuaternionContinuityAndRecalculateSlope(AnimationCurveQuat& curve)
{
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    curve.EnsureOwnedKeys();
    // A copy, not a reference, because the last key itself may be flipped by the loop. q and -q
    // are the same rotation, but interpolating components between opposite signs would take the
    // long way round.
    Quaternionf previous = curve.GetKey(n - 1).value;
    for (int i = 0; i < n; ++i)
    {
        Quaternionf& value = curve.GetKey(i).value;
        if (Dot(previous, value) < 0.0f)
            value = -value;
        // Taken after the flip, so the next key is compared with the sign actually stored.
        previous = value;
    }
    // A second pass, because a slope reads both neighbours and their signs must be final by then.
    for (int i = 0; i < n; ++i)
        RecalculateSplineSlope(curve, i, 0.0f);
}

void EnsureQuaternionContinuityLoop(AnimationCurveQuat& curve)
{
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    curve.EnsureOwnedKeys();
    Quaternionf& last = curve.GetKey(n - 1).value;
    if (Dot(curve.GetKey(n - 2).value, last) < 0.0f)
        last = -last;
    RecalculateSplineSlopeLoop(curve, n - 1, 0.0f);
}

template <class T>
KeyframeTpl<T> InterpolateKeyframe(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, float time)
{
    using C = CurveValueComponents<T>;
    const float dx = right.time - left.time;
    // With dx of 0 this is plus or minus infinity for any other time, which the two tests below
    // send to the right or left key. Their small margin lets times that miss an end through
    // rounding still use the cubic.
    float s = (time - left.time) / dx;
    if (s < -0.00001f)
        return KeyWithComponentsOf(left, time);
    if (s > 1.00001f)
        return KeyWithComponentsOf(right, time);
    // A segment of no length asked at its own time (0 / 0) is its left key.
    if (std::isnan(s))
        s = 0.0f;

    // Slopes are per unit of time while the Hermite basis runs over s from 0 to 1, hence the
    // factor dx here and the division by dx below. An outSlope of 3 over a length of 2 gives m0 =
    // 6; the derivative at s = 0 is 6, and 6 / 2 returns 3.
    const T m0 = left.outSlope * dx;
    const T m1 = right.inSlope * dx;
    T slope = dx > kShortestDividedSegment ? HermiteDerivative(s, left.value, m0, m1, right.value) / dx
                                           : Uniform<T>(kShortSegmentSlope);
    T value = HermiteInterpolate(s, left.value, m0, m1, right.value);

    // One infinite component makes a whole rotation stepped, since holding some components while
    // others move would distort it. Vector components step independently.
    bool wholeStepped = false;
    if constexpr (std::is_same_v<T, Quaternionf>)
        for (int i = 0; i < C::kCount; ++i)
            wholeStepped |= C::Get(left.outSlope, i) == kInfinity || C::Get(right.inSlope, i) == kInfinity;
    for (int i = 0; i < C::kCount; ++i)
    {
        if (wholeStepped || C::Get(left.outSlope, i) == kInfinity || C::Get(right.inSlope, i) == kInfinity)
        {
            // An infinite slope has turned the cubic's results into infinity or NaN, so both are
            // replaced. Infinity goes into both slopes of the new key, which keeps the two halves
            // of the split segment stepped.
            C::Get(slope, i) = kInfinity;
            C::Get(value, i) = C::Get(left.value, i);
        }
    }
    return KeyframeTpl<T>(time, value, slope, slope);
}

template <class T> KeyframeTpl<T> KeyframeAtTime(const AnimationCurveTpl<T>& curve, float time)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return KeyframeTpl<T>(time, ZeroValue<T>());
    const int index = curve.FindIndex(time);
    if (index < 0)
    {
        // Outside the open key range: the nearer end key, held flat.
        const bool before = time <= curve.GetKey(0).time;
        return KeyWithComponentsOf(curve.GetKey(before ? 0 : n - 1), time);
    }
    return InterpolateKeyframe(curve.GetKey(index), curve.GetKey(index + 1), time);
}

namespace
{
template <class T, class Test>
int FindKeyNearFrame(const AnimationCurveTpl<T>& curve, int frame, float sampleRate, Test test)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return -1;
    const float time = float(frame) / sampleRate;
    const auto& keys = curve.GetKeys();
    const int k = int(std::lower_bound(keys.begin(), keys.end(), time,
                                       [](const KeyframeTpl<T>& key, float t) { return key.time < t; }) -
                      keys.begin());
    if (k == n)
        return test(TimeToFrame(keys[n - 1].time, sampleRate)) ? n - 1 : -1;
    if (test(TimeToFrame(keys[k].time, sampleRate)))
        return k;
    const int before = std::max(k - 1, 0);
    if (test(TimeToFrame(keys[before].time, sampleRate)))
        return before;
    return -1;
}
} // namespace

template <class T> int FindKeyAtOrAfterFrame(const AnimationCurveTpl<T>& curve, int frame, float sampleRate)
{
    return FindKeyNearFrame(curve, frame, sampleRate, [frame](int keyFrame) { return keyFrame >= frame; });
}

template <class T> int FindKeyAtOrBeforeFrame(const AnimationCurveTpl<T>& curve, int frame, float sampleRate)
{
    return FindKeyNearFrame(curve, frame, sampleRate, [frame](int keyFrame) { return keyFrame <= frame; });
}

template <class T> bool ClipAnimationCurve(AnimationCurveTpl<T>& curve, int firstFrame, int lastFrame, float sampleRate)
{
    const int n = curve.GetKeyCount();
    const auto emptied = [&curve]()
    {
        curve.RemoveKeys(0, curve.GetKeyCount());
        return false;
    };
    if (n < 2)
        return emptied();

    const int firstKeyFrame = TimeToFrame(curve.GetKey(0).time, sampleRate);
    const int lastKeyFrame = TimeToFrame(curve.GetKey(n - 1).time, sampleRate);
    // Key times that are not finite or not in order can reverse these frames, and std::clamp
    // requires its lower bound not to exceed the upper.
    if (!(firstKeyFrame <= lastKeyFrame))
        return emptied();
    const int start = std::clamp(firstFrame, firstKeyFrame, lastKeyFrame);
    const int end = std::clamp(lastFrame, firstKeyFrame, lastKeyFrame);
    // A range wholly outside the keys collapses to one frame: keys on frames 10 to 50 asked for 60
    // to 70 give 50 and 50. A range of a single frame is emptied too.
    if (start >= end)
        return emptied();

    const int i0 = FindKeyAtOrAfterFrame(curve, start, sampleRate);
    const int i1 = FindKeyAtOrBeforeFrame(curve, end, sampleRate);
    using Keys = typename AnimationCurveTpl<T>::Keyframes;
    // The result is built aside because KeyframeAtTime still reads the original keys for the far
    // end. The reserve covers i1 - i0 + 1 keys inside the range plus two interpolated ends.
    Keys keys(curve.GetKeys().label());
    keys.reserve(std::uint32_t(std::max(i1 - i0, 0) + 3));

    // An existing key on the boundary frame is copied with its exact time and separate slopes. An
    // i0 of 0 needs no frame test: start is never below key 0's frame, and the search only returns
    // keys at or after start.
    const bool firstIsKey = i0 == 0 || (i0 > 0 && TimeToFrame(curve.GetKey(i0).time, sampleRate) == start);
    keys.push_back(firstIsKey ? curve.GetKey(i0) : KeyframeAtTime(curve, float(start) / sampleRate));
    const bool lastIsKey = i1 >= 0 && TimeToFrame(curve.GetKey(i1).time, sampleRate) == end;
    // The keys inside the range are all kept: when an end key is interpolated, the first key after the start and
    // the last key before the end lie inside the range as well, and dropping them would change the curve's shape.
    if (i0 >= 0 && i1 >= 0)
    {
        // Steps past end keys that are pushed on their own, so none appears twice.
        const int from = firstIsKey ? i0 + 1 : i0;
        const int to = lastIsKey ? i1 - 1 : i1;
        for (int i = from; i <= to; ++i)
            keys.push_back(curve.GetKey(i));
    }
    keys.push_back(lastIsKey ? curve.GetKey(i1) : KeyframeAtTime(curve, float(end) / sampleRate));

    // Uses the requested first frame, not the clamped start. Keys on frames 10 to 50 cut to 0..30
    // still begin at frame 10, while a cut to 20..30 begins at 0.
    const float shift = float(firstFrame) / sampleRate;
    for (KeyframeTpl<T>& key : keys)
        key.time -= shift;
    curve.GetKeys().swap(keys);
    curve.ResetCaches();
    return true;
}

template <class T>
void SetCompoundCurveComponent(const AnimationCurve& source, int component, AnimationCurveTpl<T>& compound)
{
    using C = CurveValueComponents<T>;
    if (component < 0 || component >= C::kCount)
        return;
    compound.EnsureOwnedKeys();
    if (component == 0)
    {
        // A stored rule outside 0..2 becomes clamp.
        const auto known = [](int mode) { return mode >= 0 && mode <= 2 ? mode : int(kInternalClamp); };
        compound.m_PreInfinity = known(source.GetPreInfinity());
        compound.m_PostInfinity = known(source.GetPostInfinity());
    }

    if (compound.GetKeyCount() == 0)
    {
        for (const Keyframe& key : source.GetKeys())
        {
            // The other components start at zero and are filled by later calls for them.
            KeyframeTpl<T> k;
            k.time = key.time;
            C::Get(k.value, component) = key.value;
            C::Get(k.inSlope, component) = key.inSlope;
            C::Get(k.outSlope, component) = key.outSlope;
            compound.GetKeys().push_back(k);
        }
        compound.ResetCaches();
        return;
    }

    // Every time of the source becomes a key of the compound, placed on the compound's current shape.
    int hint = -1;
    for (const Keyframe& key : source.GetKeys())
    {
        const float t = key.time;
        // A lone key has no segment to search or split, so it is repeated at the new time. It is
        // copied by value because AddKey may move the array.
        if (compound.GetKeyCount() < 2)
        {
            KeyframeTpl<T> copy = compound.GetKey(0);
            copy.time = t;
            compound.AddKey(copy);
            continue;
        }
        const int i = compound.FindIndexWithHint(hint, t);
        hint = i;
        const KeyframeTpl<T>& left = compound.GetKey(i);
        const KeyframeTpl<T>& right = compound.GetKey(i + 1);
        if (std::fabs(t - left.time) >= kSameKeyTime && std::fabs(t - right.time) >= kSameKeyTime)
        {
            // Held by value, since left and right may dangle once AddKey grows the array. A time
            // beyond the compound's keys gives the nearer end key's value with zero slopes.
            const KeyframeTpl<T> split = InterpolateKeyframe(left, right, t);
            compound.AddKey(split);
            // The insertion shifts the indices of later keys, so the old segment index is dropped.
            hint = -1;
        }
    }

    // Then the source's value and slopes at every compound key go into the component.
    const int sourceCount = source.GetKeyCount();
    int sourceHint = -1;
    for (KeyframeTpl<T>& k : compound.GetKeys())
    {
        Keyframe data;
        // A source without a segment is constant: its one value, or 0 without keys, with zero
        // slopes.
        if (sourceCount < 2)
            data = Keyframe(k.time, sourceCount == 1 ? source.GetKey(0).value : 0.0f);
        else
        {
            const int i = source.FindIndexWithHint(sourceHint, k.time);
            sourceHint = i;
            const Keyframe& left = source.GetKey(i);
            const Keyframe& right = source.GetKey(i + 1);
            // Copying the source's own key keeps its in and out slopes distinct; an interpolated
            // key has the same slope on both sides.
            if (std::fabs(k.time - left.time) < kSameKeyTime)
                data = left;
            else if (std::fabs(k.time - right.time) < kSameKeyTime)
                data = right;
            else
                data = InterpolateKeyframe(left, right, k.time);
        }
        C::Get(k.value, component) = data.value;
        C::Get(k.inSlope, component) = data.inSlope;
        C::Get(k.outSlope, component) = data.outSlope;
    }
    compound.ResetCaches();
}

// The templates are defined in this .cpp, so other sources can link only to the types instantiated
// here. RecalculateSplineSlope has no Vector3f version among them.
template void RecalculateSplineSlope(AnimationCurve&, int, float);
template void RecalculateSplineSlope(AnimationCurveQuat&, int, float);
#define TAVIX_CURVE_UTILITY_INSTANTIATE(T)                                                                             \
    template void RecalculateSplineSlopeLoop(AnimationCurveTpl<T>&, int, float);                                       \
    template void AddLoopingKey(AnimationCurveTpl<T>&, float, float);                                                  \
    template KeyframeTpl<T> InterpolateKeyframe(const KeyframeTpl<T>&, const KeyframeTpl<T>&, float);                  \
    template KeyframeTpl<T> KeyframeAtTime(const AnimationCurveTpl<T>&, float);                                        \
    template int FindKeyAtOrAfterFrame(const AnimationCurveTpl<T>&, int, float);                                       \
    template int FindKeyAtOrBeforeFrame(const AnimationCurveTpl<T>&, int, float);                                      \
    template bool ClipAnimationCurve(AnimationCurveTpl<T>&, int, int, float);
TAVIX_CURVE_UTILITY_INSTANTIATE(float)
TAVIX_CURVE_UTILITY_INSTANTIATE(Vector3f)
TAVIX_CURVE_UTILITY_INSTANTIATE(Quaternionf)
#undef TAVIX_CURVE_UTILITY_INSTANTIATE
template void SetCompoundCurveComponent(const AnimationCurve&, int, AnimationCurveVec3&);
template void SetCompoundCurveComponent(const AnimationCurve&, int, AnimationCurveQuat&);
