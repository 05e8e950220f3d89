#pragma once
// ForwardLoop: the forward rendering path. For one entry list it picks each object's subshader (the forward one, else
// the vertex-lit one that fits its lightmap state), has the object's lights chosen into a ForwardLightsBlock, decides
// which passes run (base pass, one additive pass per pixel light, or the vertex-lit passes), sorts the passes and
// draws them. Consecutive draws whose ForwardDrawState matches share one pass set-up and go to the DrawBatcher
// together; additive passes always draw on their own.
//
// One per RenderLoop. Its arrays and blocks keep their storage between calls (PathLoopStorage). Main thread only.

#include "Runtime/Camera/RenderLoops/ForwardShadows.h"
#include "Runtime/Camera/RenderLoops/MemoryBlock.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Filters/Renderer/DrawBatcher.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class BaseRenderer;
class GfxDevice;
class Material;
class Pass;
class RenderLoop;
class RenderTexture;
class Shader;
struct ForwardLightsBlock;

// What the loop keeps per entry, at the entry's index.
struct ForwardObjectData
{
    float invScale;
    float lodFade;
    int lightBlockOffset; // of the object's ForwardLightsBlock in the light blocks
    int subShaderIndex;   // the subshader drawn; -1 when the object draws nothing
};

// What two consecutive draws must share to go into one batch on either path; each path adds its lights.
struct PathDrawState
{
    int rendererType;
    int transformType;
    float invScale;
    float lodFade;
    const Material* material;
    const Shader* shader;
    int subShaderIndex;
    int passIndex;
    int lightmapIndex;
    Vector4f lightmapST; // (1, 1, 0, 0) for a statically batched renderer

    // The state of the entry's draw with the pass.
    void Set(const RenderObjectEntry& entry, const ForwardObjectData& data, int pass);
    // Matches no draw: -1 in the integer fields.
    void SetNoDraw();
};

struct ForwardDrawState : PathDrawState
{
    int lightMode;
    const ForwardLightsBlock* lights;
    bool receiveShadows;

    // A state that matches no draw: light mode 10 and -1 in the integer fields.
    static ForwardDrawState NoDraw();
};

// What the forward and vertex-lit loops keep for one call on an entry list, and the steps of their preparation and
// draw loops that are alike. Set up by their paths' Draw.
class PathLoopStorage
{
public:
    explicit PathLoopStorage(RenderLoop& context);
    PathLoopStorage(const PathLoopStorage&) = delete;
    PathLoopStorage& operator=(const PathLoopStorage&) = delete;

    // Starts a call on the list: the last call's records go, their storage stays.
    void Begin(dynamic_array<RenderObjectEntry>& objects);

    // Adds a sort entry for each of the object's passes that `admit` lets run: the pass index, `flagsOf(pass)`,
    // firstBit on the first one and multiPassBit on each when two or more run.
    template <class Admit, class FlagsOf>
    void AddPassSortEntries(int objectIndex, const EngineVector<Pass*>& passes, Admit admit, FlagsOf flagsOf,
                            std::uint32_t firstBit, std::uint32_t multiPassBit)
    {
        int admitted = 0;
        for (const Pass* pass : passes)
            if (admit(*pass) && ++admitted == 2)
                break;
        bool first = true;
        for (int p = 0; p < int(passes.size()); ++p)
        {
            if (!admit(*passes[p]))
                continue;
            std::uint32_t flags = std::uint32_t(p) | flagsOf(*passes[p]);
            if (admitted == 2)
                flags |= multiPassBit;
            if (first)
                flags |= firstBit;
            first = false;
            m_SortEntries.push_back(RenderObjectSortEntry{objectIndex, flags});
        }
    }

    // Before a draw of the queue: runs the queue renderables due first, after drawing the batch so far. Their state
    // changes make the next draw set its pass up again. `drawingObjects`, when given, is lowered while they run.
    template <class DrawState>
    void AdvanceQueueRenderables(QueueRenderableWalk& walk, int queue, DrawState& previous, int& batchCount,
                                 bool* drawingObjects = nullptr)
    {
        if (!walk.NeedsAdvance(queue))
            return;
        m_Batcher.Flush();
        if (drawingObjects != nullptr)
            *drawingObjects = false;
        walk.AdvanceTo(queue);
        if (drawingObjects != nullptr)
            *drawingObjects = true;
        previous = DrawState::NoDraw();
        batchCount = 0;
    }

    RenderLoop& m_Context;
    dynamic_array<RenderObjectEntry>* m_Objects = nullptr;
    dynamic_array<ForwardObjectData> m_ObjectData;
    MemoryBlock m_LightBlocks;
    MemoryBlock m_Scratch;
    dynamic_array<RenderObjectSortEntry> m_SortEntries;
    dynamic_array<KeyedRenderObjectSortEntry> m_KeyedSortEntries; // the sort's scratch
    DrawBatcher m_Batcher;
};

class ForwardLoop : public PathLoopStorage
{
public:
    explicit ForwardLoop(RenderLoop& context) : PathLoopStorage(context) {}

    // The draw loop over the sorted passes; the sRGB write flag is on while objects draw. The deferred path's
    // collected shadows, when given, stand in for the main light's map.
    void PerformRendering(bool afterDeferred, bool sRGBWrite, RenderTexture* deferredShadows = nullptr);

    ForwardShadows m_Shadows;
};

ForwardLoop* CreateForwardLoop(RenderLoop& context);
void DeleteForwardLoop(ForwardLoop* loop);

namespace ForwardPath
{
// Prepares and draws one list: the opaque list, the deferred path's leftovers (afterDeferred: every object draws on
// its own unless statically batched) or the transparent list. linear: the linear colour space is in force.
// deferredShadows: the deferred path's collected shadows of the main light, used instead of a map of its own.
void Draw(ForwardLoop& loop, RenderLoop& context, dynamic_array<RenderObjectEntry>& objects, bool opaque,
          bool afterDeferred, bool linear, RenderTexture* deferredShadows = nullptr);
} // namespace ForwardPath

// A pass's LIGHTMODE and its requirement bits (kLightModeOptionSoftVegetation).
int PassLightMode(const Pass& pass);
UInt32 PassRequirements(const Pass& pass);

// Whether a pass of the light mode and requirement mask runs for an object. availableOptions: the requirement bits
// the quality level offers; rgbm: the device draws RGBM lightmap passes; vertexLitSubShader: the object draws with its
// vertex-lit subshader; hasAdditive: the object has pixel lights for additive passes.
bool ForwardPassAllowed(int lightMode, UInt32 requirementMask, UInt32 availableOptions, bool lightmapped, bool rgbm,
                        bool vertexLitSubShader, bool hasAdditive);

// The fields both paths batch on match.
bool PathDrawStateEqual(const PathDrawState& a, const PathDrawState& b);
bool ForwardDrawStateEqual(const ForwardDrawState& a, const ForwardDrawState& b);
// False when either is null.
bool ForwardLightsBlockEqual(const ForwardLightsBlock* a, const ForwardLightsBlock* b);

// Hands the node's LOD fade and inverse scale to shaders: "tavix_Scale" = (0, 0, fade, invScale) and the keyword
// "ENABLE_LOD_FADE" unless the node is not fading.
void SetupLODFade(GfxDevice& device, float fade, float invScale);

// Writes the values of the renderer's property block that the subshader's fixed-function state reads into the
// material, so the pass set-up picks them up. False (nothing written) when the renderer has no block.
bool ApplyPropertyBlockToMaterial(BaseRenderer& renderer, Material& material, Shader& shader, int subShaderIndex);
