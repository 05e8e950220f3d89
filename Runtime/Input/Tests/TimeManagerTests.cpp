#include "Runtime/Input/TimeManager.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/LogCapture.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
TimeManager* NewTimeManager()
{
    return static_cast<TimeManager*>(
        Object::CreateObjectOfClass(TimeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}

class TimeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_TimeManager, &RegisterClass_DelayedCallManager});
        m_Time.Make(kTimeManagerSlot);
    }
    void TearDown() override
    {
        m_Time.Reset();
        SetDelayedCallTimeHooks(nullptr);
    }

    // The harness exists before the manager so the manager's reset reads the test's clock.
    FrameHarness m_Harness{0.02};
    ScopedManager<TimeManager> m_Time;
};

TEST_F(TimeManagerTest, FirstFrameStandsStillSecondMovesByTheStartupDeltaThirdFollowsTheClock)
{
    m_Harness.StepFrame(*m_Time, 0.05);
    EXPECT_EQ(m_Time->GetCurTime(), 0.0);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
    EXPECT_EQ(m_Time->GetFrameCount(), 1);

    m_Harness.StepFrame(*m_Time, 0.05);
    EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), 0.02);

    m_Harness.StepFrame(*m_Time, 0.05);
    EXPECT_NEAR(m_Time->GetCurTime(), 0.07, 1e-9);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(m_Time->GetInvDeltaTime(), 20.0f);
    EXPECT_EQ(m_Time->GetFrameCount(), 3);
    EXPECT_EQ(m_Time->GetRenderFrameCount(), 3);
    // The smoothed delta starts at the first delta and then blends 1:4 with its history.
    EXPECT_FLOAT_EQ(m_Time->GetSmoothDeltaTime(), 0.05f * 0.2f + 0.02f * 0.8f);
}

struct FrameCase
{
    const char* what;
    double frameTime;
    float timeScale;
    float maximumTimestep;
    std::vector<double> times; // the frame time after each frame
    std::vector<int> steps;    // the fixed steps granted in each frame (fixed timestep 0.02)
};

TEST_F(TimeManagerTest, FramesAndFixedStepsFollowTheFrameTimeScaleAndMaximumDelta)
{
    const FrameCase cases[] = {
        {"real time, steps carry their remainder",
         0.05,
         1.0f,
         1.0f / 3.0f,
         {0, 0.02, 0.07, 0.12, 0.17},
         {1, 1, 2, 3, 2}},
        {"half speed", 0.05, 0.5f, 1.0f / 3.0f, {0, 0.01, 0.035, 0.06, 0.085}, {1, 0, 1, 2, 1}},
        {"double speed", 0.01, 2.0f, 1.0f / 3.0f, {0, 0.04, 0.06, 0.08}, {1, 2, 1, 1}},
        {"long frames clamp", 2.0, 1.0f, 1.0f / 3.0f, {0, 0.02, 0.35333334, 0.68666668}, {1, 1, 16, 17}},
        {"clamp then scale", 2.0, 0.5f, 0.1f, {0, 0.01, 0.06, 0.11}, {1, 0, 3, 2}},
        {"stopped time", 0.05, 0.0f, 1.0f / 3.0f, {0, 0, 0, 0}, {1, 0, 0, 0}},
    };
    for (const FrameCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Time->ChangeTimeScale(c.timeScale);
        m_Time->ChangeMaximumTimestep(c.maximumTimestep);
        m_Time->ResetTime();
        m_Harness.SetFixedStepCallback(
            [](TimeManager& time)
            {
                // Inside a step the fixed record is in force.
                EXPECT_TRUE(time.IsUsingFixedTimeStep());
                EXPECT_EQ(time.GetCurTime(), time.GetFixedTime());
                EXPECT_FLOAT_EQ(time.GetDeltaTime(), 0.02f);
            });
        for (std::size_t frame = 0; frame < c.times.size(); ++frame)
        {
            int steps = m_Harness.StepFrame(*m_Time, c.frameTime);
            EXPECT_NEAR(m_Time->GetCurTime(), c.times[frame], 1e-6) << "frame " << frame + 1;
            EXPECT_EQ(steps, c.steps[frame]) << "frame " << frame + 1;
            // Fixed time never runs ahead of the frame time, and after the loop frame time is in force again.
            EXPECT_LE(m_Time->GetFixedTime(), m_Time->GetDynamicTime().m_CurFrameTime + 1e-9);
            EXPECT_FALSE(m_Time->IsUsingFixedTimeStep());
        }
    }
}

