#include "Runtime/Input/TimeManager.h"

#include "PlatformDependent/PlatformClock.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kDefaultFixedTimestep = 0.02f;
constexpr float kMinimumFixedTimestep = 0.0001f;
constexpr float kMaximumFixedTimestep = 10.0f;

// How far a frame moves after a reset or a pause, and what the first frame reports as its delta.
constexpr double kStartupDeltaTime = 0.02;
// The least a frame moves, so time always advances.
constexpr double kMinimumDeltaTime = 0.00001;
// The limiter's sleep ends this much before the frame's slot and the spin waits out the rest, since a sleep may wake
// late. The slot itself is a whole frame: taking the slack off the grid step too would run every frame that much
// early (at 1,000 frames per second, 1,111 of them).
constexpr double kLimiterSleepSlack = 0.0001;
// The limiter's spin compares the clock with the value read this many reads earlier to notice a stalled clock.
constexpr int kStalledClockReads = 1000;
// Meta flag the stored fields carry.
constexpr TransferMetaFlags kTimeFieldMetaFlags = TransferMetaFlags(0x800);

const TimeManagerClock kPlatformClock = {&PlatformClockSeconds, &Thread::SleepSeconds};
const TimeManagerClock* s_Clock = &kPlatformClock;

double ClockNow()
{
    return s_Clock->Now();
}

SInt32 DelayedCallFrameCount()
{
    TimeManager* manager = TimeManager::Instance();
    return manager != nullptr ? manager->GetFrameCount() : 0;
}
const DelayedCallTimeHooks kDelayedCallTimeHooks = {&CurrentGameTime, &DelayedCallFrameCount};

void InitializeTimeManagerClass()
{
    SetDelayedCallTimeHooks(&kDelayedCallTimeHooks);
}
void CleanupTimeManagerClass()
{
    SetDelayedCallTimeHooks(nullptr);
}

// Smoothed delta: the delta itself at first, then a running blend that favours the history.
float SmoothDelta(float smoothed, float delta)
{
    return smoothed == 0.0f ? delta : delta * 0.2f + smoothed * 0.8f;
}

// Clamped to [minimum, maximum]; a value that is not at least the minimum (NaN too) becomes the minimum, since a NaN
// step would let the fixed-step loop grant steps forever.
float ClampFixedTimestep(float timestep)
{
    if (!(timestep >= kMinimumFixedTimestep))
        return kMinimumFixedTimestep;
    return std::min(timestep, kMaximumFixedTimestep);
}
} // namespace

double CurrentGameTime()
{
    TimeManager* manager = TimeManager::Instance();
    return manager != nullptr ? manager->GetCurTime() : 0.0;
}

void SetTimeManagerClock(const TimeManagerClock* clock)
{
    s_Clock = clock != nullptr ? clock : &kPlatformClock;
}

float ReciprocalOrOne(float x)
{
    return x > 0.00001f ? 1.0f / x : 1.0f;
}

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(TimeManager, kConcreteClass, &InitializeTimeManagerClass,
                                        &CleanupTimeManagerClass)

TimeManager::TimeManager(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode)
{
    m_FixedTime.m_DeltaTime = kDefaultFixedTimestep;
    m_FixedTime.m_SmoothDeltaTime = kDefaultFixedTimestep;
    m_FixedTime.m_InvDeltaTime = 1.0f / kDefaultFixedTimestep;
    ResetTime();
}

TimeManager* TimeManager::Instance()
{
    return static_cast<TimeManager*>(GetManagerSlot(kTimeManagerSlot));
}

template <class TransferFunction> void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FixedTime.m_DeltaTime, "Fixed Timestep", kTimeFieldMetaFlags);
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep", kTimeFieldMetaFlags);
    const float timeScaleBefore = m_TimeScale;
    transfer.Transfer(m_TimeScale, "m_TimeScale", kTimeFieldMetaFlags);

    // The loader runs no consistency pass of its own, and a stored step of 0 or a huge time scale would keep the
    // fixed steps going for ever: loaded values pass the setters' clamps, and a refused time scale keeps the one
    // in force before.
    if constexpr (TransferFunction::IsReading())
    {
        const float storedTimeScale = m_TimeScale;
        m_TimeScale = timeScaleBefore;
        ChangeTimeScale(storedTimeScale);
        CheckConsistency();
    }
}

TAVIX_IMPLEMENT_TRANSFER(TimeManager)

