// Coroutines stepped frame by frame: when each kind of yielded object resumes, waiting for another coroutine,
// stopping, and that no record outlives what refers to it.

#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"

using namespace behaviourtest;

namespace
{
// Every test attaches a behaviour of the class "Coroutines", or "CoroutineStart" in one test,
// steps the loop, and compares the whole trace as one string. Entries with a number come from the
// scripts and bare words are the loop's markers, so the place of an entry between two markers
// tells in which step a coroutine ran. TakeTrace returns only what came since the last call, so
// each expectation starts where the previous one ended.
class CoroutineTest : public BehaviourTest
{
protected:
    MonoBehaviour* NewRunner(bool active = true)
    {
        return AddScript(*NewGameObject("Runner", active), NewScript("Coroutines"));
    }
    // Starts the named coroutine inside the next frame's Update step.
    void StartInUpdate(MonoBehaviour* runner, const char* name, MonoObject* argument = nullptr)
    {
        // The lambda runs in a later RunFrame, after StartInUpdate has returned, so it captures by
        // value; the text behind name has to live until then. There is one slot for the action, so
        // a second call before the frame replaces the first.
        DuringNextUpdate([=] { runner->StartCoroutineNamed(name, argument); });
    }
};
} // namespace

TEST_F(CoroutineTest, EachYieldResumesAtItsOwnPointOfTheFrame)
{
    struct Case
    {
        const char* method;
        // Passed on only for "WaitSeconds"; the other methods are started without an argument.
        float seconds;
        const char* trace;
    };
    // Each trace covers two frames, and the start falls inside the first one's Update step. In
    // "fixed fixed:1" the first word is the loop's marker and the second the script's entry.
    // WaitEnd is the one case that resumes within its starting frame, because that frame's end
    // step is still to come; a wait of 0 seconds still lasts until the next frame.
    const Case cases[] = {
        {"YieldNull", 0, "fixed update null:0 late end fixed update null:1 late end"},
        {"WaitSeconds", 0, "fixed update seconds:0 late end fixed update seconds:1 late end"},
        {"WaitFixed", 0, "fixed update fixed:0 late end fixed fixed:1 update late end"},
        {"WaitEnd", 0, "fixed update end:0 late end end:1 fixed update late end"},
        {"WaitOperation", 0, "fixed update operation:0 late end fixed update operation:1 late end"},
    };
    for (const Case& test : cases)
    {
        MonoBehaviour* runner = NewRunner();
        StartInUpdate(runner, test.method,
                      std::string(test.method) == "WaitSeconds" ? BoxFloat(test.seconds) : nullptr);
        RunFrames(2);
        EXPECT_EQ(TakeTrace(), test.trace) << test.method;
        // YieldNull has a third step, null:2, left after two frames. Destroying its game object
        // ends it, so that nothing of it shows up in the next case's trace.
        DestroyGameObject(runner->ResolveGameObject());
    }
    EXPECT_EQ(RunningCoroutineCount(), 0u);
}

namespace
{
// Adds no work of its own to AsyncOperation, so it completes only when the test calls SetDone and
// the completion callback.
class TestOperation : public AsyncOperation
{
public:
    ~TestOperation() override = default;
};
} // namespace

// A yielded loading operation resumes the coroutine when it completes (its completion callback), however many frames
// that takes; the wait holds its own reference to the operation.
TEST_F(CoroutineTest, AYieldedOperationResumesOnceItIsDone)
{
    MonoBehaviour* runner = NewRunner();
    TestOperation* operation = new TestOperation();
    // The test's own reference, one of the two counted while the coroutine waits. It keeps the
    // operation alive so that the count can still be read after the wait has released its own.
    operation->AddReference();
    MonoObject* managed =
        gMono.mono_object_new(gMono.mono_domain_get(), MonoManager::Instance().GetCommonClasses().asyncOperation);
    // mono_object_new runs no constructor, so the native pointer is written into the object by
    // hand. This takes no reference, which is why the counts below are only those of the test and
    // of the wait.
    void** pointer =
        reinterpret_cast<void**>(reinterpret_cast<unsigned char*>(managed) + MonoObjectLayout::kNativeRecordOffset);
    *pointer = operation;
    StartInUpdate(runner, "WaitFor", managed);
    RunFrames(4);
    EXPECT_EQ(TakeTrace(),
              "fixed update wait:0 late end fixed update late end fixed update late end fixed update late end");
    EXPECT_EQ(operation->GetReferenceCount(), 2);
    // The operation has to be marked done before its callback runs. The resume happens inside the
    // callback: "wait:1" is traced with no frame marker, as no frame runs here.
    operation->SetDone();
    operation->InvokeCompletionCallback();
    EXPECT_EQ(TakeTrace(), "wait:1");
    EXPECT_EQ(operation->GetReferenceCount(), 1);
    // The script object made here holds no reference of its own.
    *pointer = nullptr;
    // Drops the last counted reference. The pointer was cleared before it, so the managed object
    // does not keep the address of an operation that nothing holds any more.
    operation->DropReference();
    EXPECT_EQ(RunningCoroutineCount(), 0u);
}

