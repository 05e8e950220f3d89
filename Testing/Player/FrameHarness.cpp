/*
 * Puts a clock held in file-level variables behind the time manager: building a harness resets
 * that state and installs the two functions, and destroying it passes null in their place. The
 * state sits outside the object because the clock table holds plain function pointers, which carry
 * no harness. StepFrame moves the clock first, then lets the manager read it and hand out fixed
 * steps.
 */
#include "Testing/Player/FrameHarness.h"

#include "Runtime/Input/TimeManager.h"

namespace
{
// A frame that is granted this many fixed steps is a runaway schedule, not a test case.
constexpr int kFixedStepLimit = 100000;

double s_Clock = 0.0;
bool s_Stalled = false;
double s_StepPerRead = 0.0;
double s_SleepOvershoot = 0.0;
long s_Reads = 0;
std::vector<double> s_Sleeps;

double FakeNow()
{
    ++s_Reads;
    // The value is taken before the step is added: from 100.0 with a step of 0.5, two reads give
    // 100.0 and 100.5.
    const double now = s_Clock;
    if (!s_Stalled)
        s_Clock += s_StepPerRead;
    return now;
}
void FakeSleep(double seconds)
{
    s_Sleeps.push_back(seconds);
    // A sleep of zero or less is recorded but moves nothing, not even by the overshoot.
    if (!s_Stalled && seconds > 0.0)
        s_Clock += seconds + s_SleepOvershoot;
}
const TimeManagerClock kFakeClock = {&FakeNow, &FakeSleep};
} // namespace

FrameHarness::FrameHarness(double frameTime, double startClock) : m_FrameTime(frameTime)
{
    s_Clock = startClock;
    s_Stalled = false;
    s_StepPerRead = 0.0;
    s_SleepOvershoot = 0.0;
    s_Reads = 0;
    s_Sleeps.clear();
    SetTimeManagerClock(&kFakeClock);
}

FrameHarness::~FrameHarness()
{
    SetTimeManagerClock(nullptr);
}

double FrameHarness::Now() const
{
    return s_Clock;
}
void FrameHarness::Advance(double seconds)
{
    s_Clock += seconds;
}
void FrameHarness::SetClockStalled(bool stalled)
{
    s_Stalled = stalled;
}
void FrameHarness::SetClockStepPerRead(double seconds)
{
    s_StepPerRead = seconds;
}
void FrameHarness::SetSleepOvershoot(double seconds)
{
    s_SleepOvershoot = seconds;
}
const std::vector<double>& FrameHarness::Sleeps() const
{
    return s_Sleeps;
}
long FrameHarness::ClockReads() const
{
    return s_Reads;
}

int FrameHarness::StepFrame(TimeManager& time, double frameTime)
{
    s_Clock += frameTime;
    time.AdvanceFrameTime();
    int steps = 0;
    // The limit is tested first, so a runaway schedule ends with a count of 100000 instead of
    // hanging the test.
    while (steps < kFixedStepLimit && time.NextFixedStep())
    {
        ++steps;
        if (m_OnFixedStep)
            m_OnFixedStep(time);
    }
    return steps;
}

std::vector<int> FrameHarness::StepFrames(TimeManager& time, int frames)
{
    std::vector<int> steps;
    for (int i = 0; i < frames; ++i)
        steps.push_back(StepFrame(time));
    return steps;
}
