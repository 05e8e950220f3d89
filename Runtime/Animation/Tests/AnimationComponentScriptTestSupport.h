#pragma once
// What the fixtures share that run the animation component under the AnimationComponentScripts assembly: the script
// runtime with the animation classes, the Control internal calls the scripts make, a time manager at time 0 and an
// animation manager in their slots, and the scripts' trace.
//
// The internal calls are registered once per process for every fixture of the binary, so each fixture names the game
// object they act on through its own lookup, given to StartComponentScripts:
//
//     class MyTest : public anitest::ComponentScriptTest
//     {
//         void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartComponentScripts(&FindByName)); }
//         void TearDown() override { StopComponentScripts(); }
//     };

#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"

#include <string>

namespace anitest
{
// The game object a script's Control call acts on for the name it passes (null: none).
using ControlTarget = GameObject* (*)(MonoString* name);

inline ControlTarget& CurrentControlTarget()
{
    static ControlTarget target = nullptr;
    return target;
}
inline GameObject* ControlOwner(MonoString* name)
{
    const ControlTarget target = CurrentControlTarget();
    return target != nullptr ? target(name) : nullptr;
}
inline Animation* ControlAnimation(MonoString* name)
{
    GameObject* owner = ControlOwner(name);
    return owner != nullptr ? owner->FindComponent<Animation>() : nullptr;
}

inline void SetAnimationEnabledCall(MonoString* name, bool enabled)
{
    if (Animation* animation = ControlAnimation(name))
        animation->SetEnabled(enabled);
}
inline void DestroyAnimationCall(MonoString* name)
{
    DestroyObjectImmediately(ControlAnimation(name));
}
inline void DestroyGameObjectCall(MonoString* name)
{
    DestroyObjectImmediately(ControlOwner(name));
}
inline void RemoveClipsCall(MonoString* name)
{
    if (Animation* animation = ControlAnimation(name))
    {
        const Animation::Clips clips = animation->GetClips();
        for (const PPtr<AnimationClip>& clip : clips)
            if (AnimationClip* loaded = clip)
                animation->RemoveClip(*loaded);
    }
}

class ComponentScriptTest : public ScriptTest
{
protected:
    void StartComponentScripts(ControlTarget target)
    {
        ASSERT_NO_FATAL_FAILURE(
            StartScriptTest({.classes = {&RegisterClass_MonoScript, &RegisterClass_MonoBehaviour}, .messages = true}));
        CurrentControlTarget() = target;
        static bool internalCalls = []
        {
            const char* prefix = "AnimationComponentScripts.Control::";
            static const std::string names[] = {
                std::string(prefix) + "SetAnimationEnabled", std::string(prefix) + "DestroyAnimation",
                std::string(prefix) + "DestroyGameObject", std::string(prefix) + "RemoveClips"};
            AddTestInternalCalls({{names[0].c_str(), reinterpret_cast<const void*>(&SetAnimationEnabledCall)},
                                  {names[1].c_str(), reinterpret_cast<const void*>(&DestroyAnimationCall)},
                                  {names[2].c_str(), reinterpret_cast<const void*>(&DestroyGameObjectCall)},
                                  {names[3].c_str(), reinterpret_cast<const void*>(&RemoveClipsCall)}});
            return true;
        }();
        (void)internalCalls;
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"AnimationComponentScripts.dll"}));
        m_Time.Make(kTimeManagerSlot);
        m_Time->ResetTime();
        m_Manager.Make(kAnimationManagerSlot);
    }
    void StopComponentScripts()
    {
        m_Manager.Reset();
        m_Time.Reset();
        AnimationClip::SetClipChangedCallback(nullptr);
        StopScriptTest();
        CurrentControlTarget() = nullptr;
    }
    void RegisterMoreClasses() override { AnimationClassesBesideScripts(); }

    // What the scripts traced since the last call.
    std::string TakeTrace()
    {
        MonoObject* result =
            CallStaticManagedMethod(StaticMethod("AnimationScripts", "Trace", "Take", 0), nullptr);
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str();
    }

    ScopedManager<TimeManager> m_Time;
    ScopedManager<AnimationManager> m_Manager;
};
} // namespace anitest
