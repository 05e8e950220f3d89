// Builds the run-time shader (IntShader, SubShader, Pass, Program) from the parsed records.
#include "Runtime/Shaders/ShaderRunTimeBuilder.h"

#include "External/lustrel/Library/ShaderParseDriver.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// The longest shader part of a UsePass path.
const size_t kMaxUsePassShaderName = 255;

// A shader that names itself as its fallback only gets a warning: the fallback name stays unset
// and the build goes on with the shader's own subshaders.
void SetFallbackName(IntShader& shader, const ParsedShader& parsed, ShaderErrors& errors)
{
    // The test for an empty fallback comes first because a shader without a name or a fallback
    // would otherwise match itself and be warned about.
    if (!parsed.fallback.empty() && parsed.fallback == parsed.name)
    {
        errors.Add(FormatString("can't fallback to the same shader name '%s'", parsed.name.c_str()), 0, true);
        return;
    }
    shader.SetFallbackName(parsed.fallback);
}

RuntimePropertySheet* BuildDefaultPropertySheet(const EngineVector<ParsedProperty>& properties)
{
    RuntimePropertySheet* sheet = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    for (const ParsedProperty& property : properties)
    {
        const FastPropertyName name(property.name.c_str());
        const Vector4f vector(property.values[0], property.values[1], property.values[2], property.values[3]);
        switch (property.kind)
        {
        case kParsedPropertyColor:
            // A colour's value is stored through SetVector like a plain vector's; this extra call
            // is what marks the name as a colour.
            sheet->AddColorProperty(name);
            sheet->SetVector(name, vector);
            break;
        case kParsedPropertyVector:
            sheet->SetVector(name, vector);
            break;
        case kParsedPropertyTexture:
        {
            const TextureOptions& options = property.textureOptions;
            sheet->AddTexEnv(
                name, TAVIX_NEW(TexEnv, kMemDefault)(options.defaultTextureName.c_str(), options.matrixName.c_str(),
                                                     TexGenMode(options.texGen), TextureDimension(options.dimension)));
            break;
        }
        default: // float and range
            // Only the first of the four parsed values counts here.
            sheet->SetFloat(name, property.values[0]);
            break;
        }
    }
    return sheet;
}

// Appends every pass of the source subshader with the name, sharing it.
int CopyPassesByName(const SubShader& source, const EngineString& name, SubShader& target)
{
    int copied = 0;
    for (Pass* pass : source.GetPasses())
    {
        if (pass->GetName() != name)
            continue;
        // AppendPass takes over the caller's reference, as it does for the new passes in
        // BuildSubShader, so a borrowed pass needs one more for the target while the source keeps
        // its own.
        pass->Retain();
        target.AppendPass(pass);
        ++copied;
    }
    return copied;
}

// The passes a "Shader/PASS" path names, appended to the subshader; false when none were.
bool ResolveUsePass(const EngineString& path, SubShader& subShader, EngineVector<SInt32>& referencedShaders,
                    ShaderErrors& errors)
{
    // The last slash divides the path because a shader name may hold slashes itself:
    // "Nature/Leaves/BASE" gives shader "Nature/Leaves" and pass "BASE".
    const size_t slash = path.rfind('/');
    // A shader part beyond the name buffer's room is refused like a path without one.
    if (slash == EngineString::npos || slash == 0 || slash > kMaxUsePassShaderName)
    {
        errors.Add("UsePass: unable to separate shader/passname part in '" + path + "'", -1, false);
        return false;
    }
    SInt32 instanceID = 0;
    IntShader* source = FindParsedShader(path.substr(0, slash), &instanceID);
    if (source == nullptr)
        return false;
    // The shader is recorded before its passes are searched, so it stays on the list even when the
    // UsePass then fails. An ID of 0 is not recorded.
    if (instanceID != 0)
        referencedShaders.push_back(instanceID);
    if (source->GetSubShaders().empty())
        return false;
    // Only the source's first subshader is searched. Several passes may share the name, and then
    // all of them are appended in their order there.
    return CopyPassesByName(*source->GetSubShaders()[0], path.substr(slash + 1), subShader) > 0;
}