TEST_F(TimeManagerTest, ExactlyOneFixedStepAtTimeZeroAfterAReset)
{
    m_Harness.StepFrames(*m_Time, 3);
    m_Time->ResetTime();
    std::vector<double> stepTimes;
    m_Harness.SetFixedStepCallback([&](TimeManager& time) { stepTimes.push_back(time.GetFixedTime()); });
    EXPECT_EQ(m_Harness.StepFrame(*m_Time, 5.0), 1);
    EXPECT_EQ(stepTimes, std::vector<double>{0.0});
    EXPECT_EQ(m_Time->GetFrameCount(), 1);
}

TEST_F(TimeManagerTest, APauseCostsOneStartupDeltaThenTimeFollowsTheClockAgain)
{
    m_Time->ChangeTimeScale(0.5f);
    m_Harness.StepFrames(*m_Time, 3); // 0, 0.01, 0.02
    ASSERT_NEAR(m_Time->GetCurTime(), 0.02, 1e-9);

    m_Time->NotifyPause();
    m_Harness.StepFrame(*m_Time, 5.0); // the paused seconds do not count
    EXPECT_NEAR(m_Time->GetCurTime(), 0.03, 1e-9);
    m_Harness.StepFrame(*m_Time, 0.1);
    EXPECT_NEAR(m_Time->GetCurTime(), 0.08, 1e-6);
}

TEST_F(TimeManagerTest, CaptureFramerateAndTheMinimumStepIgnoreTheClock)
{
    m_Time->ChangeTimeScale(0.5f);
    m_Time->SetCaptureFramerate(25);
    m_Harness.StepFrame(*m_Time, 3.0);
    m_Harness.StepFrame(*m_Time, 0.0);
    EXPECT_NEAR(m_Time->GetCurTime(), 0.04, 1e-9);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);

    // A frame that took no time still moves, unscaled.
    m_Time->SetCaptureFramerate(0);
    m_Time->ResetTime();
    m_Harness.StepFrames(*m_Time, 2);
    const double before = m_Time->GetCurTime();
    m_Harness.StepFrame(*m_Time, 0.0);
    EXPECT_NEAR(m_Time->GetCurTime() - before, 0.00001, 1e-12);
}

TEST_F(TimeManagerTest, RealTimeAndLevelTimeCountFromTheirOrigins)
{
    m_Harness.Advance(1.5);
    EXPECT_DOUBLE_EQ(m_Time->RealtimeSinceStartup(), 1.5);
    m_Harness.StepFrames(*m_Time, 3); // times 0, 0.02, 0.04
    m_Time->NotifyLevelLoaded();
    EXPECT_EQ(m_Time->GetTimeSinceLevelLoad(), 0.0);
    m_Harness.StepFrame(*m_Time, 0.05);
    EXPECT_NEAR(m_Time->GetTimeSinceLevelLoad(), 0.05, 1e-9);
    m_Time->ResetTime();
    EXPECT_EQ(m_Time->RealtimeSinceStartup(), 0.0);
    EXPECT_EQ(m_Time->GetTimeSinceLevelLoad(), 0.0);
}

TEST_F(TimeManagerTest, SettersClampTheFixedTimestepAndRefuseOutOfRangeScales)
{
    m_Time->ChangeFixedTimestep(0.0f);
    EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), 0.0001f);
    m_Time->ChangeFixedTimestep(20.0f);
    EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), 10.0f);
    EXPECT_FLOAT_EQ(m_Time->GetMaximumTimestep(), 10.0f);
    m_Time->ChangeFixedTimestep(0.5f);
    m_Time->ChangeMaximumTimestep(0.1f);
    EXPECT_FLOAT_EQ(m_Time->GetMaximumTimestep(), 0.5f);

    LogCapture log;
    m_Time->ChangeTimeScale(99.5f);
    m_Time->ChangeTimeScale(100.0f);
    EXPECT_FLOAT_EQ(m_Time->GetTimeScale(), 99.5f);
    EXPECT_NE(log.Text().find("Time.timeScale is out of range. Needs to be between 0.01 and 100."), std::string::npos);
    m_Time->ChangeTimeScale(0.0f);
    EXPECT_EQ(m_Time->GetTimeScale(), 0.0f);
    // Below 0.01 is stored, negative scales too; NaN is refused like 100.
    m_Time->ChangeTimeScale(-1.0f);
    EXPECT_EQ(m_Time->GetTimeScale(), -1.0f);
    m_Time->ChangeTimeScale(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m_Time->GetTimeScale(), -1.0f);
    EXPECT_EQ(log.Entries(), 2u);
}

