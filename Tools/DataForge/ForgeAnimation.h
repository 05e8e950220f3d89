#pragma once
// Animation components for data files: the stored settings of an Animation (its clips, the default clip, whether it
// plays on start, wrap mode, physics stepping, culling and its own bounds) made into a live component that a
// DataForge writes like any other object, once it is attached to its game object:
//
//     AnimationForge settings;
//     settings.clips.push_back(bob);                   // a clip forged with ForgeAnimationClip
//     settings.clip = bob;                             // played automatically on start
//     Animation* animation = ForgeAnimation(settings);
//     gameObject.AttachComponent(*animation);

#include "Runtime/Animation/Animation.h"
#include "Runtime/Utilities/EngineContainers.h"

struct AnimationForge
{
    // The default clip (null for none); it need not be among the clips.
    AnimationClip* clip = nullptr;
    EngineVector<AnimationClip*> clips;
    SInt32 wrapMode = 0; // script wrap-mode values
    bool playAutomatically = true;
    bool animatePhysics = false;
    SInt32 cullingType = Animation::kCulling_AlwaysAnimate;
    AABB userBounds = AABB::zero; // culling type 3
};

// Gives the component the settings (main thread, before it is awoken).
void ApplyAnimationForge(const AnimationForge& description, Animation& animation);
// A new reset component (run-time instance ID) holding the settings; the caller attaches it and destroys it after
// writing.
Animation* ForgeAnimation(const AnimationForge& description);
