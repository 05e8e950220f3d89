#pragma once
// VertexLitLoop: the vertex-lit rendering path, for both lists of a vertex-lit camera. Every object draws with its
// shader's vertex-lit subshader (the lightmapped one when it has a lightmap), lit by up to eight fixed-function lights
// chosen per object. Sorting, the queue-renderable walk and batching work as in the forward loop, without per-pixel
// lights or shadows.
//
// One per RenderLoop. Its arrays and blocks keep their storage between calls (PathLoopStorage). Main thread only.

#include "Runtime/Camera/RenderLoops/ForwardLoop.h"

struct VertexLightsBlock;

// What two consecutive vertex-lit draws must share to go into one batch.
struct VertexLitDrawState : PathDrawState
{
    const VertexLightsBlock* lights;

    // A state that matches no draw: -1 in the integer fields.
    static VertexLitDrawState NoDraw();
};

class VertexLitLoop : public PathLoopStorage
{
public:
    explicit VertexLitLoop(RenderLoop& context);

    // The draw loop over the sorted passes; the sRGB write flag is on while objects draw.
    void PerformRendering(bool sRGBWrite);
};

VertexLitLoop* CreateVertexLitLoop(RenderLoop& context);
void DeleteVertexLitLoop(VertexLitLoop* loop);

namespace VertexLitPath
{
// Prepares and draws one list. linear: the linear colour space is in force.
void Draw(VertexLitLoop& loop, RenderLoop& context, dynamic_array<RenderObjectEntry>& objects, bool opaque,
          bool linear);
} // namespace VertexLitPath

bool VertexLitDrawStateEqual(const VertexLitDrawState& a, const VertexLitDrawState& b);
// Both present, with the same lights in the same order.
bool VertexLightsEqual(const VertexLightsBlock* a, const VertexLightsBlock* b);

// Raised while the vertex-lit loop draws objects (not while queue renderables run): a back end may then keep an
// unchanged texture-combiner set between draws.
bool& VertexLitLoopActive();
