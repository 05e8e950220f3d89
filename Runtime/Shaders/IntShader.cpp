/*
 * Prepares a parsed shader for use: it adds the subshaders of the fallback, removes those that are
 * not supported and picks one subshader per render path. Passes are reference counted and may be
 * shared between subshaders, with one reference per list entry. ChooseSubShaders stores indices
 * into the subshader list, so it has to run after AddFallbackSubShaders and ResolveDependencies,
 * which grow and shrink that list.
 */
#include "Runtime/Shaders/IntShader.h"

#include "External/lustrel/Library/LustrelParser.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <climits>

namespace
{
int TagID(const char* word)
{
    return ShaderTagNameToID(word);
}

// The light-mode tag value of a pass, or -1 without one.
int LightModeTagValue(const Pass& pass)
{
    const int lightMode = TagID("LIGHTMODE");
    const auto found = pass.GetTags().find(lightMode);
    return found == pass.GetTags().end() ? -1 : found->second;
}

bool IsShadowPass(const Pass& pass)
{
    const int shadowCaster = TagID("SHADOWCASTER");
    const int shadowCollector = TagID("SHADOWCOLLECTOR");
    const int value = LightModeTagValue(pass);
    return value == shadowCaster || value == shadowCollector;
}
} // namespace

// --- SubShader ---

SubShader::~SubShader()
{
    // Gives back the reference held for each entry; a pass shared with a copy lives on until its
    // last holder releases it.
    for (Pass* pass : m_Passes)
        pass->Release();
}

SubShaderPtr SubShader::Copy() const
{
    SubShaderPtr copy(TAVIX_NEW(SubShader, kMemDefault)());
    // Passes are shared, not duplicated, so each gets one more reference to match the release in
    // the copy's destructor.
    for (Pass* pass : m_Passes)
    {
        pass->Retain();
        copy->m_Passes.push_back(pass);
    }
    // The light-mode classes are not copied; ClassifyPasses works them out for the copy.
    copy->m_PassCount = int(copy->m_Passes.size());
    copy->m_Tags = m_Tags;
    copy->m_LOD = m_LOD;
    copy->m_Channels = m_Channels;
    return copy;
}

void SubShader::AppendPass(Pass* pass)
{
    // No Retain here, unlike InsertPassAtFront: the caller's reference passes to the subshader.
    m_Passes.push_back(pass);
    m_PassCount = int(m_Passes.size());
}

void SubShader::InsertPassAtFront(Pass* pass)
{
    pass->Retain();
    m_Passes.insert(m_Passes.begin(), pass);
    // Incremented rather than taken from the list size, because IsSupported can leave the count
    // below that size.
    ++m_PassCount;
}

void SubShader::ClassifyPasses()
{
    // Bit n stands for render path n, which ChooseSubShaders tests as 1 << path. A vertex pass and
    // a forward-base pass together give 1 | 4 = 5.
    m_LightModeClasses = 0;
    m_ForwardAddShadows = false;
    bool hasAlwaysPass = false;
    for (Pass* pass : m_Passes)
    {
        switch (pass->GetLightMode())
        {
        case kLightModeAlways:
            hasAlwaysPass = true;
            break;
        case kLightModeVertex:
            m_LightModeClasses |= 1;
            break;
        case kLightModeVertexLM:
        case kLightModeVertexLMRGBM:
            m_LightModeClasses |= 2;
            break;
        case kLightModeForwardBase:
            m_LightModeClasses |= 4;
            break;
        case kLightModeForwardAdd:
            m_HasForwardAdd = true;
            m_ForwardAddShadows = m_ForwardAddShadows || pass->HasShadowVariantProgram();
            break;
        case kLightModePrepassBase:
        case kLightModePrepassFinal:
            m_LightModeClasses |= 8;
            break;
        default: // shadow caster and collector passes serve no render path
            break;
        }
    }
    // Always passes count only when no other pass has set a class; they then serve paths 0 and 2.
    // A forward-add pass sets no class, so it does not prevent this.
    if (m_LightModeClasses == 0 && hasAlwaysPass)
        m_LightModeClasses = 1 | 4;
}

void SubShader::GatherChannels(const RuntimePropertySheet* sheet)
{
    m_Channels = VertexChannelBindings();
    for (Pass* pass : m_Passes)
        pass->AddChannelsTo(m_Channels, sheet);
}

// Edits the subshader while testing it: unsupported passes are released and erased, except shadow
// passes, which stay listed. After a false result the pass list may be partly reduced, and
// ResolveDependencies erases the subshader.
bool SubShader::IsSupported(const RuntimePropertySheet* sheet)
{
    const int vertexLMRGBM = TagID("VertexLMRGBM");
    const bool fixedFunction = GetDeviceCaps().hasFixedFunctionPipeline;
    bool droppedPass = false;
    for (size_t i = 0; i < m_Passes.size();)
    {
        Pass* pass = m_Passes[i];
        if (pass->IsSupported(sheet))
        {
            ++i;
            continue;
        }
        // Lowered for a shadow pass that stays in the list too, so the count can be smaller than
        // the list.
        --m_PassCount;
        if (IsShadowPass(*pass))
        {
            ++i;
            continue;
        }
        // With a fixed-function pipeline one unsupported pass rejects the whole subshader, unless
        // it is a VertexLMRGBM pass, which is dropped alone.
        if (fixedFunction && LightModeTagValue(*pass) != vertexLMRGBM)
            return false;
        if (!fixedFunction)
            droppedPass = true;
        pass->Release();
        // The index stays put, because the next pass has moved into this slot.
        m_Passes.erase(m_Passes.begin() + i);
    }
    if (!droppedPass)
        return true;
    if (m_Passes.empty())
        return false;
    // Without fixed function, a subshader that lost a pass survives only if nothing but shadow
    // passes remain.
    for (Pass* pass : m_Passes)
        if (!IsShadowPass(*pass))
            return false;
    m_ShadowOnly = true;
    return true;
}