void TimeManager::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    m_FixedTime.m_InvDeltaTime = 1.0f / m_FixedTime.m_DeltaTime;
    m_FixedTime.m_SmoothDeltaTime = m_FixedTime.m_DeltaTime;
}

void TimeManager::CheckConsistency()
{
    Super::CheckConsistency();
    m_FixedTime.m_DeltaTime = ClampFixedTimestep(m_FixedTime.m_DeltaTime);
    // Written so that a NaN maximum also becomes the fixed timestep.
    if (!(m_MaximumTimestep >= m_FixedTime.m_DeltaTime))
        m_MaximumTimestep = m_FixedTime.m_DeltaTime;
}

void TimeManager::ResetTime()
{
    m_DynamicTime.m_CurFrameTime = 0.0;
    m_DynamicTime.m_LastFrameTime = 0.0;
    if (IsGamePlaying())
    {
        m_DynamicTime.m_DeltaTime = float(kStartupDeltaTime);
        m_DynamicTime.m_InvDeltaTime = float(1.0 / kStartupDeltaTime);
    }
    else
    {
        m_DynamicTime.m_DeltaTime = 0.0f;
        m_DynamicTime.m_InvDeltaTime = 0.0f;
    }
    m_DynamicTime.m_SmoothDeltaTime = 0.0f;

    m_FixedTime.m_CurFrameTime = 0.0;
    m_FixedTime.m_LastFrameTime = 0.0;
    m_ActiveTime = m_DynamicTime;
    m_FixedTime.m_InvDeltaTime = 1.0f / m_FixedTime.m_DeltaTime;

    m_FirstFrameAfterReset = true;
    m_FirstFrameAfterPause = true;
    m_FirstFixedFrameAfterReset = true;
    m_FixedStepsThisFrame = 0;
    m_FrameCount = 0;
    m_RenderFrameCount = 0;

    m_ZeroTime = ClockNow();
    m_RealZeroTime = m_ZeroTime;
    m_CaptureFramerate = 0;
    m_LevelLoadOffset = 0.0;
    m_FrameStartRealTime = 0.0;
}

void TimeManager::MoveTime(TimeHolder& holder, double time, float delta)
{
    holder.m_LastFrameTime = holder.m_CurFrameTime;
    holder.m_CurFrameTime = time;
    holder.m_DeltaTime = delta;
    holder.m_InvDeltaTime = ReciprocalOrOne(delta);
    holder.m_SmoothDeltaTime = SmoothDelta(holder.m_SmoothDeltaTime, delta);
}

void TimeManager::SetTime(double time)
{
    // Time 0 is a fresh start: report the start-up delta rather than none.
    const float delta = time == 0.0 ? float(kStartupDeltaTime) : float(time - m_DynamicTime.m_CurFrameTime);
    MoveTime(m_DynamicTime, time, delta);
    m_ActiveTime = m_DynamicTime;
    m_ZeroTime = ClockNow() - time;
}

void TimeManager::AdvanceFrameTime()
{
    m_FixedStepsThisFrame = 0;
    ++m_FrameCount;
    ++m_RenderFrameCount;
    const double current = m_DynamicTime.m_CurFrameTime;

    // A capture frame rate makes frame time independent of real time.
    if (m_CaptureFramerate > 0)
    {
        SetTime(current + m_TimeScale * (1.0 / m_CaptureFramerate));
        return;
    }
    // Time does not move on the first frame after a reset.
    if (m_FirstFrameAfterReset)
    {
        m_FirstFrameAfterReset = false;
        return;
    }
    // Whatever time passed during a pause is not game time.
    if (m_FirstFrameAfterPause)
    {
        m_FirstFrameAfterPause = false;
        SetTime(current + m_TimeScale * kStartupDeltaTime);
        return;
    }

    const double real = ClockNow() - m_ZeroTime;
    m_FrameStartRealTime = real;
    const double elapsed = real - current;
    if (elapsed > m_MaximumTimestep)
    {
        SetTime(current + m_TimeScale * m_MaximumTimestep);
        return;
    }
    if (elapsed < kMinimumDeltaTime)
    {
        SetTime(current + kMinimumDeltaTime);
        return;
    }
    // At scale 1 the frame follows real time exactly, and the origin of real time stays where it is.
    if (std::abs(m_TimeScale - 1.0f) <= 0.000001f)
    {
        MoveTime(m_DynamicTime, real, float(real - current));
        m_ActiveTime = m_DynamicTime;
        return;
    }
    SetTime(current + double(float(elapsed) * m_TimeScale));
}

