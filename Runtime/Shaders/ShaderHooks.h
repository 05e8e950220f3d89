#pragma once
// The calls through which run-time shaders and their property sheets reach the assets made from them: the shader
// asset, which finds shaders by name for Fallback, UsePass and Dependency, and the materials, which keep change flags,
// pass caches and render queues. The shader class registers its table when the class is initialized, the material
// class its own; with nothing registered (or a null entry) no shader is found and the material calls do nothing, so
// shaders parse and build alone.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class IntShader;
class Material;
struct FastPropertyName;

struct ShaderLookupHooks
{
    // Finds a shader by name, parsing it when needed: its run-time shader and instance ID (0 when it has none), or
    // null.
    IntShader* (*FindParsedShader)(const EngineString& name, SInt32* outInstanceID);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetShaderLookupHooks(const ShaderLookupHooks* hooks);
// The registered hooks; every entry null when none are.
const ShaderLookupHooks& GetShaderLookupHooks();

struct ShaderMaterialHooks
{
    // Raises the material's properties-changed flag.
    void (*MaterialChanged)(Material& material);
    // Drops the material's cached pass state, which points into the parse result about to go away.
    void (*ReleasePassCaches)(Material& material);
    // The shader's render queue changed; a material whose queue follows its shader takes the new one.
    void (*ShaderRenderQueueChanged)(Material& material, int renderQueue);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetShaderMaterialHooks(const ShaderMaterialHooks* hooks);
// The registered hooks; every entry null when none are.
const ShaderMaterialHooks& GetShaderMaterialHooks();

// Grab passes copy what the camera being rendered has drawn so far; cameras live above this library and register the
// copy when their render manager's class starts. With nothing registered a grab pass copies nothing.
struct ShaderGrabPassHooks
{
    // Copies the current target's viewport into a texture bound as the global texture of that name.
    void (*GrabIntoTexture)(const FastPropertyName& name);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetShaderGrabPassHooks(const ShaderGrabPassHooks* hooks);
// The registered hooks; every entry null when none are.
const ShaderGrabPassHooks& GetShaderGrabPassHooks();
