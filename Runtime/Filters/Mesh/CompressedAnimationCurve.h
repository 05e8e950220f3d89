#pragma once
// CompressedAnimationCurve: a rotation curve in the compact form clips may store. Key times are kept in hundredths
// of a second as differences (an integer packed vector), values as packed rotations (32 bits each), and the slopes
// quantized to 6 bits (in-slopes of all keys, then out-slopes, or in-slopes alone when every key's two slopes are
// equal).
//
// A first key before 0 is stored as a negative hundredth count in 32-bit two's complement, so the times come back
// where they were: the sums of the differences are read as signed 32-bit values. Times at or after 0 are stored as
// plain differences of unsigned counts, so such curves read the same either way.

#include "Runtime/Filters/Mesh/PackedBitVector.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Utilities/EngineString.h"

struct CompressedAnimationCurve
{
    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    EngineString m_Path;
    PackedIntVector m_Times;
    PackedQuatVector m_Values;
    PackedFloatVector m_Slopes;
    SInt32 m_PreInfinity = 0;
    SInt32 m_PostInfinity = 0;
};

// Fills compressed from the curve and its path.
void CompressQuaternionCurve(const EngineString& path, const AnimationCurveQuat& curve,
                             CompressedAnimationCurve& compressed);
// Rebuilds the curve (keys, both rules, caches reset) and its path. False, with the curve emptied, when the three
// vectors disagree with their bytes or with one another: values must count one rotation per time and slopes 4 or
// 8 per rotation.
bool DecompressQuaternionCurve(const CompressedAnimationCurve& compressed, EngineString& path,
                               AnimationCurveQuat& curve);
