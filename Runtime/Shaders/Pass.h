#pragma once
// Pass: one render pass of a run-time subshader: its fixed-function state (device state objects and the values
// that may refer to properties), its texture stages and their device combiner set, its vertex and fragment
// programs, its vertex inputs, tags and light mode. Materials apply passes through Apply.
//
// Passes are shared: a UsePass or a fallback copy puts the same pass into several subshaders, so a pass is
// reference counted (Retain, Release) and lives until its last subshader lets it go. Main thread only.

#include "External/lustrel/Library/ShaderState.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Shaders/FixedFunctionValues.h"

class Program;
class RuntimePropertySheet;

enum PassKind
{
    kPassNormal = 0,
    kPassUse = 1, // never supported: a UsePass is resolved into the passes it names
    kPassGrab = 2,
};

// The LIGHTMODE tag's values; the index is the mode.
enum ShaderLightMode
{
    kLightModeAlways = 0,
    kLightModeVertex,
    kLightModeVertexLM,
    kLightModeVertexLMRGBM,
    kLightModeForwardBase,
    kLightModeForwardAdd,
    kLightModePrepassBase,
    kLightModePrepassFinal,
    kLightModeShadowCaster,
    kLightModeShadowCollector,
    kLightModeCount
};

// Option bits of a pass's light-mode word (its lower 16 bits).
enum
{
    kLightModeOptionSoftVegetation = 1,
};

class Pass
{
public:
    explicit Pass(PassKind kind);
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void Retain() { ++m_RefCount; }
    // Drops a reference; the last one destroys the pass, its combiner set and its programs' references.
    void Release();
    int GetRefCount() const { return m_RefCount; }

    // Building (the parse driver). A normal pass takes its fixed-function block, blend set-up, vertex inputs, tags
    // and name from its parsed state, listing every property the state refers to once.
    void SetState(const ShaderState& state, dynamic_array<int>& referenced);
    void SetStages(EngineVector<CombinerStage> stages) { m_Stages = std::move(stages); }
    void SetName(const EngineString& name) { m_Name = name; }
    void SetTags(const ShaderTagMap& tags) { m_Tags = tags; }
    // The texture property that receives a grab pass's screen copy (-1: "_GrabTexture").
    void SetGrabTexture(FastPropertyName name) { m_GrabTexture = name; }

    // Keeps a usable program in the slot (one more reference) and merges its vertex inputs into the pass's; an
    // unusable one marks the pass as having a failed program.
    void AttachProgram(int slot, Program* program);
    // The light mode from the LIGHTMODE tag (ALWAYS or VERTEX by lighting without one); stores mode and options.
    int GetLightMode();
    // A program of the pass has variants for shadow keywords.
    bool HasShadowVariantProgram() const;

    // Sets the pass up on the current device; the vertex inputs the draw must supply, or null (grab passes).
    const VertexChannelBindings* Apply(const RuntimePropertySheet* sheet);
    // Fog, programs, lighting, material, vertex colour, blend, depth and raster state, in that order.
    void ApplyState(const RuntimePropertySheet* sheet);
    // The inputs of a pass without BindChannels: position, and what lighting, colour material and the stages'
    // texture generation read.
    void ComputeDefaultChannels(const RuntimePropertySheet* sheet);
    // Completes the pass's own inputs and merges them into a subshader's summary.
    void AddChannelsTo(VertexChannelBindings& summary, const RuntimePropertySheet* sheet);

    // Whether the device can draw the pass: programs it needs, blend features, and a combiner set it can build
    // (built here on first use and kept).
    bool IsSupported(const RuntimePropertySheet* sheet);
    bool IsStateSupported() const;

    PassKind GetKind() const { return m_Kind; }
    const EngineString& GetName() const { return m_Name; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    Program* GetProgram(int slot) const { return m_Programs[slot]; }
    const VertexChannelBindings& GetChannels() const { return m_Channels; }
    const EngineVector<CombinerStage>& GetStages() const { return m_Stages; }
    int GetLightModeWord() const { return m_LightMode; }
    FastPropertyName GetGrabTexture() const { return m_GrabTexture; }
    const PassFixedState& GetFixedState() const { return m_FixedState; }
    bool HasFailedProgram() const { return m_FailedProgram; }

private:
    friend void DeleteWithLabel<Pass>(Pass*, MemLabel);
    ~Pass();

    PassFixedState m_FixedState;
    Program* m_Programs[3] = {nullptr, nullptr, nullptr};
    bool m_FailedProgram = false;
    VertexChannelBindings m_Channels;
    EngineString m_Name;
    PassKind m_Kind;
    EngineVector<CombinerStage> m_Stages;
    TextureCombinersHandle m_Combiners = nullptr;
    int m_RefCount = 1;
    int m_LightMode = 0;
    ShaderTagMap m_Tags;
    FastPropertyName m_GrabTexture;
};
