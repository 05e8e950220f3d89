#include "Runtime/Export/ScriptAudioFilter.h"

#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedThreadAttach.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/EngineContainers.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// A behaviour's filter. The mixer thread never touches the behaviour: it reads the copy of what it needs (the
// instance's handle, the method, the domain) that the main thread makes under the DSP lock, and uses managed arrays
// made ahead. The array for the kit's usual block is made on the main thread with the filter; a block of another
// size (a short last block, another channel count) gets a spare array, made again only when that size changes.
class ScriptAudioFilter
{
public:
    ScriptAudioFilter(MonoBehaviour& behaviour, UInt32 blockSamples)
        : m_InstanceID(behaviour.GetInstanceID()),
          m_Filter(std::make_unique<AudioCustomFilter>(&Process, this, blockSamples))
    {
        m_Block = NewArray(blockSamples);
        Bind(behaviour);
    }
    ~ScriptAudioFilter()
    {
        m_Filter.reset(); // no block runs once the unit is released, so the handles can go
        for (UInt32 handle : {m_Instance, m_Block, m_Spare})
            if (handle != 0)
                gMono.mono_gchandle_free(handle);
    }

    // Takes the behaviour's current instance and method.
    void Bind(MonoBehaviour& behaviour)
    {
        AudioKit* kit = GetAudioKit();
        if (kit != nullptr)
            kit->LockDSP();
        if (m_Instance != 0)
            gMono.mono_gchandle_free(m_Instance);
        MonoObject* instance = behaviour.GetInstance();
        m_Instance = instance != nullptr ? gMono.mono_gchandle_new(instance, false) : 0;
        m_Method = behaviour.GetMethod(kOnAudioFilterReadSlot);
        m_Domain = gMono.mono_domain_get();
        if (kit != nullptr)
            kit->UnlockDSP();
    }

    AudioCustomFilter& GetFilter() { return *m_Filter; }

private:
    static UInt32 NewArray(UInt32 length)
    {
        MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), CorlibClass("System", "Single"), length);
        return array != nullptr ? gMono.mono_gchandle_new(reinterpret_cast<MonoObject*>(array), true) : 0;
    }

    // The array of exactly that length; null when none can be had.
    MonoArray* ArrayOfLength(UInt32 length)
    {
        for (UInt32 handle : {m_Block, m_Spare})
        {
            auto* array = reinterpret_cast<MonoArray*>(handle != 0 ? gMono.mono_gchandle_get_target(handle) : nullptr);
            if (array != nullptr && ManagedArrayLength(array) == length)
                return array;
        }
        if (m_Spare != 0)
            gMono.mono_gchandle_free(m_Spare);
        m_Spare = NewArray(length);
        return reinterpret_cast<MonoArray*>(m_Spare != 0 ? gMono.mono_gchandle_get_target(m_Spare) : nullptr);
    }

    // On the mixer thread, under the DSP lock: the block goes through the script's method.
    static bool Process(void* client, const float* in, float* out, UInt32 frames, int channels)
    {
        auto* self = static_cast<ScriptAudioFilter*>(client);
        if (self == nullptr || self->m_Instance == 0 || self->m_Method == nullptr)
            return false;
        const bool attach = !Thread::IsMainThread();
        if (attach && AttachThreadToManagedRuntime(self->m_Domain) == 0)
            return false;
        bool processed = false;
        const UInt32 count = frames * UInt32(channels);
        if (MonoArray* array = self->ArrayOfLength(count))
        {
            float* data = static_cast<float*>(ManagedArrayData(array));
            std::memcpy(data, in, count * sizeof(float));
            MonoObject* instance = gMono.mono_gchandle_get_target(self->m_Instance);
            int channelCount = channels;
            void* arguments[] = {array, &channelCount};
            MonoObject* exception = nullptr;
            CallManagedMethodFor(self->m_InstanceID, self->m_Method, instance, arguments, &exception);
            if (exception == nullptr)
            {
                std::memcpy(out, data, count * sizeof(float));
                processed = true;
            }
        }
        if (attach)
            DetachThreadFromManagedRuntime();
        return processed;
    }

    SInt32 m_InstanceID;
    UInt32 m_Instance = 0;
    MonoMethod* m_Method = nullptr;
    MonoDomain* m_Domain = nullptr;
    UInt32 m_Block = 0;
    UInt32 m_Spare = 0;
    std::unique_ptr<AudioCustomFilter> m_Filter;
};

