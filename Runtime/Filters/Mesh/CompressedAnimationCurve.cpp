/*
 * Converts a rotation curve to and from its packed form. Compression walks the keys to turn times
 * into differences of whole hundredths, gathers rotations and slopes into flat temporary arrays,
 * and hands each array to its packed vector. Decompression first checks that the three vectors
 * agree in count, then unpacks into temporaries of the same shape and sums the differences back
 * into times. Both directions depend on the same slope layout, so a change to it must be made on
 * both sides together.
 */
#include "Runtime/Filters/Mesh/CompressedAnimationCurve.h"

#include "Runtime/Filters/Mesh/MeshLegacyRecords.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <cmath>

namespace
{
// A key time in whole hundredths of a second, truncated toward zero; times beyond the 32-bit range saturate and a
// NaN counts as 0.
SInt32 Hundredths(float time)
{
    // Double holds each 32-bit integer exactly, so the range tests below are exact. 1.239 s gives
    // 123 and -1.239 s gives -123.
    const double scaled = std::trunc(double(time) * 100.0);
    // A NaN is unequal to itself. It would fail both range tests and reach the cast, which is
    // undefined for it.
    if (!(scaled == scaled))
        return 0;
    if (scaled <= -2147483648.0)
        return SInt32(-2147483647 - 1);
    if (scaled >= 2147483647.0)
        return 2147483647;
    return SInt32(scaled);
}

// Exact comparison, so a NaN component counts as a difference and both slopes get stored.
bool SlopesEqual(const Quaternionf& a, const Quaternionf& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
} // namespace

template <class TransferFunction> void CompressedAnimationCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Path);
    transfer.Align();
    TRANSFER(m_Times);
    TRANSFER(m_Values);
    TRANSFER(m_Slopes);
    TRANSFER_AS_INT(m_PreInfinity);
    TRANSFER_AS_INT(m_PostInfinity);
}

TAVIX_INSTANTIATE_TRANSFER(CompressedAnimationCurve)

void CompressQuaternionCurve(const EngineString& path, const AnimationCurveQuat& curve,
                             CompressedAnimationCurve& compressed)
{
    const int count = curve.GetKeyCount();
    dynamic_array<UInt32> deltas(kMemTempAlloc);
    deltas.resize_raw(UInt32(count));
    dynamic_array<Quaternionf> values(kMemTempAlloc);
    values.resize_raw(UInt32(count));
    bool slopesDiffer = false;
    // Starting from 0 makes the first difference the first key's own time: 0.5, 1.0 and 1.25 s are
    // stored as 50, 50 and 25.
    SInt32 previous = 0;
    for (int i = 0; i < count; ++i)
    {
        const AnimationCurveQuat::Key& key = curve.GetKey(i);
        // Differences are taken between truncated times, so the truncation error does not build up
        // along the curve.
        const SInt32 hundredths = Hundredths(key.time);
        // Modulo 2^32: a negative first time wraps here and unwraps in the signed sum of the reader.
        deltas[UInt32(i)] = UInt32(hundredths) - UInt32(previous);
        previous = hundredths;
        values[UInt32(i)] = key.value;
        slopesDiffer = slopesDiffer || !SlopesEqual(key.inSlope, key.outSlope);
    }
    compressed.m_Times.PackInts(deltas.data(), count);
    compressed.m_Values.PackQuats(values.data(), count);

    // One key with unequal slopes doubles the array for all: 3 keys take 12 floats or 24.
    const int slopeKeys = slopesDiffer ? 2 * count : count;
    dynamic_array<Quaternionf> slopes(kMemTempAlloc);
    slopes.resize_raw(UInt32(slopeKeys));
    for (int i = 0; i < count; ++i)
    {
        slopes[UInt32(i)] = curve.GetKey(i).inSlope;
        if (slopesDiffer)
            slopes[UInt32(count + i)] = curve.GetKey(i).outSlope;
    }
    // An empty curve has no first slope to point at, so null goes in with a count of 0.
    compressed.m_Slopes.PackFloats(slopes.data() != nullptr ? &slopes[0].x : nullptr, 1, sizeof(float), slopeKeys * 4,
                                   6, false);

    compressed.m_PreInfinity = curve.GetPreInfinity();
    compressed.m_PostInfinity = curve.GetPostInfinity();
    compressed.m_Path = path;
}

bool DecompressQuaternionCurve(const CompressedAnimationCurve& compressed, EngineString& path,
                               AnimationCurveQuat& curve)
{
    // Path and rules are replaced before the checks, so they are already changed when false is
    // returned.
    path = compressed.m_Path;
    curve.GetKeys().clear();
    curve.SetPreInfinity(compressed.m_PreInfinity);
    curve.SetPostInfinity(compressed.m_PostInfinity);

    // Every count is bounded by real bytes: the rotations take 4 bytes each, and times and slopes must match them.
    const UInt64 count = compressed.m_Values.m_NumItems;
    // Kept in 64 bits: 8 * 0x20000000 would wrap to 0 in 32.
    const UInt64 slopeItems = compressed.m_Slopes.m_NumItems;
    if (!compressed.m_Times.IsConsistent() || !compressed.m_Values.IsConsistent() ||
        !compressed.m_Slopes.IsConsistent() || compressed.m_Times.m_NumItems != count ||
        (slopeItems != 4 * count && slopeItems != 8 * count))
        return false;

    AnimationCurveQuat::Keyframes& keys = curve.GetKeys();
    if (!keys.resize_raw(UInt32(count)))
        return false;
    dynamic_array<UInt32> deltas(kMemTempAlloc);
    dynamic_array<Quaternionf> values(kMemTempAlloc);
    dynamic_array<float> slopes(kMemTempAlloc);
    // The keys are sized but not yet filled here, so a failure must clear them.
    if (!deltas.resize_raw(UInt32(count)) || !values.resize_raw(UInt32(count)) ||
        !slopes.resize_raw(UInt32(slopeItems)))
    {
        keys.clear();
        return false;
    }
    compressed.m_Times.UnpackInts(deltas.data());
    compressed.m_Values.UnpackQuats(values.data());
    compressed.m_Slopes.UnpackFloats(slopes.data(), 1, sizeof(float));

    const bool separateOut = slopeItems == 8 * count;
    // Unsigned, so wrapping is well defined: -0.5 s then 0.25 s is stored as 4294967246 and 75,
    // and the sums read back as -50 and 25.
    UInt32 sum = 0;
    for (UInt32 i = 0; i < UInt32(count); ++i)
    {
        sum += deltas[i];
        AnimationCurveQuat::Key& key = keys[i];
        key.time = float(SInt32(sum)) * 0.01f;
        key.value = values[i];
        const float* in = &slopes[4 * i];
        // With 3 keys and separate out-slopes, key 1 reads its in-slope at float 4 and its
        // out-slope at 4 * (3 + 1) = 16.
        const float* out = &slopes[4 * (separateOut ? UInt32(count) + i : i)];
        key.inSlope = Quaternionf(in[0], in[1], in[2], in[3]);
        key.outSlope = Quaternionf(out[0], out[1], out[2], out[3]);
    }
    curve.ResetCaches();
    return true;
}
