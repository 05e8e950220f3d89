#pragma once
// AudioReverbZone: places one of the kit's 3D reverbs at its game object, fully heard within the minimum distance of
// the listener and fading out at the maximum. Its room comes from one of the 27 standard presets or, with the user
// preset (27, or any number outside 0..26), from its own fields. The audio manager lists every enabled zone, moves
// its reverb each frame and makes the reverbs again after an audio reload. Main thread only.

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioReverbZone : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioReverbZone, Behaviour, kClassIDAudioReverbZone)
    TAVIX_DECLARE_TRANSFER(AudioReverbZone)
public:
    static constexpr int kUserPreset = 27;

    AudioReverbZone(MemLabel label, SInt32 creationMode);

    // Preset 1, distances 10 and 15, the preset's values.
    void Reset() override;
    void CheckConsistency() override;
    // The behaviour's awake, then the preset's values and the properties go to the reverb.
    void AwakeObject(AwakeMode awakeMode) override;
    // Joining: the reverb is made when missing and switched on, and the manager lists the zone.
    void JoinUpdateLists() override;
    // Leaving: the reverb is switched off and the zone leaves the manager's list.
    void LeaveUpdateLists() override;
    // Every frame: the reverb follows the game object.
    void Update() override;

    // Makes the kit reverb when missing (a failure is logged), switches it on and applies the properties.
    void Init();
    // Forgets the reverb: the audio system is closing and frees it.
    void Cleanup() { m_Reverb = nullptr; }
    // Position and distances, then the record of the current preset, to the reverb; nothing without one.
    void ApplyProperties();
    // Copies the preset's values into the fields and clears the room roll-off factor.
    void ApplyPresetValues();
    // Holds every field to its limits (the maximum distance at least the minimum).
    void ClampProperties();
    // The record of a preset: a standard row for 0..26, else the one built from the fields.
    AudioKitReverbProperties GetReverbProperties(int preset) const;
    AudioKitReverb* GetKitReverb() const { return m_Reverb; }

    // --- Script properties: each write stores, clamps every field and applies ---
    int GetReverbPreset() const { return m_ReverbPreset; }
    // Nothing happens for the current preset; otherwise its values are copied and applied.
    void SetReverbPreset(int preset);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float value) { Store(m_MinDistance, value); }
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float value) { Store(m_MaxDistance, value); }
    int GetRoom() const { return m_Room; }
    void SetRoom(int value) { Store(m_Room, value); }
    int GetRoomHF() const { return m_RoomHF; }
    void SetRoomHF(int value) { Store(m_RoomHF, value); }
    int GetRoomLF() const { return m_RoomLF; }
    void SetRoomLF(int value) { Store(m_RoomLF, value); }
    float GetDecayTime() const { return m_DecayTime; }
    void SetDecayTime(float value) { Store(m_DecayTime, value); }
    float GetDecayHFRatio() const { return m_DecayHFRatio; }
    void SetDecayHFRatio(float value) { Store(m_DecayHFRatio, value); }
    int GetReflections() const { return m_Reflections; }
    void SetReflections(int value) { Store(m_Reflections, value); }
    float GetReflectionsDelay() const { return m_ReflectionsDelay; }
    void SetReflectionsDelay(float value) { Store(m_ReflectionsDelay, value); }
    int GetReverb() const { return m_ReverbLevel; }
    void SetReverb(int value) { Store(m_ReverbLevel, value); }
    float GetReverbDelay() const { return m_ReverbDelay; }
    void SetReverbDelay(float value) { Store(m_ReverbDelay, value); }
    float GetHFReference() const { return m_HFReference; }
    void SetHFReference(float value) { Store(m_HFReference, value); }
    float GetLFReference() const { return m_LFReference; }
    void SetLFReference(float value) { Store(m_LFReference, value); }
    float GetRoomRolloffFactor() const { return m_RoomRolloffFactor; }
    void SetRoomRolloffFactor(float value) { Store(m_RoomRolloffFactor, value); }
    float GetDiffusion() const { return m_Diffusion; }
    void SetDiffusion(float value) { Store(m_Diffusion, value); }
    float GetDensity() const { return m_Density; }
    void SetDensity(float value) { Store(m_Density, value); }

    // The manager's zone list.
    ListNode<AudioReverbZone> m_Node{this};

protected:
    ~AudioReverbZone() override;

private:
    template <class T> void Store(T& field, T value)
    {
        field = value;
        ClampProperties();
        ApplyProperties();
    }

    float m_MinDistance = 10.0f;
    float m_MaxDistance = 15.0f;
    SInt32 m_ReverbPreset = 1;
    SInt32 m_Room = -1000;
    SInt32 m_RoomHF = -100;
    SInt32 m_RoomLF = 0;
    float m_DecayTime = 1.49f;
    float m_DecayHFRatio = 0.83f;
    SInt32 m_Reflections = -2602;
    float m_ReflectionsDelay = 0.007f;
    SInt32 m_ReverbLevel = 200;
    float m_ReverbDelay = 0.011f;
    float m_HFReference = 5000.0f;
    float m_LFReference = 250.0f;
    float m_RoomRolloffFactor = 0.0f;
    float m_Diffusion = 100.0f;
    float m_Density = 100.0f;
    AudioKitReverb* m_Reverb = nullptr;
};

void RegisterClass_AudioReverbZone();
