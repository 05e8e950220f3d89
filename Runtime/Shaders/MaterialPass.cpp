// Material pass application: applying one pass of the material's shader to the device, with a cache of the
// device commands each pass produced. A recorded pass is replayed for as long as nothing that shaped it changed:
// the material's values (the changed flag), the keywords in force and the fog mode. Devices that cannot capture
// never hand out a list, so on them every call applies the pass directly and the entries stay empty.

#include "Runtime/GfxDevice/CapturedCommandList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
void ReleaseEntryList(PassCacheEntry& entry)
{
    if (entry.list != nullptr)
    {
        entry.list->Release();
        entry.list = nullptr;
    }
}

// Closes the capture opened for the entry; the entry keeps the list only when the device could record the whole
// pass.
void EndCapture(GfxDevice& device, PassCacheEntry& entry, const VertexChannelBindings* channels,
                const ShaderKeywordMask& keywords, int fogMode)
{
    CapturedCommandList* list = nullptr;
    const bool replayable = device.EndCommandCapture(&list);
    if (!replayable || list == nullptr)
        return;
    entry.list = list;
    entry.channels = channels;
    entry.keywordsLow = keywords.low;
    entry.keywordsHigh = keywords.high;
    entry.fogMode = fogMode;
}
} // namespace

const VertexChannelBindings* Material::SetPass(int pass, int subshader, bool useCache)
{
    // Indices size the cache arrays and select passes; a negative one would become a huge unsigned index.
    if (pass < 0 || subshader < 0)
    {
        ErrorStringObject(FormatString("Trying to access pass %d, but material '%s' subshader (0) has only %d valid "
                                       "passes.",
                                       pass, GetName(), GetPassCount()),
                          this);
        return nullptr;
    }

    Shader* shader = GetShader();
    if (m_Changed)
        ReleasePassCaches();

    PassCacheEntry* entry = nullptr;
    if (useCache)
    {
        if (m_PassCaches.size() <= std::size_t(subshader))
            m_PassCaches.resize(std::size_t(subshader) + 1);
        EngineVector<PassCacheEntry>& passes = m_PassCaches[subshader];
        if (passes.size() <= std::size_t(pass))
            passes.resize(std::size_t(pass) + 1);
        entry = &passes[pass];
    }

    GfxDevice& device = CurrentGfxDevice();
    const ShaderKeywordMask keywords = GlobalShaderKeywords();
    const int fogMode = GlobalFogMode;
    bool record = false;
    if (entry != nullptr)
    {
        if (entry->list != nullptr)
        {
            if (entry->keywordsLow == keywords.low && entry->keywordsHigh == keywords.high && entry->fogMode == fogMode)
            {
                entry->list->Replay();
                return entry->channels;
            }
            ReleaseEntryList(*entry);
        }
        // A grab pass copies the screen as it is at each draw, which a recording cannot repeat.
        record = !shader->IsGrabPass(subshader, pass) && device.BeginCommandCapture(true);
    }

    const VertexChannelBindings* result = shader->ApplyPass(subshader, pass, &GetRuntimeSheet());
    if (record)
        EndCapture(device, *entry, result, keywords, fogMode);
    return result;
}

const VertexChannelBindings* Material::SetPassWithShader(int pass, Shader* shader, int subshader)
{
    // Only the material's own shader has caches here; the default shader stands in for a missing one and does not
    // count, so recordings never mix shaders.
    if (shader != nullptr && shader == ResolveOwnShader())
        return SetPass(pass, subshader, true);
    if (shader == nullptr || pass < 0 || subshader < 0)
        return nullptr;
    return shader->ApplyPass(subshader, pass, &GetRuntimeSheet());
}

const VertexChannelBindings* Material::SetShadowCasterPass()
{
    if (m_Changed)
        ReleasePassCaches();

    Shader* shader = GetShader();
    // Shadow code only asks for casters, but a shader without the pass must answer nothing rather than apply it.
    if (shader->GetShadowCasterPass() == nullptr)
        return nullptr;

    GfxDevice& device = CurrentGfxDevice();
    const ShaderKeywordMask keywords = GlobalShaderKeywords();
    PassCacheEntry& entry = m_ShadowCasterCache;
    if (entry.list != nullptr)
    {
        if (entry.keywordsLow == keywords.low && entry.keywordsHigh == keywords.high)
        {
            entry.list->Replay();
            return entry.channels;
        }
        ReleaseEntryList(entry);
    }

    const bool record = device.BeginCommandCapture(true);
    const VertexChannelBindings* result = shader->ApplyShadowCasterPass(&GetRuntimeSheet());
    // The shadow caster's entry does not follow the fog mode: it keeps 0 there.
    if (record)
        EndCapture(device, entry, result, keywords, 0);
    return result;
}

void Material::ReleasePassCaches()
{
    for (EngineVector<PassCacheEntry>& passes : m_PassCaches)
    {
        for (PassCacheEntry& entry : passes)
            ReleaseEntryList(entry);
    }
    ReleaseEntryList(m_ShadowCasterCache);
    m_Changed = false;
}
