/*
 * Builds, checks and applies one render pass. Parsed state and programs come in through SetState
 * and AttachProgram, IsSupported tests the device and builds the combiner set, and Apply sends the
 * state to the device and returns the vertex inputs for the draw. These steps share m_Channels:
 * parsed bindings go in first, attached programs merge theirs, and AddChannelsTo completes them in
 * place. Apply does not build combiners, so IsSupported has to run before it.
 */
#include "Runtime/Shaders/Pass.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceStates.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Ordered like ShaderLightMode, because GetLightMode uses the matching index as the mode; a name
// added here needs its enum value at the same position.
const char* const kLightModeNames[kLightModeCount] = {
    "ALWAYS",     "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD", "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR",
};

// Texture generation that reads the normal rather than a texture coordinate.
bool TexGenReadsNormal(int texGen)
{
    return texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal;
}

bool IsBound(const VertexChannelBindings& channels, int target)
{
    return (channels.targetMask & (1u << target)) != 0;
}

enum SourceChannel
{
    kSourceVertex = 0,
    kSourceNormal = 1,
    kSourceColor = 2,
    kSourceTexCoord = 3,
};
} // namespace

Pass::Pass(PassKind kind) : m_Kind(kind) {}

Pass::~Pass()
{
    if (m_Combiners != nullptr)
        CurrentGfxDevice().ReleaseCombiners(&m_Combiners);
    for (Program* program : m_Programs)
        if (program != nullptr)
            program->Release();
}

void Pass::Release()
{
    if (--m_RefCount == 0)
        TAVIX_DELETE(this, kMemDefault);
}

void Pass::SetState(const ShaderState& state, dynamic_array<int>& referenced)
{
    BuildPassFixedState(m_FixedState, state, referenced);
    m_Channels.CopyFromParser(state.channels.slots, state.channels.targetMask, state.channels.sourceMask);
    m_Tags = state.tags;
    m_Name = state.name;
}

// The slot must be 0 to 2; 1 holds the vertex program and 2 the fragment program. A rejected
// program gets no reference and leaves the slot's current one in place, yet IsStateSupported then
// refuses the whole pass.
void Pass::AttachProgram(int slot, Program* program)
{
    if (!program->IsValid())
    {
        m_FailedProgram = true;
        return;
    }
    // The new reference is taken before the old one is dropped, so attaching the program already
    // in the slot cannot destroy it in between.
    program->AddRef();
    if (m_Programs[slot] != nullptr)
        m_Programs[slot]->Release();
    m_Programs[slot] = program;
    program->MergeChannelBindings(m_Channels);
}

int Pass::GetLightMode()
{
    const int lightModeTag = ShaderTagNameToID("LIGHTMODE");
    const int requireOptionsTag = ShaderTagNameToID("REQUIREOPTIONS");
    int mode = m_FixedState.lighting ? kLightModeVertex : kLightModeAlways;
    const auto lightMode = m_Tags.find(lightModeTag);
    if (lightMode != m_Tags.end())
    {
        const EngineString name = ShaderTagIDToName(lightMode->second);
        // A tag that is present overrides the lighting default, so an unknown name logs an error
        // and leaves the mode at ALWAYS even on a lit pass.
        mode = kLightModeAlways;
        int found = -1;
        for (int i = 0; i < kLightModeCount && found < 0; ++i)
            if (CompareIgnoreCase(name.c_str(), kLightModeNames[i]) == 0)
                found = i;
        if (found >= 0)
            mode = found;
        else
            ErrorString(("Invalid lightMode: " + name).c_str());
    }
    int options = 0;
    const auto requireOptions = m_Tags.find(requireOptionsTag);
    if (requireOptions != m_Tags.end() &&
        ToUpperCopy(ShaderTagIDToName(requireOptions->second)).find("SOFTVEGETATION") != EngineString::npos)
        options |= kLightModeOptionSoftVegetation;
    // Mode in the upper 16 bits, options in the lower: FORWARDBASE (4) with soft vegetation gives
    // 0x40001. The word stays 0 until this has run, and the return value leaves the options out.
    m_LightMode = (mode << 16) | options;
    return mode;
}

