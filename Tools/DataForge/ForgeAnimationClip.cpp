/*
 * Builds the clip in a fixed order: settings, then one SetCurve call per described curve, then
 * events, with AwakeObject last so that it runs on a clip that already holds everything.
 */
#include "Tools/DataForge/ForgeAnimationClip.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"

AnimationClip* ForgeAnimationClip(const AnimationClipForge& description)
{
    auto* clip = NewObject<AnimationClip>();
    // A failed creation reaches the caller as null, before any setting is touched.
    if (clip == nullptr)
        return nullptr;
    clip->SetName(description.name.c_str());
    clip->SetSampleRate(description.sampleRate);
    clip->SetWrapMode(description.wrapMode);
    clip->SetCompressed(description.compressed);
    clip->SetBounds(description.bounds);
    for (const ForgedCurve& forged : description.curves)
    {
        // Declared inside the loop so that each described curve starts without the previous one's
        // keys.
        AnimationCurve curve;
        for (const Keyframe& key : forged.keys)
            curve.AddKey(key);
        curve.SetPreWrapMode(forged.preWrapMode);
        curve.SetPostWrapMode(forged.postWrapMode);
        clip->SetCurve(forged.path, forged.classID, PPtr<MonoScript>(), forged.property, &curve);
    }
    for (const AnimationEvent& event : description.events)
        clip->AddEvent(event);
    clip->AwakeObject(kAwakeFromCode);
    return clip;
}
