#pragma once
// AudioFilter: the abstract base of the built-in filter components. Each wraps one effect unit of the audio kit, made
// by type when first needed and released with the component; the unit is bypassed while the component is disabled or
// inactive, and the sources and the listener on the same game object chain it into their sound path.
//
// A filter's settings are float fields described once in a table (file name, default, limits, the kit parameter each
// drives); the base resets, clamps and sends them from that table, so a filter class only lists its fields. Values
// written by scripts are stored unclamped: the kit clamps what it receives to its own ranges. Main thread only.

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"
#include "Runtime/GameCode/Behaviour.h"

#include <span>

// One float field of a filter, in file order.
struct AudioFilterField
{
    const char* name;
    float defaultValue, minimum, maximum;
    int parameter; // the kit parameter it drives; -1 for none
};

class Component;
class GameObject;

// The script side of filters: a script behaviour whose script reads audio blocks has a custom filter, which the
// script bindings keep. They register the hooks at start-up; without them the chains hold built-in filters only.
struct AudioScriptFilterHooks
{
    // The unit of the component's script filter, made when its script reads audio and its game object is active;
    // null for any other component.
    AudioKitDSP* (*GetScriptFilterDSP)(Component& component);
    // The kit is closing and frees every unit: the script filters forget theirs.
    void (*ForgetScriptFilterDSPs)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetAudioScriptFilterHooks(const AudioScriptFilterHooks* hooks);
// Every script filter forgets its unit (the kit is closing).
void ForgetScriptFilterDSPs();

class AudioFilter : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioFilter, Behaviour, kClassIDAudioFilter)
    TAVIX_DECLARE_TRANSFER(AudioFilter)
public:
    // The unit type of a filter that has no built-in unit.
    static constexpr int kNoUnit = 65536;

    AudioFilter(MemLabel label, SInt32 creationMode, int dspType);

    // The behaviour's awake, then the parameters go to the unit.
    void AwakeObject(AwakeMode awakeMode) override;
    // The field defaults.
    void Reset() override;
    // Every field held to its limits, in field order.
    void CheckConsistency() override;
    // Joining: the unit is made when missing, gets the parameters, and its bypass goes off.
    void JoinUpdateLists() override;
    // Leaving: the unit is bypassed and stays where it is chained.
    void LeaveUpdateLists() override;

    // The unit, made when missing (bypassed unless the component is enabled, and given the parameters); null without
    // audio or on failure.
    AudioKitDSP* GetDSP();
    // Forgets the unit: the audio system is closing and frees it.
    void Cleanup();
    // Sends every field to the unit, in ascending parameter order; nothing without a unit.
    virtual void UpdateParameters();

    int GetDSPType() const { return m_DSPType; }
    // Chains the units of the game object's filters and script filters, in component order, onto the group's chain
    // (each unit leaves wherever it was). Filters without a unit, and the excepted unit, are skipped.
    static void ChainFilters(GameObject& gameObject, AudioKitChannelGroup* group, AudioKitDSP* except = nullptr);
    // The unit of the game object's first script filter (made when needed); null when it has none.
    static AudioKitDSP* FirstScriptFilterDSP(GameObject& gameObject);

    // The float fields, for the script properties: the stored value as written, then the parameters are sent.
    float GetField(int index) const { return GetFieldValues()[index]; }
    void SetField(int index, float value);

protected:
    ~AudioFilter() override;

    virtual std::span<const AudioFilterField> GetFields() const = 0;
    virtual float* GetFieldValues() = 0;
    const float* GetFieldValues() const { return const_cast<AudioFilter*>(this)->GetFieldValues(); }
    // The table's defaults; the concrete constructors call it so that fields a file lacks keep them.
    void ResetFields();
    // The field table's values through the transfer, in file order.
    template <class TransferFunction> void TransferFields(TransferFunction& transfer)
    {
        std::span<const AudioFilterField> fields = GetFields();
        float* values = GetFieldValues();
        for (std::size_t i = 0; i < fields.size(); ++i)
            transfer.Transfer(values[i], fields[i].name);
    }

    AudioKitDSP* m_DSP = nullptr;

private:
    int m_DSPType;
};

void RegisterClass_AudioFilter();
