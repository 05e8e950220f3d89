// Scripts calling Invoke and its relatives, and starting and stopping coroutines, on their own behaviours.

#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Testing/AllocatorBytesProbe.h"
#include "Testing/LogCapture.h"

namespace bindingtest
{
namespace
{
bool AsBool(MonoObject* boxed)
{
    return boxed != nullptr && *static_cast<mono_byte*>(ManagedObjectPayload(boxed)) != 0;
}

using Frames = std::vector<std::string>;

class MonoBehaviourBindingTest : public BehaviourBindingTest
{
protected:
    void SetUp() override
    {
        BehaviourBindingTest::SetUp();
        m_A = AddScript(*NewTransform("A", nullptr, Vector3f())->ResolveGameObject(), "Invoker");
        m_B = AddScript(*NewTransform("B", nullptr, Vector3f())->ResolveGameObject(), "Invoker");
    }

    // The script's InvokeRepeating (Invoke when once); the exception text, empty when none.
    std::string Repeat(MonoBehaviour& behaviour, const char* method, float time, float rate)
    {
        CallScript(behaviour, "Repeat", {CreateManagedString(method), &time, &rate});
        return m_LastException;
    }
    void Once(MonoBehaviour& behaviour, const char* method, float time)
    {
        CallScript(behaviour, "Once", {CreateManagedString(method), &time});
        EXPECT_EQ(m_LastException, "");
    }
    bool Pending(MonoBehaviour& behaviour, const char* method)
    {
        return AsBool(CallScript(behaviour, "Pending", {CreateManagedString(method)}));
    }
    bool AnyPending(MonoBehaviour& behaviour) { return AsBool(CallScript(behaviour, "AnyPending")); }

    MonoBehaviour* m_A = nullptr;
    MonoBehaviour* m_B = nullptr;
};
} // namespace

TEST_F(MonoBehaviourBindingTest, InvokeRepeatingAcceptsZeroOrRatesAboveTheMinimum)
{
    const std::string refused = "TavixEngine.TavixException: Invoke repeat rate has to be larger than 0.00001F)";
    const struct
    {
        float rate;
        const char* exception;
        int minimumCalls; // over five frames
        int maximumCalls;
    } cases[] = {
        {0.0f, "", 1, 1},                   // once, like Invoke
        {0.000005f, refused.c_str(), 0, 0}, // would run at every update
        {0.00001f, refused.c_str(), 0, 0},  // the limit itself is refused
        {-1.0f, refused.c_str(), 0, 0},     //
        {0.00002f, "", 5, 1000},            // repeats
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(Repeat(*m_A, "Ping", 0.0f, c.rate), c.exception);
        // A refused rate queues nothing.
        EXPECT_EQ(AnyPending(*m_A), c.maximumCalls > 0);
        int calls = 0;
        for (const std::string& frame : TraceFrames(5))
        {
            for (std::size_t at = frame.find("A.Ping"); at != std::string::npos; at = frame.find("A.Ping", at + 1))
                ++calls;
        }
        EXPECT_GE(calls, c.minimumCalls);
        EXPECT_LE(calls, c.maximumCalls);
        CallScript(*m_A, "CancelAll");
    }
}

TEST_F(MonoBehaviourBindingTest, InvokeCallsTheMethodOnceItsTimeHasCome)
{
    // The first frame is at time 0, each next one 0.02 seconds later: 0.05 is reached in the fourth frame (0.06); a
    // repeat rate of 0.04 from 0.03 calls in the third, fifth and seventh frames.
    Once(*m_A, "Ping", 0.05f);
    EXPECT_EQ(Repeat(*m_B, "Pong", 0.03f, 0.04f), "");
    // Methods of a base class are found, and a method with a parameter is not called.
    Once(*m_A, "Inherited", 0.0f);
    Once(*m_A, "Take", 0.0f);
    EXPECT_EQ(TraceFrames(7), (Frames{"A.Inherited", "", "B.Pong", "A.Ping", "B.Pong", "", "B.Pong"}));
    EXPECT_FALSE(Pending(*m_A, "Ping"));
    EXPECT_TRUE(Pending(*m_B, "Pong"));
    // Due at once (time 0.12) and then every 0.04 seconds: once in the next frame (0.14), not a second's worth of
    // repeats at once, and again at 0.16.
    CallScript(*m_B, "CancelAll");
    EXPECT_EQ(Repeat(*m_B, "Pong", 0.0f, 0.04f), "");
    EXPECT_EQ(TraceFrames(3), (Frames{"B.Pong", "B.Pong", ""}));
}

TEST_F(MonoBehaviourBindingTest, CancelInvokeEndsOnlyThatMethodOfThatBehaviour)
{
    // Each pending call owns a copy of its method name, freed however the call ends. The first call made the
    // delayed calls' node pool, which stays.
    EXPECT_EQ(Repeat(*m_A, "Ping", 0.0f, 0.04f), "");
    CallScript(*m_A, "CancelAll");
    AllocatorBytesProbe names(kMemScriptManager);
    for (MonoBehaviour* behaviour : {m_A, m_B})
    {
        EXPECT_EQ(Repeat(*behaviour, "Ping", 0.0f, 0.04f), "");
        EXPECT_EQ(Repeat(*behaviour, "Pong", 0.0f, 0.04f), "");
    }
    EXPECT_EQ(m_Calls->GetCallCount(), 4u);

    CallScript(*m_A, "Cancel", {CreateManagedString("Ping")});
    EXPECT_FALSE(Pending(*m_A, "Ping"));
    EXPECT_TRUE(Pending(*m_A, "Pong"));
    EXPECT_TRUE(Pending(*m_B, "Ping"));
    EXPECT_FALSE(Pending(*m_A, "Pin")); // names compare whole
    EXPECT_EQ(m_Calls->GetCallCount(), 3u);
    EXPECT_EQ(TraceFrames(1), (Frames{"A.Pong B.Ping B.Pong"}));

    CallScript(*m_B, "CancelAll");
    EXPECT_FALSE(AnyPending(*m_B));
    EXPECT_TRUE(AnyPending(*m_A));
    EXPECT_EQ(m_Calls->GetCallCount(), 1u);
    // Destroying the behaviour ends its calls with it.
    DestroyObjectInstance(m_A);
    TraceFrames(3);
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);
    EXPECT_EQ(names.GainedBytes(), 0);
}

