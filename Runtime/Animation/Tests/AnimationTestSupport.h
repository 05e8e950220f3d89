#pragma once
// What the animation component's tests share: a class registry with the component, its clips and managers, a time
// manager and an animation manager in their slots, clips made in code, and hierarchies of game objects with
// Transforms and an Animation at the root, made as code makes them. Frames are run by hand: the time is set, the
// fixed steps the time manager grants run the physics list, then the frame list runs.
//
//     class MyTest : public anitest::AnimationTest {};
//     TEST_F(MyTest, Bobs)
//     {
//         AnimationClip* clip = anitest::NewClip("Bob", kWrapModeLoop);
//         anitest::AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalPosition.y", {{0, 0}, {1, 2}});
//         anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Arm", "Arm/Hand"}, {clip}, clip);
//         RunFrame(0.5);
//         h.Bone("Arm").GetLocalPosition();
//     }
//
// Script fixtures (on ScriptTest) register AnimationClassesBesideScripts() in RegisterMoreClasses and use the same
// helpers.

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace anitest
{
// The classes an animated hierarchy needs beside those a script fixture registers itself.
inline void AnimationClassesBesideScripts()
{
    for (RegisterClassFunction registerClass :
         {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
          &RegisterClass_TimeManager, &RegisterClass_AnimationClip, &RegisterClass_Animation,
          &RegisterClass_AnimationManager, &RegisterClass_NotificationManager})
        registerClass();
}

// A float curve through the (time, value) keys.
inline AnimationCurve Curve(std::initializer_list<std::pair<float, float>> keys)
{
    AnimationCurve curve;
    for (const auto& [time, value] : keys)
        curve.AddKey(Keyframe(time, value));
    return curve;
}

// A clip made as code makes one (created, named, awoken), with the wrap mode.
inline AnimationClip* NewClip(const char* name, int wrapMode = 0)
{
    auto* clip = NewObject<AnimationClip>();
    clip->SetName(name);
    clip->SetWrapMode(wrapMode);
    clip->AwakeObject(kAwakeFromCode);
    return clip;
}

// Adds a curve of the property ("m_LocalPosition.y", a script field, "material._Color.r", ...) of the class at the
// path below the animated root ("" is the root).
inline void AddCurve(AnimationClip& clip, const char* path, SInt32 classID, const char* property,
                     std::initializer_list<std::pair<float, float>> keys)
{
    const AnimationCurve curve = Curve(keys);
    clip.SetCurve(EngineString(path), classID, PPtr<MonoScript>(), EngineString(property), &curve);
}

// A game object with a Transform, under the parent (null: a root), inactive.
inline GameObject* NewBone(const char* name, Transform* parent)
{
    GameObject* gameObject = NewTestGameObject(name, false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    if (parent != nullptr)
        transform->SetParent(parent);
    return gameObject;
}

// Gives the component the clips, in order, as its list.
template <class ClipList> void SetClips(Animation& animation, const ClipList& clips)
{
    Animation::Clips list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    for (AnimationClip* clip : clips)
        list.push_back(PPtr<AnimationClip>(clip));
    animation.SetClips(list);
}

// An animation component set up with the clips and default clip, attached to the game object (which awakes it:
// an active game object plays the default clip at once when playAutomatically is set).
inline Animation* AddAnimation(GameObject& gameObject, std::initializer_list<AnimationClip*> clips,
                               AnimationClip* defaultClip = nullptr, bool playAutomatically = true)
{
    Animation* animation = NewResetObject<Animation>();
    SetClips(*animation, clips);
    animation->SetClip(defaultClip);
    animation->SetPlayAutomatically(playAutomatically);
    gameObject.AttachComponent(*animation);
    return animation;
}

// A root with an Animation and bones below it by path ("Arm", "Arm/Hand": parents are made as needed).
struct Hierarchy
{
    GameObject* root = nullptr;
    Animation* animation = nullptr;
    std::map<std::string, Transform*> bones;

    Transform& Root() const { return *root->FindComponent<Transform>(); }
    Transform& Bone(const std::string& path) const { return *bones.at(path); }
};

// The hierarchy, built inactive and then activated unless asked not to, so the component awakes as a scene's does
// (mode 8): it plays the default clip then when playAutomatically is set.
inline Hierarchy NewAnimatedHierarchy(const char* rootName, std::initializer_list<const char*> paths,
                                      std::initializer_list<AnimationClip*> clips, AnimationClip* defaultClip = nullptr,
                                      bool playAutomatically = true, bool activate = true)
{
    Hierarchy hierarchy;
    hierarchy.root = NewBone(rootName, nullptr);
    for (const char* path : paths)
    {
        const std::string full = path;
        std::size_t start = 0;
        Transform* parent = &hierarchy.Root();
        while (start <= full.size())
        {
            const std::size_t slash = full.find('/', start);
            const std::size_t end = slash == std::string::npos ? full.size() : slash;
            const std::string prefix = full.substr(0, end);
            auto found = hierarchy.bones.find(prefix);
            if (found == hierarchy.bones.end())
            {
                const std::string name = full.substr(start, end - start);
                GameObject* bone = NewBone(name.c_str(), parent);
                found = hierarchy.bones.emplace(prefix, bone->FindComponent<Transform>()).first;
            }
            parent = found->second;
            start = end + 1;
        }
    }
    hierarchy.animation = AddAnimation(*hierarchy.root, clips, defaultClip, playAutomatically);
    if (activate)
    {
        for (auto& [path, bone] : hierarchy.bones)
            bone->GetGameObject().MakeActive();
        hierarchy.root->MakeActive();
    }
    return hierarchy;
}

// The fixture: the classes, message handling, a time manager with a 0.02 s fixed step at time 0, an animation
// manager and a notification manager. A derived fixture adds its own classes in RegisterMoreClasses.
class AnimationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                                &RegisterClass_LevelGameManager, &RegisterClass_GlobalGameManager},
                               [this]
                               {
                                   AnimationClassesBesideScripts();
                                   RegisterMoreClasses();
                               });
        StartTestMessageHandling();
        m_Time.Make(kTimeManagerSlot);
        m_Time->ChangeFixedTimestep(0.02f);
        m_Time->ResetTime();
        m_Manager.Make(kAnimationManagerSlot);
        // Bindings drop their targets through it when a bound component is destroyed, as in the player.
        m_Notifications.Make(kNotificationManagerSlot);
    }
    void TearDown() override
    {
        DestroyLeftoverObjectsForTests();
        m_Manager.Reset();
        m_Notifications.Reset();
        m_Time.Reset();
        AnimationClip::SetClipChangedCallback(nullptr);
        CleanupAllClassRecords();
        ResetClassRegistry();
    }
    virtual void RegisterMoreClasses() {}

    // Sets the frame time, runs the fixed steps due until then (each updates the physics list), then updates the
    // frame list.
    void RunFrame(double time)
    {
        m_Time->SetTime(time);
        while (m_Time->NextFixedStep())
            m_Manager->Update();
        m_Manager->Update();
    }
    // Only the frame list, at the time.
    void UpdateFrameList(double time)
    {
        m_Time->SetTime(time);
        m_Manager->Update();
    }

    ScopedManager<TimeManager> m_Time;
    ScopedManager<AnimationManager> m_Manager;
    ScopedManager<NotificationManager> m_Notifications;
};
} // namespace anitest
