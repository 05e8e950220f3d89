/*
 * Turns a shader asset's text into a parse result and hands passes of that result to the device.
 * Parse drops the old result, runs the parser and falls back to the shared error shader;
 * SetupAfterParse then chooses subshaders and caches the two shadow passes, so the calls must come
 * in that order. Many shaders can point at the one error shader, so deleting a result first
 * compares it with that pointer. A parse can come back into this code through the lookup hook when
 * the text names another shader; m_Parsing and m_NeedsParse decide what that lookup gets.
 */
#include "Runtime/Shaders/Shader.h"

#include "External/lustrel/Library/LustrelParser.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Runtime/Shaders/ShaderRunTimeBuilder.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstring>

namespace
{
void InstallShaderLookup()
{
    // Static because the registration keeps the address of the table, not a copy.
    static const ShaderLookupHooks kHooks = {&FindParsedShaderForName};
    SetShaderLookupHooks(&kHooks);
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Shader, kConcreteClass, &InstallShaderLookup, nullptr)

namespace
{
// The error shader's text. The first subshader holds the Direct3D 11 programs, tagged with their kind's prefix so
// that every other device skips them without a message; it uses the second, forced-supported subshader, which draws
// unculled geometry in flat magenta.
const char kErrorShaderText[] =
    "Shader \"Default\" {\n"
    "SubShader {\n"
    " Pass {\n"
    "  Program \"vp\" {\n"
    "   SubProgram \"d3d11 \" {\n"
    "    Bind \"vertex\" Vertex\n"
    "    Matrix 0 [glstate_matrix_mvp] 4\n"
    "    \"vs_dx11\nvs_4_0\n"
    "dcl_constantbuffer cb0[4], immediateIndexed\n"
    "dcl_input v0.xyzw\n"
    "dcl_output_siv o0.xyzw, position\n"
    "dcl_temps 1\n"
    "mul r0.xyzw, v0.yyyy, cb0[1].xyzw\n"
    "mad r0.xyzw, cb0[0].xyzw, v0.xxxx, r0.xyzw\n"
    "mad r0.xyzw, cb0[2].xyzw, v0.zzzz, r0.xyzw\n"
    "mad o0.xyzw, cb0[3].xyzw, v0.wwww, r0.xyzw\n"
    "ret\n"
    "\"\n"
    "   }\n"
    "  }\n"
    "  Program \"fp\" {\n"
    "   SubProgram \"d3d11 \" {\n"
    "    \"ps_dx11\nps_4_0\n"
    "dcl_output o0.xyzw\n"
    "mov o0.xyzw, l(1.000000, 0.000000, 1.000000, 1.000000)\n"
    "ret\n"
    "\"\n"
    "   }\n"
    "  }\n"
    " }\n"
    "}\n"
    "SubShader { Tags { \"ForceSupported\" = \"True\" } Pass{ Cull Off SetTexture[_Dummy] { constantColor (1,0,1,1) "
    "combine constant }}}\n"
    "}\n";

// CreateErrorShader makes it and CleanupClass deletes it; shaders only borrow the pointer.
IntShader* s_ErrorShader = nullptr;
// An instance ID rather than a pointer, looked up anew on each DefaultShader call; 0 while there
// is no default shader.
SInt32 s_DefaultShaderID = 0;

// The LIGHTMODE tag values of the light modes, by mode.
const char* const kLightModeNames[kLightModeCount] = {
    "ALWAYS",     "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD", "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR",
};

int CurrentRendererCode()
{
    // A parse can run with no device present; it is then given the null backend's code.
    return HasGfxDevice() ? int(CurrentGfxDevice().GetRenderer()) : int(kGfxBackendNull);
}

// Each report once with its line, then the list goes with the parse.
void LogShaderErrors(const ShaderErrors& errors, const EngineString& shaderName)
{
    for (const ShaderErrorMessage& entry : errors.GetErrors())
    {
        const EngineString message = EngineString(entry.warning ? "Shader warning in '" : "Shader error in '") +
                                     shaderName + "': " + entry.message + " at line " +
                                     std::to_string(entry.line).c_str();
        if (entry.warning)
            WarningString(message);
        else
            ErrorString(message);
    }
}

Shader* ResolveShader(SInt32 instanceID)
{
    Object* object = Object::FindByInstanceID(instanceID);
    if (object == nullptr)
        object = LoadObjectByInstanceID(instanceID);
    // The class check guards the cast: an ID that belongs to another kind of object gives null.
    return Object::ClassDerivesFrom(object, kClassIDShader) ? static_cast<Shader*>(object) : nullptr;
}
} // namespace

Shader::Shader(MemLabel label, SInt32 creationMode) : TextAsset(label, creationMode)
{
    // A new shader starts on the error shader, so it has passes to draw with before its own text
    // is parsed.
    CreateErrorShader();
    m_ParseResult = s_ErrorShader;
    // An object made off the main thread skips these steps, which work on the shared error shader
    // and the tag registry. They run for it in SetupAfterParse, once AwakeObject has parsed the
    // text.
    if (creationMode != kCreateObjectFromNonMainThread && m_ParseResult != nullptr)
    {
        m_ParseResult->ChooseSubShaders();
        FindShadowPasses();
    }
}

Shader::~Shader()
{
    if (GetInstanceID() == s_DefaultShaderID)
        s_DefaultShaderID = 0;
    // Must come before the material list is cleared, since it walks that list to make the
    // materials release their caches.
    DeleteParseResult();
    if (!IsPersistent())
        if (ScriptMapper* mapper = ScriptMapper::Instance())
            mapper->RemoveShader(*this);
    m_Materials.Clear();
}

template <class TransferFunction> void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // The shaders this one was built from are reported for dependency collection, never written back: they
        // are not stored.
        if (m_ParseResult != nullptr)
        {
            for (SInt32 referenced : m_ParseResult->GetReferencedShaders())
            {
                PPtr<Shader> reference(referenced);
                transfer.Transfer(reference, "referenced");
            }
            if (!m_ParseResult->GetFallbackName().empty())
                if (ScriptMapper* mapper = ScriptMapper::Instance())
                {
                    PPtr<Shader> fallback(mapper->FindShaderExact(m_ParseResult->GetFallbackName()));
                    transfer.Transfer(fallback, "fallback");
                }
        }
    }
    // The text has just been replaced, so the error shader set by the constructor is let go here.
    // A result of the shader's own stays until AwakeObject parses again.
    if constexpr (TransferFunction::IsReading())
        ResetParseAfterRead();
}