// --- IntShader ---

IntShader::~IntShader()
{
    if (m_PropertySheet != nullptr)
        m_PropertySheet->Release();
}

void IntShader::SetPropertySheet(RuntimePropertySheet* sheet)
{
    if (m_PropertySheet != nullptr)
        m_PropertySheet->Release();
    // The caller's reference is taken over without a Retain; the destructor releases it.
    m_PropertySheet = sheet;
}

void IntShader::ChooseSubShaders()
{
    for (SubShaderPtr& subShader : m_SubShaders)
        subShader->ClassifyPasses();
    const int limit = m_MaximumLOD == -1 ? GlobalMaximumShaderLOD() : m_MaximumLOD;
    for (int path = 0; path < kRenderPathCount; ++path)
    {
        m_Chosen[path] = -1;
        // The first match in list order wins: with LODs 400 and 200 and a limit of 300, index 1 is
        // chosen if it serves the path.
        for (int i = 0; i < int(m_SubShaders.size()); ++i)
        {
            const SubShader& subShader = *m_SubShaders[i];
            if (subShader.GetLOD() <= limit && (subShader.GetLightModeClasses() & (1 << path)) != 0)
            {
                m_Chosen[path] = i;
                break;
            }
        }
        // A path is not served by a subshader after one already chosen for an earlier path; the vertex-lit
        // lightmap path keeps its own choice.
        if (path == kRenderPathVertexLitLightmaps)
            continue;
        // If path 0 chose subshader 0 and this path found subshader 2, the path ends up with -1.
        for (int earlier = 0; earlier < path; ++earlier)
            if (m_Chosen[earlier] != -1 && m_Chosen[earlier] < m_Chosen[path])
                m_Chosen[path] = -1;
    }

    const int queueTag = TagID("QUEUE");
    const int ignoreProjectorTag = TagID("IGNOREPROJECTOR");
    const int trueValue = TagID("true");
    m_RenderQueue = 2000;
    m_IgnoreProjector = false;
    if (m_SubShaders.empty())
        return;
    // Queue and projector tags come from the first subshader, whichever ones were chosen above.
    const ShaderTagMap& tags = m_SubShaders[0]->GetTags();
    const auto queue = tags.find(queueTag);
    if (queue != tags.end())
    {
        const EngineString name = ShaderTagIDToName(queue->second);
        int value = 0;
        if (ParseRenderQueueName(name, value))
            m_RenderQueue = value;
        else
            ErrorString(("Undefined Queue: '" + name + "'").c_str());
    }
    const auto ignoreProjector = tags.find(ignoreProjectorTag);
    m_IgnoreProjector = ignoreProjector != tags.end() && ignoreProjector->second == trueValue;
}

void IntShader::SetMaximumLOD(int limit)
{
    if (limit == m_MaximumLOD)
        return;
    m_MaximumLOD = limit;
    ChooseSubShaders();
}

void IntShader::AddFallbackSubShaders()
{
    if (m_FallbackName.empty())
        return;
    SInt32 instanceID = 0;
    IntShader* fallback = FindParsedShader(m_FallbackName, &instanceID);
    if (fallback == nullptr)
    {
        ConsolePrintf("Shader '%s': fallback shader '%s' not found\n", CurrentShaderName().c_str(),
                      m_FallbackName.c_str());
        return;
    }
    // Appended after the shader's own subshaders, so these win only where no earlier one fits.
    for (const SubShaderPtr& subShader : fallback->m_SubShaders)
        m_SubShaders.push_back(subShader->Copy());
    m_ReferencedShaders.push_back(instanceID);
}

void IntShader::ResolveDependencies()
{
    for (const auto& [dependency, shaderName] : m_Dependencies)
    {
        SInt32 instanceID = 0;
        if (FindParsedShader(shaderName, &instanceID) != nullptr)
            m_ReferencedShaders.push_back(instanceID);
        else
            ConsolePrintf("Shader '%s': dependency '%s' shader '%s' not found\n", CurrentShaderName().c_str(),
                          dependency.c_str(), shaderName.c_str());
    }
    // Runs backwards so that an erase does not shift the entries still to be tested. Channels are
    // gathered afterwards, from the passes that remain.
    for (int i = int(m_SubShaders.size()) - 1; i >= 0; --i)
        if (!m_SubShaders[i]->IsSupported(m_PropertySheet))
            m_SubShaders.erase(m_SubShaders.begin() + i);
    for (SubShaderPtr& subShader : m_SubShaders)
        subShader->GatherChannels(m_PropertySheet);
}

IntShader* FindParsedShader(const EngineString& name, SInt32* outInstanceID)
{
    *outInstanceID = 0;
    const ShaderLookupHooks& hooks = GetShaderLookupHooks();
    // Without an installed hook the name counts as not found and the instance ID stays 0.
    return hooks.FindParsedShader != nullptr ? hooks.FindParsedShader(name, outInstanceID) : nullptr;
}

int& GlobalMaximumShaderLOD()
{
    // Starts at the largest int, so no LOD is excluded until a caller writes through the
    // reference. Such a write does not itself rerun ChooseSubShaders.
    static int limit = INT_MAX;
    return limit;
}
