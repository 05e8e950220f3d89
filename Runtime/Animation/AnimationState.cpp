/*
 * Plays one clip over game time, moving its position, fading its weight and delivering the clip
 * events it passes. UpdateAnimationState turns elapsed game time into play time, AdvanceAndFire
 * wraps it and gives each stretch passed to FireEvents, and UpdateFading then moves the weight and
 * may stop the state. Two times run side by side: m_Time is not wrapped, while m_WrappedTime is
 * the position after the wrap mode is applied. Event callbacks run inside an update and may seek,
 * stop, reverse or release the state; m_TimeWrites, the event state and m_Released carry those
 * changes back to the running update.
 */
#include "Runtime/Animation/AnimationState.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Fades no longer than this skip the division by their length and use kInstantFade instead.
constexpr float kMinimumFadeLength = 0.001f;
constexpr float kSameFadeTarget = 0.0001f;
constexpr float kSlowestFadeSpeed = 0.0001f;
constexpr float kInstantFade = 100000.0f;
// A stopped state is sampled once more with a weight that still counts as playing.
constexpr float kFinalSampleWeight = 0.0001001f;
// Clip ends this close to zero leave no time to normalize against.
constexpr float kMinimumClipEnd = 1e-6f;

int Sign(float value)
{
    // Zero is a sign of its own, so going from 1 to 0 counts as a change of direction just as
    // going from 1 to -1 does. SetSpeed and FireEvents rely on this to notice a halt.
    return value > 0.0f ? 1 : (value < 0.0f ? -1 : 0);
}

// The number of whole clip lengths from the start to the time, as a double so that no time from a script can overflow
// an integer; 0 for a range of no length or a time that is not finite.
double PhaseOf(double time, float start, float end)
{
    // For a range of 0 to 2, time 1.5 is in phase 0, 2.5 in phase 1 and -0.5 in phase -1. In
    // ping-pong play, even phases run up the clip and odd ones run down it.
    const double length = double(end) - double(start);
    if (!(length > 0.0) || !std::isfinite(time) || !std::isfinite(length))
        return 0.0;
    return std::floor((time - start) / length);
}

bool IsOddPhase(double phase)
{
    // fmod keeps the sign of its first operand, so phase -1 gives -1.0; comparing with zero rather
    // than with 1 handles negative phases too.
    return std::fmod(phase, 2.0) != 0.0;
}
} // namespace

void AnimationStateOwner::DeliverAnimationEvent(AnimationEvent& event, AnimationState& state)
{
    // The result is dropped: when the target's game object is inactive the event is lost, and play
    // goes on as if it had been delivered.
    InvokeAnimationEvent(event, &state, GetAnimationEventTarget());
}

AnimationState::AnimationState() : m_MixingTransforms(STLAllocator<std::pair<const SInt32, bool>>(kMemAnimation)) {}

AnimationState::~AnimationState()
{
    // The clip walks its user list in OnClipChanged, so the node must leave that list before the
    // state's memory goes.
    m_ClipUserNode.Unlink();
    FreeCurveTable();
    // A script that kept the state's managed object finds it dead.
    if (m_ScriptHandle != 0)
        FreeScriptObjectHandleSlot(&m_ScriptHandle);
}

void AnimationState::Destroy(AnimationState* state)
{
    if (state == nullptr)
        return;
    if (state->m_UpdateDepth > 0)
    {
        // An event callback of this state released it: the update still runs on it and deletes it on its way out.
        state->m_Released = true;
        state->m_Flags |= kToBeDeleted;
        return;
    }
    // No update is on the stack here, so nothing still running in this class refers to the state.
    TAVIX_DELETE(state, kMemAnimation);
}