TAVIX_IMPLEMENT_TRANSFER(Shader)

void Shader::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Parses on every awake, whatever m_NeedsParse says.
    Parse(m_Script.data(), m_Script.size());
    SetupAfterParse();
}

IntShader* Shader::ResetParseAfterRead()
{
    // The null test matters when there is no error shader either: two null pointers compare equal
    // and would mark the shader as waiting for a parse. Only the borrowed pointer is dropped, so
    // nothing has to be deleted.
    if (m_ParseResult != nullptr && m_ParseResult == s_ErrorShader)
    {
        m_ParseResult = nullptr;
        m_ShadowCasterPass = nullptr;
        m_ShadowCollectorPass = nullptr;
        m_NeedsParse = true;
    }
    return m_ParseResult;
}

bool Shader::SetScript(const EngineString& text)
{
    // Stored first because the parse below reads m_Script, and so does each later reparse.
    AssignScript(text);
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
    Parse(m_Script.data(), m_Script.size());
    SetupAfterParse();
    return IsSupported();
}

void Shader::DeleteParseResult()
{
    // Without a result no cache can point into one.
    const ShaderMaterialHooks& hooks = GetShaderMaterialHooks();
    // This runs for the error shader too, since materials can hold state cached from its passes
    // although it is not deleted. The hook is null until the material class registers its table.
    if (m_ParseResult != nullptr && hooks.ReleasePassCaches != nullptr)
        for (Material& material : m_Materials)
            hooks.ReleasePassCaches(material);
    // The members are cleared before the delete, so at no point do they hold a freed result.
    IntShader* old = m_ParseResult;
    m_ParseResult = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
    if (old != s_ErrorShader)
        TAVIX_DELETE(old, kMemDefault);
}

