/*
 * Plays a clip, overlapping one-shots or a script filter's output on kit channels, and keeps those
 * channels in step with the source. Play and PlayOneShot attach the dry and wet groups, get a
 * channel, push every setting and register with the audio manager; DoUpdate then moves the
 * channels and drops ended ones. Most setters store the value first and then push it to m_Channel
 * and the one-shots, so they also work with audio off, and ApplyAllSettings can replay them on a
 * new channel. Roll-off is computed on the mixer thread, so the fields it reads change under the
 * DSP lock.
 */
#include "Runtime/Audio/AudioSource.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(AudioSource, kConcreteClass, &AudioSource::InitializeClass, nullptr)

namespace
{
// Null unless audio runs, so one null test in the callers covers a missing manager, a missing kit
// and a closed system.
AudioKit* Kit()
{
    AudioManager* manager = AudioManager::Instance();
    return manager != nullptr && manager->IsAudioOn() ? GetAudioKit() : nullptr;
}

// Logs a failed kit call with the kit's text alone.
void Check(AudioKitResult result)
{
    if (result != kAudioKitOK)
        ErrorString(AudioKitErrorString(result));
}

// Holds the kit's DSP lock for a change to what the mixer thread reads through the roll-off callback.
class RolloffChange
{
public:
    // The kit is remembered so that the destructor unlocks exactly what was locked here, whatever
    // the audio state is by then. With audio off there is nothing to lock.
    RolloffChange() : m_Kit(Kit())
    {
        if (m_Kit)
            m_Kit->LockDSP();
    }
    ~RolloffChange()
    {
        if (m_Kit)
            m_Kit->UnlockDSP();
    }
    // A copy would unlock a second time for a single lock.
    RolloffChange(const RolloffChange&) = delete;
    RolloffChange& operator=(const RolloffChange&) = delete;

private:
    AudioKit* m_Kit;
};

// The curve's value at t held to its key range; its only value when it has one key.
float EvaluateOverRange(const AnimationCurve& curve, float t)
{
    if (curve.GetKeyCount() == 1)
        return curve.GetKey(0).value;
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    // Holding t to the first and last key means the curve's behaviour beyond its ends plays no
    // part: with keys from 0 to 1, t = 1.5 gives the value at 1.
    auto [first, last] = curve.KeyTimeRange();
    return curve.EvaluateWithoutCache(std::clamp(t, first, last));
}

// Distance over the maximum distance; a maximum of 0 or less puts everything beyond it.
float NormalizedDistance(float distance, float maxDistance)
{
    // At 50 units with a maximum of 500 this gives 0.1; beyond the maximum the result exceeds 1.
    return maxDistance > 0.0f ? distance / maxDistance : 1.0f;
}

void SetConstantCurve(AnimationCurve& curve, float value)
{
    // Replaces all keys by one at time 0, which EvaluateOverRange returns for every distance.
    Keyframe key(0.0f, value);
    curve.Assign(&key, &key + 1);
}
} // namespace

AudioSource* AudioSourceFromChannel(AudioKitChannel channel)
{
    AudioKit* kit = GetAudioKit();
    void* userData = nullptr;
    if (kit == nullptr || kit->GetChannelUserData(channel, &userData) != kAudioKitOK || userData == nullptr)
        return nullptr;
    std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(userData);
    // The lowest bit tells the two kinds of user data apart: Play stores the source's plain
    // address, PlayOneShot the address of its record with the bit set. Both objects are aligned to
    // more than one byte, so the bit is free, and it must be cleared before the pointer is used.
    if (bits & 1)
        return reinterpret_cast<AudioSourceOneShot*>(bits & ~std::uintptr_t(1))->source;
    return static_cast<AudioSource*>(userData);
}

float AudioSourceRolloffCallback(AudioKitChannel channel, float distance)
{
    AudioSource* source = AudioSourceFromChannel(channel);
    // A channel that leads to no source is silent. This is why user data must be set before a
    // channel starts to sound.
    return source != nullptr ? source->GetRolloff(distance) : 0.0f;
}

void AudioSource::InitializeClass()
{
    // A filter added while the source plays joins its wet group at once.
    AddClassMessageHandler(
        kClassID, kOnDidAddComponent,
        [](Object* receiver, int, MessageArgument*)
        {
            AudioSource& source = *static_cast<AudioSource*>(receiver);
            // A source that is not playing needs nothing here, as its next Play calls ApplyFilters
            // itself.
            if (source.IsPlaying())
                source.ApplyFilters();
        },
        kClassIDComponent);
}

