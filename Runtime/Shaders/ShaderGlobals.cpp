/*
 * Starts and ends the state that run-time shaders share, and supplies the callbacks through which
 * the device code reaches texture environments and property values. CreateGlobalPropertySheet
 * builds the global sheet and default environments, then registers two constant tables that point
 * at the functions in the unnamed namespace. CleanupLustrelGlobals takes it down again, and
 * s_Created makes a repeated start do nothing until then.
 */
#include "Runtime/Shaders/ShaderGlobals.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/TexEnv.h"

#include <climits>

namespace
{
bool s_Created = false;

void CreateBuiltinTexEnvs(TexEnv** slots)
{
    // Only empty slots are filled, so a repeated call neither leaks nor replaces an environment in
    // use.
    for (int i = 0; i < kBuiltinTexEnvCount; ++i)
        if (slots[i] == nullptr)
            slots[i] = TAVIX_NEW(TexEnv, kMemDefault)();
}

void DestroyBuiltinTexEnvs(TexEnv** slots)
{
    for (int i = 0; i < kBuiltinTexEnvCount; ++i)
    {
        TAVIX_DELETE(slots[i], kMemDefault);
        // Nulled so that a later CreateBuiltinTexEnvs fills the slot again.
        slots[i] = nullptr;
    }
}

void PrepareCombinerStage(const CombinerStage& stage, int unit, const RuntimePropertySheet* sheet,
                          TexEnvStageState& out)
{
    // Reset first, so a stage without an environment gives the default state and not what the
    // caller's struct held before.
    out = TexEnvStageState();
    if (TexEnv* env = GetTexEnvForParam(stage, sheet))
        env->PrepareStageState(unit, sheet, out, stage.matrix);
}

int ResolveTextureDimension(const RuntimePropertySheet* sheet, const FastPropertyName& name)
{
    // -1 is the answer when the lookup sets nothing. The call also wants a place for the texgen
    // value, which is not used here.
    int dimension = -1;
    int texGen = -1;
    ResolveTextureParamValues(sheet, name, &dimension, &texGen);
    return dimension;
}

const float* FindPropertyValue(const RuntimePropertySheet* sheet, const FastPropertyName& name, int kind,
                               int* outSource)
{
    switch (kind)
    {
    case kPropertyValueFloat:
        return FindFloatProperty(sheet, name, outSource);
    case kPropertyValueVector:
    {
        const Vector4f* vector = FindVectorProperty(sheet, name, outSource);
        return vector != nullptr ? vector->GetPtr() : nullptr;
    }
    // Any kind other than float and vector is read as a matrix. The caller must read as many
    // floats as its kind has: 1, 4 or 16.
    default:
    {
        const Matrix4x4f* matrix = FindMatrixProperty(sheet, name, outSource);
        return matrix != nullptr ? matrix->GetPtr() : nullptr;
    }
    }
}

void PrepareTextureParamStage(const RuntimePropertySheet* sheet, const FastPropertyName& name, int dimension, int unit,
                              TexEnvStageState& out)
{
    out = TexEnvStageState();
    if (TexEnv* env = FindTexEnvForProperty(sheet, name, dimension, nullptr))
        env->PrepareStageState(unit, sheet, out);
}

// Shows a generated texture under a built-in texture name, its texel size going to the built-in vector of the
// same name with "_TexelSize" appended.
void AssignBuiltinTexture(const char* name, Texture& texture)
{
    TexEnv* env = GetBuiltinTexEnv(FastPropertyName(name));
    if (env == nullptr)
        return;
    const FastPropertyName texelSize((EngineString(name) + "_TexelSize").c_str());
    // When no built-in vector has the derived name, -1 is passed in place of its index.
    env->AssignTexture(&texture, nullptr, texelSize.IsBuiltinVector() ? texelSize.BuiltinIndex() : -1);
}

const BuiltinTextureHooks kBuiltinTextureHooks = {AssignBuiltinTexture};

// Built in a lambda so that entries are assigned by name while the table stays const; the braces
// null any entry not assigned.
const GfxDeviceShaderHooks kShaderHooks = []
{
    GfxDeviceShaderHooks hooks{};
    hooks.EvaluateFloat = EvaluateLustrelFloat;
    hooks.EvaluateVector = EvaluateLustrelVector;
    hooks.CreateBuiltinTexEnvs = CreateBuiltinTexEnvs;
    hooks.DestroyBuiltinTexEnvs = DestroyBuiltinTexEnvs;
    hooks.PrepareCombinerStage = PrepareCombinerStage;
    hooks.ResolveTextureDimension = ResolveTextureDimension;
    hooks.FindPropertyValue = FindPropertyValue;
    hooks.PrepareTextureParamStage = PrepareTextureParamStage;
    return hooks;
}();
} // namespace

void CreateGlobalPropertySheet()
{
    if (s_Created)
        return;
    s_Created = true;
    // No level of detail exceeds INT_MAX, so the global limit shuts nothing out until it is
    // lowered.
    GlobalMaximumShaderLOD() = INT_MAX;
    GlobalPropertySheet = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    // The bound is inclusive because kTexDimAny has a slot of its own.
    for (int dimension = 0; dimension <= kTexDimAny; ++dimension)
    {
        TexEnv* env = TAVIX_NEW(TexEnv, kMemDefault)();
        env->SetTextureID(0, TextureDimension(dimension), nullptr, CompanionVector());
        env->SetDeclaredDimension(TextureDimension(dimension));
        DefaultTexEnvs[dimension] = env;
    }
    // Registered only after the sheet and the default environments exist, since the device can
    // call in from here on.
    SetGfxDeviceShaderHooks(&kShaderHooks);
    SetBuiltinTextureHooks(&kBuiltinTextureHooks);
    if (HasGfxDevice())
        CreateBuiltinTexEnvs(CurrentGfxDevice().GetBuiltinParamValues().GetTexEnvs());
}

void CleanupLustrelGlobals()
{
    // The sheet is reference counted, so this gives up one reference instead of deleting it
    // outright.
    if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->Release();
    GlobalPropertySheet = nullptr;
    for (TexEnv*& env : DefaultTexEnvs)
    {
        TAVIX_DELETE(env, kMemDefault);
        env = nullptr;
    }
    // The device may outlive the shader system; its environments go now, while their code is still registered.
    if (HasGfxDevice())
        DestroyBuiltinTexEnvs(CurrentGfxDevice().GetBuiltinParamValues().GetTexEnvs());
    SetGfxDeviceShaderHooks(nullptr);
    SetBuiltinTextureHooks(nullptr);
    // IDs handed out before this point mean nothing afterwards; code that outlasts a clean-up must
    // look its names up again.
    CleanupFastPropertyNames();
    ClearShaderTags();
    CleanupShaderKeywords();
    // Lets the next CreateGlobalPropertySheet build everything anew.
    s_Created = false;
}