void Shader::Parse(const char* text, std::size_t length)
{
    // Cleared up front: a text that fails still counts as parsed, with the error shader in its
    // place, and is not tried again on each lookup.
    m_NeedsParse = false;
    // Nulled before the parse: a chain of fallbacks that comes back here must not reach the old result.
    DeleteParseResult();

    ShaderErrors errors;
    ParsedShaderPtr parsed;
    // A text that fails before it declares a name must not take the name of the shader parsed before it.
    CurrentShaderName().clear();
    // If A falls back to B and B to A, parsing A looks up B, and the parse of B looks up A. That
    // second lookup sees this flag and gets null, which ends the chain.
    m_Parsing = true;
    IntShader* result = ParseShaderText(text, length, parsed, errors, CurrentRendererCode());
    m_Parsing = false;
    parsed.reset();

    m_ParseResult = result;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
    // A nested parse of a fallback also writes this process-wide name, but FindParsedShaderForName
    // puts it back, so it belongs to this text here. It is empty when the text failed before
    // declaring one.
    m_ShaderName = CurrentShaderName();
    LogShaderErrors(errors, m_ShaderName);

    // Without fixed function a shader may keep only its shadow passes; it then also draws in the error colour.
    if (!GetDeviceCaps().hasFixedFunctionPipeline && m_ParseResult != nullptr && s_ErrorShader != nullptr &&
        !m_ParseResult->GetSubShaders().empty() && m_ParseResult->GetSubShaders()[0]->IsShadowOnly() &&
        !s_ErrorShader->GetSubShaders().empty() && !s_ErrorShader->GetSubShaders()[0]->GetPasses().empty())
    {
        ConsolePrintf("Unsupported: %s\n", m_ShaderName.c_str());
        // The flat-colour pass goes in front, so a shader with a caster and a collector pass now
        // has three passes, the visible one at index 0.
        m_ParseResult->GetSubShaders()[0]->InsertPassAtFront(s_ErrorShader->GetSubShaders()[0]->GetPasses()[0]);
    }
    if (m_ParseResult == nullptr)
    {
        ConsolePrintf("Unsupported: %s\n", m_ShaderName.c_str());
        // The pointer itself is the mark of failure: IsSupported compares against it and
        // DeleteParseResult spares it.
        m_ParseResult = s_ErrorShader;
    }
}

void Shader::SetupAfterParse()
{
    // The choice comes first so that the pass search reads the subshader list as the choice left
    // it. Without a result the search still runs and sets both pass pointers to null.
    if (m_ParseResult != nullptr)
        m_ParseResult->ChooseSubShaders();
    FindShadowPasses();
}

void Shader::FindShadowPasses()
{
    m_ShadowCasterPass = FindPassWithLightMode(kLightModeShadowCaster);
    m_ShadowCollectorPass = FindPassWithLightMode(kLightModeShadowCollector);
}

Pass* Shader::FindPassWithLightMode(int mode) const
{
    // The mode indexes kLightModeNames below, so values outside 0 to kLightModeCount - 1 are
    // turned away first.
    if (m_ParseResult == nullptr || mode < 0 || mode >= kLightModeCount)
        return nullptr;
    // Looked up each time rather than kept: the tag registry starts again after the shader globals' clean-up.
    const int lightModeTag = ShaderTagNameToID("LIGHTMODE");
    for (const SubShaderPtr& subShader : m_ParseResult->GetSubShaders())
    {
        // The smaller of the pass count and the list size bounds the loop, and a negative count
        // becomes 0. With a count of 2 and 3 listed passes, only passes 0 and 1 are looked at.
        const std::size_t count =
            std::min<std::size_t>(std::max(subShader->GetPassCount(), 0), subShader->GetPasses().size());
        for (std::size_t i = 0; i < count; ++i)
        {
            Pass* pass = subShader->GetPasses()[i];
            const auto found = pass->GetTags().find(lightModeTag);
            if (found == pass->GetTags().end())
                continue;
            // Case is ignored, so a tag value written ShadowCaster matches SHADOWCASTER. The first
            // match in subshader order, then pass order, wins.
            if (CompareIgnoreCase(ShaderTagIDToName(found->second).c_str(), kLightModeNames[mode]) == 0)
                return pass;
        }
    }
    return nullptr;
}

bool Shader::IsSupported() const
{
    return m_ParseResult != s_ErrorShader;
}

RuntimePropertySheet* Shader::MakePropertySheet() const
{
    // A copy of the shader's default values; a shader without defaults gives an empty sheet.
    const RuntimePropertySheet* defaults = m_ParseResult != nullptr ? m_ParseResult->GetPropertySheet() : nullptr;
    return defaults != nullptr ? TAVIX_NEW(RuntimePropertySheet, kMemDefault)(*defaults)
                               : TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
}

namespace
{
// The shared bounds check of ApplyPass and IsGrabPass; a missing parse result counts as out of
// range. With two subshaders, indices -1 and 2 both give null.
Pass* PassAt(IntShader* shader, int subShader, int pass)
{
    if (shader == nullptr || subShader < 0 || std::size_t(subShader) >= shader->GetSubShaders().size())
        return nullptr;
    const EngineVector<Pass*>& passes = shader->GetSubShaders()[subShader]->GetPasses();
    return pass >= 0 && std::size_t(pass) < passes.size() ? passes[pass] : nullptr;
}
} // namespace