AudioSource::AudioSource(MemLabel label, SInt32 creationMode) : AudioBehaviour(label, creationMode)
{
    SetConstantCurve(m_PanLevelCustomCurve, 1.0f);
    SetConstantCurve(m_SpreadCustomCurve, 0.0f);
}

AudioSource::~AudioSource()
{
    // Stopping comes first: it ends the channels whose user data points at this object and takes
    // the source out of the manager's lists, and only then do the groups go.
    Stop();
    ReleaseChannelGroups();
}

template <class TransferFunction> void AudioSource::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    if (!transfer.StoredVersionIs(3) && !transfer.StoredVersionIs(2))
    {
        // Version 1: volume limits and a roll-off factor instead of distances and curves.
        float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 0.1f;
        transfer.Transfer(m_AudioClip, "m_audioClip");
        transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", TransferMetaFlags(0x800));
        transfer.Align();
        transfer.Transfer(m_Volume, "m_Volume");
        transfer.Transfer(m_Pitch, "m_Pitch");
        transfer.Transfer(minVolume, "m_MinVolume");
        transfer.Transfer(maxVolume, "m_MaxVolume");
        transfer.Transfer(rolloffFactor, "m_RolloffFactor");
        transfer.Transfer(m_Loop, "Loop");
        transfer.Align();
        // Has to follow the reads above, because the conversion uses the loaded volume as well as
        // the three legacy values.
        ConvertLegacyRolloff(rolloffFactor, minVolume, maxVolume);
        return;
    }
    // The order of these calls, with the Align steps after the bools, is the stored layout; adding
    // or moving a field changes what older data means and needs a new version.
    transfer.Transfer(m_AudioClip, "m_audioClip");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", TransferMetaFlags(0x800));
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Align();
    transfer.TransferAsInt(m_Priority, "Priority");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan2D, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
    if (transfer.StoredVersionIs(2) && m_MaxDistance > 0.0f)
    {
        // Version 2 kept the curves over metres; they are evaluated over distance / MaxDistance.
        m_RolloffCustomCurve.ScaleTime(1.0f / m_MaxDistance);
        m_PanLevelCustomCurve.ScaleTime(1.0f / m_MaxDistance);
        m_SpreadCustomCurve.ScaleTime(1.0f / m_MaxDistance);
    }
}

TAVIX_IMPLEMENT_TRANSFER(AudioSource)

float AudioSource::LegacyRolloffGain(float x, float rolloffFactor, float minVolume, float maxVolume) const
{
    // The gain is the volume over 1 + (x - 1) * factor: with volume 1 and factor 0.1, distance 11
    // gives 1 / 2 = 0.5. A large factor can drive the divisor to zero or below close to the
    // source, as factor 2 does at 0.1 (1 - 1.8 = -0.8); the plain volume is used there.
    float denominator = 1.0f + (x - 1.0f) * rolloffFactor;
    float gain = denominator <= 0.0f ? m_Volume : m_Volume / denominator;
    // The minimum is applied last, so it wins if the two limits cross.
    return std::max(std::min(gain, maxVolume), minVolume);
}

void AudioSource::ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume)
{
    auto g = [&](float x) { return LegacyRolloffGain(x, rolloffFactor, minVolume, maxVolume); };
    dynamic_array<Keyframe> keys;
    keys.push_back(Keyframe(0.0f, g(0.0f)));
    // Key distances double, so the keys lie close together near the source, where the gain changes
    // fastest. For a maximum of 500 they run 0.1, 0.2, 0.4 up to 409.6, with the two end keys
    // added outside the loop.
    for (float x = 0.1f; x < m_MaxDistance; x *= 2.0f)
    {
        // Slopes are measured separately to each side over a tenth of the distance: at 0.4 from
        // 0.36 and to 0.44. A bend where the gain meets one of its limits is thus kept and not
        // averaged away.
        float h = x / 10.0f;
        keys.push_back(Keyframe(x, g(x), (g(x) - g(x - h)) / h, (g(x + h) - g(x)) / h));
    }
    keys.push_back(Keyframe(m_MaxDistance, g(m_MaxDistance)));
    // Taken only now, after the keys are worked out in a local array, so the mixer waits just for
    // the assignment.
    RolloffChange change;
    m_RolloffCustomCurve.Assign(keys.begin(), keys.end());
    // The keys were laid out over distance, while GetRolloff evaluates the curve over distance /
    // maximum.
    if (m_MaxDistance > 0.0f)
        m_RolloffCustomCurve.ScaleTime(1.0f / m_MaxDistance);
    // Mode 2 makes GetRolloff read the curve just built.
    m_RolloffMode = 2;
}

