// The play commands of the animation component: play, cross-fade, blend, queue, stop, rewind, clips added and
// removed, and the per-update work of the play queue and the synchronised layers.

#include "Runtime/Animation/Animation.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
// Fade lengths up to this play at once.
constexpr float kMinimumCrossFadeLength = 0.001f;
// A synchronised layer moves only while its states weigh more than this together.
constexpr double kSyncWeightThreshold = 0.0001;
// Clips shorter than this have no position to share within a synchronised layer.
constexpr float kSyncMinimumLength = 0.00001f;

// A copy of "Walk" is named "Walk - Queued Clone", so the two names differ. StopByName and
// IsPlaying reach a copy through its parent name, not through this one.
const char kQueuedCloneSuffix[] = " - Queued Clone";

// A dropped queued copy will never play: it goes at the next update instead of piling up in the state list.
void DiscardQueuedCopy(AnimationState& copy)
{
    copy.Stop();
    // Stop flags only an enabled auto-delete copy for deletion, and a waiting copy is still
    // disabled, so both flags are set here by hand.
    copy.SetFlag(AnimationState::kAutoDelete, true);
    copy.SetFlag(AnimationState::kToBeDeleted, true);
}
} // namespace

static void ReportStateNotFound(const Animation& animation, const char* name)
{
    const EngineString message = FormatString(
        "The animation state %s could not be played because it couldn't be found!\nPlease attach an animation clip "
        "with the name '%s' or call this function only for existing animations.",
        name, name);
    ErrorStringObject(message, &animation);
}

static void ReportStateNotAttached(const Animation& animation, const AnimationState& state)
{
    const EngineString message =
        FormatString("The animation state %s could not be played because it is not attached to the animation "
                     "component!\nYou have to provide an animation state that is attached to the same animation "
                     "component.",
                     state.GetName().c_str());
    ErrorStringObject(message, &animation);
}