const VertexChannelBindings* Shader::ApplyPass(int subShader, int pass, const RuntimePropertySheet* sheet) const
{
    Pass* found = PassAt(m_ParseResult, subShader, pass);
    // With no such pass nothing is applied, and the device keeps the state it had.
    return found != nullptr ? found->Apply(sheet) : nullptr;
}

bool Shader::IsGrabPass(int subShader, int pass) const
{
    Pass* found = PassAt(m_ParseResult, subShader, pass);
    return found != nullptr && found->GetKind() == kPassGrab;
}

const VertexChannelBindings* Shader::ApplyShadowCasterPass(const RuntimePropertySheet* sheet) const
{
    // Uses the pointer FindShadowPasses cached, which spares a tag search on each draw.
    return m_ShadowCasterPass != nullptr ? m_ShadowCasterPass->Apply(sheet) : nullptr;
}

const VertexChannelBindings* Shader::ApplyShadowCollectorPass(const RuntimePropertySheet* sheet) const
{
    return m_ShadowCollectorPass != nullptr ? m_ShadowCollectorPass->Apply(sheet) : nullptr;
}

int Shader::FindSubShaderWithTagValue(int tagID, int valueID) const
{
    if (m_ParseResult == nullptr)
        return -1;
    const EngineVector<SubShaderPtr>& subShaders = m_ParseResult->GetSubShaders();
    for (std::size_t i = 0; i < subShaders.size(); ++i)
    {
        const auto found = subShaders[i]->GetTags().find(tagID);
        // Compares registry IDs, not text. The index returned counts in the same list as
        // ApplyPass's subShader argument.
        if (found != subShaders[i]->GetTags().end() && found->second == valueID)
            return int(i);
    }
    return -1;
}

// --- Level of detail ---

int Shader::GetMaximumLOD() const
{
    // Without a parse result the answer is -1, the same as for a shader that follows the global
    // limit.
    return m_ParseResult != nullptr ? m_ParseResult->GetMaximumLOD() : -1;
}

void Shader::SetMaximumLOD(int lod)
{
    if (m_ParseResult == nullptr || lod == m_ParseResult->GetMaximumLOD())
        return;
    // The limit is kept in the parse result, not in the asset, so it does not carry over to the
    // result of a later parse.
    m_ParseResult->SetMaximumLOD(lod);
    NotifyRenderQueueChanged();
}

void Shader::NotifyRenderQueueChanged()
{
    const ShaderMaterialHooks& hooks = GetShaderMaterialHooks();
    if (hooks.ShaderRenderQueueChanged == nullptr || m_ParseResult == nullptr)
        return;
    // The material keeps following its shader: the queue it takes is not marked as set by script.
    for (Material& material : m_Materials)
        hooks.ShaderRenderQueueChanged(material, m_ParseResult->GetRenderQueue());
}

int Shader::GetGlobalMaximumLOD()
{
    return GlobalMaximumShaderLOD();
}

void Shader::SetGlobalMaximumLOD(int lod)
{
    if (lod == GlobalMaximumShaderLOD())
        return;
    // Stored before the loop, so that each choice below is made under the new limit.
    GlobalMaximumShaderLOD() = lod;
    dynamic_array<SInt32> shaders(kMemTempAlloc);
    Object::FindInstanceIDsOfClass(kClassIDShader, &shaders, false);
    // IDs are kept across the loop instead of pointers; each is resolved anew, and one that no
    // longer gives a shader is skipped.
    for (SInt32 instanceID : shaders)
    {
        Shader* shader = ResolveShader(instanceID);
        if (shader == nullptr || shader->m_ParseResult == nullptr)
            continue;
        shader->m_ParseResult->ChooseSubShaders();
        shader->NotifyRenderQueueChanged();
    }
}

// --- Process-wide state ---

void Shader::CreateErrorShader()
{
    // Stands before the early return, so constructing a shader registers the lookup again even if
    // it was removed in the meantime.
    InstallShaderLookup();
    if (s_ErrorShader != nullptr)
        return;
    CreateGlobalPropertySheet();
    ShaderErrors errors;
    ParsedShaderPtr parsed;
    // The array size counts the terminating zero, so one is taken off: "ab" has size 3 but length
    // 2.
    s_ErrorShader =
        ParseShaderText(kErrorShaderText, sizeof(kErrorShaderText) - 1, parsed, errors, CurrentRendererCode());
    parsed.reset();
    // Errors are only reported. If the result is null, the next call tries the parse again.
    if (!errors.GetErrors().empty())
        ErrorString("Default Shader has errors! Something is wrong.");
}

