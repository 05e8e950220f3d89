// The animation manager's walk while real scripts, called by animation events, disable, enable and destroy
// animation components, their game objects and their states: whoever leaves is not stepped later in the walk,
// whoever joins is stepped from the next call on, and nothing is touched after it is gone.

#include "Runtime/Animation/Tests/AnimationComponentScriptTestSupport.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// The root game objects of the test's hierarchies by name, looked up by instance ID so a destroyed one is gone.
std::map<std::string, SInt32> s_Owners;

GameObject* Owner(MonoString* name)
{
    const auto found = s_Owners.find(ManagedStringToUtf8(name).c_str());
    if (found == s_Owners.end())
        return nullptr;
    Object* object = Object::FindByInstanceID(found->second);
    return object != nullptr ? static_cast<GameObject*>(object) : nullptr;
}

class AnimationManagerScriptTest : public anitest::ComponentScriptTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartComponentScripts(&Owner));
        m_Time->ChangeFixedTimestep(0.02f);
        m_Time->ResetTime();
    }
    void TearDown() override
    {
        s_Owners.clear();
        StopComponentScripts();
    }

    // A hierarchy named `name` with the Actor script and an animation that plays, once, a clip over (0, 1) with
    // events (time, function, owner acted on) after the one at 0.1 that marks it.
    Animation* NewActor(const char* name, std::vector<std::tuple<float, const char*, const char*>> events = {})
    {
        AnimationClip* clip = anitest::NewClip("Act", kWrapModeOnce);
        anitest::AddCurve(*clip, "", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 0.0f}, {1.0f, 1.0f}});
        events.insert(events.begin(), {0.1f, "Mark", name});
        for (const auto& [time, function, owner] : events)
        {
            AnimationEvent event;
            event.time = time;
            event.functionName = function;
            event.data = owner;
            clip->AddEvent(event);
        }
        anitest::Hierarchy h = anitest::NewAnimatedHierarchy(name, {}, {clip}, clip, true, false);
        AttachTestScript(*h.root, NewTestScript("AnimationComponentScripts.dll", "AnimationComponentScripts", "Actor"));
        h.root->MakeActive();
        s_Owners[name] = h.root->GetInstanceID();
        return h.animation;
    }

    std::vector<std::string> FrameList()
    {
        std::vector<std::string> names;
        for (Animation& animation : m_Manager->GetFrameList())
            names.push_back(animation.GetName());
        return names;
    }
    void Frame(double time)
    {
        m_Time->SetTime(time);
        m_Manager->Update();
    }
};
} // namespace

TEST_F(AnimationManagerScriptTest, LeaversAreSkippedAndJoinersWaitForTheNextWalk)
{
    NewActor("A", {{0.11f, "DestroyAnimation", "B"}, {0.12f, "Enable", "E"}, {0.13f, "Disable", "D"}});
    NewActor("B");
    NewActor("C", {{0.11f, "DestroyObject", "F"}});
    NewActor("D");
    Animation* e = NewActor("E");
    NewActor("F");
    e->SetEnabled(false);
    EXPECT_EQ(FrameList(), (std::vector<std::string>{"A", "B", "C", "D", "F"}));

    Frame(0.15);
    // B, D and F left before their turn; E joined at the end of the list while A was stepped, so behind A and
    // ahead of C, and is not stepped in this walk.
    EXPECT_EQ(TakeTrace(), "A destroy:B enable:E disable:D C destroyObject:F");
    EXPECT_EQ(FrameList(), (std::vector<std::string>{"A", "E", "C"}));

    Frame(0.2);
    EXPECT_EQ(TakeTrace(), "E");
}

// A script that destroys the component playing the event, its game object, or the state delivering the event is
// safe, and the walk goes on with the next component.
TEST_F(AnimationManagerScriptTest, EventsMayDestroyTheirOwnComponentObjectOrState)
{
    const struct
    {
        const char* function;
        const char* trace;
    } cases[] = {
        {"DestroyAnimation", "Self destroy:Self Next"},
        {"DestroyObject", "Self destroyObject:Self Next"},
        {"RemoveClips", "Self removeClips:Self Next"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.function);
        m_Time->ResetTime();
        Animation* self = NewActor("Self", {{0.11f, c.function, "Self"}, {0.2f, "Mark", "Self"}});
        const SInt32 selfID = self->GetInstanceID();
        Animation* next = NewActor("Next");
        Frame(0.3);
        EXPECT_EQ(TakeTrace(), c.trace);
        EXPECT_EQ(FrameList().back(), "Next");
        if (Object::FindByInstanceID(selfID) != nullptr)
            DestroyObjectImmediately(&self->GetGameObject());
        DestroyObjectImmediately(&next->GetGameObject());
    }
}
