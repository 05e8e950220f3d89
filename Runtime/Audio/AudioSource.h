#pragma once
// AudioSource: the component that plays an AudioClip at its game object's position. It owns one kit channel for
// Play, any number of extra channels for PlayOneShot, and two channel groups of its own: "Dry Group" for sound that
// skips the effects and "Wet Group", which carries the filter units of the game object. The audio manager keeps it in
// its scheduled, playing or paused list, starts scheduled channels on one DSP clock reading, and calls its updates.
//
// States: idle (no channel) -> scheduled (Play: channel paused, in the scheduled list) -> playing (the manager's next
// update) -> paused (Pause, or the global pause) -> playing again (Play, the global resume); Stop, and the end of a
// clip that does not loop, lead back to idle.
//
// The kit calls GetRolloff from its mixer thread. The fields it reads (distances, roll-off mode and curve) change on
// the main thread only under the kit's DSP lock, and the curve is evaluated without its cache, so the mixer never sees
// a half-made change nor writes to the source. Main thread only otherwise.

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioKit/AudioKitTypes.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"

#include <memory>

class AudioClip;
class AudioSource;

// A play of PlayOneShot: its channel, clip and volume scale. The channel's user data is the record's address with
// the lowest bit set, which tells it from a Play channel, whose user data is the source.
struct AudioSourceOneShot
{
    AudioKitChannel channel = 0;
    PPtr<AudioClip> clip;
    float volumeScale = 1.0f;
    AudioSource* source = nullptr;
};

// The source a channel plays for, from its user data; null for none.
AudioSource* AudioSourceFromChannel(AudioKitChannel channel);
// The kit's roll-off callback: the source's distance gain, 0 for a channel of no source.
float AudioSourceRolloffCallback(AudioKitChannel channel, float distance);

class AudioSource : public AudioBehaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioSource, AudioBehaviour, kClassIDAudioSource)
    TAVIX_DECLARE_TRANSFER(AudioSource)
