/*
 * Stores curves as keys sorted by time, over floats, vectors or rotations, and samples them by a
 * cubic between neighbouring keys. A sample first tries a cached cubic with the time range it
 * covers; on a miss it finds the segment, using the cached index as a hint, and refills the cache
 * from it, or with a constant outside the keys. EvaluateClamp and Evaluate keep separate caches,
 * because they may answer differently outside the key range. Sampling writes these caches even on
 * a const curve, so two threads must not sample one curve at once. Edits reset the caches, since
 * an old range would go on answering from old keys.
 */
#include "Runtime/Math/AnimationCurve.h"

#include "Runtime/Math/AnimationCurveUtility.h"

#include <algorithm>

namespace
{
// Stored keys are read in place from a file's memory: their in-memory size is their stored size.
static_assert(sizeof(Keyframe) == 16);
// One float of time plus a value and two slopes of the value's type: 4 + 3 * 12 = 40 here, and 4 +
// 3 * 16 = 52 for rotations.
static_assert(sizeof(KeyframeTpl<Vector3f>) == 40);
static_assert(sizeof(KeyframeTpl<Quaternionf>) == 52);

template <class T> using CurveComponents = CurveValueComponents<T>;

// An infinite slope on either side of the segment marks a step, which holds the left value until
// the right key. Only positive infinity counts.
template <class T> bool ComponentStepped(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, int i)
{
    using C = CurveComponents<T>;
    return C::Get(left.outSlope, i) == kInfinity || C::Get(right.inSlope, i) == kInfinity;
}

// A rotation is held whole when any of its components is stepped; the other types component by component.
template <class T> bool WholeValueStepped(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right)
{
    // Other types answer false here and leave the decision to the per-component test in
    // FillSegmentCache, so a vector may step in x while y still interpolates.
    if constexpr (!std::is_same_v<T, Quaternionf>)
        return false;
    for (int i = 0; i < CurveComponents<T>::kCount; ++i)
        if (ComponentStepped(left, right, i))
            return true;
    return false;
}

// Fills the cache with a cubic whose upper terms are zero, so EvaluateFromCache returns the value
// for any finite time in [start, end). The index stays useful as the next search's hint.
template <class T> void ConstantCache(int index, float start, float end, const T& value, CurveCacheTpl<T>& cache)
{
    cache.index = index;
    cache.time = start;
    cache.timeEnd = end;
    cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = ZeroValue<T>();
    cache.coeff[3] = value;
}

// Index of the first key at or after the time, or the key count when there is none. The keys must
// be in ascending time order.
template <class T> int LowerBound(const dynamic_array<KeyframeTpl<T>>& keys, float time)
{
    const KeyframeTpl<T>* found = std::lower_bound(keys.begin(), keys.end(), time,
                                                   [](const KeyframeTpl<T>& key, float t) { return key.time < t; });
    return int(found - keys.begin());
}

// Index of the first key strictly after the time. With keys at 0, 1 and 2, time 1 gives 2 here and
// 1 from LowerBound.
template <class T> int UpperBound(const dynamic_array<KeyframeTpl<T>>& keys, float time)
{
    const KeyframeTpl<T>* found = std::upper_bound(keys.begin(), keys.end(), time,
                                                   [](float t, const KeyframeTpl<T>& key) { return t < key.time; });
    return int(found - keys.begin());
}
} // namespace

int WrapModeToInternal(int scriptWrapMode)
{
    switch (scriptWrapMode)
    {
    case kWrapModeLoop:
        return kInternalRepeat;
    case kWrapModePingPong:
        return kInternalPingPong;
    default:
        return kInternalClamp;
    }
}

// Not an exact inverse of WrapModeToInternal: every script mode other than loop and ping-pong
// becomes clamp on the way in and comes back as clamp forever.
int InternalToWrapMode(int internalWrapMode)
{
    switch (internalWrapMode)
    {
    case kInternalRepeat:
        return kWrapModeLoop;
    case kInternalPingPong:
        return kWrapModePingPong;
    default:
        return kWrapModeClampForever;
    }
}

template <class T>
AnimationCurveTpl<T>::AnimationCurveTpl()
    : m_Curve(kMemAnimation), m_PreInfinity(kInternalClamp), m_PostInfinity(kInternalClamp)
{
}

