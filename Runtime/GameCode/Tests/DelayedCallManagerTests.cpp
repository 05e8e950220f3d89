/*
 * Drives the delayed-call manager by hand: a test schedules calls, moves a fake clock and frame
 * count, and calls Update with a run-point mask. A call is run only once its due time is reached
 * and when its mask shares a bit with the update's. Callbacks and clean-ups append to one shared
 * log, so many checks compare a single ordered list. The fixture resets clock, frame and log
 * before each test, and at tear-down the manager goes before the probes that its remaining
 * clean-ups still read.
 */
#include "Runtime/GameCode/CallDelayed.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace
{
// An object that calls can belong to.
using CallTarget = StandIn<Object, 210, "CallTarget">;
} // namespace

namespace
{
// The game clock the manager reads, set by the tests.
double s_Time = 0.0;
SInt32 s_Frame = 0;
double ReadTime()
{
    return s_Time;
}
SInt32 ReadFrame()
{
    return s_Frame;
}
const DelayedCallTimeHooks kFakeClock = {&ReadTime, &ReadFrame};

// The instance ID of the fixture's target, for callbacks.
SInt32 s_TargetID = 0;

// What the callbacks and clean-ups did, in order ("run A", "clean A").
std::vector<std::string> s_Log;

// A call's user data: a name for the log and optional actions run from inside the callback.
struct Probe
{
    std::string name;
    // A plain function pointer, so the lambdas put here cannot capture: what they need comes from
    // static variables such as s_TargetID.
    void (*onRun)(Probe&) = nullptr;
    int runs = 0;
};

void Record(Object*, void* userData)
{
    Probe& probe = *static_cast<Probe*>(userData);
    // Counted before the action runs, so a callback that tests runs == 2 acts during the second
    // run.
    ++probe.runs;
    s_Log.push_back("run " + probe.name);
    if (probe.onRun != nullptr)
        probe.onRun(probe);
}
void OtherCallback(Object*, void* userData)
{
    s_Log.push_back("other " + static_cast<Probe*>(userData)->name);
}
void RecordCleanup(void* userData)
{
    s_Log.push_back("clean " + static_cast<Probe*>(userData)->name);
}
// Predicate for cancel and lookup: compares a call's probe name with the C string in data by
// content. Each call it is asked about must carry a Probe, as a null pointer would be
// dereferenced.
bool NameIs(void* callUserData, void* data)
{
    return static_cast<Probe*>(callUserData)->name == static_cast<const char*>(data);
}

class DelayedCallManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_DelayedCallManager, &CallTarget::Register});
        s_Time = 10.0;
        s_Frame = 1;
        s_Log.clear();
        SetDelayedCallTimeHooks(&kFakeClock);
        m_Manager.Make(kDelayedCallManagerSlot);
        m_Target = Object::CreateObjectOfClass(CallTarget::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
        s_TargetID = m_Target->GetInstanceID();
    }
    void TearDown() override
    {
        DestroyObjectInstance(m_Target);
        m_Manager.Reset();
        SetDelayedCallTimeHooks(nullptr);
    }

    // Schedules Record for the target with the probe as user data and RecordCleanup as clean-up.
    void Schedule(Probe& probe, float delay, SInt32 mask, float repeatRate = 0.0f)
    {
        CallDelayed(&Record, m_Target->GetInstanceID(), delay, &probe, repeatRate, &RecordCleanup, mask);
    }

    // A probe that lives as long as the fixture, so clean-ups run at tear-down still find it.
    Probe& NewProbe(const char* name)
    {
        m_Probes.push_back(Probe{name});
        return m_Probes.back();
    }

    // A deque because push_back leaves references to its elements valid; the tests and the
    // scheduled calls hold addresses of probes while more are added.
    std::deque<Probe> m_Probes;
    ScopedManager<DelayedCallManager> m_Manager;
    Object* m_Target = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(DelayedCallManagerTest, DueCallsRunInTimeOrderAndEqualTimesInSchedulingOrder)
{
    Probe& later = NewProbe("later");
    Probe& first = NewProbe("first");
    Probe& second = NewProbe("second");
    Probe& startup = NewProbe("startup");
    // With the clock at 10, later is due at 10.5, first and second at 10.25, startup at 0. All are
    // past at 11, and masks 3 and 7 both contain bit 2.
    Schedule(later, 0.5f, 3);
    Schedule(first, 0.25f, 3);
    Schedule(second, 0.25f, 3);
    // A script component's first-frame call: due at once and ahead of everything else due now.
    Schedule(startup, -10.0f, 7);
    s_Time = 11.0;
    m_Manager->Update(2);
    EXPECT_EQ(s_Log, (Log{"run startup", "clean startup", "run first", "clean first", "run second", "clean second",
                          "run later", "clean later"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallManagerTest, CallsRunOnlyAtTheRunPointsOfTheirMask)
{
    struct Case
    {
        SInt32 callMask;
        SInt32 updateMask;
        bool runs;
    };
    // A call needs a bit in common with the update: 3 & 2 is 2 and runs, 3 & 4 is 0 and waits. 10
    // is 8 + 2, so it matches update 2, but bit 8 holds it while the frame count stays the same.
    const Case cases[] = {
        {3, 1, true},  {3, 2, true},   {3, 32, false}, {3, 4, false}, {32, 32, true},
        {1, 2, false}, {16, 16, true}, {16, 4, false}, {7, 4, true},  {10, 2, false}, // bit 8: not this frame
    };
    for (const Case& test : cases)
    {
        s_Log.clear();
        Probe& probe = NewProbe("p");
        Schedule(probe, 0.0f, test.callMask);
        m_Manager->Update(test.updateMask);
        EXPECT_EQ(probe.runs, test.runs ? 1 : 0) << "call mask " << test.callMask << " update " << test.updateMask;
        // Removes a call that did not run, so it cannot reach a later case's update.
        m_Manager->CancelAllCalls(m_Target->GetInstanceID());
    }
}

TEST_F(DelayedCallManagerTest, CallScheduledDuringAnUpdateWaitsForTheNextSelectingUpdate)
{
    // Scheduled while the frame-start update runs, with the same mask and delay 0.
    static Probe* inner;
    // Static so that the lambda below can use it without a capture.
    inner = &NewProbe("inner");
    Probe& outer = NewProbe("outer");
    outer.onRun = [](Probe&) { CallDelayed(&Record, s_TargetID, 0.0f, inner, 0.0f, &RecordCleanup, 4); };
    Schedule(outer, 0.0f, 4);
    m_Manager->Update(4);
    EXPECT_EQ(s_Log, (Log{"run outer", "clean outer"}));
    m_Manager->Update(2); // not its run point
    EXPECT_EQ(inner->runs, 0);
    m_Manager->Update(4);
    EXPECT_EQ(inner->runs, 1);
}

TEST_F(DelayedCallManagerTest, WaitForNextFrameHoldsACallUntilTheFrameCountMovesOn)
{
    Probe& coroutine = NewProbe("coroutine");
    // Bit 2 matches each update here; bit 8 alone holds the call back until the frame goes from 1
    // to 2.
    Schedule(coroutine, 0.0f, 2 | 8);
    m_Manager->Update(2); // after Update
    m_Manager->Update(2); // after LateUpdate, same frame
    EXPECT_EQ(coroutine.runs, 0);
    ++s_Frame;
    m_Manager->Update(2);
    EXPECT_EQ(coroutine.runs, 1);
}

TEST_F(DelayedCallManagerTest, RepeatingCallRunsAtEachMultipleOfItsRate)
{
    Probe& repeating = NewProbe("r");
    Schedule(repeating, 1.0f, 3, 0.5f); // due at 11.0, 11.5, 12.0, ...
    const struct
    {
        double time;
        int runs;
    } steps[] = {{10.9, 0}, {11.0, 1}, {11.4, 1}, {11.5, 2}, {12.2, 3}, {12.4, 3}};
    for (const auto& step : steps)
    {
        s_Time = step.time;
        m_Manager->Update(2);
        EXPECT_EQ(repeating.runs, step.runs) << "at " << step.time;
    }
    // A clean-up belongs to the end of a call, not to a run, so none is logged while it still
    // repeats.
    EXPECT_EQ(std::count(s_Log.begin(), s_Log.end(), "clean r"), 0);
}

TEST_F(DelayedCallManagerTest, RepeatingCallReinsertedBehindTheNextDueCallCatchesUpInTheSameUpdate)
{
    Probe& repeating = NewProbe("r");
    Probe& between = NewProbe("between");
    Schedule(repeating, 1.0f, 3, 0.5f); // 11.0, then 11.5 lands behind "between"
    Schedule(between, 1.2f, 3);
    s_Time = 13.0;
    // The first run puts r back at 11.5, behind between at 11.2, so the walk meets it again. The
    // second puts it at 12.0 with nothing left to pass, and that turn waits for a later update
    // although the clock reads 13.
    m_Manager->Update(2);
    EXPECT_EQ(s_Log, (Log{"run r", "run between", "clean between", "run r"}));
}

TEST_F(DelayedCallManagerTest, RepeatingCallsDueAtATimeTheirRateCannotMoveRunOncePerUpdate)
{
    // At 100000 s a rate of 0.0001 s does not change a float: each copy would be re-inserted behind the other
    // and the two would overtake each other for ever inside one update.
    s_Time = 100000.0;
    // Near 100000 neighbouring floats are 1/128 s, about 0.0078, apart, so 99999 + 0.0001 rounds
    // back to 99999.
    Probe& a = NewProbe("a");
    Probe& b = NewProbe("b");
    // Should they run away anyway, they end themselves so the test fails instead of hanging.
    const auto stopRunaway = [](Probe& probe)
    {
        if (probe.runs > 100)
            DelayedCallManager::Instance()->CancelAllCalls(s_TargetID);
    };
    a.onRun = stopRunaway;
    b.onRun = stopRunaway;
    Schedule(a, -1.0f, 3, 0.0001f);
    Schedule(b, -1.0f, 3, 0.0001f);
    m_Manager->Update(2);
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 1);
    m_Manager->Update(2);
    EXPECT_EQ(a.runs, 2);
    EXPECT_EQ(b.runs, 2);
}

TEST_F(DelayedCallManagerTest, CancellingARepeatingCallFromItsOwnCallbackEndsItOnce)
{
    Probe& repeating = NewProbe("r");
    // Runs at 10.5 and 11.0; the second run cancels its own call, so it is not put back and the
    // clean-up comes once. The updates at 11.5 and 12.0 find nothing.
    repeating.onRun = [](Probe& probe)
    {
        if (probe.runs == 2)
            DelayedCallManager::Instance()->CancelCalls(s_TargetID, &Record, &NameIs, const_cast<char*>("r"));
    };
    Schedule(repeating, 0.5f, 3, 0.5f);
    for (double time : {10.5, 11.0, 11.5, 12.0})
    {
        s_Time = time;
        m_Manager->Update(2);
    }
    EXPECT_EQ(s_Log, (Log{"run r", "run r", "clean r"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallManagerTest, CancellingTheCallVisitedNextSkipsIt)
{
    Probe& first = NewProbe("first");
    Probe& victim = NewProbe("victim");
    Probe& last = NewProbe("last");
    // The victim is next in line when it is cancelled. Its clean-up runs inside the cancel, hence
    // before the clean-up of first, and the walk must go on to last without touching the removed
    // call.
    first.onRun = [](Probe&)
    { DelayedCallManager::Instance()->CancelCalls(s_TargetID, &Record, &NameIs, const_cast<char*>("victim")); };
    Schedule(first, 0.0f, 3);
    Schedule(victim, 0.0f, 3);
    Schedule(last, 0.0f, 3);
    m_Manager->Update(2);
    EXPECT_EQ(s_Log, (Log{"run first", "clean victim", "clean first", "run last", "clean last"}));
}

TEST_F(DelayedCallManagerTest, CancelSelectsByObjectByCallbackAndByPredicate)
{
    Object* other = Object::CreateObjectOfClass(CallTarget::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    const SInt32 target = m_Target->GetInstanceID();
    Probe& a = NewProbe("a");
    Probe& b = NewProbe("b");
    Probe& c = NewProbe("c");
    Probe& d = NewProbe("d");
    Schedule(a, 1.0f, 3);
    Schedule(b, 1.0f, 3);
    CallDelayed(&OtherCallback, target, 1.0f, &c, 0.0f, &RecordCleanup, 3);
    CallDelayed(&Record, other->GetInstanceID(), 1.0f, &d, 0.0f, &RecordCleanup, 3);

    EXPECT_TRUE(m_Manager->HasCall(target, &Record, &NameIs, const_cast<char*>("b")));
    // Probe c exists, but under OtherCallback: object, callback and predicate must all match. A
    // null predicate, as below, accepts any call of that object and callback.
    EXPECT_FALSE(m_Manager->HasCall(target, &Record, &NameIs, const_cast<char*>("c")));
    EXPECT_TRUE(m_Manager->HasCall(target, &OtherCallback, nullptr, nullptr));

    m_Manager->CancelCalls(target, &Record, &NameIs, const_cast<char*>("b"));
    EXPECT_EQ(s_Log, (Log{"clean b"}));
    m_Manager->CancelAllCallsWithCallback(target, &OtherCallback, nullptr);
    EXPECT_EQ(s_Log, (Log{"clean b", "clean c"}));
    m_Manager->CancelAllCalls(target);
    EXPECT_EQ(s_Log, (Log{"clean b", "clean c", "clean a"}));
    EXPECT_FALSE(m_Manager->HasCall(target, &Record, nullptr, nullptr));
    // The other object's call is untouched.
    EXPECT_TRUE(m_Manager->HasCall(other->GetInstanceID(), &Record, nullptr, nullptr));
    DestroyObjectInstance(other);
}

TEST_F(DelayedCallManagerTest, CallOfADestroyedObjectIsDroppedByTheNextSelectingUpdate)
{
    Probe& orphan = NewProbe("orphan");
    Schedule(orphan, 0.0f, 2);
    DestroyObjectInstance(m_Target);
    // Keeps tear-down from destroying the freed object a second time.
    m_Target = nullptr;
    m_Manager->Update(32); // does not select it: it stays
    EXPECT_EQ(m_Manager->GetCallCount(), 1u);
    // The call is selected and due, but its object is gone, so only the clean-up runs.
    m_Manager->Update(2);
    EXPECT_EQ(s_Log, (Log{"clean orphan"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallManagerTest, DestroyingTheManagerRunsEveryRemainingCleanup)
{
    Probe& a = NewProbe("a");
    Probe& b = NewProbe("b");
    Schedule(a, 5.0f, 3);
    CallDelayed(&Record, m_Target->GetInstanceID(), 1.0f, &b, 0.0f, &RecordCleanup, 3);
    // RecordCleanup would dereference the null, so the two-entry log also shows that no clean-up
    // is made for a call without user data.
    CallDelayed(&Record, m_Target->GetInstanceID(), 1.0f, nullptr, 0.0f, &RecordCleanup, 3); // no user data
    m_Manager.Reset();
    // Time order, not scheduling order: b is due at 11, a at 15.
    EXPECT_EQ(s_Log, (Log{"clean b", "clean a"}));
    EXPECT_EQ(DelayedCallManager::Instance(), nullptr);
    // Without a manager a call cannot be kept: it ends at once.
    Probe& late = NewProbe("late");
    Schedule(late, 1.0f, 3);
    EXPECT_EQ(s_Log, (Log{"clean b", "clean a", "clean late"}));
}

TEST_F(DelayedCallManagerTest, CallWithoutANumberForItsTimeIsNeverDue)
{
    Probe& probe = NewProbe("nan");
    // A NaN delay gives a NaN due time, and ordering comparisons with NaN are false. The call
    // stays in the manager, and must not block the normal one scheduled after it.
    Schedule(probe, std::nanf(""), 3);
    Probe& normal = NewProbe("normal");
    Schedule(normal, 0.0f, 3);
    s_Time = 1.0e30;
    m_Manager->Update(2);
    EXPECT_EQ(s_Log, (Log{"run normal", "clean normal"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 1u);
}

TEST_F(DelayedCallManagerTest, WithoutATimeSourceTheClockStandsAtZero)
{
    SetDelayedCallTimeHooks(nullptr);
    Probe& now = NewProbe("now");
    Probe& later = NewProbe("later");
    Schedule(now, 0.0f, 3);
    Schedule(later, 0.001f, 3);
    m_Manager->Update(2);
    EXPECT_EQ(s_Log, (Log{"run now", "clean now"}));
}
} // namespace