void AudioSource::CheckConsistency()
{
    Super::CheckConsistency();
    RolloffChange change;
    m_Volume = std::clamp(m_Volume, 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, 255);
    m_Pitch = std::clamp(m_Pitch, -3.0f, 3.0f);
    m_DopplerLevel = std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    m_MinDistance = std::max(m_MinDistance, 0.0f);
    // The small margin keeps the maximum above zero when the minimum is 0, so that distances can
    // be divided by it.
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance + 0.000001f);
    // An empty roll-off curve becomes a fall from full gain at the source to silence at the
    // maximum distance.
    if (m_RolloffCustomCurve.GetKeyCount() == 0)
    {
        const Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)};
        m_RolloffCustomCurve.Assign(keys, keys + 2);
    }
    if (m_PanLevelCustomCurve.GetKeyCount() == 0)
        SetConstantCurve(m_PanLevelCustomCurve, 1.0f);
    if (m_SpreadCustomCurve.GetKeyCount() == 0)
        SetConstantCurve(m_SpreadCustomCurve, 0.0f);
    // Only single-key curves are limited here, the form in which SetPanLevel and SetSpread store a
    // constant; curves with more keys stay as drawn.
    for (AnimationCurve* curve : {&m_RolloffCustomCurve, &m_PanLevelCustomCurve, &m_SpreadCustomCurve})
        if (curve->GetKeyCount() == 1)
            curve->GetKey(0).value = std::clamp(curve->GetKey(0).value, 0.0f, 1.0f);
}

void AudioSource::Reset()
{
    Super::Reset();
    {
        // The inner block ends this lock before CheckConsistency takes its own.
        RolloffChange change;
        m_Pitch = 1.0f;
        m_Loop = false;
        m_Volume = 1.0f;
        m_Mute = false;
        m_RolloffMode = 0;
        m_Pan2D = 0.0f;
        m_BypassEffects = false;
        m_Priority = 128;
        m_PlayOnAwake = true;
        m_DopplerLevel = 1.0f;
        m_MinDistance = 1.0f;
        m_MaxDistance = 500.0f;
        m_ConeInsideAngle = m_ConeOutsideAngle = 360.0f;
        m_ConeOutsideVolume = 1.0f;
        // The three curves are only emptied here; CheckConsistency below fills each with its
        // default.
        m_RolloffCustomCurve.Assign(nullptr, nullptr);
        m_PanLevelCustomCurve.Assign(nullptr, nullptr);
        m_SpreadCustomCurve.Assign(nullptr, nullptr);
    }
    CheckConsistency();
}

float AudioSource::GetRolloff(float distance) const
{
    const float minDistance = m_MinDistance, maxDistance = m_MaxDistance;
    float gain = 1.0f;
    switch (m_RolloffMode)
    {
    case 0:
    {
        AudioManager* manager = AudioManager::Instance();
        float scale = manager ? manager->GetRolloffScale() : 1.0f;
        float d = distance;
        // The scale stretches only the part beyond the minimum: with minimum 1, distance 3 and
        // scale 2, d becomes 1 + 2 * 2 = 5 and the gain 0.2 instead of 0.33.
        if (minDistance < d && scale != 1.0f)
            d = minDistance + scale * (d - minDistance);
        // The floor avoids a division by zero right at the source. Inside the minimum distance the
        // quotient is above 1, and the final clamp makes it full gain.
        gain = minDistance / std::max(d, 0.000001f);
        break;
    }
    case 1:
        // With limits 1 and 500, distance 250.5 gives 249.5 / 499 = 0.5. Equal limits would divide
        // by zero, so they give full gain.
        gain = maxDistance - minDistance <= 0.0f ? 1.0f : (maxDistance - distance) / (maxDistance - minDistance);
        break;
    case 2:
        gain = m_RolloffCustomCurve.EvaluateWithoutCache(NormalizedDistance(distance, maxDistance));
        break;
    default:
        break;
    }
    // NaN is tested first because its comparisons are all false and clamp would hand it through to
    // the mixer.
    return std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f);
}

Vector3f AudioSource::GetPosition() const
{
    GameObject* gameObject = ResolveGameObject();
    Transform* transform = gameObject ? gameObject->FindComponent<Transform>() : nullptr;
    return transform ? transform->GetPosition() : Vector3f();
}

// --- Groups and settings ---