// Keys may be a view of memory the array does not own; this swaps in a private copy. Call it
// before changing keys in place, and take key pointers or references only afterwards, since the
// copy moves the keys.
template <class T> void AnimationCurveTpl<T>::EnsureOwnedKeys()
{
    if (m_Curve.owns_data())
        return;
    Keyframes copy(m_Curve.label());
    copy.assign(m_Curve.begin(), m_Curve.end());
    m_Curve.swap(copy);
}

// Turns the segment between two keys into cubic coefficients in seconds from the left key. The
// offset shifts only the covered range, not the shape, which lets a repeated copy of the segment
// use the same coefficients.
template <class T>
void AnimationCurveTpl<T>::FillSegmentCache(int leftIndex, const Key& left, const Key& right, float timeOffset,
                                            Cache& cache)
{
    using C = CurveComponents<T>;
    cache.index = leftIndex;
    cache.time = left.time + timeOffset;
    cache.timeEnd = right.time + timeOffset;

    // At the last key both sides are the same key and dx is 0; the floor keeps the division
    // finite. The covered range is then empty, so the entry answers the current sample and is
    // never hit again.
    float dx = right.time - left.time;
    if (dx < 0.0001f)
        dx = 0.0001f;
    // One division per segment: the cubic's leading term is divided by dx cubed.
    const float inverseDx = 1.0f / dx;
    const float length = inverseDx * inverseDx;
    const bool wholeStepped = WholeValueStepped(left, right);
    for (int i = 0; i < C::kCount; ++i)
    {
        const float p0 = C::Get(left.value, i);
        if (wholeStepped || ComponentStepped(left, right, i))
        {
            C::Get(cache.coeff[0], i) = 0.0f;
            C::Get(cache.coeff[1], i) = 0.0f;
            C::Get(cache.coeff[2], i) = 0.0f;
            C::Get(cache.coeff[3], i) = p0;
            continue;
        }
        const float dy = C::Get(right.value, i) - p0;
        const float m1 = C::Get(left.outSlope, i);
        const float m2 = C::Get(right.inSlope, i);
        const float d1 = m1 * dx;
        const float d2 = m2 * dx;
        // Hermite form rewritten as powers of the time since the left key. For keys (0, 0) and (2,
        // 4) with flat slopes, dx = 2 and dy = 4 give -8 / 8 = -1 and 12 / 4 = 3; at time 2 the
        // cubic yields (-1 * 2 + 3) * 2 * 2 = 4, the right value.
        C::Get(cache.coeff[0], i) = (d1 + d2 - dy - dy) * length * inverseDx;
        C::Get(cache.coeff[1], i) = length * (dy + dy + dy - d1 - d1 - d2);
        C::Get(cache.coeff[2], i) = m1;
        C::Get(cache.coeff[3], i) = p0;
    }
}

template <class T> T AnimationCurveTpl<T>::EvaluateFromCache(const Cache& cache, float time) const
{
    const float u = time - cache.time;
    return ((cache.coeff[0] * u + cache.coeff[1]) * u + cache.coeff[2]) * u + cache.coeff[3];
}

// Finds the last key at or before the time and the key after it. Up to three segments are tried
// from the cached index in the direction of the time, which suits playback in small steps, before
// the binary search. With keys at 0 to 4, hint 1 and time 2.5, segment 1 fails because key 2 is
// not later, and segment 2 gives left 2, right 3.
template <class T>
void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& cache, float time, int& left, int& right) const
{
    const int n = int(m_Curve.size());
    if (n == 0)
    {
        left = right = -1;
        return;
    }
    const int hint = cache.index;
    // A hint from before the keys changed may point anywhere: only one inside the keys is used.
    if (hint >= 0 && hint < n)
    {
        if (m_Curve[hint].time < time)
        {
            for (int i = hint; i < hint + 3; ++i)
            {
                if (i + 1 < n && m_Curve[i + 1].time > time)
                {
                    left = i;
                    right = i + 1;
                    return;
                }
            }
        }
        else
        {
            for (int i = hint; i > hint - 3; --i)
            {
                if (i >= 0 && m_Curve[i].time <= time)
                {
                    left = i;
                    right = std::min(i + 1, n - 1);
                    return;
                }
            }
        }
    }
    // A time before the first key gives left -1, which callers raise to 0; a time at or after the
    // last key gives the last key on both sides.
    left = UpperBound(m_Curve, time) - 1;
    right = std::min(left + 1, n - 1);
}

