#pragma once
// Calls the render device makes into systems built above it: the shader system (property evaluation, shader
// programs, built-in texture environments) and the player's native render plug-ins. Each registers its own table at
// its initialization; while a table or an entry is unset the device skips the call, so the device library builds and
// runs with nothing above it.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class Vector4f;
struct FastPropertyName;
struct TexEnvStageState;

// Registered by the shader system.
struct GfxDeviceShaderHooks
{
    // The value of a fixed-function float against a property sheet.
    float (*EvaluateFloat)(const LustrelFloat& value, const RuntimePropertySheet* sheet);
    // The value of a fixed-function vector against a property sheet.
    Vector4f (*EvaluateVector)(const LustrelVector& value, const RuntimePropertySheet* sheet);
    // Creates the device's built-in texture environments into the 14 slots.
    void (*CreateBuiltinTexEnvs)(TexEnv** slots);
    // Unlinks the built-in texture environments from their textures and deletes them.
    void (*DestroyBuiltinTexEnvs)(TexEnv** slots);
    // Flattens the texture environment of a fixed-function stage on the sheet for a texture unit.
    void (*PrepareCombinerStage)(const CombinerStage& stage, int unit, const RuntimePropertySheet* sheet,
                                 TexEnvStageState& out);
    // The dimension of the texture a property names on the sheet; -1 when it names none.
    int (*ResolveTextureDimension)(const RuntimePropertySheet* sheet, const FastPropertyName& name);
    // The 1 (kind 0, float), 4 (kind 1, vector) or 16 (kind 2, matrix) floats of a property through the lookup chain
    // (built-ins, sheet, global sheet, default) and where they came from (a PropertySource code). Never null.
    const float* (*FindPropertyValue)(const RuntimePropertySheet* sheet, const FastPropertyName& name, int kind,
                                      int* outSource);
    // Flattens the texture environment a program's texture parameter finds on the sheet for a unit.
    void (*PrepareTextureParamStage)(const RuntimePropertySheet* sheet, const FastPropertyName& name, int dimension,
                                     int unit, TexEnvStageState& out);
};

// Value kinds of GfxDeviceShaderHooks::FindPropertyValue.
enum
{
    kPropertyValueFloat = 0,
    kPropertyValueVector = 1,
    kPropertyValueMatrix = 2,
};

// Registered by the player, which loads the native render plug-ins.
struct GfxDevicePluginHooks
{
    // Hands a render event to every loaded native render plug-in.
    void (*IssuePluginEvent)(int eventId);
    // Tells every loaded native render plug-in about the device (a GfxDeviceEventType); back ends call it when the
    // device is destroyed and around resets.
    void (*SendDeviceEventToPlugins)(void* nativeDevice, int deviceKind, int eventType);
};

// Registered by the skinned mesh renderer: the skinning job that QueueSkinMesh runs on a worker thread.
struct GfxDeviceSkinningHooks
{
    // Skins info.vertexCount vertices into info.outVertices; answers 0.
    std::uint32_t (*SkinMesh)(SkinMeshInfo& info);
};

// What happens to the device, as native render plug-ins are told.
enum GfxDeviceEventType
{
    kGfxDeviceEventInitialize = 0, // sent only when a plug-in is registered while a device exists
    kGfxDeviceEventShutdown = 1,   // the device is being destroyed
    kGfxDeviceEventBeforeReset = 2,
    kGfxDeviceEventAfterReset = 3,
};

// Register the hooks (the table must outlive its use); null removes them.
void SetGfxDeviceShaderHooks(const GfxDeviceShaderHooks* hooks);
void SetGfxDevicePluginHooks(const GfxDevicePluginHooks* hooks);
void SetGfxDeviceSkinningHooks(const GfxDeviceSkinningHooks* hooks);
// The registered hooks, or a table whose entries are all null.
const GfxDeviceShaderHooks& GetGfxDeviceShaderHooks();
const GfxDevicePluginHooks& GetGfxDevicePluginHooks();
const GfxDeviceSkinningHooks& GetGfxDeviceSkinningHooks();
