#pragma once
// SerializeTraits for keyframed curves. The float, Vector3f and Quaternionf curves share one stored shape,
// "AnimationCurve" version 2: "m_Curve" ("vector" of "Keyframe" {time, value, inSlope, outSlope}), "m_PreInfinity"
// and "m_PostInfinity" ("int"), each with the hide-in-editor flag; only the value type of a key's last three
// fields differs ("float", "Vector3f" or "Quaternionf"). The binary forms are the key count, the keys' floats
// (4, 10 or 13 per key) and the two ints. Every reader leaves the curve's caches invalidated, since they describe
// the keys the curve held before.

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFlags.h"

template <class T> struct SerializeTraits<KeyframeTpl<T>>
{
    static const char* GetTypeString() { return "Keyframe"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(KeyframeTpl<T>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.time, "time");
        transfer.Transfer(data.value, "value");
        transfer.Transfer(data.inSlope, "inSlope");
        transfer.Transfer(data.outSlope, "outSlope");
    }
};

template <class T> struct SerializeTraits<AnimationCurveTpl<T>>
{
    static const char* GetTypeString() { return "AnimationCurve"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(AnimationCurveTpl<T>& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.m_Curve, "m_Curve", kHideInEditorMask);
        transfer.TransferAsInt(data.m_PreInfinity, "m_PreInfinity", kHideInEditorMask);
        transfer.TransferAsInt(data.m_PostInfinity, "m_PostInfinity", kHideInEditorMask);
        if constexpr (TransferFunction::IsReading())
            data.ResetCaches();
    }
};
