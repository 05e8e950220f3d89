#pragma once
// Animation clips for data files: a clip described by its settings, curves by (path, class ID, property) with
// their keys, and events, made into a live AnimationClip that a DataForge writes like any other object. Transform
// properties ("localPosition.y", "m_LocalRotation.w", ...) fill one component of the path's position, rotation or
// scale curve, exactly as a script's SetCurve does:
//
//     AnimationClipForge bob;
//     bob.name = "Bob";
//     bob.wrapMode = 2;                                          // loop
//     bob.curves.push_back({"", 4, "localPosition.y", {{0, 0}, {1, 0.5f}, {2, 0}}});
//     AnimationClip* clip = ForgeAnimationClip(bob);
//     forge.AddObject(5, *clip);

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

struct ForgedCurve
{
    EngineString path;
    SInt32 classID = 4;
    EngineString property;
    EngineVector<Keyframe> keys;
    SInt32 preWrapMode = kWrapModeClampForever; // script wrap-mode values
    SInt32 postWrapMode = kWrapModeClampForever;
};

struct AnimationClipForge
{
    EngineString name;
    float sampleRate = 60.0f;
    SInt32 wrapMode = 0;
    bool compressed = false;
    AABB bounds;
    EngineVector<ForgedCurve> curves;
    EngineVector<AnimationEvent> events;
};

// A new clip (run-time instance ID, awoken) holding the description; the caller destroys it after writing.
AnimationClip* ForgeAnimationClip(const AnimationClipForge& description);
