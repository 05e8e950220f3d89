#pragma once
// SceneEntry: the compact record that the scene culling structure keeps for each renderer, and SceneHandle, the
// renderer's index into the scene's node arrays. Light on purpose: renderers include it to write their own node.

#include "Runtime/Utilities/Types.h"

class AABB;
class BaseRenderer;

// Index of a renderer's node in TavixScene; kInvalidSceneHandle while the renderer is not in the scene.
using SceneHandle = int;
inline constexpr SceneHandle kInvalidSceneHandle = -1;

struct SceneEntry
{
    // Null for a static node whose renderer left the scene, and for a static object with no renderer loaded.
    BaseRenderer* m_Renderer = nullptr;
    SInt32 m_Layer = 0;
    // The baked visibility data's object index bound to this node; -1 for a dynamic node.
    SInt32 m_StaticIndex = -1;
    // 0: no LOD group.
    SInt32 m_LODGroupIndex = 0;
    // LOD levels the renderer takes part in; 0: no LOD test.
    SInt32 m_LODMask = 0;
    // Set only in the nodes that one-frame renderers embed; they never get "OnWillRenderObject".
    UInt8 m_Intermediate = 0;
    // The renderer's game object handles "OnWillRenderObject"; written by the renderer.
    UInt8 m_HandlesWillRenderObject = 0;
    // The handle waits in the scene's dirty-bounds list.
    UInt8 m_BoundsQueued = 0;
    // Removal was asked while a camera rendered; culling skips the node until the removal is applied.
    UInt8 m_RemovedWhileLocked = 0;

    SceneEntry() = default;
    SceneEntry(BaseRenderer* renderer, SInt32 layer) : m_Renderer(renderer), m_Layer(layer) {}
};

// Told of each node that survives a cull, with its world bounds; true marks the node visible in this frame.
using SceneNodeVisibleCallback = bool (*)(void* userData, const SceneEntry& node, const AABB& bounds);