void AnimationState::Init(const EngineString& name, AnimationClip* clip, double gameTime, int wrapMode, bool queuedCopy)
{
    // Without a clip, the name and the clip range keep their earlier values. Either way the state
    // starts disabled, with weight 0, at time 0 and at normal speed.
    m_Clip = clip;
    m_Flags &= ~UInt32(kHasEvents | kQueuedCopy);
    if (clip != nullptr)
    {
        m_ClipRange = clip->ComputeRange();
        clip->GetUsers().Append(m_ClipUserNode);
        m_Name = name;
        if (!clip->GetEvents().empty())
            m_Flags |= kHasEvents;
    }
    else
        m_ClipUserNode.Unlink();
    if (queuedCopy)
        m_Flags |= kQueuedCopy;
    m_Weight = 0.0f;
    m_AutoFadeLength = 0.0f;
    m_BlendMode = kBlend;
    m_Layer = 0;
    m_Time = 0.0;
    m_LastGameTime = gameTime;
    m_Speed = 1.0f;
    m_EffectiveSpeed = 1.0f;
    m_EventIndex = -1;
    m_Flags &= ~UInt32(kFading | kEnabled | kStopWhenFaded | kAutoDelete | kAutomaticFadeStarted | kToBeDeleted);
    SetEventState(kEventSearchDue);
    m_WrapMode = wrapMode;
    // Needs the clip range and the wrap mode set above; UpdateStopTime also needs the speed.
    m_WrappedTime = WrapTime(0.0f);
    UpdateStopTime();
    m_DirtyMask = kCurveMasksDirty | kLayerOrderDirty;
}

float AnimationState::WrapTime(float time, std::pair<float, float> range, int wrapMode)
{
    // The range is half open: a time equal to the end goes through the wrap mode. With a range of
    // 0 to 2, time 2.5 becomes 2 for once and clamp, 0.5 for loop and 1.5 for ping-pong, and stays
    // 2.5 in default mode.
    const auto [start, end] = range;
    if (start <= time && time < end)
        return time;
    switch (wrapMode)
    {
    case kWrapModeOnce:
    case kWrapModeClampForever:
        return time >= end ? end : start;
    case kWrapModeLoop:
        return RepeatTime(time, start, end);
    case kWrapModePingPong:
        return PingPongTime(time, start, end);
    default:
        return time;
    }
}

