#pragma once
// TimeManager: the global manager that owns game time. It keeps three time records: the frame time, which moves
// once per frame after the measured clock (scaled, clamped to the maximum allowed timestep), the fixed time, which
// the fixed-rate steps move in whole timesteps and which never runs ahead of the frame time, and the active record,
// a copy of whichever of the two is in force and the one every game-time query reads. It also holds the frame
// counters and the frame-rate limiter's schedule.
//
// The clock and the limiter's sleep come from TimeManagerClock (the platform clock and a thread sleep by default),
// so a test harness can drive frames with an exact clock. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferMacros.h"

// Where the time manager reads the clock (seconds) and how the frame limiter sleeps.
struct TimeManagerClock
{
    double (*Now)();
    void (*Sleep)(double seconds);
};
// Installs a clock (the table must outlive its use); null restores the platform clock and thread sleep.
void SetTimeManagerClock(const TimeManagerClock* clock);

// 1/x when x > 0.00001, else 1.
float ReciprocalOrOne(float x);

class TimeManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(TimeManager, GlobalGameManager, kClassIDTimeManager)
    TAVIX_DECLARE_TRANSFER(TimeManager)
public:
    // One time record.
    struct TimeHolder
    {
        double m_CurFrameTime = 0.0;  // seconds
        double m_LastFrameTime = 0.0; // the current time before the last move
        float m_DeltaTime = 0.0f;
        float m_SmoothDeltaTime = 0.0f;
        float m_InvDeltaTime = 0.0f; // 1 / delta
    };

    TimeManager(MemLabel label, SInt32 creationMode);

    // The manager in its slot of the manager table, or null.
    static TimeManager* Instance();

    // After loading: the fixed record's inverse and smoothed delta follow the loaded timestep.
    void AwakeObject(AwakeMode awakeMode) override;
    // Clamps the fixed timestep to [0.0001, 10] and keeps the maximum allowed timestep at least that long.
    void CheckConsistency() override;
    // The manager's per-frame phase hook: the frame update.
    void NetworkUpdate() override { AdvanceFrameTime(); }

    // Back to time 0: counters cleared, the clock taken as the new origin, the next frames flagged as first frames.
    void ResetTime();
    // The per-frame update, once per frame after the frame limiter.
    void AdvanceFrameTime();
    // Grants one fixed step (true, the fixed record active) or switches back to frame time (false). The steps after
    // one frame update cover at most the maximum allowed timestep; fixed time beyond it is dropped.
    bool NextFixedStep();
    // Sets the frame time.
    void SetTime(double time);
    // The next frame follows a pause: it advances by 0.02 s times the time scale, not by the measured time.
    void NotifyPause() { m_FirstFrameAfterPause = true; }
    // Time since level load restarts at 0.
    void NotifyLevelLoaded() { m_LevelLoadOffset = -m_DynamicTime.m_CurFrameTime; }
    // Waits until the next frame is due at the given rate; 0 or less does not limit.
    void LimitFrameRate(int framesPerSecond);

    // Time scale below 100 (0 and negative ones too); 100 and above and NaN are refused with an error and the old
    // value kept.
    void ChangeTimeScale(float scale);
    // Fixed timestep clamped to [0.0001, 10] (NaN becomes 0.0001); raises the maximum allowed timestep to it when
    // needed.
    void ChangeFixedTimestep(float timestep);
    // Maximum allowed timestep, never below the fixed timestep; NaN keeps the old one.
    void ChangeMaximumTimestep(float timestep);
    // Real seconds since the last reset.
    double RealtimeSinceStartup() const;

    // --- Queries (what the script time properties read) ---
    double GetCurTime() const { return m_ActiveTime.m_CurFrameTime; }
    float GetDeltaTime() const { return m_ActiveTime.m_DeltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.m_SmoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveTime.m_InvDeltaTime; }
    double GetTimeSinceLevelLoad() const { return m_LevelLoadOffset + m_ActiveTime.m_CurFrameTime; }
    double GetFixedTime() const { return m_FixedTime.m_CurFrameTime; }
    float GetFixedDeltaTime() const { return m_FixedTime.m_DeltaTime; }
    float GetMaximumTimestep() const { return m_MaximumTimestep; }
    float GetTimeScale() const { return m_TimeScale; }
    SInt32 GetFrameCount() const { return m_FrameCount; }
    SInt32 GetRenderFrameCount() const { return m_RenderFrameCount; }
    SInt32 GetCaptureFramerate() const { return m_CaptureFramerate; }
    void SetCaptureFramerate(SInt32 rate) { m_CaptureFramerate = rate; }
    bool IsUsingFixedTimeStep() const { return m_InFixedTimeStep; }
    double GetFrameStartRealTime() const { return m_FrameStartRealTime; }
    const TimeHolder& GetDynamicTime() const { return m_DynamicTime; }
    // The clock value at which the frame limiter scheduled the current frame.
    double GetLimiterReference() const { return m_LimiterReference; }

protected:
    ~TimeManager() override = default;

private:
    // previous = current, current = time, the delta, and the inverse and smoothed delta from it.
    static void MoveTime(TimeHolder& holder, double time, float delta);
    // The most fixed steps one frame is granted.
    double FixedStepsPerFrameLimit() const;

    TimeHolder m_FixedTime;
    TimeHolder m_DynamicTime;
    TimeHolder m_ActiveTime;
    bool m_FirstFrameAfterReset = true;
    bool m_FirstFrameAfterPause = true;
    bool m_FirstFixedFrameAfterReset = true;
    SInt32 m_FrameCount = 0;
    SInt32 m_RenderFrameCount = 0;
    SInt32 m_CaptureFramerate = 0;
    double m_ZeroTime = 0.0;     // the clock at game time 0 (clock - zero time = real time in game-time units)
    double m_RealZeroTime = 0.0; // the clock at the last reset
    double m_LevelLoadOffset = 0.0;
    double m_FrameStartRealTime = 0.0;
    bool m_InFixedTimeStep = false;
    int m_FixedStepsThisFrame = 0; // granted since the frame update
    float m_TimeScale = 1.0f;
    float m_MaximumTimestep = 1.0f / 3.0f;
    double m_LimiterReference = 0.0;
};

// The time manager's current time (the fixed-step time inside a fixed step); 0 without a time manager.
double CurrentGameTime();

// Registers the class; its initialize hook makes the delayed calls read game time from the time manager.
void RegisterClass_TimeManager();
