#pragma once
// MixerAudioKit: the audio kit of the player, a float software mixer. Channels play decoded or streamed sounds (or a
// DSP unit's output) with linear resampling, volume, pan and 3D attenuation, panning and doppler; they mix into a
// tree of channel groups whose DSP chains run in order (bypassed units pass their input on) before the group's volume;
// the master group and the top-level groups beside it sum into the output device, or into nothing with the no-sound
// output.
//
// Everything runs under one re-entrant lock, the DSP lock: kit operations take it, and the mixer holds it while it
// mixes a block, so what callers change between LockDSP and UnlockDSP lands on the same output sample. The DSP clock
// counts the frames mixed since Init. With the no-sound output the clock advances with wall time in Update, or only
// through Render when the clock is manual, which makes mixing offline and deterministic.

#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Threads/Mutex.h"

#include <chrono>
#include <memory>
#include <vector>

class AudioKitCaptureDevice;
class AudioKitOutputDevice;
struct MixerRecording;
struct MixerChannel;

class MixerAudioKit : public AudioKit
{
public:
    // Either device may be null (no output drivers, no record drivers); the kit owns neither.
    explicit MixerAudioKit(AudioKitOutputDevice* device = nullptr, AudioKitCaptureDevice* capture = nullptr);
    ~MixerAudioKit() override;

#define AUDIOKIT_READ(Name, Parameters, Arguments) AudioKitResult Name Parameters const override;
#define AUDIOKIT_CALL(Name, Parameters, Arguments) AudioKitResult Name Parameters override;
#include "Runtime/Audio/AudioKit/AudioKitOperations.def"

    // No-sound output: true leaves the clock to Render alone (tests step it by hand); false (the default) lets Update
    // advance it with wall time.
    void SetManualClock(bool manual)
    {
        m_ManualClock = manual;
    }
    // The record drivers' device (null: none); changed only while nothing records.
    void SetCaptureDevice(AudioKitCaptureDevice* capture)
    {
        m_Capture = capture;
    }
    // Mixes frames interleaved frames of the output's channels into out and advances the DSP clock. The output device
    // calls it; tests call it to step the no-sound output. Silence before Init.
    void Render(float* out, UInt32 frames);
    // Moves the DSP clock on by frames without mixing (channels hold still), so that tests reach clock values such as
    // the carry into the high word without mixing a day of sound.
    void SkipClock(UInt64 frames);

private:
    struct Listener
    {
        Vector3f position, velocity, forward{0, 0, 1}, up{0, 1, 0};
    };

    MixerChannel* FindChannel(AudioKitChannel handle) const;
    AudioKitChannelGroup* Master() const
    {
        return m_Groups[1].get();
    }
    AudioKitResult StartChannel(AudioKitSound* sound, AudioKitDSP* dsp, bool paused, AudioKitChannel* channel);
    void EndChannel(MixerChannel& channel);
    bool OwnsGroup(const AudioKitChannelGroup* group) const;
    bool OwnsSound(const AudioKitSound* sound) const;
    bool OwnsDSP(const AudioKitDSP* dsp) const;
    bool OwnsReverb(const AudioKitReverb* reverb) const;
    // Adds what the active 3D reverbs make of the block, each weighted by the listener's distance to it.
    void MixReverbs(float* out, UInt32 frames);
    void DetachGroup(AudioKitChannelGroup* group);
    void DetachDSP(AudioKitDSP* dsp);
    void FreeEverything();
    // Recording (MixerAudioKit_Record.cpp).
    static void PushFromCapture(void* user, const float* samples, UInt32 frames);
    MixerRecording* FindRecording(int driver) const;
    void StopAllRecordings();
    // The mixer (MixerAudioKit_Mix.cpp).
    static void RenderFromDevice(void* user, float* out, UInt32 frames);
    void MixBlock(float* out, UInt32 frames);
    void MixChannel(MixerChannel& channel, UInt32 frames);
    void MixMonoSampleIntoStereo(MixerChannel& channel, float* dest, UInt32 count, float left, float right,
                                 double rateScale);
    void ProcessGroup(AudioKitChannelGroup* group, UInt32 frames);
    // Runs a unit's effect or read callback; false when the unit leaves its input as it is (bypassed, nothing to run,
    // or a failed read).
    bool RunDSP(AudioKitDSP* dsp, const float* in, float* out, UInt32 frames, int channels);
    void ComputeGains(MixerChannel& channel, float* gains, double& rateScale) const;

    mutable Mutex m_DSPLock;
    AudioKitOutputDevice* m_Device;
    AudioKitCaptureDevice* m_Capture;
    std::vector<std::unique_ptr<MixerRecording>> m_Recordings; // by record driver, made on first use
    int m_Output = kAudioKitOutputAutodetect;
    int m_Driver = 0;
    int m_SpeakerMode = kAudioKitSpeakerStereo;
    int m_SampleRate = 48000;
    int m_MaxInputChannels = 6;
    UInt32 m_BlockLength = 1024;
    int m_BlockCount = 4;
    UInt32 m_StreamBufferBytes = 16384;
    int m_OutputChannels = 2;
    bool m_Initialized = false;
    bool m_DeviceOpen = false;
    bool m_ManualClock = false;
    UInt64 m_Clock = 0;
    std::chrono::steady_clock::time_point m_LastUpdate;
    AudioKitSystemCallback m_SystemCallback = nullptr;
    AudioKit3DRolloffCallback m_RolloffCallback = nullptr;
    float m_DopplerScale = 1.0f, m_DistanceFactor = 1.0f, m_RolloffScale = 1.0f;
    Listener m_Listener;
    std::vector<MixerChannel> m_Channels;
    std::vector<std::unique_ptr<AudioKitSound>> m_Sounds;
    std::vector<std::unique_ptr<AudioKitChannelGroup>> m_Groups; // the output's root, then the master
    std::vector<std::unique_ptr<AudioKitDSP>> m_DSPs;
    std::vector<std::unique_ptr<AudioKitReverb>> m_Reverbs;
    std::vector<float> m_Scratch; // a block of one channel's output
};
