#pragma once
// Culler: one camera's cull of the scene. It hands the camera's SceneCullSetup to TavixScene, collects every renderer
// the scene reports visible into the camera's CameraCullOutput, sends "OnWillRenderObject" to those whose game object
// handles it, and then copies each visible renderer's transform info into its node. The render loops and light
// culling read the output until the camera's next cull.
//
// One culler per camera, made on its first cull. Every culler is in a global set, so unloading objects can empty all
// outputs at once (FlushAll). A flush asked while a cull or render is in progress logs an error and waits until the
// render-in-progress counter drops to 0: the render loop may still be walking the nodes. Main thread only.

#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Utilities/dynamic_array.h"

class AABB;
struct IntermediateRenderers;
struct SceneCullSetup;
struct SceneEntry;

// One visible renderer of a camera's cull.
struct VisibleRendererNode
{
    TransformInfo transformInfo; // a copy of the renderer's, taken after "OnWillRenderObject"
    BaseRenderer* renderer = nullptr;
    float lodFade = 0.0f; // the fade of the renderer's LOD group for this camera
};

// A camera's visible renderers in the order the scene reported them (scene renderers, then one-frame renderers).
// Emptied at the start of every cull; valid until the next.
struct CameraCullOutput
{
    static constexpr std::uint32_t kReservedNodes = 200;
    CameraCullOutput();
    dynamic_array<VisibleRendererNode> visible;
};

class Culler
{
public:
    Culler();
    // Destroy: the output is emptied (after the render in progress, if any) and the culler leaves the global set.
    ~Culler();
    Culler(const Culler&) = delete;
    Culler& operator=(const Culler&) = delete;

    // Culls the scene into output. Refused with "Recursive culling with the same camera is not possible" while this
    // culler is culling already (the output stays as it is). Culling mask 0 reports nothing, not even intermediate
    // renderers.
    void Run(SceneCullSetup& setup, const IntermediateRenderers* intermediate, CameraCullOutput& output);
    // Empties the output of the last cull; logs an error and waits for the render's end when one is in progress.
    void Flush();
    bool IsCulling() const { return m_Culling; }

    // Empties every culler's output (objects are being unloaded), then resets the scene's visibility bookkeeping.
    static void FlushAll();
    // Applies the flushes that waited for the render in progress; called when the render-in-progress counter drops
    // to 0.
    static void ApplyDeferredFlushes();
    // The scene's callback for each visible node: appends it to the culler's output; always true.
    static bool OnNodeVisible(void* culler, const SceneEntry& node, const AABB& bounds);

private:
    // Empties the output now, or after the render in progress; logs when a render is in progress and the output
    // holds nodes (logError false: the caller logged already).
    void FlushOutput(bool logError);
    // Drops the nodes whose renderer component a script destroyed during the cull.
    void DropDestroyedRenderers();

    // A renderer component as it was when the scene reported it: the instance ID tells later whether a script
    // destroyed it, without touching the object.
    struct ComponentRef
    {
        Renderer* renderer; // null for renderers without a component
        SInt32 instanceID;
    };

    CameraCullOutput* m_Output = nullptr;
    dynamic_array<ComponentRef> m_WillRender;
    // One per output node, taken when the node is reported, before any script runs.
    dynamic_array<ComponentRef> m_NodeComponents;
    bool m_Culling = false;
    // Some reported renderer was not visible before this cull: the scene sends it "OnBecameVisible".
    bool m_BecameVisible = false;
    bool m_FlushPending = false;
};

// Hands a camera's output back when the camera goes; freed after the render in progress, if any.
void ReleaseCameraCullOutput(CameraCullOutput* output);