TEST_F(TimeManagerTest, NaNTimestepsCannotMakeTheFixedStepsEndless)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m_Time->ChangeMaximumTimestep(0.25f);
    m_Time->ChangeFixedTimestep(nan);
    EXPECT_EQ(m_Time->GetFixedDeltaTime(), 0.0001f);
    m_Time->ChangeMaximumTimestep(nan);
    EXPECT_EQ(m_Time->GetMaximumTimestep(), 0.25f);

    // A long frame is capped at the maximum, and 0.25 s of 0.0001 s steps is 2500 of them.
    m_Harness.StepFrames(*m_Time, 2);
    EXPECT_NEAR(m_Harness.StepFrame(*m_Time, 5.0), 2500, 1);
    EXPECT_NEAR(m_Time->GetCurTime(), 0.27, 1e-6);
}

struct StoredTimeCase
{
    const char* what;
    float fixedTimestep, maximumTimestep, timeScale; // as stored
    float loadedFixedTimestep, loadedMaximumTimestep, loadedTimeScale;
    bool refusesTimeScale;
};

// Loaded data goes through the setters' clamps, so no stored value can keep a frame stepping: a frame of the
// maximum length then takes at most the steps the maximum holds (plus one for the carried remainder).
TEST_F(TimeManagerTest, LoadedTimeSettingsAreClampedLikeTheSettersAndFramesStayBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float third = 1.0f / 3.0f;
    const StoredTimeCase cases[] = {
        {"zero step", 0.0f, third, 1.0f, 0.0001f, third, 1.0f, false},
        {"negative step", -1.0f, third, 1.0f, 0.0001f, third, 1.0f, false},
        {"tiny step", 1e-9f, third, 1.0f, 0.0001f, third, 1.0f, false},
        {"NaN step and maximum", nan, nan, 1.0f, 0.0001f, 0.0001f, 1.0f, false},
        {"step above 10", 50.0f, third, 1.0f, 10.0f, 10.0f, 1.0f, false},
        {"maximum below the step", 0.02f, -1.0f, 1.0f, 0.02f, 0.02f, 1.0f, false},
        {"huge time scale", 0.02f, third, 1e30f, 0.02f, third, 0.75f, true},
        {"infinite time scale", 0.02f, third, inf, 0.02f, third, 0.75f, true},
        {"NaN time scale", 0.02f, third, nan, 0.02f, third, 0.75f, true},
        {"time scale just below 100", 0.0001f, third, 99.5f, 0.0001f, third, 99.5f, false},
    };
    for (const StoredTimeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Time->ChangeFixedTimestep(0.02f);
        m_Time->ChangeMaximumTimestep(third);
        m_Time->ChangeTimeScale(0.75f); // what a refused stored scale leaves in force
        dynamic_array<UInt8> bytes;
        WriteObjectToBuffer(*m_Time, bytes);
        const float stored[3] = {c.fixedTimestep, c.maximumTimestep, c.timeScale};
        std::memcpy(bytes.data(), stored, sizeof(stored));

        LogCapture log;
        ReadObjectFromBuffer(*m_Time, bytes);
        m_Time->AwakeObject(kAwakeLoadFinished);
        EXPECT_EQ(m_Time->GetFixedDeltaTime(), c.loadedFixedTimestep);
        EXPECT_EQ(m_Time->GetMaximumTimestep(), c.loadedMaximumTimestep);
        EXPECT_EQ(m_Time->GetTimeScale(), c.loadedTimeScale);
        EXPECT_EQ(log.Text().find("Time.timeScale is out of range. Needs to be between 0.01 and 100.") !=
                      std::string::npos,
                  c.refusesTimeScale);

        m_Time->ResetTime();
        m_Harness.StepFrames(*m_Time, 2);
        const double limit = std::floor(double(c.loadedMaximumTimestep) / c.loadedFixedTimestep) + 1.0;
        for (int frame = 0; frame < 3; ++frame)
        {
            EXPECT_LE(m_Harness.StepFrame(*m_Time, 2.0), limit) << "frame " << frame + 3;
            EXPECT_LE(m_Time->GetFixedTime(), m_Time->GetDynamicTime().m_CurFrameTime);
        }
    }
}