// Plays without a fade by handing on a length of 0. The result is true even for an unknown name,
// which is only reported to the log.
bool Animation::Play(const char* name, int playMode)
{
    // The deprecated value is compared as a whole, not as a bit, and becomes a queued play that
    // waits for the target's own layer.
    if (playMode == kPlayQueuedDeprecated)
        CrossFadeQueued(name, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFade(name, 0.0f, playMode);
    return true;
}

void Animation::CrossFade(const char* name, float fadeLength, int playMode)
{
    if (AnimationState* state = GetState(name))
        CrossFadeState(*state, fadeLength, playMode, true);
    else
        ReportStateNotFound(*this, name);
}

void Animation::Blend(const char* name, float targetWeight, float fadeLength)
{
    if (AnimationState* state = GetState(name))
        BlendState(*state, targetWeight, fadeLength);
    else
        ReportStateNotFound(*this, name);
}

// Returns the queued copy, not the named state, so the caller can adjust the play that is to come.
// Null when the name is unknown or the state is not attached.
AnimationState* Animation::CrossFadeQueued(const char* name, float fadeLength, int queueMode, int playMode)
{
    if (AnimationState* state = GetState(name))
        return QueueCrossFadeState(*state, fadeLength, queueMode, playMode);
    ReportStateNotFound(*this, name);
    return nullptr;
}

// One pass over the states raises the target to weight 1 and takes the others in reach to 0; a
// second pass drops the queued plays in reach. In reach means the target's layer, or every layer
// with kStopAll.
void Animation::CrossFadeState(AnimationState& target, float fadeLength, int playMode, bool stopQueued)
{
    // A foreign state changes nothing here, not even the states it would have faded.
    if (std::find(m_States.begin(), m_States.end(), &target) == m_States.end())
    {
        ReportStateNotAttached(*this, target);
        return;
    }
    const bool allLayers = (playMode & kStopAll) != 0;
    // A length of exactly 0.001 still cuts; 0.3 fades.
    const bool fade = fadeLength > kMinimumCrossFadeLength;
    const int layer = target.GetLayer();
    for (std::size_t i = 0; i < m_States.size(); ++i)
    {
        AnimationState& state = *m_States[i];
        if (!allLayers && state.GetLayer() != layer)
            continue;
        if (&state == &target)
        {
            // Enabling does not move the play time: a state that was disabled halfway goes on from
            // there, with its game-time clock restarted so the pause is not counted.
            state.SetEnabled(true);
            if (fade)
                state.Fade(1.0f, fadeLength, false);
            else
                state.SetWeightImmediate(1.0f, false);
            // Also gives the target its own way out: in once and default mode it begins fading
            // this long before its stop time.
            state.SetAutoFadeLength(fadeLength);
        }
        else if (fade)
            state.Fade(0.0f, fadeLength, true);
        else
        {
            // Stop leaves the weight as it was, so the weight is cleared separately; otherwise a
            // state enabled again later would come back at its old weight.
            state.Stop();
            state.SetWeightImmediate(0.0f, false);
        }
    }
    // UpdateQueuedPlays passes false: with A and B queued, starting A must not throw B away.
    if (!stopQueued)
        return;
    // The index moves on only past entries that stay, because an erase shifts the next entry into
    // the current place.
    for (std::size_t i = 0; i < m_QueuedPlays.size();)
    {
        AnimationState* copy = m_QueuedPlays[i].state;
        if (!allLayers && copy->GetLayer() != layer)
        {
            ++i;
            continue;
        }
        m_QueuedPlays.erase(m_QueuedPlays.begin() + std::ptrdiff_t(i));
        // A queued copy asked to play by name keeps playing; only its waiting entry goes.
        if (copy != &target)
            DiscardQueuedCopy(*copy);
    }
}

// Fades one state and leaves all others and the queue alone, unlike CrossFadeState. The state
// stays enabled even when the target weight is 0, since the fade is not told to stop it.
void Animation::BlendState(AnimationState& state, float targetWeight, float fadeLength)
{
    if (std::find(m_States.begin(), m_States.end(), &state) == m_States.end())
    {
        ReportStateNotAttached(*this, state);
        return;
    }
    state.SetEnabled(true);
    state.Fade(targetWeight, fadeLength, false);
    state.SetAutoFadeLength(fadeLength);
}

// Adds a second state on the same clip, so a clip can be queued while its own state is still
// playing. The component's list holds the copy from here on, whether it plays at once or waits.
AnimationState* Animation::CloneStateForQueue(AnimationState& state)
{
    CreateStatesForClips();
    // Searched only after CreateStatesForClips, so the test sees the list as that call left it.
    if (std::find(m_States.begin(), m_States.end(), &state) == m_States.end())
        return nullptr;
    AnimationState* copy = TAVIX_NEW(AnimationState, kMemAnimation)();
    EngineString name = state.GetName();
    name += kQueuedCloneSuffix;
    // Init leaves the copy disabled at time 0 with weight 0, so it does not play or count as
    // playing until CrossFadeState enables it.
    copy->Init(name, state.GetClip(), CurrentGameTime(), state.GetWrapMode(), true);
    copy->SetParentName(state.GetName());
    copy->SetLayer(state.GetLayer());
    // Both states play the same clip, so the copy can use the original's table. It does not own it
    // and must not free it.
    copy->ShareCurveTable(state);
    // A new state starts with both dirty bits set. The table comes ready made, so they are
    // dropped, and the component is told of the new list member through its own mask below.
    copy->ClearDirtyMask();
    m_States.push_back(copy);
    m_DirtyMask |= kLayersDirtyMask;
    return copy;
}

AnimationState* Animation::QueueCrossFadeState(AnimationState& state, float fadeLength, int queueMode, int playMode)
{
    AnimationState* copy = CloneStateForQueue(state);
    if (copy == nullptr)
    {
        ReportStateNotAttached(*this, state);
        return nullptr;
    }
    // Nothing else would remove the copy after its single play.
    copy->SetFlag(AnimationState::kAutoDelete, true);
    // Any other queue mode starts the copy now, and passing true also clears the plays already
    // waiting in its reach.
    if (queueMode != kCompleteOthers)
        CrossFadeState(*copy, fadeLength, playMode, true);
    else
    {
        QueuedPlay entry;
        entry.playMode = playMode;
        entry.fadeLength = fadeLength;
        entry.state = copy;
        // The copy now sits in both lists: disabled in m_States, and waiting here until
        // UpdateQueuedPlays starts it. Whoever removes the entry without starting it must discard
        // the copy.
        m_QueuedPlays.push_back(entry);
    }
    return copy;
}

void Animation::Stop()
{
    for (std::size_t i = 0; i < m_States.size(); ++i)
        m_States[i]->Stop();
    // Copies already playing were flagged by their own Stop above; the waiting ones were disabled
    // and need this. The queue is cleared only after the loop has read it.
    for (const QueuedPlay& entry : m_QueuedPlays)
        DiscardQueuedCopy(*entry.state);
    m_QueuedPlays.clear();
}

void Animation::StopByName(const char* name)
{
    for (std::size_t i = 0; i < m_States.size(); ++i)
    {
        AnimationState& state = *m_States[i];
        const bool queuedCopy = (state.GetFlags() & AnimationState::kQueuedCopy) != 0;
        // Stopping "Walk" thus stops the state "Walk" and every queued copy made from it.
        if ((queuedCopy ? state.GetParentName() : state.GetName()) == name)
            state.Stop();
    }
    for (std::size_t i = 0; i < m_QueuedPlays.size();)
    {
        AnimationState* copy = m_QueuedPlays[i].state;
        if (copy->GetParentName() != name)
        {
            ++i;
            continue;
        }
        m_QueuedPlays.erase(m_QueuedPlays.begin() + std::ptrdiff_t(i));
        DiscardQueuedCopy(*copy);
    }
}

// Only the time changes: an enabled state keeps playing, now from the start.
void Animation::Rewind()
{
    for (std::size_t i = 0; i < m_States.size(); ++i)
        m_States[i]->SetTime(0.0);
}

void Animation::RewindByName(const char* name)
{
    if (m_States.empty())
        return;
    if (AnimationState* state = GetState(name))
        state->SetTime(0.0);
}

// True for the named state or a queued copy of it that has started. A copy still waiting is
// disabled and does not count.
bool Animation::IsPlaying(const char* name)
{
    if (AnimationState* state = GetState(name); state != nullptr && state->GetEnabled())
        return true;
    for (std::size_t i = 0; i < m_States.size(); ++i)
    {
        const AnimationState& state = *m_States[i];
        if ((state.GetFlags() & AnimationState::kQueuedCopy) != 0 && state.GetEnabled() &&
            state.GetParentName() == name)
            return true;
    }
    return false;
}

void Animation::Sample()
{
    if (m_States.empty())
        return;
    bool weighs = false;
    for (std::size_t i = 0; i < m_States.size(); ++i)
    {
        AnimationState& state = *m_States[i];
        // The loop runs to the end even once a weighing state is found, because every state's
        // dirty bits must reach the component before sampling.
        m_DirtyMask |= state.GetDirtyMask();
        state.ClearDirtyMask();
        weighs = weighs || state.IsWeighing();
    }
    if (weighs)
        SampleStates();
}

// Lists the clip itself when it is taken whole under its own name, otherwise a changed copy, so
// the caller's clip is never renamed or cropped. A clip or state already holding the name is
// replaced.
void Animation::AddClip(AnimationClip& clip, const EngineString& newNameArgument, int firstFrame, int lastFrame,
                        bool addLoopFrame)
{
    // Kept apart from the argument: it may be the name of the state replaced below.
    const EngineString newName = newNameArgument;
    // INT_MIN and INT_MAX stand for an open start and end; a loop frame needs the crop step even
    // over the full range.
    const bool crop = addLoopFrame || firstFrame != INT_MIN || lastFrame != INT_MAX;
    AnimationClip* added = &clip;
    if (crop || newName != clip.GetName())
    {
        added = NewObject<AnimationClip>(kMemBaseObject);
        // Copied before the renaming, since the copy brings the source's name with it.
        CopySerializedState(clip, *added);
        added->SetName(newName.c_str());
        if (crop)
        {
            added->CropToFrameRange(firstFrame, lastFrame, addLoopFrame);
            // Cropping moves the keys; the range cached by the copy's awake is stale.
            added->ClipWasModified();
        }
    }

    bool replaced = false;
    for (PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* present = entry;
        if (present != nullptr && newName == present->GetName())
        {
            entry = PPtr<AnimationClip>(added);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Animations.push_back(PPtr<AnimationClip>(added));

    // Without states only the clip list changes. Once states exist, the new clip needs one at
    // once, and the bindings must be rebuilt to include its curves.
    if (!m_States.empty())
    {
        m_DirtyMask |= kRebindDirtyMask;
        for (std::size_t i = 0; i < m_States.size(); ++i)
        {
            if (m_States[i]->GetName() == newName.c_str())
            {
                DestroyState(m_States.begin() + std::ptrdiff_t(i));
                // Destroying the state changes the list, so the loop must not go on with its
                // index.
                break;
            }
        }
        AnimationState* state = TAVIX_NEW(AnimationState, kMemAnimation)();
        // The clip's own mode wins unless it is 0: clip 2 with component 1 gives 2, clip 0 with
        // component 1 gives 1.
        const int wrapMode = added->GetWrapMode() != 0 ? added->GetWrapMode() : m_WrapMode;
        state->Init(newName, added, CurrentGameTime(), wrapMode, false);
        m_States.push_back(state);
    }
    if (m_CullingType == kCulling_BasedOnClipBounds)
        RecomputeClipBounds();
}

void Animation::RemoveClip(AnimationClip& clip)
{
    const SInt32 clipID = clip.GetInstanceID();
    bool removed = false;
    // Walked from the back so an erase does not move entries still to be visited; a clip listed
    // twice loses both entries.
    for (std::size_t i = m_Animations.size(); i-- > 0;)
    {
        if (m_Animations[i].GetInstanceID() == clipID)
        {
            m_Animations.erase(m_Animations.begin() + std::ptrdiff_t(i));
            removed = true;
        }
    }
    if (!removed)
        return;
    for (std::size_t i = m_States.size(); i-- > 0;)
    {
        // Matched by clip, so queued copies go along with the original state. The size is checked
        // again because DestroyState shrinks the list during the walk.
        if (i < m_States.size() && m_States[i]->GetClip() == &clip)
            DestroyState(m_States.begin() + std::ptrdiff_t(i));
    }
    if (m_CullingType == kCulling_BasedOnClipBounds)
        RecomputeClipBounds();
    m_DirtyMask |= kRebindDirtyMask;
}

// Like RemoveClip but matched by name, so different clips that share the name all go. An unknown
// name changes nothing.
void Animation::RemoveClip2(const char* nameArgument)
{
    // The name may belong to a state destroyed below.
    const EngineString name = nameArgument;
    bool removed = false;
    for (std::size_t i = m_Animations.size(); i-- > 0;)
    {
        AnimationClip* present = m_Animations[i];
        if (present != nullptr && name == present->GetName())
        {
            m_Animations.erase(m_Animations.begin() + std::ptrdiff_t(i));
            removed = true;
        }
    }
    if (!removed)
        return;
    for (std::size_t i = m_States.size(); i-- > 0;)
    {
        if (i < m_States.size() && m_States[i]->GetName() == name.c_str())
            DestroyState(m_States.begin() + std::ptrdiff_t(i));
    }
    if (m_CullingType == kCulling_BasedOnClipBounds)
        RecomputeClipBounds();
    m_DirtyMask |= kRebindDirtyMask;
}

// Gives the layer one shared position, the weighted mean of time divided by length. Two states of
// weight 0.5 and speed 1, one of length 2 at time 1, the other of length 1 at time 0, share
// position 0.25 and rate 0.75. The first moves to time 0.5 with effective speed 1.5, the second to
// 0.25 with 0.75.
void Animation::SyncLayerTime(int layer)
{
    double weightSum = 0.0;
    double speedSum = 0.0;
    double timeSum = 0.0;
    for (std::size_t i = 0; i < m_States.size(); ++i)
    {
        const AnimationState& state = *m_States[i];
        const float length = state.GetLength();
        // A clip without length has one pose; it takes no part in the shared position and is never divided by.
        if (!state.GetEnabled() || state.GetLayer() != layer || !(length > kSyncMinimumLength))
            continue;
        // Scripts may write negative weights; counted as they are, they could cancel the sum that
        // is divided by below.
        const double weight = std::max(double(state.GetWeight()), 0.0);
        weightSum += weight;
        // Reads the set speed, not the effective one, which this method overwrites; otherwise each
        // result would feed the next.
        speedSum += weight * state.GetSpeed() / length;
        timeSum += weight * state.GetTime() / length;
    }
    // Written as a negation so that a NaN sum also leaves the layer untouched.
    if (!(weightSum > kSyncWeightThreshold))
        return;
    const double speed = speedSum / weightSum;
    const double time = timeSum / weightSum;
    for (std::size_t i = 0; i < m_States.size(); ++i)
    {
        AnimationState& state = *m_States[i];
        const float length = state.GetLength();
        // The same test as in the first loop: only states that could contribute are moved.
        if (!state.GetEnabled() || state.GetLayer() != layer || !(length > kSyncMinimumLength))
            continue;
        state.SetEffectiveSpeed(float(length * speed));
        state.SetTime(length * time);
    }
}

namespace
{
// The longest time any enabled state (of all layers, and of the layer) still plays; a state that never ends by
// itself counts as forever. 0 when no state counts.
void ComputeRemainingTimes(const Animation::States& states, int layer, float& allLayers, float& ofLayer)
{
    bool anyAll = false;
    bool anyLayer = false;
    allLayers = 0.0f;
    ofLayer = 0.0f;
    for (const AnimationState* state : states)
    {
        if (!state->GetEnabled())
            continue;
        const int wrapMode = state->GetWrapMode();
        // Modes 0 and 1 end by themselves: length 2 at time 1.5 leaves 0.5 clip seconds. Any other
        // mode gives infinity, so an enabled looping state holds back the plays queued behind it.
        const float remaining = (wrapMode != 0 && wrapMode != 1) ? std::numeric_limits<float>::infinity()
                                                                 : state->GetLength() - float(state->GetTime());
        // The first value is taken as it is, because it may be negative when the time is past the
        // length; a maximum against the initial 0 would lose that.
        allLayers = anyAll ? std::max(allLayers, remaining) : remaining;
        anyAll = true;
        if (state->GetLayer() == layer)
        {
            ofLayer = anyLayer ? std::max(ofLayer, remaining) : remaining;
            anyLayer = true;
        }
    }
}
} // namespace

// Starts each queued play whose predecessors have no more time left than its fade needs. True when
// at least one started.
bool Animation::UpdateQueuedPlays()
{
    bool started = false;
    bool cacheValid = false;
    float allLayers = 0.0f;
    float ofLayer = 0.0f;
    int cachedLayer = -1;
    for (std::size_t i = 0; i < m_QueuedPlays.size();)
    {
        // Taken by value, because the entry is erased before its fields are used.
        const QueuedPlay entry = m_QueuedPlays[i];
        const int layer = entry.state->GetLayer();
        const bool everyLayer = (entry.playMode & kStopAll) != 0;
        // The figure for all layers holds whatever layer was asked for, so only a play bound to
        // another single layer forces a new count.
        if (!cacheValid || (!everyLayer && layer != cachedLayer))
        {
            ComputeRemainingTimes(m_States, layer, allLayers, ofLayer);
            cachedLayer = layer;
            cacheValid = true;
        }
        const float remaining = everyLayer ? allLayers : ofLayer;
        // With a fade of 0.3 the play starts once 0.3 or less remains, so both overlap. With
        // nothing enabled the rest is 0 and it starts at once.
        if (remaining <= entry.fadeLength)
        {
            m_QueuedPlays.erase(m_QueuedPlays.begin() + std::ptrdiff_t(i));
            CrossFadeState(*entry.state, entry.fadeLength, entry.playMode, false);
            // The copy just started is enabled and now counts itself, so a second play queued on
            // the same layer waits for it instead of starting in the same update.
            cacheValid = false;
            started = true;
        }
        else
            ++i;
    }
    return started;
}