// Maps a time outside the keys into their range by the wrap mode of the side it lies on. Times on
// or between the end keys, and any time on an empty curve, come back unchanged.
template <class T> float AnimationCurveTpl<T>::WrapTime(float time) const
{
    if (m_Curve.size() == 0)
        return time;
    const float begin = m_Curve[0].time;
    const float end = m_Curve[m_Curve.size() - 1].time;
    if (time < begin)
    {
        if (m_PreInfinity == kInternalClamp)
            return begin;
        if (m_PreInfinity == kInternalPingPong)
            return PingPongTime(time, begin, end);
        return RepeatTime(time, begin, end);
    }
    if (time > end)
    {
        if (m_PostInfinity == kInternalClamp)
            return end;
        if (m_PostInfinity == kInternalPingPong)
            return PingPongTime(time, begin, end);
        return RepeatTime(time, begin, end);
    }
    return time;
}

// Samples with the end values held outside the keys, whatever the wrap modes say. An empty curve
// gives zero and leaves the cache alone.
template <class T> T AnimationCurveTpl<T>::EvaluateClamp(float time) const
{
    Cache& cache = m_ClampCache;
    if (time >= cache.time && time < cache.timeEnd)
        return EvaluateFromCache(cache, time);

    const int n = int(m_Curve.size());
    if (n == 0)
        return ZeroValue<T>();
    const float begin = m_Curve[0].time;
    const float end = m_Curve[n - 1].time;
    if (time > end)
        ConstantCache(n - 1, end, kInfinity, m_Curve[n - 1].value, cache);
    else if (time < begin)
        ConstantCache(0, time - 1000.0f, begin, m_Curve[0].value, cache);
    else
    {
        int left, right;
        FindIndexForSampling(cache, time, left, right);
        left = std::max(left, 0);
        FillSegmentCache(left, m_Curve[left], m_Curve[right], 0.0f, cache);
    }
    return EvaluateFromCache(cache, time);
}

// Inserts at the sorted position and returns the new index, or -1 when a key has exactly this time
// or the insert fails. Slopes are stored as given; AddKeyTimeValue is the one that computes them.
template <class T> int AnimationCurveTpl<T>::AddKey(const Key& key)
{
    ResetCaches();
    const int index = LowerBound(m_Curve, key.time);
    if (index < int(m_Curve.size()) && m_Curve[index].time == key.time)
        return -1;
    EnsureOwnedKeys();
    if (m_Curve.insert(m_Curve.begin() + index, &key, &key + 1) == nullptr)
        return -1;
    return index;
}

// Removes the half-open range [first, last), clamped to the keys: with 3 keys, 1 to 9 removes keys
// 1 and 2, and a last below first removes nothing.
template <class T> void AnimationCurveTpl<T>::RemoveKeys(int first, int last)
{
    const int n = int(m_Curve.size());
    first = std::clamp(first, 0, n);
    last = std::clamp(last, first, n);
    ResetCaches();
    if (first == last)
        return;
    EnsureOwnedKeys();
    m_Curve.erase(m_Curve.begin() + first, m_Curve.begin() + last);
}

// Replaces a key by removing it and inserting the new one, so the order holds, and returns the
// index it ends up at, or -1 for a bad index. The new value and slopes are kept even when the new
// time is refused.
template <class T> int AnimationCurveTpl<T>::MoveKey(int index, const Key& key)
{
    if (index < 0 || index >= int(m_Curve.size()))
        return -1;
    const float oldTime = m_Curve[index].time;
    RemoveKeys(index, index + 1);

    Key moved = key;
    // Gives -1 when the new time is on or outside the remaining end keys, which skips the nearness
    // test. With keys at 0, 1 and 2, moving the middle one to 2 gets here; AddKey then refuses the
    // equal time and the key returns to 1.
    const int b = FindIndex(moved.time);
    if (b >= 0)
    {
        const int n = int(m_Curve.size());
        auto near = [&](int i) { return std::fabs(m_Curve[i].time - moved.time) < 0.00001f; };
        if ((b >= 1 && near(b - 1)) || near(b) || (b + 1 < n && near(b + 1)) || near(n - 1))
            moved.time = oldTime;
    }
    int result = AddKey(moved);
    if (result < 0)
    {
        // Another key already sits exactly at the new time: the moved key goes back to its old time rather than
        // being lost.
        moved.time = oldTime;
        result = AddKey(moved);
        if (result < 0)
        {
            // The old time is refused too if another key shares it, so the key is inserted
            // directly, past AddKey's equality test. RemoveKeys has already made the keys owned.
            result = LowerBound(m_Curve, oldTime);
            m_Curve.insert(m_Curve.begin() + result, &moved, &moved + 1);
        }
    }
    return result;
}

