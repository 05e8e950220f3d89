// Animation events delivered to real scripts: the argument each kind of method receives, the scripts that receive
// an event, and what a script can and cannot do with the event it is given.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Testing/LogCapture.h"

namespace bindingtest
{
namespace
{
// Puts two scripts on one game object, so a test can tell from the trace which of them an event
// reached and in what order. Events are invoked straight from native code, without a clip playing.
class AnimationEventBindingTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterClass_AnimationClip();
    }
    void SetUp() override
    {
        BehaviourBindingTest::SetUp();
        m_Hero = NewTransform("Hero", nullptr, Vector3f())->ResolveGameObject();
        m_Receiver = AddScript(*m_Hero, "EventReceiver");
        m_Second = AddScript(*m_Hero, "SecondReceiver");
    }

    // Gives the string, float and integer parts values that differ from one another, so the trace
    // shows which part a method was handed. The object reference is left for the test to set.
    AnimationEvent Event(const char* function)
    {
        AnimationEvent event;
        event.time = 0.5f;
        event.functionName = function;
        event.data = "left foot";
        event.floatParameter = 1.5f;
        event.intParameter = 2;
        return event;
    }

    // Asks the script to read the event it kept from an earlier call, once that call has returned.
    std::string ReadKept()
    {
        MonoObject* result = CallMethod(StaticMethod("Probes", "EventReceiver", "ReadKept", 0), nullptr, {});
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str();
    }

    // Plain pointers to engine objects that this fixture does not delete; they dangle once a
    // script destroys the game object.
    GameObject* m_Hero = nullptr;
    MonoBehaviour* m_Receiver = nullptr;
    MonoBehaviour* m_Second = nullptr;
};
} // namespace

TEST_F(AnimationEventBindingTest, EachParameterTypeReceivesItsPartOfTheEvent)
{
    GameObject* target = NewTransform("Target", nullptr, Vector3f())->ResolveGameObject();
    // Only NoArgs leaves a trace from both scripts, the receiver's first. TakeEnum is handed the
    // integer 2, which prints as Up. Instance ID 0 refers to no object and arrives as null. A
    // function no script has still makes the call return true, with an empty trace.
    const struct
    {
        const char* function;
        SInt32 objectID;
        const char* trace;
    } cases[] = {
        {"NoArgs", 0, "Hero.NoArgs Hero.Second"},
        {"TakeFloat", 0, "float:1.5"},
        {"TakeInt", 0, "int:2"},
        {"TakeString", 0, "string:left foot"},
        {"TakeEnum", 0, "enum:Up"},
        {"TakeObject", target->GetInstanceID(), "object:Target"},
        {"TakeObject", 0, "object:null"},
        {"Missing", 0, ""},
    };
    for (const auto& c : cases)
    {
        AnimationEvent event = Event(c.function);
        event.objectReferenceParameter = PPtr<Object>(c.objectID);
        // The transform is passed here and a script in the other tests: either way the event
        // reaches the scripts of the component's game object.
        EXPECT_TRUE(InvokeAnimationEvent(event, nullptr, *m_Hero->FindComponent<Transform>())) << c.function;
        EXPECT_EQ(TakeTrace(), c.trace) << c.function;
    }
}