void AnimationState::UpdateStopTime()
{
    // A speed of zero counts as forward. Modes that do not end by themselves get an infinite stop
    // time on the side play is heading for.
    const bool forward = m_Speed >= 0.0f;
    if (m_WrapMode == kWrapModeDefault || m_WrapMode == kWrapModeOnce)
        m_StopTime = forward ? m_ClipRange.second : m_ClipRange.first;
    else
        m_StopTime = forward ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// Returns true when the state stopped or was released. In the second case it may already be
// deleted, so a caller must not assume the state still exists after true.
bool AnimationState::UpdateAnimationState(double gameTime, AnimationStateOwner& owner)
{
    if (m_Released)
        return true;
    ++m_UpdateDepth;
    // Subtracting as doubles before narrowing keeps small steps exact enough when the game has run
    // for a long time.
    const float deltaTime = float(gameTime - m_LastGameTime);
    m_LastGameTime = gameTime;
    const float delta = m_EffectiveSpeed * deltaTime;
    if (delta != 0.0f)
    {
        const double oldTime = m_Time;
        const double newTime = oldTime + delta;
        m_Time = newTime;
        // m_WrappedTime keeps the old position while events fire, because FireEvents searches from
        // it and compares against it to see whether a callback moved the state.
        const float w0 = m_WrappedTime;
        const UInt32 writes = m_TimeWrites;
        const float w = AdvanceAndFire(oldTime, newTime, w0, delta, owner);
        // A callback that set the wrapped time (SetTime, Stop, a halt or reversal) has the last word, even when it
        // set the value it had before the update.
        if (!m_Released && m_TimeWrites == writes)
            m_WrappedTime = w;
    }
    // Fading gets the unscaled game time, so the speed of the state does not change how long a
    // fade lasts.
    const bool stopped = m_Released || UpdateFading(deltaTime);
    // Only the outermost update may delete: a callback can start another update of this state, and
    // the outer one would then return into freed memory.
    if (--m_UpdateDepth == 0 && m_Released)
    {
        TAVIX_DELETE(this, kMemAnimation);
        return true;
    }
    return stopped;
}

// Returns the new wrapped time without storing it. Each FireEvents call receives the window's end
// and a mapping from event time back to play time; when a window returns false, the second window
// after a wrap or a turn is skipped.
float AnimationState::AdvanceAndFire(double oldTime, double newTime, float w0, float delta, AnimationStateOwner& owner)
{
    const float start = m_ClipRange.first;
    const float end = m_ClipRange.second;
    const float length = end - start;
    const bool forward = m_EffectiveSpeed >= 0.0f;
    const bool events = (m_Flags & kHasEvents) != 0;
    float w = w0 + delta;
    // A clip range of no length has nothing to repeat: loop and ping-pong play it as a clamp.
    const bool repeats = length > 0.0f && std::isfinite(length);

    switch (m_WrapMode)
    {
    case kWrapModeLoop:
        if (!repeats)
        {
            w = start;
            if (events)
                FireEvents(float(newTime), forward, start, start, false, owner);
        }
        else if (w >= end)
        {
            // Range 0 to 2, play time going from 3.5 to 4.5: w becomes 0.5. The first window runs
            // to the end with base 4.5 - 0.5 + 0 - 2 = 2, so an event at 1.9 maps to play time
            // 3.9. The second window starts again at event 0 with base 4, so an event at 0.3 maps
            // to 4.3.
            w = float(RepeatTimeDouble(newTime, start, end));
            if (events && FireEvents(end, forward, start, newTime - w + start - length, false, owner))
            {
                m_EventIndex = 0;
                SetEventState(kEventIndexValid);
                FireEvents(w, forward, start, newTime - w + start, false, owner);
            }
        }
        else if (w < start)
        {
            // The same split in reverse. Range 0 to 2, play time going from 2.3 to 1.7: the first
            // window runs down to the start with base 2, so an event at 0.1 maps to 2.1; the
            // second runs from the last event down to 1.7 with base 0, so one at 1.9 maps to 1.9.
            w = float(RepeatTimeDouble(newTime, start, end));
            if (events && FireEvents(start, forward, start, newTime + end - w, false, owner))
            {
                m_EventIndex = m_Clip != nullptr ? int(m_Clip->GetEvents().size()) - 1 : -1;
                SetEventState(kEventIndexValid);
                FireEvents(w, forward, start, newTime + end - w - length, false, owner);
            }
        }
        else if (events)
            FireEvents(w, forward, start, newTime - w + start, false, owner);
        break;

    case kWrapModeOnce:
    case kWrapModeClampForever:
        // Only the wrapped time is clamped. m_Time runs on past the end, which is what
        // UpdateFading measures to end a state in once mode.
        w = float(std::clamp(newTime, double(start), double(end)));
        // Up to the unclamped time, so an event after the last key still fires.
        if (events)
            FireEvents(float(newTime), forward, start, start, false, owner);
        break;

    case kWrapModeDefault:
        // Play time and wrapped time are the same number in this mode, so passing start twice maps
        // an event to its own time.
        if (events)
            FireEvents(w, forward, start, start, false, owner);
        break;

    case kWrapModePingPong:
    {
        w = PingPongTime(float(newTime), start, end);
        if (!events)
            break;
        if (!repeats)
        {
            FireEvents(float(newTime), forward, start, start, false, owner);
            break;
        }
        // Differing phases mean that play turned at a clip end during this step. The direction on
        // the clip is the play direction, flipped in an odd phase.
        const double oldPhase = PhaseOf(oldTime, start, end);
        const double newPhase = PhaseOf(newTime, start, end);
        const bool descending = IsOddPhase(newPhase);
        const bool direction = forward != descending;
        // Each mapping gives the play time at which the event was passed, so a callback that halts or reverses play
        // there leaves the play time and the wrapped time in agreement.
        if (oldPhase == newPhase)
        {
            if (descending)
                FireEvents(w, direction, start, newTime + w - start, true, owner);
            else
                FireEvents(w, direction, start, newTime - w + start, false, owner);
        }
        else if (direction)
        {
            // Turned at the start: first the events left below the turn, then upwards from the start.
            const double turn = forward ? newTime - w + start : newTime + w - start;
            if (FireEvents(start, false, start, turn, forward, owner))
            {
                // An event exactly at the start was already delivered on the way down, so the
                // upward window begins with the one after it.
                const AnimationClip::Events* list = m_Clip != nullptr ? &m_Clip->GetEvents() : nullptr;
                m_EventIndex = list != nullptr && !list->empty() && list->front().time == start ? 1 : 0;
                SetEventState(kEventIndexValid);
                FireEvents(w, true, start, turn, !forward, owner);
            }
        }
        else
        {
            // Turned at the end: first the events left up to the end, then downwards from it; an event exactly at
            // the end fires once.
            const double turn = forward ? newTime - end + w : newTime + end - w;
            // Range 0 to 2, play time going forward from 1.5 to 2.5: w is 1.5 and turn is 2. An
            // event at 1.8 maps to 1.8 - 2 + 2 = 1.8 on the way up and, with the offset negated,
            // to 2.2 on the way down.
            if (FireEvents(end, true, end, turn, !forward, owner))
            {
                const int count = m_Clip != nullptr ? int(m_Clip->GetEvents().size()) : 0;
                m_EventIndex = count > 0 && m_Clip->GetEvents().back().time == end ? count - 2 : count - 1;
                SetEventState(kEventIndexValid);
                FireEvents(w, false, end, turn, forward, owner);
            }
        }
        break;
    }

    default:
        ErrorString("Unknown wrapMode");
        break;
    }
    return w;
}

// Delivers events from m_EventIndex up to and including windowEnd, in the given direction. If a
// callback halts or reverses play at an event, the play time becomes e plus the event's distance
// from d, negated when the clip runs against play time. True means the window was finished and the
// caller may go on; false means a callback changed the state or released it.
bool AnimationState::FireEvents(float windowEnd, bool forward, float d, double e, bool negate,
                                AnimationStateOwner& owner)
{
    if (m_Released)
        return false;
    if (m_Clip == nullptr || (m_Flags & kHasEvents) == 0)
        return true;

    if (GetEventState() == kEventSearchDue)
    {
        // Relies on the events being sorted by time. An event exactly at the current position is
        // included in both directions.
        const AnimationClip::Events& events = m_Clip->GetEvents();
        const float from = m_WrappedTime;
        int found;
        if (forward)
            found = int(std::find_if(events.begin(), events.end(),
                                     [from](const AnimationEvent& event) { return event.time >= from; }) -
                        events.begin());
        else
            found = int(std::find_if(events.rbegin(), events.rend(),
                                     [from](const AnimationEvent& event) { return event.time <= from; }) -
                        events.rbegin());
        const bool any = found < int(events.size());
        // The reverse search counts from the back: with 5 events, an offset of 1 is index 3. When
        // nothing was found the offset is 5, which gives -1.
        if (!forward)
            found = int(events.size()) - 1 - found;
        if (any)
        {
            m_EventIndex = found;
            SetEventState(kEventIndexValid);
        }
        else
        {
            // Nothing ahead: past the last event in the direction of play, so no event behind the time fires.
            m_EventIndex = forward ? int(events.size()) : -1;
            SetEventState(kEventSearchFoundNothing);
        }
    }
    // Backward play has already passed the first event; the index stays negative until a wrap, a
    // turn or a new search sets it.
    if (m_EventIndex < 0)
        return true;

    const float startSpeed = m_EffectiveSpeed;
    const float startWrappedTime = m_WrappedTime;
    for (;;)
    {
        // Re-read after every callback: a script may have changed the clip's events or destroyed the clip.
        const AnimationClip::Events& events = m_Clip->GetEvents();
        if (m_EventIndex >= int(events.size()))
            return true;
        // A copy: the callback may add or remove events of the clip while it reads its own.
        AnimationEvent event = events[m_EventIndex];
        if (forward ? event.time > windowEnd : event.time < windowEnd)
            return true;
        owner.DeliverAnimationEvent(event, *this);
        // m_Released is tested first, and the memory is still valid because Destroy leaves
        // deletion to the running update.
        if (m_Released || m_Clip == nullptr || (m_Flags & kHasEvents) == 0)
            return false;

        if (GetEventState() != kEventSearchDue)
        {
            m_EventIndex += forward ? 1 : -1;
            if (m_EventIndex < 0)
                return true;
            continue;
        }
        // The callback set the time, stopped the state or changed the sign of its speed.
        if (Sign(m_EffectiveSpeed) == Sign(startSpeed) || m_WrappedTime != startWrappedTime)
            return false;
        // It halted or reversed play at this event: the state stands exactly there.
        double offset = double(event.time) - d;
        if (negate)
            offset = -offset;
        m_Time = offset + e;
        m_WrappedTime = event.time;
        // Tells UpdateAnimationState to keep this wrapped time instead of the one it computed for
        // the whole step.
        ++m_TimeWrites;
        // On a halt the index stays on the delivered event, and SetSpeed steps off it once the new
        // direction is known. On a reversal the direction is known already, so the index moves to
        // the neighbour behind and the same event does not fire twice.
        if (m_EffectiveSpeed == 0.0f)
            SetEventState(kEventHalted);
        else
        {
            SetEventState(kEventIndexValid);
            m_EventIndex += forward ? -1 : 1;
        }
        return false;
    }
}

void AnimationState::SetEnabled(bool enabled)
{
    // Time spent disabled must not be played. A state enabled at game time 15 and updated at 15.02
    // advances by 0.02, however long it was off.
    if (enabled && !GetEnabled())
    {
        if (TimeManager* time = TimeManager::Instance())
            m_LastGameTime = time->GetCurTime();
    }
    SetFlag(kEnabled, enabled);
}

void AnimationState::SetTime(double time)
{
    m_Time = time;
    m_WrappedTime = WrapTime(float(time));
    ++m_TimeWrites;
    // The old event index belongs to the old position, so the next FireEvents searches again from
    // the new one.
    SetEventState(kEventSearchDue);
}

void AnimationState::SetWrapMode(int mode)
{
    m_WrapMode = mode;
    // Wraps the unwrapped play time again rather than the old wrapped one, since a loop's wrapped
    // time has lost the number of repeats.
    m_WrappedTime = WrapTime(float(m_Time));
    ++m_TimeWrites;
    UpdateStopTime();
}

void AnimationState::SetSpeed(float speed)
{
    // Play was halted exactly on a delivered event. Resuming steps past it in the direction the
    // clip will run, which in an odd ping-pong phase is opposite to the speed's sign. A new search
    // would find that event again and fire it twice.
    if (GetEventState() == kEventHalted)
    {
        if (speed != 0.0f)
        {
            bool positive = speed > 0.0f;
            if (m_WrapMode == kWrapModePingPong && IsOddPhase(PhaseOf(m_Time, m_ClipRange.first, m_ClipRange.second)))
                positive = !positive;
            SetEventState(kEventIndexValid);
            m_EventIndex += positive ? 1 : -1;
        }
    }
    else if (Sign(speed) != Sign(m_Speed))
        SetEventState(kEventSearchDue);
    m_Speed = speed;
    m_EffectiveSpeed = speed;
    UpdateStopTime();
}

void AnimationState::Fade(float target, float length, bool stopWhenFaded)
{
    // Speed is weight per second: from 0.25 to 1 over 0.5 seconds it is 1.5.
    const float candidate =
        length > kMinimumFadeLength ? (target - m_Weight) / length : (target - m_Weight) * kInstantFade;
    // Repeating a fade to the same target must not slow it down. At weight 0.5 with speed 5
    // towards 1, a new fade over 0.5 seconds would have speed 1, so 5 is kept.
    const bool keepFaster = (m_Flags & kFading) != 0 && std::fabs(m_FadeTarget - target) <= kSameFadeTarget &&
                            std::fabs(m_FadeSpeed) > std::fabs(candidate);
    if (!keepFaster)
        m_FadeSpeed = candidate;
    // A weight already at its target gives speed 0, which would never pass the target; the large
    // speed lets the next update with elapsed time finish the fade.
    if (std::fabs(m_FadeSpeed) < kSlowestFadeSpeed)
        m_FadeSpeed = kInstantFade;
    m_FadeTarget = target;
    m_Flags |= kFading;
    m_Flags &= ~UInt32(kAutomaticFadeStarted);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

void AnimationState::SetWeightImmediate(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    m_Flags &= ~UInt32(kFading | kAutomaticFadeStarted);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

bool AnimationState::UpdateWeight(float step, bool force)
{
    // The fade ends only once the weight has gone past its target, and is then set exactly to it.
    // With force it ends whatever the weight is.
    m_Weight += step * m_FadeSpeed;
    if (!force)
    {
        const bool reached =
            (m_FadeSpeed > 0.0f && m_Weight > m_FadeTarget) || (m_FadeSpeed <= 0.0f && m_Weight < m_FadeTarget);
        if (!reached)
            return false;
    }
    m_Weight = m_FadeTarget;
    m_Flags &= ~UInt32(kFading | kAutomaticFadeStarted);
    if ((m_Flags & kStopWhenFaded) == 0)
        return false;
    // Stop resets the wrapped time, so the position where play ended is saved first for
    // PrepareFinalSample.
    m_FinalWrappedTime = m_WrappedTime;
    Stop();
    return true;
}

bool AnimationState::UpdateFading(float deltaTime)
{
    bool stopped = false;
    if ((m_Flags & kAutomaticFadeStarted) == 0 && (m_WrapMode == kWrapModeOnce || m_WrapMode == kWrapModeDefault))
    {
        // The time by which play has entered the closing fade. With stop time 2, fade length 0.5
        // and play time 1.6 it is 0.1, and a weight of 1 fading at -2 per second is first moved to
        // 0.8. With a fade length of 0, the state is forced to weight 0 and stopped at once.
        const double overshoot = m_Speed >= 0.0f ? m_Time - (double(m_StopTime) - m_AutoFadeLength)
                                                 : (double(m_StopTime) + m_AutoFadeLength) - m_Time;
        if (overshoot > 0.0)
        {
            Fade(0.0f, m_AutoFadeLength, true);
            m_Flags |= kAutomaticFadeStarted;
            stopped = UpdateWeight(float(overshoot), m_AutoFadeLength == 0.0f);
        }
    }
    // A forced stop above has cleared kFading, so its result is returned by the last line.
    if ((m_Flags & kFading) != 0)
        return UpdateWeight(deltaTime, false);
    return stopped;
}

void AnimationState::Stop()
{
    // Only a state that was still enabled is marked for deletion, so the test must come before
    // kEnabled is cleared.
    if ((m_Flags & kEnabled) != 0 && (m_Flags & kAutoDelete) != 0)
        m_Flags |= kToBeDeleted;
    m_Flags &= ~UInt32(kEnabled | kFading | kStopWhenFaded);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f);
    ++m_TimeWrites;
    SetEventState(kEventSearchDue);
}

void AnimationState::AddMixingTransform(Transform* transform, bool recursive)
{
    // A null transform is stored under key 0, and RemoveMixingTransform finds it by the same key.
    const SInt32 key = transform != nullptr ? transform->GetInstanceID() : 0;
    m_MixingTransforms.emplace(key, recursive);
    m_DirtyMask |= kCurveMasksDirty;
}

void AnimationState::RemoveMixingTransform(Transform* transform)
{
    const SInt32 key = transform != nullptr ? transform->GetInstanceID() : 0;
    if (m_MixingTransforms.erase(key) == 0)
    {
        const EngineString message =
            FormatString("RemoveMixingTransform couldn't find transform '%s' in a list of mixing transforms. You can "
                         "only remove transforms that have been added through AddMixingTransform",
                         transform != nullptr ? transform->GetName() : "");
        ErrorString(message.c_str());
    }
    m_DirtyMask |= kCurveMasksDirty;
}

bool AnimationState::ShouldMixTransform(const Transform& transform) const
{
    // No mixing transforms means no restriction: the state affects every transform.
    if (m_MixingTransforms.empty())
        return true;
    for (const auto& [key, recursive] : m_MixingTransforms)
    {
        if (recursive)
        {
            Transform* root = PPtr<Transform>(key).Get();
            // A recursive entry whose transform no longer resolves matches nothing, and the
            // remaining entries are still tried.
            if (root != nullptr && Transform::IsChildOf(&transform, *root))
                return true;
        }
        else if (key == transform.GetInstanceID())
            return true;
    }
    return false;
}

void AnimationState::PrepareFinalSample()
{
    // Puts back the position saved when the fade ended and enables the state for one sample.
    // RestoreAfterFinalSample must follow exactly once, since it undoes this by swapping the same
    // two times again.
    std::swap(m_WrappedTime, m_FinalWrappedTime);
    m_SavedWeight = m_Weight;
    m_Weight = kFinalSampleWeight;
    m_Flags |= kEnabled;
}

void AnimationState::RestoreAfterFinalSample()
{
    std::swap(m_WrappedTime, m_FinalWrappedTime);
    m_Flags &= ~UInt32(kEnabled);
    m_Weight = m_SavedWeight;
}

void AnimationState::AllocateCurveTable(int count)
{
    FreeCurveTable();
    if (count <= 0)
        return;
    const std::size_t bytes = std::size_t(count) * sizeof(UInt32);
    m_CurveTable = static_cast<UInt32*>(TAVIX_MALLOC(kMemAnimation, bytes));
    if (m_CurveTable == nullptr)
        return;
    // Entries start at zero; when the count is not positive or allocation fails, the table stays
    // null and unowned.
    std::memset(m_CurveTable, 0, bytes);
    m_Flags |= kOwnsCurveTable;
}

void AnimationState::ShareCurveTable(const AnimationState& other)
{
    // Sharing with itself would free the table and then copy the null left behind.
    if (&other == this)
        return;
    FreeCurveTable();
    // Borrowed without kOwnsCurveTable, so this state never frees it; the pointer is good only as
    // long as the other state keeps its table.
    m_CurveTable = other.m_CurveTable;
}

void AnimationState::FreeCurveTable()
{
    if ((m_Flags & kOwnsCurveTable) != 0 && m_CurveTable != nullptr)
        TAVIX_FREE(kMemAnimation, m_CurveTable);
    m_CurveTable = nullptr;
    m_Flags &= ~UInt32(kOwnsCurveTable);
}

// A null clip means the clip is going away: each state loses its pointer and its events but keeps
// its last range. The list is cleared after the loop, because unlinking nodes during it would
// break the walk.
void AnimationState::OnClipChanged(AnimationClip* clip, List<AnimationState>& users)
{
    for (AnimationState& state : users)
    {
        if (clip != nullptr)
        {
            state.m_ClipRange = clip->ComputeRange();
            state.SetFlag(kHasEvents, !clip->GetEvents().empty());
        }
        else
        {
            state.m_Flags &= ~UInt32(kHasEvents);
            state.m_Clip = nullptr;
        }
        state.m_DirtyMask |= kCurveMasksDirty;
    }
    if (clip == nullptr)
        users.Clear();
}

float AnimationState::GetNormalizedTime() const
{
    // The unit is the clip's end time, not its length: with a range of 1 to 3, play time 1.5 gives
    // 0.5. An end near zero gives 0 instead of a huge quotient.
    const float end = m_ClipRange.second;
    return std::fabs(end) > kMinimumClipEnd ? float(m_Time / end) : 0.0f;
}

void AnimationState::SetNormalizedTime(float value)
{
    SetTime(double(m_ClipRange.second) * value);
}

float AnimationState::GetNormalizedSpeed() const
{
    const float end = m_ClipRange.second;
    return std::fabs(end) > kMinimumClipEnd ? m_Speed / end : 0.0f;
}

void AnimationState::SetNormalizedSpeed(float value)
{
    // The inverse of GetNormalizedSpeed: with a clip end of 2, a value of 0.5 gives speed 1. A
    // negative value moves the stop time to the clip's start.
    m_Speed = m_ClipRange.second * value;
    m_EffectiveSpeed = m_Speed;
    UpdateStopTime();
}

void AnimationState::SetLayer(int layer)
{
    m_Layer = layer;
    m_DirtyMask |= kLayerOrderDirty;
}
