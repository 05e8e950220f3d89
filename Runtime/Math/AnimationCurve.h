#pragma once
// AnimationCurve: the engine's keyframed curve, shared by clips, audio roll-off, particles and scripts. Keys are
// sorted by time and joined by cubic Hermite segments; what happens before the first and after the last key is the
// curve's pre and post rule (ping-pong, repeat or clamp). The curve exists for float, Vector3f (position and scale
// channels) and Quaternionf (rotation channels) values; one template serves all three.
//
// Evaluation caches the cubic of the segment last used, in unwrapped time, so consecutive evaluations inside one
// segment (or its repeated copy) cost one comparison pair and one cubic. Every change to keys or rules, and every
// read from a file, invalidates the caches. A curve must not be evaluated from two threads at once.
//
// Keys may come from a file: evaluation never reads outside them, and non-finite key times or times that are out of
// order give meaningless values but never a loop or an out-of-range read.

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cmath>
#include <type_traits>
#include <utility>

// The rule before the first or after the last key, as stored.
enum
{
    kInternalPingPong = 0,
    kInternalRepeat = 1,
    kInternalClamp = 2
};

// The rule as scripts see it ("preWrapMode", "postWrapMode").
enum
{
    kWrapModeDefault = 0,
    kWrapModeOnce = 1,
    kWrapModeLoop = 2,
    kWrapModePingPong = 4,
    kWrapModeClampForever = 8
};

int WrapModeToInternal(int scriptWrapMode);
int InternalToWrapMode(int internalWrapMode);

// The zero of a value type (a quaternion's zero is all components 0, not the identity).
template <class T> inline T ZeroValue()
{
    return T();
}
template <> inline Quaternionf ZeroValue<Quaternionf>()
{
    return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
}

// Component access, so that one text serves float, Vector3f and Quaternionf.
template <class T> struct CurveValueComponents;
template <> struct CurveValueComponents<float>
{
    static constexpr int kCount = 1;
    static float& Get(float& v, int) { return v; }
    static float Get(const float& v, int) { return v; }
};
template <> struct CurveValueComponents<Vector3f>
{
    static constexpr int kCount = 3;
    static float& Get(Vector3f& v, int i) { return v[i]; }
    static float Get(const Vector3f& v, int i) { return v[i]; }
};
template <> struct CurveValueComponents<Quaternionf>
{
    static constexpr int kCount = 4;
    static float& Get(Quaternionf& v, int i) { return v[i]; }
    static float Get(const Quaternionf& v, int i) { return v[i]; }
};

// One key: 16 bytes for float (time, value, inSlope, outSlope), 40 for Vector3f, 52 for Quaternionf. A slope of
// +infinity makes the segment it belongs to stepped: the left key's value holds up to the right key.
template <class T> struct KeyframeTpl
{
    float time;
    T value;
    T inSlope;
    T outSlope;

    KeyframeTpl() : time(0.0f), value(ZeroValue<T>()), inSlope(ZeroValue<T>()), outSlope(ZeroValue<T>()) {}
    KeyframeTpl(float inTime, const T& inValue)
        : time(inTime), value(inValue), inSlope(ZeroValue<T>()), outSlope(ZeroValue<T>())
    {
    }
    KeyframeTpl(float inTime, const T& inValue, const T& inIn, const T& inOut)
        : time(inTime), value(inValue), inSlope(inIn), outSlope(inOut)
    {
    }
};

using Keyframe = KeyframeTpl<float>;

// The cubic of one segment: value = ((c[0]·u + c[1])·u + c[2])·u + c[3] with u = t - time, valid for
// time <= t < timeEnd. An invalid cache has index 0 and time +infinity, so no time hits it.
template <class T> struct CurveCacheTpl
{
    int index;
    float time;
    float timeEnd;
    T coeff[4];

    CurveCacheTpl() { Invalidate(); }
    void Invalidate()
    {
        index = 0;
        time = kInfinity;
        timeEnd = -kInfinity;
        coeff[0] = coeff[1] = coeff[2] = coeff[3] = ZeroValue<T>();
    }
};

