/*
 * Drives built-in effect units from the field tables that concrete filters supply, and chains them
 * together with script filters onto a channel group. GetDSP makes the unit on first need, sets its
 * bypass and sends its parameters; both joining the update lists and ChainFilters go through it.
 * Resetting, clamping and sending walk the table and the value array side by side, so entry i of
 * one must belong to entry i of the other. When the kit closes, Cleanup drops the pointer, and a
 * later GetDSP makes a new unit.
 */
#include "Runtime/Audio/AudioFilter.h"

#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <vector>

TAVIX_IMPLEMENT_OBJECT_CLASS(AudioFilter, kAbstractClass)

namespace
{
const AudioScriptFilterHooks* g_ScriptFilterHooks = nullptr;

AudioKit* Kit()
{
    AudioManager* manager = AudioManager::Instance();
    return manager != nullptr && manager->IsAudioOn() ? GetAudioKit() : nullptr;
}
} // namespace

void SetAudioScriptFilterHooks(const AudioScriptFilterHooks* hooks)
{
    g_ScriptFilterHooks = hooks;
}

void ForgetScriptFilterDSPs()
{
    // Both the table and its entry may be null, which leaves no script filters to tell.
    if (g_ScriptFilterHooks != nullptr && g_ScriptFilterHooks->ForgetScriptFilterDSPs != nullptr)
        g_ScriptFilterHooks->ForgetScriptFilterDSPs();
}

AudioFilter::AudioFilter(MemLabel label, SInt32 creationMode, int dspType)
    : Behaviour(label, creationMode), m_DSPType(dspType)
{
}

AudioFilter::~AudioFilter()
{
    // Cleanup nulls the pointer when the kit closes, so a unit the kit has freed is not released a
    // second time here.
    if (m_DSP != nullptr)
        if (AudioKit* kit = Kit())
            kit->ReleaseDSP(m_DSP);
}

template <class TransferFunction> void AudioFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(AudioFilter)
TAVIX_INSTANTIATE_TRANSFER(AudioFilter)

void AudioFilter::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    UpdateParameters();
}

void AudioFilter::Reset()
{
    Super::Reset();
    ResetFields();
}

// Relies on the concrete class's GetFields and GetFieldValues, so it cannot run from this class's
// own constructor, where both are still pure virtual.
void AudioFilter::ResetFields()
{
    std::span<const AudioFilterField> fields = GetFields();
    float* values = GetFieldValues();
    for (std::size_t i = 0; i < fields.size(); ++i)
        values[i] = fields[i].defaultValue;
}

void AudioFilter::CheckConsistency()
{
    Super::CheckConsistency();
    std::span<const AudioFilterField> fields = GetFields();
    float* values = GetFieldValues();
    for (std::size_t i = 0; i < fields.size(); ++i)
        values[i] = std::clamp(values[i], fields[i].minimum, fields[i].maximum);
}

AudioKitDSP* AudioFilter::GetDSP()
{
    AudioKit* kit = Kit();
    if (m_DSP == nullptr && m_DSPType != kNoUnit && kit != nullptr)
    {
        AudioKitResult result = kit->CreateDSPByType(m_DSPType, &m_DSP);
        if (result != kAudioKitOK)
        {
            ErrorString(AudioKitErrorString(result));
            m_DSP = nullptr;
            return nullptr;
        }
        kit->SetDSPBypass(m_DSP, !GetEnabled());
        // A unit made again after an audio reload would otherwise play with the kit's defaults until the next write.
        UpdateParameters();
    }
    return m_DSP;
}

void AudioFilter::Cleanup()
{
    m_DSP = nullptr;
}

void AudioFilter::JoinUpdateLists()
{
    // Noted before GetDSP, which sends the parameters itself when it makes the unit. Only a unit
    // that already existed needs them sent again below.
    bool made = m_DSP == nullptr;
    if (GetDSP() == nullptr)
        return;
    if (!made)
        UpdateParameters();
    Kit()->SetDSPBypass(m_DSP, false);
}

void AudioFilter::LeaveUpdateLists()
{
    if (m_DSP != nullptr)
        if (AudioKit* kit = Kit())
            kit->SetDSPBypass(m_DSP, true);
}

void AudioFilter::UpdateParameters()
{
    AudioKit* kit = Kit();
    if (m_DSP == nullptr || kit == nullptr)
        return;
    std::span<const AudioFilterField> fields = GetFields();
    const float* values = GetFieldValues();
    // Tables are in file order, which need not be parameter order: the reverb's reflections delay
    // is the last entry but drives parameter 6, so sorting sends it between 5 and 7. Entries with
    // parameter -1 are stored and clamped but not sent.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].parameter >= 0)
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return fields[a].parameter < fields[b].parameter; });
    for (std::size_t i : order)
        kit->SetDSPParameter(m_DSP, fields[i].parameter, values[i]);
}

void AudioFilter::SetField(int index, float value)
{
    // The index is the position in the field table, not the kit's parameter number. The full send
    // that follows is virtual, so a filter that derives values from its fields gets to do so on
    // each write.
    GetFieldValues()[index] = value;
    UpdateParameters();
}

AudioKitDSP* AudioFilter::FirstScriptFilterDSP(GameObject& gameObject)
{
    if (Kit() == nullptr || g_ScriptFilterHooks == nullptr || g_ScriptFilterHooks->GetScriptFilterDSP == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        // Built-in filters are passed over, so the hook is asked only about other components.
        if (component == nullptr || Object::ClassDerivesFrom(component, kClassID))
            continue;
        if (AudioKitDSP* dsp = g_ScriptFilterHooks->GetScriptFilterDSP(*component))
            return dsp;
    }
    return nullptr;
}

void AudioFilter::ChainFilters(GameObject& gameObject, AudioKitChannelGroup* group, AudioKitDSP* except)
{
    AudioKit* kit = Kit();
    if (kit == nullptr || group == nullptr)
        return;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr)
            continue;
        // A disabled filter is asked for its unit too. The unit joins the chain bypassed, so
        // enabling the filter later only has to switch the bypass off, without building the chain
        // again.
        AudioKitDSP* dsp = nullptr;
        if (Object::ClassDerivesFrom(component, kClassID))
            dsp = static_cast<AudioFilter*>(component)->GetDSP();
        else if (g_ScriptFilterHooks != nullptr && g_ScriptFilterHooks->GetScriptFilterDSP != nullptr)
            dsp = g_ScriptFilterHooks->GetScriptFilterDSP(*component);
        if (dsp != nullptr && dsp != except)
            kit->AddChannelGroupDSP(group, dsp);
    }
}
