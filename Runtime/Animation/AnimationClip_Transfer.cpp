// The stored form of a clip and its records. The rotation curves are stored either as they are
// ("m_RotationCurves") or compressed ("m_CompressedRotationCurves"); both lists are always present, the unused one
// empty, so the type tree does not depend on the flag. A read clip whose curves disagree with their bytes loads
// without curves or events, with one error naming it.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Filters/Mesh/MeshLegacyRecords.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <cmath>
#include <type_traits>

namespace
{
// The flag's meta bit as stored files carry it.
constexpr TransferMetaFlags kCompressedFlagMeta = TransferMetaFlags(0x10);

template <class Records> bool KeyTimesAreFinite(const Records& curves)
{
    for (const auto& record : curves)
        for (const auto& key : record.curve.GetKeys())
            if (!std::isfinite(key.time))
                return false;
    return true;
}
} // namespace

template <class TransferFunction> void QuaternionCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(path);
    transfer.Align();
}

template <class TransferFunction> void Vector3Curve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(path);
    transfer.Align();
}

template <class TransferFunction> void FloatCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(attribute);
    transfer.Align();
    TRANSFER(path);
    transfer.Align();
    transfer.TransferAsInt(classID, "classID");
    TRANSFER(script);
}

template <class TransferFunction> void AnimationEvent::Transfer(TransferFunction& transfer)
{
    TRANSFER(time);
    TRANSFER(functionName);
    transfer.Align();
    TRANSFER(data);
    transfer.Align();
    TRANSFER(objectReferenceParameter);
    TRANSFER(floatParameter);
    transfer.TransferAsInt(intParameter, "intParameter");
    transfer.TransferAsInt(messageOptions, "messageOptions");
}

template <class TransferFunction> bool AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    constexpr bool kNameMatching = std::is_same_v<TransferFunction, SafeBinaryRead>;
    QuaternionCurves unused{STLAllocator<QuaternionCurve>(kMemTempAlloc)};
    CompressedCurves compressed{STLAllocator<CompressedAnimationCurve>(kMemTempAlloc)};
    // Only files hold the compressed form. Copies in memory (clones, the copies of cropped clips) keep the curves
    // as they are, so copying a compressed clip never loses precision again; both sides of a copy take this path.
    const bool storedCompressed = m_Compressed && (transfer.GetFlags() & kReadWriteFromSerializedFile) != 0;
    if (!storedCompressed)
    {
        transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
        transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
        return true;
    }
    // The name-matching reader keeps what an absent field held: start from the clip's own curves.
    if constexpr (TransferFunction::IsWriting() || kNameMatching)
        CompressRotationCurves(compressed);
    transfer.Transfer(unused, "m_RotationCurves", kHideInEditorMask);
    transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
    if constexpr (TransferFunction::IsReading())
        return DecompressRotationCurves(compressed);
    return true;
}

template <class TransferFunction> void AnimationClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Compressed, "m_Compressed", kCompressedFlagMeta);
    transfer.Align();
    const bool rotationsAgree = TransferRotationCurves(transfer);
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kHideInEditorMask);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kHideInEditorMask);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kHideInEditorMask);
    TRANSFER(m_SampleRate);
    transfer.TransferAsInt(m_WrapMode, "m_WrapMode");
    TRANSFER(m_Bounds);
    transfer.Transfer(m_Events, "m_Events", kHideInEditorMask);

    if constexpr (!TransferFunction::IsReading())
        (void)rotationsAgree;
    else
    {
        const bool bytesAgree = rotationsAgree && !transfer.GetCache().IsOutOfBounds();
        const bool timesFinite = KeyTimesAreFinite(m_RotationCurves) && KeyTimesAreFinite(m_PositionCurves) &&
                                 KeyTimesAreFinite(m_ScaleCurves) && KeyTimesAreFinite(m_FloatCurves);
        bool eventsFinite = true;
        for (const AnimationEvent& event : m_Events)
            eventsFinite = eventsFinite && std::isfinite(event.time);
        if (!bytesAgree || !timesFinite || !eventsFinite)
            RefuseStoredCurves();
    }
}

TAVIX_IMPLEMENT_TRANSFER(AnimationClip)
