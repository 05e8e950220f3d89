#pragma once
// AudioCustomFilter: a kit unit made from a description whose blocks a client processes on the mixer thread (a
// script's OnAudioFilterRead). The unit is created bypassed; the owner switches it on and off with SetActive.
//
// The mixer thread runs the read callback under the kit's DSP lock, while the main thread may destroy the filter at
// any time. So every change the callback can see is made under that lock: the destructor clears the unit's user
// data and releases it there, and the callback finds its filter through the user data and checks its live flag.
// Whatever the client cannot process (inactive, released, a failed block) passes through unchanged: the output is
// always written.
//
// The client sees at most GetMaxSamples() floats at a time: a longer block goes in chunks of whole frames. When the
// unit's output has a different channel count than its input, the processed block is mixed up or down to it. The
// callback allocates nothing.

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"

#include <atomic>
#include <vector>

class AudioCustomFilter
{
public:
    // Processes frames × channels interleaved floats from in to out (never aliased); false when it failed, and the
    // chunk then passes through. Runs on the mixer thread.
    using ProcessFunction = bool (*)(void* client, const float* in, float* out, UInt32 frames, int channels);

    // maxSamples (at least 1) bounds the floats handed to process at once.
    AudioCustomFilter(ProcessFunction process, void* client, UInt32 maxSamples);
    // Releases the unit under the DSP lock: once this returns, the mixer thread no longer calls the client.
    ~AudioCustomFilter();
    AudioCustomFilter(const AudioCustomFilter&) = delete;
    AudioCustomFilter& operator=(const AudioCustomFilter&) = delete;

    // The unit, made bypassed when missing; null without audio or when the kit refuses (logged with its text).
    AudioKitDSP* GetOrCreateDSP();
    AudioKitDSP* GetDSP() const { return m_DSP; }
    // Active: the client processes the blocks; inactive: they pass through and the unit is bypassed.
    void SetActive(bool active);
    bool IsActive() const { return m_Active.load(std::memory_order_relaxed); }
    // Forgets the unit: the kit is closing and frees it.
    void Forget();
    UInt32 GetMaxSamples() const { return UInt32(m_Scratch.size()); }

private:
    static AudioKitResult Read(AudioKitDSP* dsp, const float* in, float* out, UInt32 frames, int inChannels,
                               int outChannels);
    void ProcessChunk(const float* in, float* out, UInt32 frames, int channels);

    ProcessFunction m_Process;
    void* m_Client;
    AudioKitDSP* m_DSP = nullptr;
    std::atomic<bool> m_Active{false};
    std::atomic<bool> m_Live{true};
    // The processed block before it is mixed to another channel count; made once, so the callback never allocates.
    std::vector<float> m_Scratch;
};