bool Pass::HasShadowVariantProgram() const
{
    for (Program* program : m_Programs)
        if (program != nullptr && program->UsesShadows())
            return true;
    return false;
}

const VertexChannelBindings* Pass::Apply(const RuntimePropertySheet* sheet)
{
    if (m_Kind == kPassGrab)
    {
        // A grab pass draws nothing itself: it copies what the camera drew so far for the passes after it.
        if (GetShaderGrabPassHooks().GrabIntoTexture != nullptr)
        {
            static const StaticPropertyName grabTexture("_GrabTexture");
            GetShaderGrabPassHooks().GrabIntoTexture(m_GrabTexture.IsValid() ? m_GrabTexture : grabTexture.Get());
        }
        return nullptr;
    }
    if (m_Kind != kPassNormal)
        return nullptr;
    // ApplyState binds the GPU programs, so it has to come before the check on slot 2; the
    // combiners are applied when no program is bound there.
    ApplyState(sheet);
    GfxDevice& device = CurrentGfxDevice();
    if (!device.IsGpuProgramBound(2))
        device.ApplyCombiners(m_Combiners, sheet);
    // Points into this pass, and Material keeps the pointer next to its recording, so the pass
    // must outlive that cache entry.
    return &m_Channels;
}

void Pass::ApplyState(const RuntimePropertySheet* sheet)
{
    GfxDevice& device = CurrentGfxDevice();
    const PassFixedState& state = m_FixedState;
    // -1 leaves fog to the global mode. The result then depends on global state, which is why
    // Material compares the fog mode before replaying a recording.
    const int fogMode = state.fogMode == -1 ? GlobalFogMode : state.fogMode;
    if (fogMode != 0)
        device.SetFogFromProperties(fogMode, state.fogStart, state.fogEnd, state.fogDensity, state.fogColor, sheet);
    else
        device.DisableFog();

    SubProgram* vertex = m_Programs[1] != nullptr ? m_Programs[1]->ChooseVariant() : nullptr;
    SubProgram* fragment = m_Programs[2] != nullptr ? m_Programs[2]->ChooseVariant() : nullptr;
    device.BindGpuPrograms(vertex, fragment, sheet);

    device.SetFixedLighting(state.lighting, state.separateSpecular, state.colorMaterial);
    if (state.lighting || m_Programs[1] != nullptr)
        device.SetFixedMaterialFromProperties(state.ambient, state.diffuse, state.specular, state.emission,
                                              state.shininess, sheet);
    device.SetVertexColorFromProperty(state.color, sheet);
    device.ApplyBlendStateWithRefProperty(state.blendState, state.alphaRef, sheet);
    device.ApplyDepthState(state.depthState);
    device.ApplyRasterState(state.rasterState);
}

void Pass::ComputeDefaultChannels(const RuntimePropertySheet* sheet)
{
    m_Channels.Bind(kSourceVertex, kVertexTargetVertex);
    if (m_FixedState.lighting)
        m_Channels.Bind(kSourceNormal, kVertexTargetNormal);
    if (m_FixedState.colorMaterial != 0)
        m_Channels.Bind(kSourceColor, kVertexTargetColor);
    // Each stage needs a texture coordinate unless its generation supplies one. With stage 0 plain
    // and stage 1 a sphere map, stage 0 binds TexCoord0 and stage 1 binds the normal; object
    // generation adds no input.
    for (int i = 0; i < int(m_Stages.size()); ++i)
    {
        int dimension = -1;
        int texGen = -1;
        ResolveTextureParamValues(sheet, m_Stages[i].texture, &dimension, &texGen);
        if (TexGenReadsNormal(texGen))
            m_Channels.Bind(kSourceNormal, kVertexTargetNormal);
        else if (texGen != kTexGenObject)
            m_Channels.Bind(kSourceTexCoord, kVertexTargetTexCoord0 + i);
    }
    if (m_Programs[2] != nullptr && m_Programs[1] == nullptr)
        BindChannelsForProgramTextures(m_Channels, *m_Programs[2], sheet);
}

