#pragma once
// IntShader: what a shader text becomes once parsed and built: its run-time subshaders in order of preference (the
// fallback shader's last), the subshader chosen for each render path, its render queue, its default property
// values and the shaders it refers to. SubShader: one alternative, a list of shared passes with its tags, LOD,
// the render paths it serves and the vertex inputs its passes need.

#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <memory>
#include <utility>

class RuntimePropertySheet;

// Render paths a subshader can serve, as bits of its light-mode classes.
enum ShaderRenderPath
{
    kRenderPathVertexLit = 0,
    kRenderPathVertexLitLightmaps = 1,
    kRenderPathForward = 2,
    kRenderPathPrepass = 3,
    kRenderPathCount = 4,
};

class SubShader
{
public:
    SubShader() = default;
    SubShader(const SubShader&) = delete;
    SubShader& operator=(const SubShader&) = delete;
    // Releases every pass.
    ~SubShader();

    // A copy for a shader that falls back to this one: the same passes (each gains a reference), tags, LOD and
    // inputs; no referenced properties, light-mode classes or shadow-only flag of its own.
    std::unique_ptr<SubShader, LabelDeleter<kMemDefault>> Copy() const;
    // Appends a pass and takes over the caller's reference.
    void AppendPass(Pass* pass);
    // Inserts the pass first with a reference of its own and counts it.
    void InsertPassAtFront(Pass* pass);
    // Finds the render paths the passes serve from their light modes.
    void ClassifyPasses();
    // The union of the vertex inputs of every pass.
    void GatherChannels(const RuntimePropertySheet* sheet);
    // Drops the passes the device cannot draw; false when the subshader cannot be used at all.
    bool IsSupported(const RuntimePropertySheet* sheet);

    const EngineVector<Pass*>& GetPasses() const { return m_Passes; }
    int GetPassCount() const { return m_PassCount; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    void SetTags(const ShaderTagMap& tags) { m_Tags = tags; }
    int GetLOD() const { return m_LOD; }
    void SetLOD(int lod) { m_LOD = lod; }
    const VertexChannelBindings& GetChannels() const { return m_Channels; }
    dynamic_array<int>& GetReferencedProperties() { return m_ReferencedProperties; }
    int GetLightModeClasses() const { return m_LightModeClasses; }
    bool HasForwardAdd() const { return m_HasForwardAdd; }
    bool ForwardAddShadows() const { return m_ForwardAddShadows; }
    bool IsShadowOnly() const { return m_ShadowOnly; }

private:
    EngineVector<Pass*> m_Passes;
    int m_PassCount = 0;
    ShaderTagMap m_Tags;
    VertexChannelBindings m_Channels;
    dynamic_array<int> m_ReferencedProperties;
    int m_LOD = 0;
    int m_LightModeClasses = 0;
    bool m_HasForwardAdd = false;
    bool m_ForwardAddShadows = false;
    bool m_ShadowOnly = false;
};

using SubShaderPtr = std::unique_ptr<SubShader, LabelDeleter<kMemDefault>>;

class IntShader
{
public:
    IntShader() = default;
    IntShader(const IntShader&) = delete;
    IntShader& operator=(const IntShader&) = delete;
    // Releases the property sheet and destroys the subshaders.
    ~IntShader();

    // Classifies the subshaders' passes and chooses one per render path under the LOD limit; reads the render
    // queue and the projector flag from the first subshader's tags.
    void ChooseSubShaders();
    // Stores this shader's LOD limit (-1: the global one) and chooses again when it changed.
    void SetMaximumLOD(int limit);
    // Appends copies of the fallback shader's subshaders (the fallback's list already holds its own fallback's).
    void AddFallbackSubShaders();
    // Finds the dependency shaders, drops the subshaders the device cannot run and gathers the inputs of the rest.
    void ResolveDependencies();

    EngineVector<SubShaderPtr>& GetSubShaders() { return m_SubShaders; }
    const EngineVector<SubShaderPtr>& GetSubShaders() const { return m_SubShaders; }
    // The subshader index used on a render path, -1 for none.
    int GetChosen(ShaderRenderPath path) const { return m_Chosen[path]; }
    int GetRenderQueue() const { return m_RenderQueue; }
    int GetMaximumLOD() const { return m_MaximumLOD; }
    bool GetIgnoreProjector() const { return m_IgnoreProjector; }
    RuntimePropertySheet* GetPropertySheet() const { return m_PropertySheet; }
    // Takes over the caller's reference.
    void SetPropertySheet(RuntimePropertySheet* sheet);
    const EngineString& GetFallbackName() const { return m_FallbackName; }
    void SetFallbackName(const EngineString& name) { m_FallbackName = name; }
    EngineVector<std::pair<EngineString, EngineString>>& GetDependencies() { return m_Dependencies; }
    EngineVector<SInt32>& GetReferencedShaders() { return m_ReferencedShaders; }

private:
    EngineVector<SubShaderPtr> m_SubShaders;
    int m_Chosen[kRenderPathCount] = {-1, -1, -1, -1};
    int m_RenderQueue = 2000;
    int m_MaximumLOD = -1;
    bool m_IgnoreProjector = false;
    RuntimePropertySheet* m_PropertySheet = nullptr;
    EngineString m_FallbackName;
    EngineVector<std::pair<EngineString, EngineString>> m_Dependencies;
    EngineVector<SInt32> m_ReferencedShaders;
};

// Looks a shader up by name for Fallback, UsePass and Dependency through the shader lookup hooks: its run-time shader
// and instance ID (0 when it has none), or null.
IntShader* FindParsedShader(const EngineString& name, SInt32* outInstanceID);

// The LOD limit of every shader whose own limit is -1.
int& GlobalMaximumShaderLOD();