// A time scale far above 1 moves the frame time by many maximum timesteps per long frame: the fixed steps catch up
// only the maximum and the fixed time drops the rest, so the next frame starts level with the frame time.
TEST_F(TimeManagerTest, OneFramesFixedStepsCatchUpAtMostTheMaximumTimestep)
{
    m_Time->ChangeTimeScale(50.0f);
    m_Time->ChangeMaximumTimestep(0.1f);
    // The first frame stands still; the second moves by 50 x 0.02 = 1 s, of which 0.1 s is stepped: 5 steps and
    // the one the frame's remainder may add.
    EXPECT_EQ(m_Harness.StepFrames(*m_Time, 2), (std::vector<int>{1, 6}));
    EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), 1.0);
    EXPECT_EQ(m_Time->GetFixedTime(), 1.0);
    EXPECT_EQ(m_Harness.StepFrame(*m_Time, 2.0), 6); // 50 x 0.1 = 5 s more
    EXPECT_NEAR(m_Time->GetCurTime(), 6.0, 1e-6);
    EXPECT_EQ(m_Time->GetFixedTime(), m_Time->GetCurTime());
    // Frames within the maximum keep stepping exactly.
    EXPECT_EQ(m_Harness.StepFrame(*m_Time, 0.001), 2); // 0.05 s of game time
    EXPECT_NEAR(m_Time->GetFixedTime(), 6.04, 1e-6);
}

TEST_F(TimeManagerTest, LimiterKeepsAFixedGridRestartsAfterAnOverrunAndSurvivesAStalledClock)
{
    const double frameTime = 1.0 / 60.0;
    m_Time->LimitFrameRate(60); // no schedule yet: it starts at the clock
    EXPECT_EQ(m_Time->GetLimiterReference(), m_Harness.Now());
    EXPECT_TRUE(m_Harness.Sleeps().empty());

    // Sleeps that wake as late as the limiter's margin land right on the slot.
    m_Harness.SetSleepOvershoot(0.0001);
    const double start = m_Harness.Now();
    for (int frame = 1; frame <= 3; ++frame)
    {
        m_Harness.Advance(0.005);
        m_Time->LimitFrameRate(60);
        EXPECT_NEAR(m_Time->GetLimiterReference(), start + frame * frameTime, 1e-9);
        ASSERT_EQ(m_Harness.Sleeps().size(), std::size_t(frame));
        // The sleep asks for the rest of the slot less the margin a late wake-up may take.
        EXPECT_NEAR(m_Harness.Sleeps().back(), frameTime - 0.0001 - 0.005, 1e-9);
    }

    m_Harness.Advance(0.05); // late: no sleep, the grid restarts here
    m_Time->LimitFrameRate(60);
    EXPECT_EQ(m_Time->GetLimiterReference(), m_Harness.Now());
    EXPECT_EQ(m_Harness.Sleeps().size(), 3u);

    // A clock that stopped ends the spin instead of hanging the frame.
    const double reference = m_Time->GetLimiterReference();
    m_Harness.SetClockStalled(true);
    m_Harness.Advance(0.001);
    const long readsBefore = m_Harness.ClockReads();
    m_Time->LimitFrameRate(60);
    EXPECT_LT(m_Harness.ClockReads() - readsBefore, 2000);
    EXPECT_NEAR(m_Time->GetLimiterReference(), reference + frameTime, 1e-9);

    m_Time->LimitFrameRate(0);
    EXPECT_EQ(m_Time->GetLimiterReference(), m_Harness.Now());
}

