#pragma once
// The clip tests' fixture: a class registry with the clip and its bases, clips made as the engine makes them
// (created, then awoken), and float curves from (time, value) pairs.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace cliptest
{
inline AnimationCurve Curve(std::initializer_list<std::pair<float, float>> keys)
{
    AnimationCurve curve;
    for (const auto& [time, value] : keys)
        curve.AddKey(Keyframe(time, value));
    return curve;
}

inline AnimationEvent Event(float time, const char* function)
{
    AnimationEvent event;
    event.time = time;
    event.functionName = function;
    return event;
}

class ClipTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry(
            {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_AnimationClip});
        AnimationClip::InitializeClass();
    }
    void TearDown() override
    {
        AnimationClip::SetClipChangedCallback(nullptr);
        DestroyObjectsOfClassForTests(Object::kClassID);
        ResetClassRegistry();
    }
    static AnimationClip* NewClip(const char* name = "")
    {
        auto* clip = NewObject<AnimationClip>();
        clip->SetName(name);
        clip->AwakeObject(kAwakeFromCode);
        return clip;
    }
};
} // namespace cliptest