EngineMap<SInt32, std::unique_ptr<ScriptAudioFilter>> g_Filters;

ScriptAudioFilter* FindFilter(MonoBehaviour& behaviour)
{
    auto found = g_Filters.find(behaviour.GetInstanceID());
    return found != g_Filters.end() ? found->second.get() : nullptr;
}

// The floats of the kit's usual block: its length in frames times the larger of its output and input channel counts.
UInt32 KitBlockSamples()
{
    AudioKit* kit = GetAudioKit();
    UInt32 length = 1024;
    int buffers = 0, rate = 0, outputChannels = 2, inputChannels = 0;
    if (kit != nullptr)
    {
        kit->GetDSPBufferSize(&length, &buffers);
        kit->GetSoftwareFormat(&rate, &outputChannels, &inputChannels);
    }
    return length * UInt32(std::max({outputChannels, inputChannels, 1}));
}

ScriptAudioFilter* FindOrMakeFilter(MonoBehaviour& behaviour)
{
    if (ScriptAudioFilter* filter = FindFilter(behaviour))
        return filter;
    AudioManager* manager = AudioManager::Instance();
    if (manager == nullptr || !manager->IsAudioOn() || !behaviour.IsInstanceBound() ||
        behaviour.GetMethod(kOnAudioFilterReadSlot) == nullptr || !behaviour.IsActive())
        return nullptr;
    auto made = std::make_unique<ScriptAudioFilter>(behaviour, KitBlockSamples());
    ScriptAudioFilter* filter = made.get();
    g_Filters[behaviour.GetInstanceID()] = std::move(made);
    return filter;
}

void Joined(MonoBehaviour& behaviour)
{
    if (ScriptAudioFilter* filter = FindOrMakeFilter(behaviour))
    {
        filter->Bind(behaviour);
        filter->GetFilter().GetOrCreateDSP();
        filter->GetFilter().SetActive(true);
    }
}

void Left(MonoBehaviour& behaviour)
{
    if (ScriptAudioFilter* filter = FindFilter(behaviour))
        filter->GetFilter().SetActive(false);
}

void Destroyed(MonoBehaviour& behaviour)
{
    g_Filters.erase(behaviour.GetInstanceID());
}

AudioKitDSP* ScriptFilterDSPOfComponent(Component& component)
{
    if (!Object::ClassDerivesFrom(&component, kClassIDMonoBehaviour))
        return nullptr;
    return GetScriptAudioFilterDSP(static_cast<MonoBehaviour&>(component));
}

void ForgetUnits()
{
    for (auto& entry : g_Filters)
        entry.second->GetFilter().Forget();
}

const MonoBehaviourAudioFilterHooks kBehaviourHooks = {&Joined, &Left, &Destroyed};
const AudioScriptFilterHooks kAudioHooks = {&ScriptFilterDSPOfComponent, &ForgetUnits};
} // namespace

void InstallScriptAudioFilterHooks()
{
    SetMonoBehaviourAudioFilterHooks(&kBehaviourHooks);
    SetAudioScriptFilterHooks(&kAudioHooks);
}

void UninstallScriptAudioFilterHooks()
{
    SetMonoBehaviourAudioFilterHooks(nullptr);
    SetAudioScriptFilterHooks(nullptr);
    g_Filters.clear();
}

AudioKitDSP* GetScriptAudioFilterDSP(MonoBehaviour& behaviour)
{
    const bool existed = FindFilter(behaviour) != nullptr;
    ScriptAudioFilter* filter = FindOrMakeFilter(behaviour);
    if (filter == nullptr)
        return nullptr;
    AudioKitDSP* dsp = filter->GetFilter().GetOrCreateDSP();
    if (!existed)
        filter->GetFilter().SetActive(behaviour.IsInUpdateLists());
    return dsp;
}

AudioKitDSP* GetExistingScriptAudioFilterDSP(MonoBehaviour& behaviour)
{
    ScriptAudioFilter* filter = FindFilter(behaviour);
    return filter != nullptr ? filter->GetFilter().GetOrCreateDSP() : nullptr;
}