TEST_F(CoroutineTest, WaitForSecondsResumesInTheFirstFrameAtOrAfterItsTime)
{
    MonoBehaviour* runner = NewRunner();
    RunFrame();
    StartInUpdate(runner, "WaitSeconds", BoxFloat(0.05f));
    int frames = 0;
    std::string trace;
    // The starting frame counts as the first, so frames 1 to 4 run at t, t + 0.02, t + 0.04 and t
    // + 0.06, and the last is the first one past 0.05. The limit of 10 ends the loop if the
    // coroutine never resumes.
    while (trace.find("seconds:1") == std::string::npos && frames < 10)
    {
        RunFrame();
        trace = TakeTrace();
        ++frames;
    }
    // Started at frame time t, resumed in the frame of time t + 0.06: the frame of t + 0.04 was still too early.
    EXPECT_EQ(frames, 4) << trace;
}

TEST_F(CoroutineTest, StartCoroutineRunsTheFirstStepAndKeepsARecordOnlyWhileRunning)
{
    MonoBehaviour* runner = NewRunner();
    // A coroutine that finishes in its first step leaves nothing to refer to, so the start returns
    // null although the method ran.
    EXPECT_EQ(runner->StartCoroutineNamed("Immediate", nullptr), nullptr);
    EXPECT_EQ(TakeTrace(), "immediate");
    EXPECT_EQ(RunningCoroutineCount(), 0u);
    EXPECT_TRUE(runner->GetCoroutineList().empty());

    EXPECT_NE(runner->StartCoroutineNamed("YieldNull", nullptr), nullptr);
    // The first step runs inside the start call, before any frame. The next two frames then give
    // one step each, and the second of them ends the coroutine and removes its record.
    EXPECT_EQ(TakeTrace(), "null:0");
    EXPECT_EQ(RunningCoroutineCount(), 1u);
    RunFrames(2);
    EXPECT_EQ(TakeTrace(), "fixed update null:1 late end fixed update null:2 late end");
    EXPECT_EQ(RunningCoroutineCount(), 0u);
    EXPECT_TRUE(runner->GetCoroutineList().empty());
}

TEST_F(CoroutineTest, OnlyOneCoroutineMayWaitForAnotherAndItResumesInsideTheLastStep)
{
    MonoBehaviour* runner = NewRunner();
    LogCapture log;
    StartInUpdate(runner, "Parent");
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update parent:0 awaited:0 late end");
    // Second runs up to its yield and asks for the coroutine that Parent already waits for. That
    // is logged as an error, and Parent keeps its place as the waiter.
    runner->StartCoroutineNamed("Second", nullptr);
    EXPECT_EQ(TakeTrace(), "second:0");
    EXPECT_NE(log.Text().find("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine "
                              "can wait for another coroutine!"),
              std::string::npos)
        << log.Text();
    RunFrames(2);
    // No marker stands between awaited:1 and parent:1, so the waiter resumes within the step that
    // finished the awaited coroutine. A second:1 never follows.
    EXPECT_EQ(TakeTrace(), "fixed update awaited:1 parent:1 late end fixed update late end");
    // The second waiter was dropped; the awaited record stays only for its managed Coroutine object.
    EXPECT_EQ(RunningCoroutineCount(), 0u);
}

TEST_F(CoroutineTest, WaitingForAFinishedCoroutineContinuesAtOnce)
{
    MonoBehaviour* runner = NewRunner();
    EXPECT_TRUE(runner->CallMethodByName("KeepAwaited"));
    RunFrame();
    EXPECT_EQ(TakeTrace(), "awaited:0 fixed update awaited:1 late end");
    // The kept coroutine ended in the frame above, so yielding it does not suspend: both waiter
    // entries are traced within this call, without a frame.
    runner->StartCoroutineNamed("WaitForKept", nullptr);
    EXPECT_EQ(TakeTrace(), "waiter:0 waiter:1");
}

TEST_F(CoroutineTest, WaiterOfACoroutineThatThrowsIsNeverResumed)
{
    MonoBehaviour* runner = NewRunner();
    LogCapture log;
    runner->StartCoroutineNamed("WaitForFailing", nullptr);
    RunFrames(2);
    // The exception ends up in the log and does not stop the frame loop. Neither coroutine traces
    // anything after failing:0.
    EXPECT_EQ(TakeTrace(), "failing:0 fixed update late end fixed update late end");
    EXPECT_NE(log.Text().find("InvalidOperationException: coroutine failed"), std::string::npos) << log.Text();
    // The waiter's record went with the failed one.
    EXPECT_EQ(RunningCoroutineCount(), 0u);
}

TEST_F(CoroutineTest, CoroutineStartedFromAnEnumeratorCanBeAwaited)
{
    MonoBehaviour* runner = NewRunner();
    runner->StartCoroutineNamed("WaitForNested", nullptr);
    EXPECT_EQ(TakeTrace(), "nested:0 awaited:0");
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update awaited:1 nested:1 late end");
}

