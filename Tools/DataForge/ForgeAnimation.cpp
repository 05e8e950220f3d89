/*
 * Copies an animation description onto a component, either one the caller already has or a newly
 * made one. The new component is handed back without being recorded here, so the caller must see
 * to its lifetime.
 */
#include "Tools/DataForge/ForgeAnimation.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/NewObject.h"

void ApplyAnimationForge(const AnimationForge& description, Animation& animation)
{
    Animation::Clips clips{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    for (AnimationClip* clip : description.clips)
        clips.push_back(PPtr<AnimationClip>(clip));
    animation.SetClips(clips);
    // The default clip is set separately from the list, and nothing here checks that the list
    // contains it.
    animation.SetClip(description.clip);
    animation.SetWrapMode(description.wrapMode);
    animation.SetPlayAutomatically(description.playAutomatically);
    animation.SetAnimatePhysics(description.animatePhysics);
    // The bounds first: storing them also selects culling by them, which the stored type then overrides.
    animation.SetLocalBounds(description.userBounds);
    animation.SetCullingType(description.cullingType);
}

Animation* ForgeAnimation(const AnimationForge& description)
{
    auto* animation = NewResetObject<Animation>();
    if (animation != nullptr)
        ApplyAnimationForge(description, *animation);
    return animation;
}
