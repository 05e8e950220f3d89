/*
 * Keeps one kit reverb in step with a zone's place and room settings. Joining the update lists
 * makes the reverb through Init and switches it on; leaving only switches it off, and the
 * destructor releases it. Settings travel one way: ApplyPresetValues copies a preset into the
 * fields, GetReverbProperties turns the preset or the fields into a record, and ApplyProperties
 * sends that record to the reverb. Without running audio the fields can still be changed, and they
 * reach the reverb when Init next runs.
 */
#include "Runtime/Audio/AudioReverbZone.h"

#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

TAVIX_IMPLEMENT_OBJECT_CLASS(AudioReverbZone, kConcreteClass)

namespace
{
// Returns the kit only while audio runs. The pointer alone is not enough, as the kit object stays
// set after the audio system has closed.
AudioKit* Kit()
{
    AudioManager* manager = AudioManager::Instance();
    return manager != nullptr && manager->IsAudioOn() ? GetAudioKit() : nullptr;
}
} // namespace

AudioReverbZone::AudioReverbZone(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

AudioReverbZone::~AudioReverbZone()
{
    if (m_Reverb != nullptr)
        if (AudioKit* kit = Kit())
            kit->ReleaseReverb(m_Reverb);
    // Takes the zone out of the manager's list, which would otherwise still reach it after its
    // memory is gone.
    m_Node.Unlink();
}

template <class TransferFunction> void AudioReverbZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    transfer.TransferAsInt(m_ReverbPreset, "m_ReverbPreset");
    transfer.TransferAsInt(m_Room, "m_Room");
    transfer.TransferAsInt(m_RoomHF, "m_RoomHF");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.TransferAsInt(m_Reflections, "m_Reflections");
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    // The stored name "m_Reverb" belongs to the level field; the member m_Reverb is the kit's
    // object and is not stored.
    transfer.TransferAsInt(m_ReverbLevel, "m_Reverb");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_RoomRolloffFactor, "m_RoomRolloffFactor");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_LFReference, "m_LFReference");
    transfer.TransferAsInt(m_RoomLF, "m_RoomLF");
}

TAVIX_IMPLEMENT_TRANSFER(AudioReverbZone)

void AudioReverbZone::Reset()
{
    Super::Reset();
    // Set before ApplyPresetValues, which reads the preset from this field.
    m_ReverbPreset = 1;
    m_MinDistance = 10.0f;
    m_MaxDistance = 15.0f;
    ApplyPresetValues();
}

void AudioReverbZone::CheckConsistency()
{
    Super::CheckConsistency();
    ClampProperties();
}

void AudioReverbZone::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // For a standard preset this replaces the loaded room values with the preset's own.
    ApplyPresetValues();
    ApplyProperties();
}

void AudioReverbZone::JoinUpdateLists()
{
    // With audio off Init does nothing, yet the zone still joins the list, which is how the
    // manager finds it when reverbs are made again.
    Init();
    if (AudioManager* manager = AudioManager::Instance())
        manager->AddReverbZone(*this);
}

void AudioReverbZone::LeaveUpdateLists()
{
    // The reverb is kept, only inactive, so that joining again switches the same one back on.
    if (m_Reverb != nullptr)
        if (AudioKit* kit = Kit())
            kit->SetReverbActive(m_Reverb, false);
    m_Node.Unlink();
}

void AudioReverbZone::Update()
{
    AudioKit* kit = Kit();
    if (m_Reverb == nullptr || kit == nullptr)
        return;
    GameObject* gameObject = ResolveGameObject();
    Transform* transform = gameObject ? gameObject->FindComponent<Transform>() : nullptr;
    Vector3f position = transform ? transform->GetPosition() : Vector3f();
    kit->SetReverb3DAttributes(m_Reverb, &position, m_MinDistance, m_MaxDistance);
}

void AudioReverbZone::Init()
{
    AudioKit* kit = Kit();
    if (kit == nullptr)
        return;
    // An existing reverb is reused, so repeated calls do not pile up reverbs; after Cleanup the
    // pointer is null and a new one is made.
    if (m_Reverb == nullptr)
    {
        AudioKitResult result = kit->CreateReverb(&m_Reverb);
        if (result != kAudioKitOK)
        {
            ErrorString(AudioKitErrorString(result));
            // The other methods take a non-null pointer for a usable reverb, so a failed creation
            // must leave null.
            m_Reverb = nullptr;
            return;
        }
    }
    kit->SetReverbActive(m_Reverb, true);
    ApplyProperties();
}