template <class T> class AnimationCurveTpl
{
public:
    using Key = KeyframeTpl<T>;
    using Cache = CurveCacheTpl<T>;
    using Keyframes = dynamic_array<Key>;

    AnimationCurveTpl();

    // --- Evaluation ---
    // The value under the pre and post rules; may rewrite the evaluation cache. No keys give 0, one key its value.
    T Evaluate(float time) const requires std::is_same_v<T, float>;
    // The same value without writing any cache.
    T EvaluateWithoutCache(float time) const requires std::is_same_v<T, float>;
    // The value clamped outside the keys whatever the rules; may rewrite the clamp cache. No keys give the zero value.
    T EvaluateClamp(float time) const;

    // --- Editing (each invalidates both caches) ---
    // Inserts in time order; -1 and no change when a key has exactly that time.
    int AddKey(const Key& key);
    // AddKey with zero slopes, then smooth tangents on the new key and its neighbours.
    int AddKeyTimeValue(float time,
                        const T& value) requires(std::is_same_v<T, float> || std::is_same_v<T, Quaternionf>);
    // Smooth tangents of key index, weighted towards the previous chord by weight (-1..1).
    void SmoothTangents(int index, float weight) requires std::is_same_v<T, float>;
    // Erases keys [first, last); indices outside the keys are clamped.
    void RemoveKeys(int first, int last);
    // Replaces key index by key, kept clear of its neighbours' times; the key's new index, or -1 for a bad index.
    int MoveKey(int index, const Key& key);
    // Replaces the keys by a copy of [first, last).
    void Assign(const Key* first, const Key* last);
    // Every time multiplied by factor, slopes divided by it.
    void ScaleTime(float factor);
    // Drops both caches; the next evaluation of each kind refills its own.
    void ResetCaches() const
    {
        m_EvaluationCache.Invalidate();
        m_ClampCache.Invalidate();
    }

    // --- Searches ---
    // (first time, last time); (+infinity, -infinity) without keys.
    std::pair<float, float> KeyTimeRange() const;
    // Left and right key of the segment holding time, searched from the cache's segment. Past the last key both are
    // the last key; before the first key left is -1 and right 0.
    void FindIndexForSampling(const Cache& cache, float time, int& left, int& right) const;
    // Left key of the segment that strictly contains time, or -1.
    int FindIndex(float time) const;
    // Left key of the segment holding time, searched from hint (-1 for none); clamped to 0..count-2.
    int FindIndexWithHint(int hint, float time) const;

    // --- Rules ---
    void SetPreInfinity(int internalMode)
    {
        m_PreInfinity = internalMode;
        ResetCaches();
    }
    void SetPostInfinity(int internalMode)
    {
        m_PostInfinity = internalMode;
        ResetCaches();
    }
    int GetPreInfinity() const { return m_PreInfinity; }
    int GetPostInfinity() const { return m_PostInfinity; }
    void SetPreWrapMode(int scriptWrapMode) { SetPreInfinity(WrapModeToInternal(scriptWrapMode)); }
    void SetPostWrapMode(int scriptWrapMode) { SetPostInfinity(WrapModeToInternal(scriptWrapMode)); }
    int GetPreWrapMode() const { return InternalToWrapMode(m_PreInfinity); }
    int GetPostWrapMode() const { return InternalToWrapMode(m_PostInfinity); }
    // The time folded into the key range by the rules (clamp, ping-pong, repeat).
    float WrapTime(float time) const;

    // --- Keys ---
    int GetKeyCount() const { return int(m_Curve.size()); }
    bool IsValid() const { return m_Curve.size() > 0; }
    const Key& GetKey(int index) const { return m_Curve[std::uint32_t(index)]; }
    // Keys read in place from a file's memory are copied into memory of the curve's own before they are changed.
    void EnsureOwnedKeys();
    // Writable access: whoever changes keys through it calls EnsureOwnedKeys first and ResetCaches afterwards.
    Key& GetKey(int index) { return m_Curve[std::uint32_t(index)]; }
    const Keyframes& GetKeys() const { return m_Curve; }
    Keyframes& GetKeys() { return m_Curve; }

    // Fills cache with the cubic of the segment left..right, shifted by timeOffset.
    static void FillSegmentCache(int leftIndex, const Key& left, const Key& right, float timeOffset, Cache& cache);

    // Stored fields (the transfer lives with the other math types' serialize traits).
    mutable Cache m_EvaluationCache;
    mutable Cache m_ClampCache;
    Keyframes m_Curve;
    int m_PreInfinity;
    int m_PostInfinity;

private:
    T EvaluateFromCache(const Cache& cache, float time) const;
};

using AnimationCurve = AnimationCurveTpl<float>;
using AnimationCurveVec3 = AnimationCurveTpl<Vector3f>;
using AnimationCurveQuat = AnimationCurveTpl<Quaternionf>;

// --- Time wrapping ---
// A range of no length (or a non-finite one) gives begin: there is nothing to repeat.
template <class T> inline T RepeatTimeIn(T t, T begin, T end)
{
    const T length = end - begin;
    if (!(length > T(0)) || !std::isfinite(length))
        return begin;
    const T x = t - begin;
    return begin + x - std::floor(x / length) * length;
}

inline float RepeatTime(float t, float begin, float end)
{
    return RepeatTimeIn(t, begin, end);
}

inline double RepeatTimeDouble(double t, double begin, double end)
{
    return RepeatTimeIn(t, begin, end);
}

inline float PingPong(float x, float length)
{
    if (!(length > 0.0f) || !std::isfinite(length))
        return 0.0f;
    const float y = x - std::floor(x / (length * 2.0f)) * length * 2.0f;
    return length - std::fabs(y - length);
}

inline float PingPongTime(float t, float begin, float end)
{
    return begin + PingPong(t - begin, end - begin);
}

// --- Hermite basis (per component for the vector types) ---
template <class T> inline T HermiteInterpolate(float t, const T& p0, const T& m0, const T& m1, const T& p1)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float a = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float b = t3 - 2.0f * t2 + t;
    const float c = t3 - t2;
    const float d = -2.0f * t3 + 3.0f * t2;
    return a * p0 + b * m0 + c * m1 + d * p1;
}

template <class T> inline T HermiteDerivative(float t, const T& p0, const T& m0, const T& m1, const T& p1)
{
    const float t2 = t * t;
    const float a = 6.0f * t2 - 6.0f * t;
    const float b = 3.0f * t2 - 4.0f * t + 1.0f;
    const float c = 3.0f * t2 - 2.0f * t;
    const float d = -6.0f * t2 + 6.0f * t;
    return a * p0 + b * m0 + c * m1 + d * p1;
}