namespace
{
class CoroutineBindingTest : public BehaviourBindingTest
{
protected:
    void SetUp() override
    {
        BehaviourBindingTest::SetUp();
        m_Runner = AddScript(*NewTransform("R", nullptr, Vector3f())->ResolveGameObject(), "Runner");
    }

    MonoObject* ByName(const char* method, MonoObject* value)
    {
        return CallScript(*m_Runner, "ByName", {CreateManagedString(method), value});
    }
    MonoObject* Walking(int steps) { return CallScript(*m_Runner, "Walking", {&steps}); }
    MonoObject* BoxInt(int value)
    {
        return gMono.mono_value_box(gMono.mono_domain_get(), gMono.mono_get_int32_class(), &value);
    }

    MonoBehaviour* m_Runner = nullptr;
};
} // namespace

TEST_F(CoroutineBindingTest, CoroutinesStartByNameOrByEnumerator)
{
    EXPECT_NE(ByName("Walk", BoxInt(2)), nullptr);
    EXPECT_EQ(TakeTrace(), "walk0");
    EXPECT_NE(Walking(3), nullptr);
    EXPECT_EQ(TakeTrace(), "walk0");
    EXPECT_EQ(TraceFrames(3), (Frames{"walk1 walk1", "walk2", ""}));

    EXPECT_NE(CallScript(*m_Runner, "ByNameOnly", {CreateManagedString("Run")}), nullptr);
    EXPECT_EQ(TakeTrace(), "run0");
    // A missing method is logged and gives no coroutine.
    LogCapture log;
    EXPECT_EQ(ByName("Fly", nullptr), nullptr);
    EXPECT_NE(log.Text().find("Coroutine 'Fly' couldn't be started!"), std::string::npos);
}

TEST_F(CoroutineBindingTest, MissingEnumeratorOrMethodNameRaisesNullReference)
{
    EXPECT_EQ(CallScript(*m_Runner, "FromNull"), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");
    EXPECT_EQ(CallScript(*m_Runner, "ByName", {nullptr, nullptr}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");
    EXPECT_EQ(TraceFrames(1), (Frames{""}));
}

TEST_F(CoroutineBindingTest, CoroutinesAreRefusedOnAnInactiveGameObject)
{
    m_Runner->GetGameObject().MakeInactive(kDeactivateByCode);
    LogCapture log;
    EXPECT_EQ(Walking(2), nullptr);
    EXPECT_EQ(ByName("Walk", BoxInt(2)), nullptr);
    EXPECT_EQ(m_LastException, "");
    const std::string text = log.Text();
    EXPECT_NE(text.find("Coroutine couldn't be started because the the game object 'R' is inactive!"),
              std::string::npos);
    EXPECT_NE(text.find("Coroutine 'Walk' couldn't be started because the the game object 'R' is inactive!"),
              std::string::npos);
    EXPECT_EQ(TakeTrace(), "");
}

TEST_F(CoroutineBindingTest, StopCoroutineStopsThoseOfTheNameAndStopAllStopsEvery)
{
    ByName("Walk", BoxInt(10));
    ByName("Run", nullptr);
    Walking(10);
    EXPECT_EQ(TakeTrace(), "walk0 run0 walk0");
    CallScript(*m_Runner, "Stop", {CreateManagedString("Walk")});
    // The coroutine started from an enumerator has no method name: it keeps walking.
    EXPECT_EQ(TraceFrames(1), (Frames{"run1 walk1"}));
    CallScript(*m_Runner, "StopAll");
    EXPECT_EQ(TraceFrames(2), (Frames{"", ""}));
}

TEST_F(CoroutineBindingTest, UseGUILayoutIsTheBehavioursFlag)
{
    EXPECT_TRUE(m_Runner->GetUseGUILayout());
    MonoObject* flipped = CallScript(*m_Runner, "GUILayoutFlip");
    ASSERT_NE(flipped, nullptr);
    EXPECT_EQ(*static_cast<int*>(ManagedObjectPayload(flipped)), 10); // read true, then false
    EXPECT_FALSE(m_Runner->GetUseGUILayout());
}
} // namespace bindingtest
