#pragma once
// The mixer kit's objects behind the kit's opaque handles. Only the mixer kit's own files include this.

#include "Runtime/Audio/AudioKit/AudioKitEffects.h"
#include "Runtime/Audio/AudioKit/AudioKitFrameSource.h"
#include "Runtime/Audio/AudioKit/AudioKitTypes.h"

#include <memory>
#include <string>
#include <vector>

// The last output of a group or channel, for wave data and spectra: a ring of kHistoryFrames interleaved frames.
class AudioKitWaveHistory
{
public:
    static constexpr int kHistoryFrames = 16384;

    void Reset(int channels);
    void Write(const float* frames, UInt32 count);
    // The last numValues samples of one channel, oldest first; false for a channel or count out of range.
    bool Read(float* values, int numValues, int channelOffset) const;

private:
    std::vector<float> m_Ring;
    int m_Channels = 0;
    UInt32 m_Next = 0;
};

// A magnitude spectrum of numValues bins over 0..Nyquist from 2 * numValues samples (windowed); false for a bad
// count or window.
bool AudioKitSpectrum(const AudioKitWaveHistory& history, float* values, int numValues, int channelOffset, int window);

struct AudioKitSound
{
    UInt32 mode = 0;
    int type = kAudioKitSoundUnknown;
    int format = kAudioKitFormatPCM16; // the format Lock hands out and the sound reports
    int channels = 1;
    float frequency = 44100.0f;
    UInt64 frames = 0;                           // length; ~0 when a stream does not know it
    std::vector<float> samples;                  // a decoded sound, interleaved
    std::unique_ptr<AudioKitFrameSource> stream; // a streamed sound
    AudioKitChannel streamChannel = 0;           // the channel that plays the stream, if any
    void* userData = nullptr;
    std::vector<UInt8> lockBuffer; // bytes handed out by LockSound until UnlockSound
    UInt32 lockOffset = 0;
    bool locked = false;
    bool IsStream() const { return stream != nullptr; }
};

class MixerAudioKit;

// A record driver's state: the sound it records into and where, and whether its capture device is open.
struct MixerRecording
{
    MixerAudioKit* kit = nullptr;
    int driver = 0;
    AudioKitSound* sound = nullptr;
    UInt64 position = 0;
    bool loop = false;
    bool recording = false;
    bool open = false;
};

struct AudioKitChannelGroup
{
    std::string name;
    AudioKitChannelGroup* parent = nullptr;
    std::vector<AudioKitChannelGroup*> children;
    std::vector<AudioKitDSP*> dsps;
    float volume = 1.0f;
    std::vector<float> buffer;
    AudioKitWaveHistory history;
};

struct AudioKitDSP
{
    int type = kAudioKitDSPUnknown;
    AudioKitDSPDescription description;
    bool bypass = false;
    void* userData = nullptr;
    AudioKitChannelGroup* group = nullptr; // the group whose chain holds it
    AudioKitChannel channel = 0;           // the channel that plays it
    float parameters[16] = {};
    std::unique_ptr<AudioKitEffect> effect; // a built-in effect unit, run in place of a read callback
};

struct AudioKitReverb
{
    std::unique_ptr<AudioKitEffect> effect; // the reverb unit's effect, wet only
    Vector3f position;
    float minDistance = 0.0f, maxDistance = 0.0f;
    bool active = false;
    std::vector<float> wet;
};

struct MixerChannel
{
    static constexpr UInt32 kStreamWindowFrames = 4096;

    UInt32 serial = 0; // the handle's upper word; grows at every reuse so stale handles miss
    bool active = false;
    AudioKitSound* sound = nullptr;
    AudioKitDSP* dsp = nullptr;
    AudioKitChannelGroup* group = nullptr;
    double position = 0.0; // in source frames
    float frequency = 44100.0f;
    float volume = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool paused = false;
    int priority = 128;
    UInt32 mode = 0;
    UInt64 startClock = 0; // the DSP clock of the first audible frame; 0: at once
    Vector3f position3D, velocity3D;
    float minDistance = 1.0f, maxDistance = 10000.0f;
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    float panLevel = 1.0f, spread = 0.0f, dopplerLevel = 1.0f;
    void* userData = nullptr;
    // Streams: a window of decoded frames starting at windowBase.
    std::vector<float> window;
    UInt64 windowBase = 0;
    UInt32 windowFrames = 0;
    // Made on the first wave-data or spectrum query, so that channels nobody inspects record nothing.
    mutable std::unique_ptr<AudioKitWaveHistory> history;

    AudioKitChannel Handle(UInt32 slot) const { return (AudioKitChannel(serial) << 32) | slot; }
};
