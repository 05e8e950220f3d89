/*
 * Keeps one shader program as a set of keyword variants and picks the one that best fits the
 * keywords in force. Parsed sub-programs become variants, unusable ones are dropped, and
 * m_Variants and m_Masks stay parallel so that one index serves both. Attaching the program to a
 * pass merges the variants' vertex inputs and detects shadow keywords; applying the pass then asks
 * ChooseVariant. Variants have to be added before either step.
 */
#include "Runtime/Shaders/Program.h"

#include "External/lustrel/Library/ParsedShader.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/SubProgram.h"
#include "Runtime/Shaders/TexEnv.h"

#include <bit>

namespace
{
UInt64 ShadowKeywordBits()
{
    // Looked up on the first call and kept, so the keyword indices must not change afterwards.
    static const UInt64 bits = ShaderKeywordMask::Bit(ShaderKeywordIndex("SHADOWS_DEPTH")) |
                               ShaderKeywordMask::Bit(ShaderKeywordIndex("SHADOWS_SCREEN")) |
                               ShaderKeywordMask::Bit(ShaderKeywordIndex("SHADOWS_CUBE"));
    return bits;
}

void AddValueParams(GpuProgramParamList& list, const EngineVector<ParsedVectorParam>& vectors,
                    const EngineVector<ParsedMatrixParam>& matrices)
{
    for (const ParsedVectorParam& param : vectors)
        list.AddVectorParam(param.index, param.componentCount, param.name.c_str());
    for (const ParsedMatrixParam& param : matrices)
        list.AddMatrixParam(param.index, param.name.c_str(), param.rowCount, 4);
    list.Finalize();
}
} // namespace

Program::Program(int capacity)
{
    m_Variants.reserve(capacity);
    m_Masks.reserve(capacity);
}

Program::~Program()
{
    GfxDevice& device = CurrentGfxDevice();
    for (SubProgram* variant : m_Variants)
        device.ReleaseSubProgram(variant);
}

Program* Program::FromParsed(const ParsedProgram& parsed, ShaderErrors& errors)
{
    Program* program = TAVIX_NEW(Program, kMemDefault)(int(parsed.subPrograms.size()));
    for (const ParsedRecordPtr<ParsedSubProgram>& sub : parsed.subPrograms)
    {
        ShaderKeywordMask mask;
        mask.SetBits(sub->keywords);
        program->AddVariant(SubProgramFromParsed(*sub, errors), mask.low, mask.high);
    }
    return program;
}

// Takes over the variant: it is either stored or destroyed here. Null means the text does not suit
// this device and is skipped without counting as a failure.
void Program::AddVariant(SubProgram* variant, UInt32 keywordsLow, UInt32 keywordsHigh)
{
    if (variant == nullptr)
        return;
    m_Offered = true;
    if (variant->gpuProgram == nullptr || !variant->gpuProgram->IsSupported())
    {
        m_Failed = true;
        DestroySubProgram(variant);
        return;
    }
    m_Variants.push_back(variant);
    m_Masks.push_back(ShaderKeywordMask{keywordsLow, keywordsHigh});
}

SubProgram* Program::ChooseVariant()
{
    const ShaderKeywordMask& keywords = GlobalShaderKeywords();
    if (m_CachedIndex >= 0 && m_CachedKeywords == keywords)
        return m_Variants[m_CachedIndex];
    const UInt64 inForce = keywords.Bits();
    int best = INT32_MIN;
    int index = -1;
    for (int i = 0; i < int(m_Masks.size()); ++i)
    {
        const UInt64 mask = m_Masks[i].Bits();
        // Each keyword of the variant that is in force adds 1 and each one that is not costs 16.
        // With A and B in force, a variant for A and B scores 2, one for A scores 1, one without
        // keywords 0, and one for A, B and C 2 - 16 = -14. Keywords in force that a variant lacks
        // cost nothing.
        const int score = std::popcount(mask & inForce) - 16 * std::popcount(mask & ~inForce);
        // Strictly greater, so the earliest variant wins a tie, and even a negative score is
        // chosen when nothing better exists.
        if (score > best)
        {
            best = score;
            index = i;
        }
    }
    m_CachedKeywords = keywords;
    m_CachedIndex = index;
    return index < 0 ? nullptr : m_Variants[index];
}

void Program::DetectShadowKeywords()
{
    m_UsesShadows = false;
    for (const ShaderKeywordMask& mask : m_Masks)
    {
        if ((mask.Bits() & ShadowKeywordBits()) != 0)
        {
            m_UsesShadows = true;
            return;
        }
    }
}

void Program::MergeChannelBindings(VertexChannelBindings& passChannels)
{
    DetectShadowKeywords();
    // Any variant may be chosen later as keywords change, so the pass has to supply the inputs of
    // all of them.
    for (SubProgram* variant : m_Variants)
        passChannels.Merge(variant->channels);
}

SubProgram* SubProgramFromParsed(const ParsedSubProgram& parsed, ShaderErrors& errors)
{
    if (!GpuProgramTextSupported(parsed.text.c_str()))
        return nullptr;
    SubProgram* variant = NewSubProgram(parsed.text, errors);
    // A back end that reads the program's own inputs fills the bindings; otherwise the text's Bind items hold.
    if (variant->channels.targetMask == 0)
        variant->channels.CopyFromParser(parsed.channels.slots, parsed.channels.targetMask, parsed.channels.sourceMask);
    GpuProgramParamList& list = *variant->paramListForFogMode[0];
    AddValueParams(list, parsed.vectorParams, parsed.matrixParams);
    // Only the first constant buffer holds parameters this program binds by name.
    if (!parsed.constantBuffers.empty())
        AddValueParams(list, parsed.constantBuffers[0].vectorParams, parsed.constantBuffers[0].matrixParams);
    for (const ParsedTextureParam& param : parsed.textureParams)
        list.AddTextureParam(param.unit, param.name.c_str(), param.dimension);
    // Checked after the last texture is added: with 8 units, 8 textures pass and 9 mark the
    // program unsupported, which AddVariant tests before keeping it.
    if (variant->gpuProgram != nullptr && int(list.GetTextureParams().size()) > GetDeviceCaps().maxTextureImageUnits)
        variant->gpuProgram->notSupported = true;
    return variant;
}

void BindChannelsForProgramTextures(VertexChannelBindings& bindings, const Program& program,
                                    const RuntimePropertySheet* sheet)
{
    for (int v = 0; v < program.GetVariantCount(); ++v)
    {
        const GpuProgramParamList* list = program.GetVariant(v)->paramListForFogMode[0];
        if (list == nullptr)
            continue;
        const auto& textures = list->GetTextureParams();
        // The target follows the texture's position in the list, not its unit: the third texture
        // binds TexCoord0 + 2. Bindings from several variants add up.
        for (int i = 0; i < int(textures.size()); ++i)
        {
            int dimension = -1;
            int texGen = -1;
            ResolveTextureParamValues(sheet, textures[i].name, &dimension, &texGen);
            if (texGen == kTexGenObject)
                continue;
            if (texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal)
                bindings.Bind(1, kVertexTargetNormal);
            else
                bindings.Bind(3, kVertexTargetTexCoord0 + i);
        }
    }
}
