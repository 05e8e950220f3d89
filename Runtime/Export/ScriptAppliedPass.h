#pragma once
// The pass a script applied last with Material.SetPass. Scripts then draw with it (Graphics.DrawMeshNow,
// Renderer.Render), which needs the shader it came from, to tell whether that shader still exists, and the vertex
// channels the pass reads. Main thread only.

#include "Runtime/GfxDevice/VertexChannelBindings.h"

struct ScriptAppliedPass
{
    SInt32 shaderInstanceID = 0;    // 0 until a script applies a pass
    VertexChannelBindings channels; // what that pass reads; empty when applying it gave none
};

// The process-wide record.
inline ScriptAppliedPass& LastScriptAppliedPass()
{
    static ScriptAppliedPass pass;
    return pass;
}