TEST_F(AnimationEventBindingTest, UnfitMethodsLogAndTheOtherScriptsStillReceiveTheEvent)
{
    for (const char* function : {"TwoArgs", "TakeVector"})
    {
        // A new capture for each function keeps the first one's message from satisfying the second
        // one's check.
        LogCapture log;
        AnimationEvent event = Event(function);
        InvokeAnimationEvent(event, nullptr, *m_Receiver);
        EXPECT_EQ(TakeTrace(), "") << function;
        const std::string message = std::string("Failed to call AnimationEvent ") + function +
                                    " of class EventReceiver.\nThe function must have either 0 or 1 parameters and "
                                    "the parameter can only be: string, float, int, enum, Object and AnimationEvent.";
        EXPECT_NE(log.Text().find(message), std::string::npos) << log.Text();
    }

    // An exception is reported and the next behaviour still runs; a disabled behaviour receives the event too.
    m_Second->SetEnabled(false);
    LogCapture log;
    AnimationEvent throws = Event("Throws");
    InvokeAnimationEvent(throws, nullptr, *m_Receiver);
    EXPECT_EQ(TakeTrace(), "Hero.Second");
    EXPECT_NE(log.Text().find("boom"), std::string::npos) << log.Text();

    // An inactive game object calls nothing.
    m_Hero->SetActiveRecursively(false);
    AnimationEvent quiet = Event("NoArgs");
    // False here, although an unknown function on an active object gave true: the result does not
    // tell whether a method was found.
    EXPECT_FALSE(InvokeAnimationEvent(quiet, nullptr, *m_Receiver));
    EXPECT_EQ(TakeTrace(), "");
}

TEST_F(AnimationEventBindingTest, TheEventArgumentIsReadOnlyAndOutOfScopeAfterTheCall)
{
    AnimationEvent event = Event("TakeEvent");
    InvokeAnimationEvent(event, nullptr, *m_Receiver);
    // The fields are traced as function name, string, integer, float and time; then the script
    // tries to write to the event and traces the exception's message.
    EXPECT_EQ(TakeTrace(), "event:TakeEvent,left foot,2,1.5,0.5 readonly:AnimationEvents sent by an Animation Event "
                           "callback may not modify the AnimationEvent data");
    // The native event still holds 2, so the refused write did not get through to it.
    EXPECT_EQ(event.intParameter, 2);
    EXPECT_EQ(event.animationState, nullptr);
    EXPECT_EQ(ReadKept(), "scope:Animation Event is out of scope");

    // An event the script creates itself is bound to no call, so it can be written and read
    // freely.
    MonoObject* own = CallMethod(StaticMethod("Probes", "EventReceiver", "MakeOwn", 0), nullptr, {});
    EXPECT_EQ(std::string(ManagedStringToUtf8(reinterpret_cast<MonoString*>(own)).c_str()), "Own,mine,5,0.25,1");
}

TEST_F(AnimationEventBindingTest, EnumeratorMethodsRunAsCoroutinesAndDestroyingTheOwnerEndsTheWalk)
{
    AnimationEvent routine = Event("Routine");
    InvokeAnimationEvent(routine, nullptr, *m_Receiver);
    // The coroutine runs up to its first yield inside the invocation itself; the rest waits for
    // the next frame.
    EXPECT_EQ(TakeTrace(), "routine.start");
    RunFrame();
    EXPECT_EQ(TakeTrace(), "routine.next");

    // The ID is taken beforehand because the pointer may not be read once the script has destroyed
    // the object. Looking the ID up afterwards proves that it is gone.
    const SInt32 hero = m_Hero->GetInstanceID();
    AnimationEvent destroy = Event("DestroyOwner");
    EXPECT_TRUE(InvokeAnimationEvent(destroy, nullptr, *m_Receiver));
    // The second script leaves no entry: the walk over the behaviours ends with their owner.
    EXPECT_EQ(TakeTrace(), "Hero.DestroyOwner");
    EXPECT_EQ(Object::FindByInstanceID(hero), nullptr);
    // These now point to destroyed objects, so they are cleared before anything can use them.
    m_Receiver = m_Second = nullptr;
    m_Hero = nullptr;
}
TEST_F(AnimationEventBindingTest, ScriptsMakeClipsAndAddTheirOwnEvents)
{
    MonoObject* result = CallMethod(StaticMethod("Probes", "ClipProbes", "MakeClip", 0), nullptr, {});
    ASSERT_NE(result, nullptr) << m_LastException;
    // An empty clip spans (0, 1); with one event at 2.5 s its end is 2.5, and clearing the curves keeps the event.
    EXPECT_EQ(std::string(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str()), "1,60|2.5,PingPong,2,0");
}
} // namespace bindingtest