void AudioSource::AttachToChannelGroups()
{
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    AudioManager& manager = *AudioManager::Instance();
    // Groups are made only when missing and moved only when their parent is wrong, so this method
    // can run before every play.
    if (m_DryGroup == nullptr)
        Check(kit->CreateChannelGroup("Dry Group", &m_DryGroup));
    if (m_WetGroup == nullptr)
        Check(kit->CreateChannelGroup("Wet Group", &m_WetGroup));
    if (m_DryGroup == nullptr || m_WetGroup == nullptr)
        return;
    // Asking for the dry group's parent is enough, since both groups are always moved together.
    AudioKitChannelGroup* parent = nullptr;
    kit->GetParentChannelGroup(m_DryGroup, &parent);
    AudioKitChannelGroup* target =
        m_IgnoreListenerVolume ? manager.GetListenerIndependentGroup() : manager.GetMasterGroup();
    if (parent != target)
    {
        kit->AddChannelGroup(target, m_DryGroup);
        Check(kit->AddChannelGroup(target, m_WetGroup));
    }
}

void AudioSource::AssignChannelGroup(AudioKitChannel channel)
{
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    // Filters are attached to the wet group only, so a channel in the dry group is heard without
    // them.
    AudioKitChannelGroup* target = m_BypassEffects ? m_DryGroup : m_WetGroup;
    AudioKitChannelGroup* current = nullptr;
    if (target == nullptr || kit->GetChannelGroup(channel, &current) != kAudioKitOK || current == target)
        return;
    Check(kit->SetChannelGroup(channel, target));
}

void AudioSource::ApplyFilters()
{
    // The played filter is passed along because that DSP is already the channel's own sound
    // source.
    if (GameObject* gameObject = ResolveGameObject())
        AudioFilter::ChainFilters(*gameObject, m_WetGroup, m_PlayedFilter);
}

void AudioSource::ReleaseChannelGroups()
{
    if (AudioKit* kit = Kit())
    {
        if (m_DryGroup)
            kit->ReleaseChannelGroup(m_DryGroup);
        if (m_WetGroup)
            kit->ReleaseChannelGroup(m_WetGroup);
    }
    // Cleared even with audio off, so AttachToChannelGroups makes new groups later and does not
    // use dead ones.
    m_DryGroup = nullptr;
    m_WetGroup = nullptr;
}

void AudioSource::ApplyCone()
{
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    if (m_Channel)
        kit->SetChannel3DConeSettings(m_Channel, m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
    for (const auto& shot : m_OneShots)
        kit->SetChannel3DConeSettings(shot->channel, m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
}

void AudioSource::ApplyAllSettings()
{
    // Each setter is called with the value already stored. A setter reaches only channels that
    // exist at the time, so a new channel needs this replay to get settings made before it.
    ApplyCone();
    SetBypassEffects(m_BypassEffects);
    SetDopplerLevel(m_DopplerLevel);
    SetPitch(m_Pitch);
    SetPriority(m_Priority);
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    SetPan(m_Pan2D);
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    AudioClip* clip = GetClip();
    if (AudioKit* kit = Kit(); kit != nullptr && clip != nullptr && m_Channel != 0)
        kit->SetChannelMode(m_Channel, clip->Is3D() ? kAudioKitMode3D : kAudioKitMode2D);
}

// --- Playing ---

void AudioSource::Play(UInt64 delay)
{
    if (!GetEnabled() || !IsActive())
    {
        WarningStringObject("Can not play a disabled audio source", this);
        return;
    }
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    // The groups must exist before AssignChannelGroup, which leaves the channel where it is when
    // its target is null.
    AttachToChannelGroups();
    AudioClip* clip = GetClip();
    if (m_Channel != 0)
    {
        bool paused = false;
        if (kit->GetChannelPaused(m_Channel, &paused) == kAudioKitOK && paused)
        {
            // A paused source (or one still waiting for its scheduled start) resumes at once; the delay is for a
            // new start.
            ApplyAllSettings();
            kit->SetChannelPaused(m_Channel, false);
            // Started now, it no longer waits for a scheduled start.
            m_ScheduledNode.Unlink();
            AudioManager::Instance()->AddPlayingSource(*this);
            return;
        }
        // The channel is already running or its handle is dead, so the source starts over; Stop
        // also ends the one-shots still sounding.
        Stop();
    }
    if (clip != nullptr)
        m_Channel = clip->CreateChannel();
    else if (GameObject* gameObject = ResolveGameObject())
    {
        // Without a clip the source plays what its first script filter makes, from silence.
        AudioKitDSP* filter = AudioFilter::FirstScriptFilterDSP(*gameObject);
        if (filter != nullptr && kit->PlayDSP(filter, true, &m_Channel) == kAudioKitOK)
            m_PlayedFilter = filter;
    }
    if (m_Channel == 0)
        return;
    // Comes after the choice of clip or filter above, as it passes on m_PlayedFilter.
    ApplyFilters();
    // From here the roll-off callback can find the source; without it the channel's gain would be
    // 0.
    kit->SetChannelUserData(m_Channel, this);
    AssignChannelGroup(m_Channel);
    ApplyAllSettings();
    // Places the channel before it sounds, so its first samples are heard from the right spot.
    UpdateChannel(m_Channel);
    // Applies the position chosen through SetTime or SetTimeSamples while there was no channel.
    kit->SetChannelPosition(m_Channel, m_StartSample, kAudioKitTimeUnitPCM);
    // The channel is not unpaused here: the manager starts it at its next update. The delay counts
    // output samples, so 24000 at an output rate of 48000 Hz is half a second.
    AudioManager::Instance()->ScheduleSource(*this, delay);
    m_Paused = false;
}

void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
    if (!GetEnabled() || !IsActive())
    {
        WarningStringObject("Can not play a disabled audio source", this);
        return;
    }
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    AttachToChannelGroups();
    // The record lives on the heap because the channel keeps its address; held directly in the
    // vector, it would move when the vector grows.
    auto shot = std::make_unique<AudioSourceOneShot>();
    shot->channel = clip.CreateChannel();
    if (shot->channel == 0)
        return;
    ApplyFilters();
    // The set lowest bit marks the pointer as a one-shot record for AudioSourceFromChannel.
    kit->SetChannelUserData(shot->channel, reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(shot.get()) | 1));
    shot->clip = &clip;
    shot->volumeScale = volumeScale;
    shot->source = this;
    Vector3f position = GetPosition();
    kit->SetChannel3DAttributes(shot->channel, &position, nullptr);
    // Copied out because shot is null once it has been moved into the list.
    AudioKitChannel channel = shot->channel;
    m_OneShots.push_back(std::move(shot));
    // Runs after the record joins the list, since the setters reach one-shots only through it.
    ApplyAllSettings();
    // Each play of a one-shot runs once, whatever the source's loop setting.
    kit->SetChannelMode(channel, kAudioKitModeLoopOff);
    // Unlike Play, a one-shot starts at once and does not pass through the schedule.
    kit->SetChannelPaused(channel, false);
    AudioManager::Instance()->AddPlayingSource(*this);
}

