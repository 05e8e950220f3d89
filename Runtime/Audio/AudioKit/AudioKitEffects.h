#pragma once
// The kit's built-in effect units: three-tap chorus, waveshaper distortion, feedback echo, resonant biquad low- and
// high-pass, and an I3DL2-style reverb (early reflections and a late feedback delay network). A unit made by type owns
// one effect; the mixer runs it in place of a read callback. Each effect keeps its parameters in a table of named
// ranges and clamps every value it is given to its range, so callers may pass what scripts wrote unchecked.
//
// An effect holds its own delay lines and filter memory between blocks; they start again from silence when the
// sample rate or channel count it is run with changes, or when a parameter changes the length of a delay line.

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"

#include <memory>
#include <vector>

struct AudioKitEffectParameter
{
    const char* name;
    float minimum, maximum, defaultValue;
};

class AudioKitEffect
{
public:
    static constexpr int kMaxParameters = 16;

    virtual ~AudioKitEffect() = default;

    int GetParameterCount() const { return m_ParameterCount; }
    const AudioKitEffectParameter& GetParameterInfo(int index) const { return m_Table[index]; }
    // Stores value clamped to the parameter's range; false for an index outside the table or a value that is not
    // finite (nothing changes then).
    bool SetParameter(int index, float value);
    float GetParameter(int index) const { return m_Values[index]; }
    // Turns frames interleaved frames of channels (1..16) into out; in and out may not alias.
    void Process(const float* in, float* out, UInt32 frames, int channels, int sampleRate);

protected:
    AudioKitEffect(const AudioKitEffectParameter* table, int count);
    // Sizes the state for m_SampleRate and m_Channels and clears it.
    virtual void Configure() = 0;
    // Recomputes what depends on the parameters, before the next block.
    virtual void Update() {}
    virtual void Run(const float* in, float* out, UInt32 frames) = 0;

    const AudioKitEffectParameter* m_Table;
    int m_ParameterCount;
    float m_Values[kMaxParameters] = {};
    int m_SampleRate = 0;
    int m_Channels = 0;

private:
    bool m_Changed = true;
};

// The effect of a built-in unit type (AudioKitDSPType); null for a type that has none.
std::unique_ptr<AudioKitEffect> MakeAudioKitEffect(int type);

// Millibels to a linear gain; -10000 and below is silence.
float AudioKitMillibelsToGain(float millibels);
