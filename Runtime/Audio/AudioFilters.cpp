/*
 * Gives each concrete effect filter its unit type and field table, and adds what a table of floats
 * cannot express. Constructors fill the values from the table, Transfer moves them in table order,
 * and the base clamps and sends them. On top of that the echo has an integer delay sent ahead of
 * its table, the low-pass a curve that turns distance into a cutoff, and the reverb a preset that
 * overwrites fields before each send. These extras sit in overrides that also call the base, and
 * the order of the two steps matters in several of them.
 */
#include "Runtime/Audio/AudioFilters.h"

#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>
#include <limits>

TAVIX_IMPLEMENT_OBJECT_CLASS(AudioChorusFilter, kConcreteClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(AudioDistortionFilter, kConcreteClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(AudioEchoFilter, kConcreteClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(AudioHighPassFilter, kConcreteClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(AudioLowPassFilter, kConcreteClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(AudioReverbFilter, kConcreteClass)

namespace
{
// An entry's position is also the index of its value. Reordering a table therefore changes the
// order of transfer and, for the low-pass and reverb filters, must be matched in the constants
// that index m_Values.
const AudioFilterField kChorusFields[] = {
    {"m_DryMix", 0.5f, 0.0f, 1.0f, 0},  {"m_WetMix1", 0.5f, 0.0f, 1.0f, 1},  {"m_WetMix2", 0.5f, 0.0f, 1.0f, 2},
    {"m_WetMix3", 0.5f, 0.0f, 1.0f, 3}, {"m_Delay", 40.0f, 0.1f, 100.0f, 4}, {"m_Rate", 0.8f, 0.0f, 20.0f, 5},
    {"m_Depth", 0.03f, 0.0f, 1.0f, 6},  {"m_FeedBack", 0.0f, 0.0f, 1.0f, 7},
};
const AudioFilterField kDistortionFields[] = {{"m_DistortionLevel", 0.5f, 0.0f, 1.0f, 0}};
// Parameter 2 of the echo unit (its channel limit) is never set.
const AudioFilterField kEchoFields[] = {
    {"m_DecayRatio", 0.5f, 0.0f, 1.0f, 1},
    {"m_WetMix", 1.0f, 0.0f, 1.0f, 4},
    {"m_DryMix", 1.0f, 0.0f, 1.0f, 3},
};
const AudioFilterField kHighPassFields[] = {
    {"m_CutoffFrequency", 5000.0f, 10.0f, 22000.0f, 0},
    {"m_HighpassResonanceQ", 1.0f, 1.0f, 10.0f, 1},
};
// The cutoff limits, 10 and 22000, are also the two ends onto which ApplyDistance maps the curve.
const AudioFilterField kLowPassFields[] = {
    {"m_CutoffFrequency", 5000.0f, 10.0f, 22000.0f, 0},
    {"m_LowpassResonanceQ", 1.0f, 1.0f, 10.0f, 1},
};
// Used with both signs as a pair of limits that leaves every finite value as it is; an infinite
// one is pulled back to the largest float.
constexpr float kNoLimit = std::numeric_limits<float>::max();
// Room roll-off drives no parameter. Its limits are the reverb zone's for the same factor, [0, 10], so that its
// default of 10 lies inside them.
const AudioFilterField kReverbFields[] = {
    {"m_DryLevel", 0.0f, -10000.0f, 0.0f, 0},
    {"m_Room", 0.0f, -10000.0f, 0.0f, 1},
    {"m_RoomHF", 0.0f, -10000.0f, 0.0f, 2},
    {"m_RoomRolloff", 10.0f, 0.0f, 10.0f, -1},
    {"m_DecayTime", 1.0f, 0.1f, 20.0f, 3},
    {"m_DecayHFRatio", 0.5f, 0.1f, 2.0f, 4},
    {"m_ReflectionsLevel", -10000.0f, -10000.0f, 1000.0f, 5},
    {"m_ReverbLevel", 0.0f, -10000.0f, 2000.0f, 7},
    {"m_ReverbDelay", 0.04f, 0.0f, 0.1f, 8},
    {"m_Diffusion", 100.0f, 0.0f, 100.0f, 9},
    {"m_Density", 100.0f, 0.0f, 100.0f, 10},
    {"m_HFReference", 5000.0f, 20.0f, 20000.0f, 11},
    {"m_RoomLF", 0.0f, -10000.0f, 0.0f, 12},
    {"m_LFReference", 250.0f, 20.0f, 10000.0f, 13},
    {"m_ReflectionsDelay", 0.0f, -kNoLimit, kNoLimit, 6},
};
// The delay is an unsigned integer and so stands outside the float table. The echo filter has to
// reset, clamp, transfer and send it itself.
constexpr UInt32 kEchoDelayDefault = 500, kEchoDelayMinimum = 10, kEchoDelayMaximum = 5000;
} // namespace

// --- Chorus ---

AudioChorusFilter::AudioChorusFilter(MemLabel label, SInt32 creationMode)
    : AudioFilter(label, creationMode, kAudioKitDSPChorus)
{
    // Called in the concrete constructor because the base constructor cannot yet reach this
    // class's table.
    ResetFields();
}

std::span<const AudioFilterField> AudioChorusFilter::GetFields() const
{
    return kChorusFields;
}

template <class TransferFunction> void AudioChorusFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferFields(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(AudioChorusFilter)

// --- Distortion ---

AudioDistortionFilter::AudioDistortionFilter(MemLabel label, SInt32 creationMode)
    : AudioFilter(label, creationMode, kAudioKitDSPDistortion)
{
    ResetFields();
}

std::span<const AudioFilterField> AudioDistortionFilter::GetFields() const
{
    return kDistortionFields;
}

template <class TransferFunction> void AudioDistortionFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferFields(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(AudioDistortionFilter)

// --- Echo ---

AudioEchoFilter::AudioEchoFilter(MemLabel label, SInt32 creationMode)
    : AudioFilter(label, creationMode, kAudioKitDSPEcho)
{
    ResetFields();
}

std::span<const AudioFilterField> AudioEchoFilter::GetFields() const
{
    return kEchoFields;
}

template <class TransferFunction> void AudioEchoFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The delay precedes the table's fields in the file, so it is transferred first.
    transfer.TransferAsInt(m_Delay, "m_Delay");
    TransferFields(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(AudioEchoFilter)

void AudioEchoFilter::Reset()
{
    Super::Reset();
    m_Delay = kEchoDelayDefault;
}

void AudioEchoFilter::CheckConsistency()
{
    Super::CheckConsistency();
    m_Delay = std::clamp(m_Delay, kEchoDelayMinimum, kEchoDelayMaximum);
}

// The base's checks come too late for the delay, which goes straight to the kit, so the unit and
// the audio state are tested here as well. Together with the sorted table the send order is 0, 1,
// 3, 4.
void AudioEchoFilter::UpdateParameters()
{
    // The delay is parameter 0, ahead of the table's.
    if (m_DSP != nullptr)
        if (AudioManager* manager = AudioManager::Instance(); manager != nullptr && manager->IsAudioOn())
            GetAudioKit()->SetDSPParameter(m_DSP, 0, float(m_Delay));
    Super::UpdateParameters();
}

// The limits of 10 and 5000 are not applied here but in CheckConsistency. The fraction is dropped:
// 250.9 is stored as 250, and -3 as 0.
void AudioEchoFilter::SetDelay(float delay)
{
    // Converting a negative, huge or missing number to an unsigned integer is undefined: hold it to the range first
    // (4294967040 is the largest float below 2^32).
    if (std::isnan(delay))
        delay = 0.0f;
    m_Delay = UInt32(std::clamp(delay, 0.0f, 4294967040.0f));
    UpdateParameters();
}

// --- High-pass ---

AudioHighPassFilter::AudioHighPassFilter(MemLabel label, SInt32 creationMode)
    : AudioFilter(label, creationMode, kAudioKitDSPHighPass)
{
    ResetFields();
}

std::span<const AudioFilterField> AudioHighPassFilter::GetFields() const
{
    return kHighPassFields;
}

template <class TransferFunction> void AudioHighPassFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferFields(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(AudioHighPassFilter)

// --- Low-pass ---

AudioLowPassFilter::AudioLowPassFilter(MemLabel label, SInt32 creationMode)
    : AudioFilter(label, creationMode, kAudioKitDSPLowPass)
{
    ResetFields();
}

std::span<const AudioFilterField> AudioLowPassFilter::GetFields() const
{
    return kLowPassFields;
}

template <class TransferFunction> void AudioLowPassFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // Files up to version 2 hold curve key times as distances, later ones as fractions of the
    // source's maximum distance. The conversion needs the source on the same game object, so it is
    // only noted here and done in AwakeObject.
    if (transfer.StoredVersionAtMost(2))
        m_NeedsConversion = true;
    TransferFields(transfer);
    transfer.Transfer(m_Curve, "lowpassLevelCustomCurve");
}

TAVIX_IMPLEMENT_TRANSFER(AudioLowPassFilter)

void AudioLowPassFilter::Reset()
{
    Super::Reset();
    // The curve is about to be replaced, so a conversion still pending from a load must not
    // rescale the new one.
    m_NeedsConversion = false;
    // Emptied so that CheckConsistency builds the single key afresh from the default cutoff: 1 -
    // 5000 / 22000, about 0.773.
    m_Curve.Assign(nullptr, nullptr);
    CheckConsistency();
}

void AudioLowPassFilter::CheckConsistency()
{
    // The base goes first because the key below is computed from the clamped cutoff. With the
    // cutoff between 10 and 22000, the key's value stays between 0 and just under 1.
    Super::CheckConsistency();
    if (m_Curve.GetKeyCount() == 0)
        m_Curve.AddKey(Keyframe(0.0f, 1.0f - m_Values[kCutoffFrequency] / 22000.0f));
}

void AudioLowPassFilter::AwakeObject(AwakeMode awakeMode)
{
    if (m_NeedsConversion)
    {
        // Converted once: a second awake must not divide the key times again. A maximum distance of 0 (a damaged
        // file) has no normalized form, so the curve stays as it is rather than turning into infinities.
        m_NeedsConversion = false;
        // With a maximum distance of 500, a key at 250 moves to 0.5. Without a game object or a
        // source the times stay as read, and since the flag is already cleared, no later awake
        // tries again.
        GameObject* gameObject = ResolveGameObject();
        AudioSource* source = gameObject ? gameObject->FindComponent<AudioSource>() : nullptr;
        if (source != nullptr && source->GetMaxDistance() > 0.000001f)
            m_Curve.ScaleTime(1.0f / source->GetMaxDistance());
    }
    Super::AwakeObject(awakeMode);
}

// Sets the cutoff from the curve at t, which is on the same scale as the key times. A curve of
// fewer than two keys does not vary with distance, so the stored cutoff then stands.
void AudioLowPassFilter::ApplyDistance(float t)
{
    if (m_Curve.GetKeyCount() < 2)
        return;
    auto [first, last] = m_Curve.KeyTimeRange();
    // A curve value of 0 gives 22000, 0.5 gives 11005 and 1 gives 10. Holding t to the key range
    // makes distances beyond either end use the end key's value. The result replaces the stored
    // cutoff, so GetField returns the computed one afterwards.
    m_Values[kCutoffFrequency] = 22000.0f - m_Curve.EvaluateWithoutCache(std::clamp(t, first, last)) * 21990.0f;
    UpdateParameters();
}

// --- Reverb ---

AudioReverbFilter::AudioReverbFilter(MemLabel label, SInt32 creationMode)
    : AudioFilter(label, creationMode, kAudioKitDSPSfxReverb)
{
    ResetFields();
}

std::span<const AudioFilterField> AudioReverbFilter::GetFields() const
{
    return kReverbFields;
}

template <class TransferFunction> void AudioReverbFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferFields(transfer);
    transfer.TransferAsInt(m_ReverbPreset, "m_ReverbPreset");
}

TAVIX_IMPLEMENT_TRANSFER(AudioReverbFilter)

void AudioReverbFilter::Reset()
{
    Super::Reset();
    // Without this, a preset chosen earlier would overwrite the defaults just restored at the next
    // send.
    m_ReverbPreset = kUserPreset;
}

// Copies the chosen preset over the stored fields. The dry level, the room roll-off and the
// reflections delay are left as they are, and without a preset for the number nothing changes.
void AudioReverbFilter::ApplyPreset()
{
    // A negative preset is the user's too: it must not index the table.
    const AudioKitReverbProperties* preset = AudioKitReverbPreset(m_ReverbPreset);
    if (preset == nullptr)
        return;
    m_Values[kRoom] = float(preset->room);
    m_Values[kRoomHF] = float(preset->roomHF);
    m_Values[kRoomLF] = float(preset->roomLF);
    m_Values[kReflectionsLevel] = float(preset->reflections);
    m_Values[kReverbLevel] = float(preset->reverb);
    m_Values[kDecayTime] = preset->decayTime;
    m_Values[kDecayHFRatio] = preset->decayHFRatio;
    m_Values[kReverbDelay] = preset->reverbDelay;
    m_Values[kHFReference] = preset->hfReference;
    m_Values[kLFReference] = preset->lfReference;
    m_Values[kDiffusion] = preset->diffusion;
    m_Values[kDensity] = preset->density;
}

void AudioReverbFilter::UpdateParameters()
{
    // Must come before the base sends the values, or the unit would get the old ones. While a
    // preset is chosen, a write through SetField to a field it covers is replaced here before it
    // reaches the unit.
    ApplyPreset();
    Super::UpdateParameters();
}

// Going from a preset back to the user's setting does not bring earlier values back: the fields
// keep the preset's numbers, which can then be edited one by one.
void AudioReverbFilter::SetReverbPreset(int preset)
{
    m_ReverbPreset = preset;
    UpdateParameters();
}