void AudioSource::Stop()
{
    if (AudioKit* kit = Kit())
    {
        if (m_Channel)
            kit->StopChannel(m_Channel);
        // Channels are stopped before the records are freed below, because their user data points
        // at those records.
        for (const auto& shot : m_OneShots)
            kit->StopChannel(shot->channel);
    }
    // The handles are dropped even with audio off, so none outlives the system that gave it out.
    m_Channel = 0;
    m_PlayedFilter = nullptr;
    m_OneShots.clear();
    if (AudioManager* manager = AudioManager::Instance())
        manager->RemoveSource(*this);
    // Repeated for the case without a manager, when RemoveSource was not called.
    m_Node.Unlink();
    m_ScheduledNode.Unlink();
}

void AudioSource::Pause()
{
    // Pauses the main channel only; one-shots go on until SetOneShotsPaused. IsPlaying reads the
    // flag to tell a requested pause from a channel still waiting for its start.
    m_Paused = true;
    if (AudioKit* kit = Kit(); kit != nullptr && m_Channel != 0)
        kit->SetChannelPaused(m_Channel, true);
}

void AudioSource::SetOneShotsPaused(bool paused)
{
    if (AudioKit* kit = Kit())
        for (const auto& shot : m_OneShots)
            kit->SetChannelPaused(shot->channel, paused);
}

bool AudioSource::IsPlaying() const
{
    AudioKit* kit = Kit();
    if (kit == nullptr || m_Channel == 0)
        return false;
    bool playing = false, paused = false;
    kit->IsChannelPlaying(m_Channel, &playing);
    if (kit->GetChannelPaused(m_Channel, &paused) != kAudioKitOK)
        return false;
    // Without a call to Pause a live channel counts as playing even while the kit holds it paused,
    // which covers a source scheduled but not yet started.
    if (!m_Paused)
        return true;
    return playing && !paused;
}

void AudioSource::Cleanup()
{
    // The channels have to end before the groups they play in are released.
    Stop();
    ReleaseChannelGroups();
}

// --- Updates ---

void AudioSource::Update()
{
    // Mode 0 means undecided and is settled once the source has a game object. Mode 2 then works
    // here and mode 1 in FixedUpdate, so only one of the two moves the source.
    if (m_VelocityUpdateMode == 0 && ResolveGameObject() != nullptr)
        m_VelocityUpdateMode = ResolveVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 2)
        DoUpdate();
}