// Builds a pass in three steps: state, programs, then combiner stages. The properties that the
// state and the stages refer to are gathered in referencedProperties, which BuildSubShader shares
// among all normal passes of a subshader.
Pass* BuildPass(const ParsedNormalPass& parsed, ShaderErrors& errors, dynamic_array<int>& referencedProperties)
{
    Pass* pass = TAVIX_NEW(Pass, kMemDefault)(kPassNormal);
    pass->SetState(parsed.state, referencedProperties);
    for (int slot = 0; slot < kParsedProgramSlotCount; ++slot)
    {
        if (!parsed.programs[slot])
            continue;
        Program* program = Program::FromParsed(*parsed.programs[slot], errors);
        pass->AttachProgram(slot, program);
        // The creator's reference is dropped here, since the pass holds its own once the program
        // is attached.
        program->Release();
    }
    EngineVector<CombinerStage> stages;
    stages.reserve(parsed.stages.size());
    for (const CombinerStage& source : parsed.stages)
    {
        CombinerStage& stage = stages.emplace_back();
        stage.texture = source.texture;
        stage.matrix = source.matrix;
        AddUniqueProperty(stage.matrix, referencedProperties);
        stage.colorCombiner = source.colorCombiner;
        stage.alphaCombiner = source.alphaCombiner;
        if (!source.hasConstantColor)
            continue;
        stage.constantColor = LustrelVectorFromParsed(source.constantColor);
        // A constant colour is either one property for the whole vector or four components that
        // may each name their own, so either one name or up to four are recorded.
        if (stage.constantColor.wholeVector.IsValid())
            AddUniqueProperty(stage.constantColor.wholeVector, referencedProperties);
        else
            for (int i = 0; i < 4; ++i)
                AddUniqueProperty(stage.constantColor.Component(i).property, referencedProperties);
        stage.hasConstantColor = true;
    }
    pass->SetStages(std::move(stages));
    return pass;
}

Pass* BuildGrabPass(const ParsedGrabPass& parsed)
{
    Pass* pass = TAVIX_NEW(Pass, kMemDefault)(kPassGrab);
    pass->SetName(parsed.name);
    pass->SetTags(parsed.tags);
    if (!parsed.textureName.empty())
        pass->SetGrabTexture(FastPropertyName(parsed.textureName.c_str()));
    return pass;
}

// One failed UsePass discards the whole subshader, including the passes already built, so a
// subshader never runs with part of its passes missing.
SubShaderPtr BuildSubShader(const ParsedSubShader& parsed, EngineVector<SInt32>& referencedShaders,
                            ShaderErrors& errors)
{
    SubShaderPtr subShader(TAVIX_NEW(SubShader, kMemDefault)());
    for (const ParsedRecordPtr<ParsedPass>& pass : parsed.passes)
    {
        switch (pass->kind)
        {
        case kParsedPassNormal:
            subShader->AppendPass(
                BuildPass(static_cast<const ParsedNormalPass&>(*pass), errors, subShader->GetReferencedProperties()));
            break;
        case kParsedPassGrab:
            subShader->AppendPass(BuildGrabPass(static_cast<const ParsedGrabPass&>(*pass)));
            break;
        case kParsedPassUse:
            if (!ResolveUsePass(static_cast<const ParsedUsePass&>(*pass).path, *subShader, referencedShaders, errors))
                return nullptr;
            break;
        }
    }
    subShader->SetTags(parsed.tags);
    subShader->SetLOD(parsed.lod);
    return subShader;
}

// The order matters: the fallback name and the dependencies must be stored before the two calls at
// the end that work from them, and the shader's own subshaders go in ahead of the fallback's.
IntShader* BuildIntShader(const ParsedShader& parsed, ShaderErrors& errors)
{
    IntShader* shader = TAVIX_NEW(IntShader, kMemDefault)();
    SetFallbackName(*shader, parsed, errors);
    shader->GetDependencies() = parsed.dependencies;
    shader->SetPropertySheet(BuildDefaultPropertySheet(parsed.properties));
    // A subshader that comes back null is skipped and the rest are still built.
    for (const ParsedRecordPtr<ParsedSubShader>& parsedSubShader : parsed.subShaders)
        if (SubShaderPtr subShader = BuildSubShader(*parsedSubShader, shader->GetReferencedShaders(), errors))
            shader->GetSubShaders().push_back(std::move(subShader));
    shader->AddFallbackSubShaders();
    shader->ResolveDependencies();
    return shader;
}
} // namespace

IntShader* MakeRunTimeShader(const ParsedShader& parsed, ShaderErrors& errors)
{
    IntShader* shader = BuildIntShader(parsed, errors);
    // Subshaders taken from the fallback count too, so a shader whose own subshaders all failed
    // can still be returned.
    if (!shader->GetSubShaders().empty())
        return shader;
    if (!parsed.fallbackOff)
        errors.Add("No subshaders can run on this graphics card", -1, true);
    TAVIX_DELETE(shader, kMemDefault);
    return nullptr;
}

IntShader* ParseShaderText(const char* text, std::size_t length, ParsedShaderPtr& parsedOut, ShaderErrors& errors,
                           int rendererCode)
{
    // Old messages must go first, or an error from an earlier parse would make HasErrors stop this
    // one.
    errors.ClearParseMessages();
    parsedOut = ShaderParseDriver(text, length, rendererCode, errors);
    // Records that parsed with errors stay in parsedOut although the result is null. Errors are
    // tested only here, before the build, so one added later, such as by a malformed UsePass path,
    // costs its subshader but does not by itself make the result null.
    if (!parsedOut || errors.HasErrors())
        return nullptr;
    return MakeRunTimeShader(*parsedOut, errors);
}