TEST_F(TimeManagerTest, LimiterHoldsTheCapWhenSleepsWakeLate)
{
    // A clock that runs while the limiter spins, sleeps that wake 60 us late and frames that do some work: a second
    // of the clock holds the capped count of frames, to within 1%.
    struct Case
    {
        int rate;
        double work;
    };
    for (const Case& c : {Case{1000, 0.0003}, Case{60, 0.004}, Case{300, 0.001}})
    {
        SCOPED_TRACE(c.rate);
        m_Harness.SetClockStepPerRead(0.000001);
        m_Harness.SetSleepOvershoot(0.00006);
        m_Time->LimitFrameRate(c.rate); // starts the schedule
        const double start = m_Harness.Now();
        for (int frame = 0; frame < c.rate; ++frame)
        {
            m_Harness.Advance(c.work);
            m_Time->LimitFrameRate(c.rate);
        }
        EXPECT_NEAR(m_Harness.Now() - start, 1.0, 0.01);
        m_Time->LimitFrameRate(0);
    }
}

TEST_F(TimeManagerTest, LimiterStillLimitsAfterTheClockRanForDays)
{
    // Days into a run, float seconds cannot tell a frame's start from 5 ms later; the schedule must still hold.
    m_Harness.Advance(4.0 * 24 * 3600);
    m_Time->LimitFrameRate(60);
    m_Harness.Advance(0.005);
    m_Time->LimitFrameRate(60);
    ASSERT_EQ(m_Harness.Sleeps().size(), 1u);
    EXPECT_NEAR(m_Harness.Sleeps()[0], 1.0 / 60.0 - 0.0001 - 0.005, 1e-9);
}

TEST_F(TimeManagerTest, StoredFormIsThreeFloatsAndLoadedTimestepsAreClamped)
{
    m_Time->ChangeFixedTimestep(0.01f);
    m_Time->ChangeMaximumTimestep(0.5f);
    m_Time->ChangeTimeScale(0.75f);
    dynamic_array<UInt8> bytes;
    WriteObjectToBuffer(*m_Time, bytes);
    ASSERT_EQ(bytes.size(), 12u);
    float stored[3];
    std::memcpy(stored, bytes.data(), sizeof(stored));
    EXPECT_EQ(stored[0], 0.01f);
    EXPECT_EQ(stored[1], 0.5f);
    EXPECT_EQ(stored[2], 0.75f);

    TimeManager* copy = NewTimeManager();
    ReadObjectFromBuffer(*copy, bytes);
    copy->AwakeObject(kAwakeLoadFinished);
    EXPECT_EQ(copy->GetFixedDeltaTime(), 0.01f);
    EXPECT_EQ(copy->GetMaximumTimestep(), 0.5f);
    EXPECT_EQ(copy->GetTimeScale(), 0.75f);

    TypeTree tree;
    GenerateTypeTree(*m_Time, tree, 0);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
    {
        names.emplace_back(child.m_Name.c_str());
        EXPECT_EQ(std::string(child.m_Type.c_str()), "float");
        EXPECT_EQ(child.m_MetaFlags, 0x800u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale"}));

    // Data from a file is clamped like a script's value.
    stored[0] = 50.0f;
    std::memcpy(bytes.data(), stored, sizeof(stored));
    ReadObjectFromBuffer(*copy, bytes);
    EXPECT_EQ(copy->GetFixedDeltaTime(), 10.0f);
    EXPECT_EQ(copy->GetMaximumTimestep(), 10.0f);
    DestroyObjectInstance(copy);
}

void CountCall(Object*, void* userData)
{
    ++*static_cast<int*>(userData);
}

TEST_F(TimeManagerTest, DelayedCallsWaitForGameTime)
{
    RunClassInitializeCallbacks();
    ScopedManager<DelayedCallManager> calls(kDelayedCallManagerSlot);
    int runs = 0;
    m_Harness.StepFrames(*m_Time, 2); // time 0.02
    CallDelayed(&CountCall, m_Time->GetInstanceID(), 0.1f, &runs, 0.0f, nullptr, kRunDynamicFrameRate);
    for (int frame = 0; frame < 4; ++frame) // up to 0.10: not yet due at 0.12
    {
        m_Harness.StepFrame(*m_Time);
        calls->Update(kRunDynamicFrameRate);
    }
    EXPECT_EQ(runs, 0);
    m_Harness.StepFrames(*m_Time, 2);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(runs, 1);
}
} // namespace