IntShader* Shader::GetErrorShader()
{
    return s_ErrorShader;
}

Shader* Shader::DefaultShader()
{
    if (Object* kept = Object::FindByInstanceID(s_DefaultShaderID); Object::ClassDerivesFrom(kept, kClassIDShader))
        return static_cast<Shader*>(kept);
    Object* made = Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault);
    if (made == nullptr)
        return nullptr;
    Shader* shader = static_cast<Shader*>(made);
    s_DefaultShaderID = shader->GetInstanceID();
    shader->Reset();
    // Assigned directly instead of through Parse, so no text is read and nothing is logged.
    shader->m_ParseResult = s_ErrorShader;
    if (shader->m_ParseResult != nullptr)
        shader->m_ParseResult->ChooseSubShaders();
    shader->FindShadowPasses();
    shader->SetHideFlags(13);
    return shader;
}

void Shader::DeleteAllParseResults(dynamic_array<SInt32>& shaders)
{
    shaders.clear();
    Object::FindInstanceIDsOfClass(kClassIDShader, &shaders, false);
    for (SInt32 instanceID : shaders)
    {
        Shader* shader = ResolveShader(instanceID);
        if (shader == nullptr)
            continue;
        // There is no result of its own to delete, so the shader stays on the error shader and
        // m_NeedsParse is left alone; only its materials' caches go.
        if (shader->m_ParseResult == s_ErrorShader && shader->m_ParseResult != nullptr)
        {
            const ShaderMaterialHooks& hooks = GetShaderMaterialHooks();
            if (hooks.ReleasePassCaches != nullptr)
                for (Material& material : shader->m_Materials)
                    hooks.ReleasePassCaches(material);
            continue;
        }
        shader->DeleteParseResult();
        // Lets a lookup by name parse this shader on the spot during ReparseAll, so a Fallback to
        // it need not wait for its place in the list.
        shader->m_NeedsParse = true;
    }
}

void Shader::ReparseAll(const dynamic_array<SInt32>& shaders)
{
    for (SInt32 instanceID : shaders)
    {
        Shader* shader = ResolveShader(instanceID);
        if (shader == nullptr || shader->GetInstanceID() == s_DefaultShaderID)
            continue;
        // m_NeedsParse is not consulted: shaders left on the error shader are parsed as well,
        // since their text may be usable now.
        shader->Parse(shader->m_Script.data(), shader->m_Script.size());
        shader->SetupAfterParse();
    }
}

void Shader::CleanupClass()
{
    // Shaders on the error shader hold this same pointer, so none of them may be used after this
    // call. Nulling it lets CreateErrorShader build a new one.
    TAVIX_DELETE(s_ErrorShader, kMemDefault);
    s_ErrorShader = nullptr;
    s_DefaultShaderID = 0;
    // The global sheet, default environments, property names, tag registry and keyword table.
    CleanupLustrelGlobals();
}

void RecreateAllShaderPrograms()
{
    dynamic_array<SInt32> shaders(kMemTempAlloc);
    // Two full rounds rather than one: with every shader's own result dropped first, a Fallback
    // resolved during the reparse cannot pick up one built before this call.
    Shader::DeleteAllParseResults(shaders);
    Shader::ReparseAll(shaders);
}

IntShader* FindParsedShaderForName(const EngineString& name, SInt32* outInstanceID)
{
    *outInstanceID = 0;
    // Finding may load, and so parse, another shader, which moves the parser's current name.
    const EngineString saved = CurrentShaderName();
    ScriptMapper* mapper = ScriptMapper::Instance();
    Shader* shader = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    CurrentShaderName() = saved;
    if (shader == nullptr || shader->IsBeingParsed())
        return nullptr;
    if (shader->NeedsParse())
    {
        shader->Parse(shader->GetScript().data(), shader->GetScript().size());
        shader->SetupAfterParse();
        // The parse left this shader's name behind, and the caller may be in the middle of another
        // text, so the saved name goes back a second time.
        CurrentShaderName() = saved;
    }
    // The ID stays 0 with each null answer. A shader that is on the error shader counts as found,
    // and the error shader is returned with its ID.
    if (shader->GetParseResult() == nullptr)
        return nullptr;
    *outInstanceID = shader->GetInstanceID();
    return shader->GetParseResult();
}