public:
    AudioSource(MemLabel label, SInt32 creationMode);
    // Registers the "OnDidAddComponent" handler.
    static void InitializeClass();

    // --- Object and behaviour overrides ---
    void AwakeObject(AwakeMode awakeMode) override;
    void CheckConsistency() override;
    void Reset() override;
    void WillDeactivate(DeactivateMode mode) override;
    void Update() override;
    void FixedUpdate() override;
    // A source joins the manager's lists only when it plays.
    void JoinUpdateLists() override {}
    // Leaving stops it.
    void LeaveUpdateLists() override { Stop(); }

    // --- Playing ---
    // Plays the clip delay output samples after the manager's next update (a paused source resumes at once).
    void Play(UInt64 delay = 0);
    // Plays a clip once on a channel of its own, scaled by volumeScale, at once.
    void PlayOneShot(AudioClip& clip, float volumeScale = 1.0f);
    void Stop();
    void Pause();
    bool IsPlaying() const;
    // Pauses or resumes every one-shot channel (the global pause).
    void SetOneShotsPaused(bool paused);

    // --- The kit side ---
    // The distance gain in [0, 1] for distance d.
    float GetRolloff(float distance) const;
    // Makes the two groups when missing and hangs them under the master or the listener-independent group.
    void AttachToChannelGroups();
    // Puts the channel in the dry group (bypassing effects) or the wet group.
    void AssignChannelGroup(AudioKitChannel channel);
    // Moves the game object's filter units into the wet group.
    void ApplyFilters();
    // Sends every setting to the channel and the one-shot channels.
    void ApplyAllSettings();
    // Stops and releases what the source holds in the kit (the audio system is closing).
    void Cleanup();
    // The frame or fixed-step work: one-shots that ended go, and the channels get their 3D attributes.
    void DoUpdate();
    AudioKitChannel GetChannel() const { return m_Channel; }
    UInt64 GetStartDelay() const { return m_StartDelay; }
    void SetStartDelay(UInt64 delay) { m_StartDelay = delay; }
    bool GetPausedFlag() const { return m_Paused; }
    std::size_t GetOneShotCount() const { return m_OneShots.size(); }

    // --- Script properties ---
    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume);
    float GetPitch() const { return m_Pitch; }
    void SetPitch(float pitch);
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop);
    bool GetMute() const { return m_Mute; }
    void SetMute(bool mute);
    int GetPriority() const { return m_Priority; }
    void SetPriority(int priority);
    float GetDopplerLevel() const { return m_DopplerLevel; }
    void SetDopplerLevel(float level);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float distance);
    float GetPan() const { return m_Pan2D; }
    void SetPan(float pan);
    float GetPanLevel() const;
    void SetPanLevel(float level);
    float GetSpread() const;
    void SetSpread(float spread);
    int GetRolloffMode() const { return m_RolloffMode; }
    void SetRolloffMode(int mode);
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    void SetPlayOnAwake(bool play) { m_PlayOnAwake = play; }
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }
    bool GetIgnoreListenerVolume() const { return m_IgnoreListenerVolume; }
    void SetIgnoreListenerVolume(bool ignore);
    bool GetBypassEffects() const { return m_BypassEffects; }
    void SetBypassEffects(bool bypass);
    AudioClip* GetClip() const;
    void SetClip(AudioClip* clip);
    float GetTime() const;
    void SetTime(float seconds);
    UInt32 GetTimeSamples() const;
    void SetTimeSamples(UInt32 samples);
    // The channel's last output samples / spectrum; nothing without a channel.
    void GetOutputData(float* values, int count, int channelOffset) const;
    void GetSpectrumData(float* values, int count, int channelOffset, int window) const;
    AnimationCurve& GetRolloffCurve() { return m_RolloffCustomCurve; }
    AnimationCurve& GetPanLevelCurve() { return m_PanLevelCustomCurve; }
    AnimationCurve& GetSpreadCurve() { return m_SpreadCustomCurve; }

    // The old gain law of version 1 data, and the custom curve built from it.
    float LegacyRolloffGain(float distance, float rolloffFactor, float minVolume, float maxVolume) const;
    void ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume);

    // The manager's lists: the playing or paused list, and the scheduled list.
    ListNode<AudioSource> m_Node{this};
    ListNode<AudioSource> m_ScheduledNode{this};

protected:
    ~AudioSource() override;

private:
    bool UpdateChannel(AudioKitChannel channel);
    void ReleaseChannelGroups();
    // Applies the 3D cone to the channel and every one-shot channel.
    void ApplyCone();
    // Whether the channel runs (IsChannelPlaying) and is not paused.
    Vector3f GetPosition() const;

    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_SpreadCustomCurve;
    AnimationCurve m_RolloffCustomCurve;
    float m_ConeInsideAngle = 360.0f;
    float m_ConeOutsideAngle = 360.0f;
    float m_ConeOutsideVolume = 1.0f;
    SInt32 m_Priority = 128;
    float m_DopplerLevel = 1.0f;
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 500.0f;
    float m_Pan2D = 0.0f;
    float m_Pitch = 1.0f;
    float m_Volume = 1.0f;
    SInt32 m_RolloffMode = 0;
    bool m_Loop = false;
    bool m_Mute = false;
    bool m_BypassEffects = false;
    EngineVector<std::unique_ptr<AudioSourceOneShot>> m_OneShots;
    PPtr<AudioClip> m_AudioClip;
    AudioKitChannel m_Channel = 0;
    // Without a clip, the unit of the game object's first script filter that m_Channel plays; it stays out of the
    // wet group's chain. Only compared, never used, once the channel ended.
    AudioKitDSP* m_PlayedFilter = nullptr;
    UInt64 m_StartDelay = 0;
    AudioKitChannelGroup* m_DryGroup = nullptr;
    AudioKitChannelGroup* m_WetGroup = nullptr;
    bool m_IgnoreListenerVolume = false;
    bool m_PlayOnAwake = true;
    SInt32 m_VelocityUpdateMode = 0;
    Vector3f m_LastPosition;
    UInt32 m_StartSample = 0;
    bool m_Paused = true;
};

void RegisterClass_AudioSource();