// Takes the keys in the order given, without sorting, so they must already ascend in time. The
// copy is complete before the swap, so the source may lie inside this curve.
template <class T> void AnimationCurveTpl<T>::Assign(const Key* first, const Key* last)
{
    ResetCaches();
    Keyframes keys(m_Curve.label());
    keys.assign(first, last);
    m_Curve.swap(keys);
}

// Slopes are value per second, so stretching time by 2 turns a slope of 3 into 1.5 and keeps the
// shape; infinite slopes stay infinite and steps survive. The factor must be positive: a negative
// one would reverse the key order, and 0 would put every key at one time.
template <class T> void AnimationCurveTpl<T>::ScaleTime(float factor)
{
    EnsureOwnedKeys();
    for (Key& key : m_Curve)
    {
        key.time *= factor;
        key.inSlope = key.inSlope / factor;
        key.outSlope = key.outSlope / factor;
    }
    ResetCaches();
}

// An empty curve gives an inverted range, which leaves a running minimum and maximum over several
// curves unchanged.
template <class T> std::pair<float, float> AnimationCurveTpl<T>::KeyTimeRange() const
{
    if (m_Curve.size() == 0)
        return {kInfinity, -kInfinity};
    return {m_Curve[0].time, m_Curve[m_Curve.size() - 1].time};
}

// Segment index for a time strictly between the end keys, else -1. A time exactly on an inner key
// belongs to the segment that ends there: with keys at 0, 1 and 2, time 1 gives 0.
template <class T> int AnimationCurveTpl<T>::FindIndex(float time) const
{
    const int n = int(m_Curve.size());
    if (n < 2 || !(time > m_Curve[0].time && time < m_Curve[n - 1].time))
        return -1;
    return std::clamp(LowerBound(m_Curve, time) - 1, 0, n - 2);
}

// Unlike FindIndex, a time outside the keys is given the first or last segment, and -1 means fewer
// than two keys. The hint is used only when three more keys exist on the side searched, so the
// loops need no bounds checks.
template <class T> int AnimationCurveTpl<T>::FindIndexWithHint(int hint, float time) const
{
    const int n = int(m_Curve.size());
    if (n < 2)
        return -1;
    if (hint >= 0 && hint < n)
    {
        if (m_Curve[hint].time < time && hint + 3 < n)
        {
            for (int i = hint; i < hint + 3; ++i)
                if (time < m_Curve[i + 1].time)
                    return i;
        }
        else if (m_Curve[hint].time >= time && hint - 3 >= 0)
        {
            for (int i = hint - 1; i >= hint - 3; --i)
                if (m_Curve[i].time < time)
                    return i;
        }
    }
    return std::clamp(LowerBound(m_Curve, time) - 1, 0, n - 2);
}

// An explicit instantiation instantiates every member defined before it, and clang 14 does so even where a member's
// constraints leave the type out. So each type is instantiated right after the last member it has: the members of
// every type above, then Vector3f; the keys added by time and value (floats and rotations), then Quaternionf; the
// members of float curves alone, then float.
template class AnimationCurveTpl<Vector3f>;

// Adds a key without given slopes, then computes them for it and for both neighbours, whose slopes
// depend on the key now beside them. If AddKey refuses the key, the neighbours stay untouched.
template <class T>
int AnimationCurveTpl<T>::AddKeyTimeValue(float time, const T& value) requires(std::is_same_v<T, float> ||
                                                                               std::is_same_v<T, Quaternionf>)
{
    Key key(time, value);
    const int index = AddKey(key);
    if (index < 0)
        return -1;
    if (index > 0)
        RecalculateSplineSlope(*this, index - 1, 0.0f);
    RecalculateSplineSlope(*this, index, 0.0f);
    if (index + 1 < int(m_Curve.size()))
        RecalculateSplineSlope(*this, index + 1, 0.0f);
    return index;
}