void AudioSource::FixedUpdate()
{
    if (m_VelocityUpdateMode == 0 && ResolveGameObject() != nullptr)
        m_VelocityUpdateMode = ResolveVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 1)
        DoUpdate();
}

void AudioSource::DoUpdate()
{
    AudioKit* kit = Kit();
    if (kit == nullptr || !GetEnabled() || !IsActive())
        return;
    // The index advances only past a live one-shot. Erasing shifts the rest down: when the second
    // of three has ended, the third takes its place and is looked at next.
    for (std::size_t i = 0; i < m_OneShots.size();)
    {
        AudioSourceOneShot& shot = *m_OneShots[i];
        bool playing = true;
        if (kit->IsChannelPlaying(shot.channel, &playing) != kAudioKitOK)
            playing = true; // the channel update below tells an ended channel
        if (playing && UpdateChannel(shot.channel))
        {
            ++i;
            continue;
        }
        kit->StopChannel(shot.channel);
        m_OneShots.erase(m_OneShots.begin() + std::ptrdiff_t(i));
    }
    if (m_Channel != 0)
    {
        bool paused = false;
        AudioKitResult r = kit->GetChannelPaused(m_Channel, &paused);
        // The kit no longer knows the handle, so the channel has ended. Forgetting it makes
        // GetTime and SetTime work on the start position again.
        if (r == kAudioKitErrInvalidHandle)
        {
            m_Channel = 0;
            m_PlayedFilter = nullptr;
        }
        else if (!paused)
            UpdateChannel(m_Channel);
    }
}

bool AudioSource::UpdateChannel(AudioKitChannel channel)
{
    AudioKit* kit = Kit();
    bool playing = false;
    // Only a dead handle, or audio being off, returns false, and DoUpdate takes that as the end of
    // a one-shot.
    if (kit == nullptr || channel == 0 || kit->IsChannelPlaying(channel, &playing) == kAudioKitErrInvalidHandle)
        return false;
    Vector3f position = GetPosition();
    Vector3f velocity;
    GameObject* gameObject = ResolveGameObject();
    // A rigidbody supplies its own velocity. Otherwise it comes from the distance moved: 0.5 units
    // at an inverse frame time of 50 give 25 units per second.
    if (Rigidbody* body = gameObject ? gameObject->FindComponent<Rigidbody>() : nullptr)
        velocity = body->GetVelocity();
    else if (TimeManager* time = TimeManager::Instance())
        velocity = (position - m_LastPosition) * time->GetInvDeltaTime();
    kit->SetChannel3DAttributes(channel, &position, &velocity);
    if (AudioListener* listener = AudioManager::Instance()->GetCurrentListener())
    {
        float distance = Magnitude(position - listener->GetLastPosition());
        // One normalised distance serves the pan level, the spread and the low-pass filter, so all
        // three follow the same maximum distance.
        float t = NormalizedDistance(distance, m_MaxDistance);
        kit->SetChannel3DPanLevel(channel, EvaluateOverRange(m_PanLevelCustomCurve, t));
        // The curve holds a fraction of the full circle: 0.25 becomes 90 degrees.
        if (GetClip() != nullptr)
            kit->SetChannel3DSpread(channel, EvaluateOverRange(m_SpreadCustomCurve, t) * 360.0f);
        if (AudioLowPassFilter* lowPass = gameObject ? gameObject->FindComponent<AudioLowPassFilter>() : nullptr)
            lowPass->ApplyDistance(t);
    }
    m_LastPosition = position;
    return true;
}

void AudioSource::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    if (IsActive())
        AttachToChannelGroups();
    ApplyAllSettings();
    // Starts the position history where the source is now, so the first velocity is not computed
    // from an old place.
    if (IsActive() && (awakeMode & (1 | 4 | 8)) != 0)
        m_LastPosition = GetPosition();
    // The IsPlaying test keeps a repeated awake from restarting a sound already running.
    if (m_PlayOnAwake && IsGamePlaying() && !IsPlaying() && IsActive() && GetEnabled())
        Play(0);
}

void AudioSource::WillDeactivate(DeactivateMode mode)
{
    // For a level load neither the base class's steps nor the release below run, so the groups
    // stay.
    if (mode == kDeactivateForLevelLoad)
        return;
    Super::WillDeactivate(mode);
    ReleaseChannelGroups();
}

// --- Script properties ---