void AudioReverbZone::ApplyProperties()
{
    AudioKit* kit = Kit();
    if (m_Reverb == nullptr || kit == nullptr)
        return;
    // Position and distances are not part of the properties record, so they are sent separately; a
    // new distance thus takes effect without waiting for the next frame.
    Update();
    AudioKitReverbProperties properties = GetReverbProperties(m_ReverbPreset);
    kit->SetReverbProperties(m_Reverb, &properties);
}

AudioKitReverbProperties AudioReverbZone::GetReverbProperties(int preset) const
{
    // A standard row wins over the fields: under preset 1 a changed room value is stored, but the
    // reverb still gets row 1.
    if (const AudioKitReverbProperties* row = AudioKitReverbPreset(preset))
        return *row;
    // The values are matched by position, so their order must follow the members of
    // AudioKitReverbProperties.
    return {0,
            -1,
            1.0f,
            m_Room,
            m_RoomHF,
            m_RoomLF,
            m_DecayTime,
            m_DecayHFRatio,
            1.0f,
            m_Reflections,
            m_ReflectionsDelay,
            m_ReverbLevel,
            m_ReverbDelay,
            0.25f,
            0.0f,
            m_HFReference,
            m_LFReference,
            m_Diffusion,
            m_Density,
            0x33f};
}

void AudioReverbZone::ApplyPresetValues()
{
    // Keeping the fields equal to the preset gives the user preset its starting point: going from
    // preset 5 to 27 first builds the record from the values preset 5 left here, so the room
    // sounds as before until a field is changed.
    AudioKitReverbProperties properties = GetReverbProperties(m_ReverbPreset);
    m_Room = properties.room;
    m_RoomHF = properties.roomHF;
    m_RoomLF = properties.roomLF;
    m_DecayTime = properties.decayTime;
    m_DecayHFRatio = properties.decayHFRatio;
    m_Reflections = properties.reflections;
    m_ReflectionsDelay = properties.reflectionsDelay;
    m_ReverbLevel = properties.reverb;
    m_ReverbDelay = properties.reverbDelay;
    m_HFReference = properties.hfReference;
    m_LFReference = properties.lfReference;
    m_Diffusion = properties.diffusion;
    m_Density = properties.density;
    m_RoomRolloffFactor = 0.0f;
}

void AudioReverbZone::SetReverbPreset(int preset)
{
    if (preset == m_ReverbPreset)
        return;
    m_ReverbPreset = preset;
    ApplyPresetValues();
    ApplyProperties();
}

void AudioReverbZone::ClampProperties()
{
    m_MinDistance = std::max(m_MinDistance, 0.0f);
    // Runs after the minimum is fixed, because it is measured against it: 20 and 15 become 20 and
    // 20, and -5 and -8 become 0 and 0.
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance);
    m_Room = std::clamp(m_Room, -10000, 0);
    m_RoomHF = std::clamp(m_RoomHF, -10000, 0);
    m_RoomLF = std::clamp(m_RoomLF, -10000, 0);
    m_DecayTime = std::clamp(m_DecayTime, 0.1f, 20.0f);
    m_DecayHFRatio = std::clamp(m_DecayHFRatio, 0.1f, 2.0f);
    m_Reflections = std::clamp(m_Reflections, -10000, 1000);
    m_ReflectionsDelay = std::clamp(m_ReflectionsDelay, 0.0f, 0.3f);
    m_ReverbLevel = std::clamp(m_ReverbLevel, -10000, 2000);
    m_ReverbDelay = std::clamp(m_ReverbDelay, 0.0f, 0.1f);
    m_HFReference = std::clamp(m_HFReference, 1000.0f, 20000.0f);
    m_LFReference = std::clamp(m_LFReference, 20.0f, 1000.0f);
    m_RoomRolloffFactor = std::clamp(m_RoomRolloffFactor, 0.0f, 10.0f);
    m_Diffusion = std::clamp(m_Diffusion, 0.0f, 100.0f);
    m_Density = std::clamp(m_Density, 0.0f, 100.0f);
}