template class AnimationCurveTpl<Quaternionf>;

// Samples with the wrap modes applied. Curves of fewer than two keys return before the cache is
// filled, so the code below can rely on a first and a last key.
template <class T> T AnimationCurveTpl<T>::Evaluate(float time) const requires std::is_same_v<T, float>
{
    Cache& cache = m_EvaluationCache;
    if (time >= cache.time && time < cache.timeEnd)
        return EvaluateFromCache(cache, time);

    const int n = int(m_Curve.size());
    if (n < 2)
        return n == 1 ? m_Curve[0].value : ZeroValue<T>();

    const float begin = m_Curve[0].time;
    const float end = m_Curve[n - 1].time;
    bool repeat = false;
    if (time >= end)
    {
        // Clamp caches one constant for all later times and repeat caches a shifted segment.
        // Ping-pong bypasses the cache, because its mirrored passes run the segment backwards,
        // which a shift in time cannot express.
        if (m_PostInfinity == kInternalClamp)
            ConstantCache(n - 1, end, kInfinity, m_Curve[n - 1].value, cache);
        else if (m_PostInfinity == kInternalRepeat)
            repeat = true;
        else
            return EvaluateWithoutCache(time);
    }
    else if (time < begin)
    {
        // The range starts 1000 seconds before this sample, so earlier samples within that
        // distance also hit the cache.
        if (m_PreInfinity == kInternalClamp)
            ConstantCache(0, time - 1000.0f, begin, m_Curve[0].value, cache);
        else if (m_PreInfinity == kInternalRepeat)
            repeat = true;
        else
            return EvaluateWithoutCache(time);
    }
    else
    {
        int left, right;
        FindIndexForSampling(cache, time, left, right);
        left = std::max(left, 0);
        FillSegmentCache(left, m_Curve[left], m_Curve[right], 0.0f, cache);
    }

    if (repeat)
    {
        // The cache covers the unwrapped copy of the segment, so the next repetition's times keep hitting it.
        const float wrapped = RepeatTime(time, begin, end);
        int left, right;
        FindIndexForSampling(cache, wrapped, left, right);
        left = std::max(left, 0);
        // With keys at 0 and 2 and time 5 wrapped to 1, the offset is 4 and the cached range
        // becomes [4, 6).
        FillSegmentCache(left, m_Curve[left], m_Curve[right], time - wrapped, cache);
    }
    return EvaluateFromCache(cache, time);
}

// Wraps the time and interpolates directly. It reads the cached index as a search hint but writes
// nothing, so the cached range stays valid.
template <class T> T AnimationCurveTpl<T>::EvaluateWithoutCache(float time) const requires std::is_same_v<T, float>
{
    const int n = int(m_Curve.size());
    if (n < 2)
        return n == 1 ? m_Curve[0].value : ZeroValue<T>();

    const float wrapped = WrapTime(time);
    int left, right;
    FindIndexForSampling(m_EvaluationCache, wrapped, left, right);
    left = std::max(left, 0);
    const Key& l = m_Curve[left];
    const Key& r = m_Curve[right];
    if (ComponentStepped(l, r, 0))
        return l.value;

    const float dx = r.time - l.time;
    float s = 0.0f, m0 = 0.0f, m1 = 0.0f;
    // Hermite interpolation runs over 0 to 1, so slopes are scaled by the segment length: for keys
    // at 2 and 6, time 3 gives s = 0.25 and a slope of 0.5 becomes 2. At the last key dx is 0, and
    // s stays 0 to give that key's value.
    if (dx != 0.0f)
    {
        s = (wrapped - l.time) / dx;
        m0 = dx * l.outSlope;
        m1 = dx * r.inSlope;
    }
    return HermiteInterpolate(s, l.value, m0, m1, r.value);
}

template <class T> void AnimationCurveTpl<T>::SmoothTangents(int index, float weight) requires std::is_same_v<T, float>
{
    RecalculateSplineSlope(*this, index, weight);
}

template class AnimationCurveTpl<float>;
