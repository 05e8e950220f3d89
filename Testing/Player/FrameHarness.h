#pragma once
// FrameHarness: drives the time manager frame by frame on a clock the test owns. While it lives the time manager
// reads this clock, and the frame limiter's sleeps are recorded and move the clock by exactly what was asked
// (unless the test stalls the clock, or makes sleeps wake late). A frame moves the clock by the fixed frame time (or a
// given one), runs the frame update, then takes every fixed step the manager grants, so tests can count steps exactly.
// One harness at a time (the clock is process-wide); main thread only.

#include <functional>
#include <vector>

class TimeManager;

class FrameHarness
{
public:
    explicit FrameHarness(double frameTime = 0.02, double startClock = 100.0);
    ~FrameHarness();
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // The clock the time manager reads.
    double Now() const;
    void Advance(double seconds);
    // When stalled the clock no longer moves on sleeps (a clock that stopped).
    void SetClockStalled(bool stalled);
    // Each read moves the clock on by this much afterwards, as a real clock runs while the limiter spins on it.
    void SetClockStepPerRead(double seconds);
    // Each sleep moves the clock by this much more than it asked for, as a real sleep wakes late.
    void SetSleepOvershoot(double seconds);
    // Every sleep asked for, in order.
    const std::vector<double>& Sleeps() const;
    // The number of clock reads so far.
    long ClockReads() const;

    void SetFrameTime(double frameTime) { m_FrameTime = frameTime; }
    // Runs for each granted fixed step, with the manager inside the step.
    void SetFixedStepCallback(std::function<void(TimeManager&)> callback) { m_OnFixedStep = std::move(callback); }

    // One frame of the fixed frame time; returns the fixed steps granted.
    int StepFrame(TimeManager& time) { return StepFrame(time, m_FrameTime); }
    // One frame that took the given real time; returns the fixed steps granted.
    int StepFrame(TimeManager& time, double frameTime);
    // Several frames of the fixed frame time; the fixed steps of each.
    std::vector<int> StepFrames(TimeManager& time, int frames);

private:
    double m_FrameTime;
    std::function<void(TimeManager&)> m_OnFixedStep;
};