// Changes m_Channels itself, not just the summary. The first call settles the inputs, using the
// sheet it is given; after that the generic texture coordinate is gone and the mask is no longer
// empty, so a later call in effect just merges.
void Pass::AddChannelsTo(VertexChannelBindings& summary, const RuntimePropertySheet* sheet)
{
    if (m_Channels.targetMask == 0)
        ComputeDefaultChannels(sheet);
    else if (m_Programs[1] != nullptr)
        m_Channels.Unbind(kVertexTargetTexCoord);
    else if (IsBound(m_Channels, kVertexTargetTexCoord))
    {
        // The generic coordinate fans out to one numbered target per stage: two plain stages turn
        // it into TexCoord0 and TexCoord1, both from this source. It is read before Unbind removes
        // the binding.
        const int source = m_Channels.slots[kVertexTargetTexCoord];
        for (int i = 0; i < int(m_Stages.size()); ++i)
        {
            int dimension = -1;
            int texGen = -1;
            ResolveTextureParamValues(sheet, m_Stages[i].texture, &dimension, &texGen);
            // No environment found counts as no texture generation.
            if (texGen <= kTexGenDisabled)
                m_Channels.Bind(source, kVertexTargetTexCoord0 + i);
        }
        m_Channels.Unbind(kVertexTargetTexCoord);
        m_Channels.Bind(kSourceVertex, kVertexTargetVertex);
    }
    summary.Merge(m_Channels);
}

bool Pass::IsStateSupported() const
{
    if (m_FailedProgram)
        return false;
    const DeviceCaps& caps = GetDeviceCaps();
    const BlendStateDesc& blend = m_FixedState.blendState->sourceState;
    // A factor squares when it multiplies a colour by itself, such as source times source colour.
    // Plain multiply, source factor DstColor with destination factor Zero, does not count.
    const bool squared = blend.srcBlend == kBlendSrcColor || blend.srcBlend == kBlendOneMinusSrcColor ||
                         blend.dstBlend == kBlendDstColor || blend.dstBlend == kBlendOneMinusDstColor;
    if (squared && !caps.supportsBlendSquare)
        return false;
    const bool separate = blend.srcBlendAlpha != blend.srcBlend || blend.dstBlendAlpha != blend.dstBlend ||
                          blend.blendOpAlpha != blend.blendOp;
    if (separate && !caps.supportsSeparateBlend)
        return false;
    const bool minMaxSubtract = blend.blendOp != kBlendOpAdd || blend.blendOpAlpha != kBlendOpAdd;
    return !minMaxSubtract || caps.supportsBlendSubtractMinMax;
}

bool Pass::IsSupported(const RuntimePropertySheet* sheet)
{
    const DeviceCaps& caps = GetDeviceCaps();
    if (m_Kind == kPassGrab)
        // Grab passes copy the screen into a render texture of the screen's size.
        return caps.supportsRenderTextures && caps.npotSupport >= 1;
    if (m_Kind != kPassNormal)
        return false;
    if (!caps.hasFixedFunctionPipeline && (m_Programs[1] == nullptr || m_Programs[2] == nullptr))
        return false;
    if (!IsStateSupported())
        return false;
    // Built once and kept, so later calls ignore their sheet here; a failed build leaves null and
    // is tried again on the next call.
    if (m_Combiners == nullptr)
    {
        const bool usesVertexColorOrLighting = m_FixedState.lighting || m_Programs[1] != nullptr ||
                                               IsBound(m_Channels, kVertexTargetColor) ||
                                               m_FixedState.colorMaterial != 0;
        m_Combiners = CurrentGfxDevice().BuildCombiners(int(m_Stages.size()), m_Stages.data(), sheet,
                                                        usesVertexColorOrLighting, m_FixedState.separateSpecular);
    }
    return m_Combiners != nullptr;
}