bool TimeManager::NextFixedStep()
{
    const double next = m_FixedTime.m_CurFrameTime + m_FixedTime.m_DeltaTime;
    // Written so that a game time that is not a number grants no step, rather than steps without end.
    const bool due = next <= m_DynamicTime.m_CurFrameTime || m_FirstFixedFrameAfterReset;
    // One frame's steps catch up at most the maximum allowed timestep, the longest a frame may count, so no
    // setting (a time scale far above 1, a tiny step) can keep one frame stepping; a step that no longer moves the
    // fixed time (game time past the step's precision) ends the frame's steps too. The fixed time then drops what
    // it did not step, as the frame time drops real time beyond the maximum.
    const bool allowed = m_FixedStepsThisFrame < FixedStepsPerFrameLimit() &&
                         (next > m_FixedTime.m_CurFrameTime || m_FirstFixedFrameAfterReset);
    if (!due || !allowed)
    {
        if (due)
            m_FixedTime.m_CurFrameTime = m_DynamicTime.m_CurFrameTime;
        m_ActiveTime = m_DynamicTime;
        m_InFixedTimeStep = false;
        return false;
    }
    ++m_FixedStepsThisFrame;
    m_FixedTime.m_LastFrameTime = m_FixedTime.m_CurFrameTime;
    // The first step after a reset runs at fixed time 0.
    if (!m_FirstFixedFrameAfterReset)
        m_FixedTime.m_CurFrameTime = next;
    m_ActiveTime = m_FixedTime;
    m_InFixedTimeStep = true;
    m_FirstFixedFrameAfterReset = false;
    return true;
}

double TimeManager::FixedStepsPerFrameLimit() const
{
    // A frame of the maximum length holds this many whole steps, plus the one its predecessor's remainder makes.
    return std::floor(double(m_MaximumTimestep) / double(m_FixedTime.m_DeltaTime)) + 1.0;
}

void TimeManager::LimitFrameRate(int framesPerSecond)
{
    const double now = ClockNow();
    if (framesPerSecond <= 0)
    {
        m_LimiterReference = ClockNow();
        return;
    }
    const double frameTime = 1.0 / framesPerSecond;
    // A reference at the clock itself means no schedule yet. Compared in double: in float the test would hold
    // every frame once the clock has run for days, and the limiter would stop limiting.
    if (std::abs(now - m_LimiterReference) < 0.000001)
    {
        m_LimiterReference = ClockNow();
        return;
    }
    const double elapsed = now - m_LimiterReference;
    // A late frame restarts the schedule from its end.
    if (elapsed >= frameTime)
    {
        m_LimiterReference = ClockNow();
        return;
    }

    if (elapsed < frameTime - kLimiterSleepSlack)
        s_Clock->Sleep(frameTime - kLimiterSleepSlack - elapsed);
    // Spin for whatever the sleep left; a clock that does not move at all would spin forever.
    double lastChecked = ClockNow();
    int reads = 0;
    for (double clock = lastChecked; clock - m_LimiterReference < frameTime; clock = ClockNow())
    {
        if (++reads == kStalledClockReads)
        {
            if (clock == lastChecked)
                break;
            lastChecked = clock;
            reads = 0;
        }
    }
    // On-time frames keep a fixed grid.
    m_LimiterReference += frameTime;
}

void TimeManager::ChangeTimeScale(float scale)
{
    // Small, 0 and negative scales are stored; NaN fails the comparison and is refused like 100 and above.
    if (scale < 100.0f)
        m_TimeScale = scale;
    else
        ErrorString("Time.timeScale is out of range. Needs to be between 0.01 and 100.");
}

void TimeManager::ChangeFixedTimestep(float timestep)
{
    timestep = ClampFixedTimestep(timestep);
    m_FixedTime.m_DeltaTime = timestep;
    m_FixedTime.m_SmoothDeltaTime = timestep;
    m_FixedTime.m_InvDeltaTime = 1.0f / timestep;
    m_MaximumTimestep = std::max(m_MaximumTimestep, timestep);
}

void TimeManager::ChangeMaximumTimestep(float timestep)
{
    // A NaN maximum would stop the cap on a long frame's catch-up; the old maximum stays.
    if (std::isnan(timestep))
        return;
    m_MaximumTimestep = std::max(timestep, m_FixedTime.m_DeltaTime);
}

double TimeManager::RealtimeSinceStartup() const
{
    return ClockNow() - m_RealZeroTime;
}
