#pragma once
// AnimationClip: the keyframe data of one legacy animation. For each animated transform, named by its path below
// the animated game object, a rotation, a position and a scale curve; float curves for any other property of any
// component; the sample rate, default wrap mode, local bounds and the animation events, sorted by time.
//
// One clip is shared by any number of animation states. Each state that plays the clip keeps a node in the clip's
// user list; whenever the curves or events change, and when the clip is destroyed, the clip hands that list to one
// process-wide callback so the states can refresh their range and event flag or drop the clip.
//
// The stored form (AnimationClip_Transfer.cpp) keeps the rotation curves compressed when m_Compressed is set.

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Filters/Mesh/CompressedAnimationCurve.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"

#include <utility>

class AnimationState;
class MonoScript;

struct QuaternionCurve
{
    static const char* GetTypeString() { return "QuaternionCurve"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    EngineString path;
    AnimationCurveQuat curve;
    UInt32 bindingWord = 0; // the curve binding's cached hash; 0 until computed, never stored
};

struct Vector3Curve
{
    static const char* GetTypeString() { return "Vector3Curve"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    EngineString path;
    AnimationCurveVec3 curve;
    UInt32 bindingWord = 0;
};

struct FloatCurve
{
    static const char* GetTypeString() { return "FloatCurve"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    EngineString path;
    EngineString attribute;
    SInt32 classID = 0; // of the animated component; 114 for script behaviours
    PPtr<MonoScript> script;
    AnimationCurve curve;
    UInt32 bindingWord = 0;
};

class AnimationClip : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(AnimationClip, NamedObject, kClassIDAnimationClip)
    TAVIX_DECLARE_TRANSFER(AnimationClip)
public:
    using QuaternionCurves = EngineVector<QuaternionCurve>;
    using Vector3Curves = EngineVector<Vector3Curve>;
    using FloatCurves = EngineVector<FloatCurve>;
    using Events = EngineVector<AnimationEvent>;
    using CompressedCurves = EngineVector<CompressedAnimationCurve>;
    using Users = List<AnimationState>;
    // Called with (clip, its users) on every change, and with (null, users) when the clip is destroyed.
    using ClipChangedCallback = void (*)(AnimationClip* clip, Users& users);

    AnimationClip(MemLabel label, SInt32 creationMode);

    // Resets the range and notifies the users; the mode is not looked at.
    void AwakeObject(AwakeMode awakeMode) override;

    // Adds, replaces, completes or removes (curve null) the curve of one property. Transform rotation, position
    // and scale properties fill one component of the path's compound curve, named by the property's last letter.
    void SetCurve(const EngineString& path, SInt32 classID, PPtr<MonoScript> script, const EngineString& property,
                  const AnimationCurve* curve);
    // Empties the four curve lists; events and settings stay.
    void ClearCurves();
    // Makes every rotation curve's keys lie in one hemisphere, then smooth tangents.
    void EnsureQuaternionContinuity();
    // Inserts a copy before the first event whose time is not less than the new one's.
    void AddEvent(const AnimationEvent& event);
    // (start, end) over every key and event; (0, 1) for a clip with neither. Cached until the next change.
    std::pair<float, float> ComputeRange();
    // The end of the range (not its length: a clip starting at 2 s and ending at 5 s is 5 s long).
    float GetLength() { return ComputeRange().second; }
    // Keeps frames firstFrame..lastFrame (either order) of every curve, moved to start at 0; curves with nothing
    // left are erased. Used on a fresh copy that nobody plays yet: no one is notified.
    void CropToFrameRange(int firstFrame, int lastFrame, bool addLoopFrame);
    // Resets the range and notifies the users.
    void ClipWasModified();

    // Rotation curves to and from their compressed form, in list order.
    void CompressRotationCurves(CompressedCurves& target) const;
    // False when a compressed curve disagrees with its bytes (that curve is left empty).
    bool DecompressRotationCurves(const CompressedCurves& source);

    // Installs the one process-wide change callback (the animation component's class initialization).
    static void SetClipChangedCallback(ClipChangedCallback callback);
    static void InitializeClass();

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    const Events& GetEvents() const { return m_Events; }
    Users& GetUsers() { return m_AnimationStates; }

    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float rate) { m_SampleRate = rate; }
    bool GetCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    SInt32 GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(SInt32 wrapMode) { m_WrapMode = wrapMode; }
    const AABB& GetBounds() const { return m_Bounds; }
    void SetBounds(const AABB& bounds) { m_Bounds = bounds; }

protected:
    ~AnimationClip() override;

private:
    // False when read compressed curves disagree with their bytes.
    template <class TransferFunction> bool TransferRotationCurves(TransferFunction& transfer);
    // Empties the curves and events after a stored clip was refused, logging once with the clip's name.
    void RefuseStoredCurves();

    Users m_AnimationStates;
    float m_SampleRate = 60.0f;
    bool m_Compressed = false;
    SInt32 m_WrapMode = 0;
    QuaternionCurves m_RotationCurves{STLAllocator<QuaternionCurve>(kMemAnimation)};
    Vector3Curves m_PositionCurves{STLAllocator<Vector3Curve>(kMemAnimation)};
    Vector3Curves m_ScaleCurves{STLAllocator<Vector3Curve>(kMemAnimation)};
    FloatCurves m_FloatCurves{STLAllocator<FloatCurve>(kMemAnimation)};
    Events m_Events{STLAllocator<AnimationEvent>(kMemAnimation)};
    std::pair<float, float> m_CachedRange{0.0f, 0.0f};
    AABB m_Bounds;
};

void RegisterClass_AnimationClip();