void AudioSource::SetVolume(float volume)
{
    m_Volume = std::clamp(volume, 0.0f, 1.0f);
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    if (m_Channel)
        kit->SetChannelVolume(m_Channel, m_Volume);
    // A one-shot's own scale multiplies the source's volume: 0.5 at volume 0.8 plays at 0.4.
    for (const auto& shot : m_OneShots)
        kit->SetChannelVolume(shot->channel, shot->volumeScale * m_Volume);
}

void AudioSource::SetPitch(float pitch)
{
    m_Pitch = pitch;
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    AudioClip* clip = GetClip();
    // Pitch scales the clip's rate: 1.5 on a 44100 Hz clip gives 66150. A channel playing a script
    // filter has no clip rate to scale and is left alone.
    if (m_Channel && clip)
        kit->SetChannelFrequency(m_Channel, m_Pitch * float(clip->GetFrequency()));
    for (const auto& shot : m_OneShots)
        if (AudioClip* shotClip = shot->clip)
            kit->SetChannelFrequency(shot->channel, m_Pitch * float(shotClip->GetFrequency()));
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    if (m_Channel)
        kit->SetChannelMode(m_Channel, loop ? kAudioKitModeLoopNormal : kAudioKitModeLoopOff);
    // The source's loop setting never reaches one-shots; a looping one would not end by itself and
    // so would stay in the list.
    for (const auto& shot : m_OneShots)
        kit->SetChannelMode(shot->channel, kAudioKitModeLoopOff);
}

void AudioSource::SetMute(bool mute)
{
    m_Mute = mute;
    if (AudioKit* kit = Kit())
    {
        if (m_Channel)
            kit->SetChannelMute(m_Channel, mute);
        for (const auto& shot : m_OneShots)
            kit->SetChannelMute(shot->channel, mute);
    }
}

void AudioSource::SetPriority(int priority)
{
    m_Priority = std::clamp(priority, 0, 255);
    if (AudioKit* kit = Kit())
    {
        if (m_Channel)
            kit->SetChannelPriority(m_Channel, m_Priority);
        for (const auto& shot : m_OneShots)
            kit->SetChannelPriority(shot->channel, m_Priority);
    }
}

void AudioSource::SetDopplerLevel(float level)
{
    m_DopplerLevel = std::clamp(level, 0.0f, 5.0f);
    if (AudioKit* kit = Kit())
    {
        if (m_Channel)
            kit->SetChannel3DDopplerLevel(m_Channel, m_DopplerLevel);
        for (const auto& shot : m_OneShots)
            kit->SetChannel3DDopplerLevel(shot->channel, m_DopplerLevel);
    }
}

void AudioSource::SetMinDistance(float distance)
{
    {
        // The lock covers only the two fields read by the roll-off callback and is released before
        // the kit calls. Raising the minimum takes the maximum with it: 600 against a maximum of
        // 500 makes both 600.
        RolloffChange change;
        m_MinDistance = std::max(distance, 0.0f);
        m_MaxDistance = std::max(m_MaxDistance, m_MinDistance);
    }
    if (AudioKit* kit = Kit())
    {
        if (m_Channel)
            kit->SetChannel3DMinMaxDistance(m_Channel, m_MinDistance, m_MaxDistance);
        for (const auto& shot : m_OneShots)
            kit->SetChannel3DMinMaxDistance(shot->channel, m_MinDistance, m_MaxDistance);
    }
}

void AudioSource::SetMaxDistance(float distance)
{
    {
        RolloffChange change;
        m_MaxDistance = std::max(distance, m_MinDistance);
    }
    // The minimum is unchanged; the call is made because it sends both distances to every channel.
    SetMinDistance(m_MinDistance);
}

void AudioSource::SetPan(float pan)
{
    m_Pan2D = std::clamp(pan, -1.0f, 1.0f);
    if (AudioKit* kit = Kit())
    {
        if (m_Channel)
            kit->SetChannelPan(m_Channel, m_Pan2D);
        for (const auto& shot : m_OneShots)
            kit->SetChannelPan(shot->channel, m_Pan2D);
    }
}

float AudioSource::GetPanLevel() const
{
    // Reports the first key only, which is the whole curve after SetPanLevel but just the starting
    // value of a drawn one.
    return m_PanLevelCustomCurve.GetKeyCount() > 0 ? m_PanLevelCustomCurve.GetKey(0).value : 0.0f;
}

void AudioSource::SetPanLevel(float level)
{
    // Replaces a drawn curve by a constant, which reaches the channels at their next update. No
    // DSP lock is needed, as GetRolloff does not read this curve.
    SetConstantCurve(m_PanLevelCustomCurve, std::clamp(level, 0.0f, 1.0f));
}

