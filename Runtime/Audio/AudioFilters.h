#pragma once
// The built-in filter components, each a field table over one kit effect (AudioFilter holds the logic): chorus,
// distortion, echo, high-pass, low-pass and reverb. The echo keeps its delay as a whole number of milliseconds outside
// the table; the low-pass adds a curve of its level over the distance of the source on its game object; the reverb
// takes twelve of its fields from one of the kit's standard presets unless its preset is the user's.

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Math/AnimationCurve.h"

class AudioChorusFilter : public AudioFilter
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioChorusFilter, AudioFilter, kClassIDAudioChorusFilter)
    TAVIX_DECLARE_TRANSFER(AudioChorusFilter)
public:
    enum Field
    {
        kDryMix,
        kWetMix1,
        kWetMix2,
        kWetMix3,
        kDelay,
        kRate,
        kDepth,
        kFeedback,
        kFieldCount
    };
    AudioChorusFilter(MemLabel label, SInt32 creationMode);

protected:
    ~AudioChorusFilter() override = default;
    std::span<const AudioFilterField> GetFields() const override;
    float* GetFieldValues() override { return m_Values; }

private:
    float m_Values[kFieldCount] = {};
};

class AudioDistortionFilter : public AudioFilter
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioDistortionFilter, AudioFilter, kClassIDAudioDistortionFilter)
    TAVIX_DECLARE_TRANSFER(AudioDistortionFilter)
public:
    enum Field
    {
        kDistortionLevel,
        kFieldCount
    };
    AudioDistortionFilter(MemLabel label, SInt32 creationMode);

protected:
    ~AudioDistortionFilter() override = default;
    std::span<const AudioFilterField> GetFields() const override;
    float* GetFieldValues() override { return m_Values; }

private:
    float m_Values[kFieldCount] = {};
};

class AudioEchoFilter : public AudioFilter
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioEchoFilter, AudioFilter, kClassIDAudioEchoFilter)
    TAVIX_DECLARE_TRANSFER(AudioEchoFilter)
public:
    // The table's fields; the delay comes before them in the file.
    enum Field
    {
        kDecayRatio,
        kWetMix,
        kDryMix,
        kFieldCount
    };
    AudioEchoFilter(MemLabel label, SInt32 creationMode);

    void Reset() override;
    void CheckConsistency() override;
    void UpdateParameters() override;

    UInt32 GetDelay() const { return m_Delay; }
    // Milliseconds, truncated to a whole number; values below 0 or beyond the integer's range are held to it first.
    void SetDelay(float delay);

protected:
    ~AudioEchoFilter() override = default;
    std::span<const AudioFilterField> GetFields() const override;
    float* GetFieldValues() override { return m_Values; }

private:
    UInt32 m_Delay = 500;
    float m_Values[kFieldCount] = {};
};

class AudioHighPassFilter : public AudioFilter
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioHighPassFilter, AudioFilter, kClassIDAudioHighPassFilter)
    TAVIX_DECLARE_TRANSFER(AudioHighPassFilter)
public:
    enum Field
    {
        kCutoffFrequency,
        kResonanceQ,
        kFieldCount
    };
    AudioHighPassFilter(MemLabel label, SInt32 creationMode);

protected:
    ~AudioHighPassFilter() override = default;
    std::span<const AudioFilterField> GetFields() const override;
    float* GetFieldValues() override { return m_Values; }

private:
    float m_Values[kFieldCount] = {};
};

class AudioLowPassFilter : public AudioFilter
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioLowPassFilter, AudioFilter, kClassIDAudioLowPassFilter)
    TAVIX_DECLARE_TRANSFER(AudioLowPassFilter)
public:
    enum Field
    {
        kCutoffFrequency,
        kResonanceQ,
        kFieldCount
    };
    AudioLowPassFilter(MemLabel label, SInt32 creationMode);

    // Files before version 3 kept the curve over metres: waking turns it into one over distance / MaxDistance of
    // the source on the game object, once.
    void AwakeObject(AwakeMode awakeMode) override;
    // Defaults, and the curve down to the one key the check makes.
    void Reset() override;
    // The limits, then a missing curve becomes one key at the cutoff's level.
    void CheckConsistency() override;

    // A source's channel update at normalized distance t: with two keys or more the curve sets the cutoff
    // (22000 Hz at level 0, 10 Hz at level 1) and the parameters are sent; a single key leaves the cutoff alone.
    void ApplyDistance(float t);
    AnimationCurve& GetCurve() { return m_Curve; }
    bool NeedsCurveConversion() const { return m_NeedsConversion; }

protected:
    ~AudioLowPassFilter() override = default;
    std::span<const AudioFilterField> GetFields() const override;
    float* GetFieldValues() override { return m_Values; }

private:
    AnimationCurve m_Curve;
    float m_Values[kFieldCount] = {};
    bool m_NeedsConversion = false;
};

class AudioReverbFilter : public AudioFilter
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioReverbFilter, AudioFilter, kClassIDAudioReverbFilter)
    TAVIX_DECLARE_TRANSFER(AudioReverbFilter)
public:
    enum Field
    {
        kDryLevel,
        kRoom,
        kRoomHF,
        kRoomRolloff,
        kDecayTime,
        kDecayHFRatio,
        kReflectionsLevel,
        kReverbLevel,
        kReverbDelay,
        kDiffusion,
        kDensity,
        kHFReference,
        kRoomLF,
        kLFReference,
        kReflectionsDelay,
        kFieldCount
    };
    // The preset that leaves the fields as they are.
    static constexpr int kUserPreset = 27;

    AudioReverbFilter(MemLabel label, SInt32 creationMode);

    void Reset() override;
    // The preset's values first, then the fields go to the unit.
    void UpdateParameters() override;

    int GetReverbPreset() const { return m_ReverbPreset; }
    // Stores the preset, copies its values and sends the parameters.
    void SetReverbPreset(int preset);

protected:
    ~AudioReverbFilter() override = default;
    std::span<const AudioFilterField> GetFields() const override;
    float* GetFieldValues() override { return m_Values; }

private:
    // With a standard preset (0..26) its twelve values overwrite the fields; anything else is the user's.
    void ApplyPreset();

    float m_Values[kFieldCount] = {};
    SInt32 m_ReverbPreset = kUserPreset;
};

void RegisterClass_AudioChorusFilter();
void RegisterClass_AudioDistortionFilter();
void RegisterClass_AudioEchoFilter();
void RegisterClass_AudioHighPassFilter();
void RegisterClass_AudioLowPassFilter();
void RegisterClass_AudioReverbFilter();