TEST_F(CoroutineTest, StopByNameEndsOnlyCoroutinesThatWaitForTheFrame)
{
    MonoBehaviour* runner = NewRunner();
    runner->StartCoroutineNamed("Counting", nullptr);
    runner->StartCoroutineNamed("Parent", nullptr);
    RunFrame();
    EXPECT_EQ(TakeTrace(), "count:0 parent:0 awaited:0 fixed update count:1 awaited:1 parent:1 late end");

    runner->StartCoroutineNamed("Parent", nullptr);
    // Drops the entries of the second start, so the next expectation shows only what the stops
    // left running.
    TakeTrace();
    runner->StopCoroutineNamed("Counting");
    runner->StopCoroutineNamed("Parent"); // it waits for "Awaited": not stopped by name
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update awaited:1 parent:1 late end");
}

TEST_F(CoroutineTest, DeactivationStopsEveryCoroutineForGood)
{
    MonoBehaviour* runner = NewRunner();
    runner->StartCoroutineNamed("Counting", nullptr);
    runner->StartCoroutineNamed("Parent", nullptr);
    TakeTrace();
    GameObject* go = runner->ResolveGameObject();
    go->MakeInactive(kDeactivateByCode);
    EXPECT_TRUE(runner->GetCoroutineList().empty());
    // Activating the game object again brings no coroutine back: the two frames below contain
    // markers only.
    go->MakeActive();
    RunFrames(2);
    EXPECT_EQ(TakeTrace(), "fixed update late end fixed update late end");
    EXPECT_EQ(RunningCoroutineCount(), 0u);
}

TEST_F(CoroutineTest, DestroyingTheBehaviourEndsItsCoroutines)
{
    MonoBehaviour* runner = NewRunner();
    runner->StartCoroutineNamed("Counting", nullptr);
    // At 0.02 seconds a frame this wait would last 250 frames, so its delayed call can be gone at
    // the end only because the destruction removed it.
    runner->StartCoroutineNamed("WaitSeconds", BoxFloat(5.0f));
    EXPECT_EQ(RunningCoroutineCount(), 2u);
    DestroyGameObject(runner->ResolveGameObject());
    EXPECT_EQ(RunningCoroutineCount(), 0u);
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);
}

TEST_F(CoroutineTest, StartFailuresAreReported)
{
    MonoBehaviour* sleeping = NewRunner(false);
    MonoBehaviour* runner = NewRunner();
    LogCapture log;
    EXPECT_EQ(sleeping->StartCoroutineNamed("YieldNull", nullptr), nullptr);
    // The inactive game object is reported before the argument is looked at: this string is no
    // enumerator either, but the message expected for it names the inactivity.
    EXPECT_EQ(sleeping->StartCoroutineManaged(NewString("x")), nullptr);
    EXPECT_EQ(runner->StartCoroutineNamed("Nope", nullptr), nullptr);
    EXPECT_EQ(runner->StartCoroutineManaged(NewString("not an enumerator")), nullptr);
    // A method that returns no enumerator just runs.
    EXPECT_EQ(runner->StartCoroutineNamed("Plain", nullptr), nullptr);
    EXPECT_EQ(TakeTrace(), "plain");

    const std::string text = log.Text();
    for (const char* message :
         {"Coroutine 'YieldNull' couldn't be started because the the game object 'Runner' is inactive!",
          "Coroutine couldn't be started because the the game object 'Runner' is inactive!",
          "Coroutine 'Nope' couldn't be started!", "Coroutine couldn't be started!\n"})
        EXPECT_NE(text.find(message), std::string::npos) << message << "\n--- in ---\n" << text;
    EXPECT_EQ(RunningCoroutineCount(), 0u);
}

TEST_F(CoroutineTest, StartThatReturnsAnEnumeratorRunsAsACoroutine)
{
    AddScript(*NewGameObject("A"), NewScript("CoroutineStart"));
    RunFrames(2);
    // The loop marks "update" once a frame, so the second one is the script's own. start:1 follows
    // it, which puts the resume after the Update list, while start:0 is traced before the first
    // fixed step.
    EXPECT_EQ(TakeTrace(), "start:0 fixed update update late end fixed update update start:1 late end");
}

TEST_F(CoroutineTest, FinalizedCoroutineObjectsFreeTheirFinishedRecords)
{
    MonoBehaviour* runner = NewRunner();
    // A baseline instead of zero, because finished records of earlier tests may still wait for
    // their managed objects to be collected. The last check allows fewer than this for the same
    // reason: the collections may free those too.
    const std::size_t before = CoroutineRecordCount();
    runner->CallMethodByName("KeepAwaited");
    RunFrame();
    // Finished, but kept for its managed object.
    EXPECT_EQ(RunningCoroutineCount(), 0u);
    EXPECT_EQ(CoroutineRecordCount(), before + 1);
    runner->CallMethodByName("Forget");
    // A collection may leave an object alive that a stale stack word still points at; a few rounds settle it.
    for (int round = 0; round < 5 && CoroutineRecordCount() > before; ++round)
        CollectGarbage();
    EXPECT_LE(CoroutineRecordCount(), before);
}