float AudioSource::GetSpread() const
{
    return m_SpreadCustomCurve.GetKeyCount() > 0 ? m_SpreadCustomCurve.GetKey(0).value * 360.0f : 0.0f;
}

void AudioSource::SetSpread(float spread)
{
    // Stored as a fraction of 360 degrees, so 90 becomes 0.25; GetSpread multiplies it back.
    SetConstantCurve(m_SpreadCustomCurve, std::clamp(spread, 0.0f, 360.0f) / 360.0f);
}

void AudioSource::SetRolloffMode(int mode)
{
    RolloffChange change;
    // Values other than 0, 1 and 2 are kept as given, and GetRolloff then returns full gain at any
    // distance.
    m_RolloffMode = mode;
}

void AudioSource::SetIgnoreListenerVolume(bool ignore)
{
    if (ignore == m_IgnoreListenerVolume)
        return;
    m_IgnoreListenerVolume = ignore;
    // Moves both groups under the other parent, and the channels inside them go along.
    AttachToChannelGroups();
    if (m_Channel)
        AssignChannelGroup(m_Channel);
    for (const auto& shot : m_OneShots)
        AssignChannelGroup(shot->channel);
}

void AudioSource::SetBypassEffects(bool bypass)
{
    m_BypassEffects = bypass;
    // Done even when the value is unchanged, because ApplyAllSettings relies on this call to put
    // new channels into their group.
    if (m_Channel)
        AssignChannelGroup(m_Channel);
    for (const auto& shot : m_OneShots)
        AssignChannelGroup(shot->channel);
}

AudioClip* AudioSource::GetClip() const
{
    return m_AudioClip;
}

void AudioSource::SetClip(AudioClip* clip)
{
    if (m_AudioClip.GetInstanceID() == (clip ? clip->GetInstanceID() : 0))
        return;
    // The running channel still plays the old clip, so it is ended before the change; setting the
    // same clip again returned above and does not interrupt it.
    Stop();
    m_AudioClip = clip;
}

float AudioSource::GetTime() const
{
    AudioKit* kit = Kit();
    if (kit != nullptr && m_Channel != 0)
    {
        UInt32 ms = 0;
        kit->GetChannelPosition(m_Channel, &ms, kAudioKitTimeUnitMS);
        return float(ms) / 1000.0f;
    }
    AudioClip* clip = GetClip();
    // Without a channel this is where the next Play will begin: sample 22050 of a 44100 Hz clip
    // reads as 0.5 seconds.
    return clip != nullptr && clip->GetFrequency() > 0 ? float(m_StartSample) / float(clip->GetFrequency()) : 0.0f;
}

void AudioSource::SetTime(float seconds)
{
    AudioKit* kit = Kit();
    if (kit != nullptr && m_Channel != 0)
    {
        kit->SetChannelPosition(m_Channel, UInt32(std::max(seconds, 0.0f) * 1000.0f), kAudioKitTimeUnitMS);
        return;
    }
    AudioClip* clip = GetClip();
    // Kept for the next Play: 1.5 seconds of a 44100 Hz clip become sample 66150. Without a clip
    // there is no rate to convert with, so the start is 0.
    m_StartSample = clip != nullptr ? UInt32(std::max(seconds, 0.0f) * float(clip->GetFrequency())) : 0;
}

UInt32 AudioSource::GetTimeSamples() const
{
    AudioKit* kit = Kit();
    if (kit != nullptr && m_Channel != 0)
    {
        UInt32 samples = 0;
        kit->GetChannelPosition(m_Channel, &samples, kAudioKitTimeUnitPCM);
        return samples;
    }
    return m_StartSample;
}

void AudioSource::SetTimeSamples(UInt32 samples)
{
    AudioKit* kit = Kit();
    if (kit != nullptr && m_Channel != 0)
        kit->SetChannelPosition(m_Channel, samples, kAudioKitTimeUnitPCM);
    else
        m_StartSample = samples;
}

void AudioSource::GetOutputData(float* values, int count, int channelOffset) const
{
    // Without a running channel the caller's buffer is left untouched, so it should hold usable
    // values beforehand; GetSpectrumData behaves the same way.
    if (AudioKit* kit = Kit(); kit != nullptr && m_Channel != 0)
        kit->GetChannelWaveData(m_Channel, values, count, channelOffset);
}

void AudioSource::GetSpectrumData(float* values, int count, int channelOffset, int window) const
{
    if (AudioKit* kit = Kit(); kit != nullptr && m_Channel != 0)
        kit->GetChannelSpectrum(m_Channel, values, count, channelOffset, window);
}
