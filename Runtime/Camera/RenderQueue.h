#pragma once
// Render queues: a camera's visible renderers expanded into one entry per material slot, split by render queue into an
// opaque list (queue 2500 or less) and a transparent list (above 2500), and the orders the draw loops sort them in.
// The forward and vertex-lit orders are total (the object index decides last), so an unstable sort gives the same
// result whatever order the entries arrive in. The deferred base-pass order leaves equal entries unordered.
//
// The render manager's queue renderables (halos, projectors) are walked alongside the sorted objects: each is called
// once per pass, before the first object of its queue, by the pass whose queue range holds it. Main thread only.

#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class Material;
class Shader;
struct CameraCullOutput;
struct VisibleRendererNode;

// The highest queue that still counts as opaque.
constexpr int kOpaqueQueueLimit = 2500;
// The queue ranges [lower, upper) of the opaque and the transparent pass.
constexpr int kOpaquePassQueueBegin = 0;
constexpr int kOpaquePassQueueEnd = 2501;
constexpr int kTransparentPassQueueBegin = 2501;
constexpr int kTransparentPassQueueEnd = 5000;

// One visible renderer drawn with one of its materials.
struct RenderObjectEntry
{
    Material* material = nullptr; // never null: an empty slot draws with the shared default material
    std::int16_t queue = 0;
    std::uint16_t subset = 0;        // the mesh subset drawn
    std::int32_t materialIndex = 0;  // the slot on the renderer
    std::int32_t staticBatchKey = 0; // 0: not statically batched; equal non-zero keys share a batch
    float sortDistance = 0.0f;       // larger is nearer
    float viewDepth = 0.0f;          // distance of the bounds centre in front of the camera
    VisibleRendererNode* node = nullptr;
    Shader* shader = nullptr;
};

// One pass a draw loop decided to draw for an object: the object's index in the list and the pass flags.
struct RenderObjectSortEntry
{
    std::int32_t objectIndex = 0;
    std::uint32_t passFlags = 0;
};

// Pass-flag layouts. Bits 0-7 hold the pass index in both; the forward loop keeps the pass's light mode in bits 8-15.
constexpr std::uint32_t kPassIndexMask = 0xFFu;
constexpr std::uint32_t kForwardFirstPassBit = 1u << 24;
constexpr std::uint32_t kForwardMultiPassBit = 1u << 25;
constexpr std::uint32_t kVertexLitFirstPassBit = 1u << 16;
constexpr std::uint32_t kVertexLitMultiPassBit = 1u << 17;

// What the entry building and the queue-renderable walk need of the camera, taken once per camera frame.
struct RenderQueueContext
{
    Matrix4x4f viewMatrix = Matrix4x4f::identity; // world to camera
    Vector3f cameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
    bool orthographic = false;
    bool skipQueueRenderables = false;
    int queueBegin = kOpaquePassQueueBegin; // [queueBegin, queueEnd): queue renderables the current pass may call
    int queueEnd = kOpaquePassQueueEnd;
};

// A camera's entries of one frame; the lists keep their storage between frames.
struct RenderQueues
{
    RenderQueueContext context;
    dynamic_array<RenderObjectEntry> opaque;
    dynamic_array<RenderObjectEntry> transparent;

    // Takes the camera's view matrix, position and projection kind and empties both lists.
    void PrepareForCamera(const Camera& camera, bool skipQueueRenderables);
    // Same, from the values themselves.
    void PrepareForView(const Matrix4x4f& viewMatrix, const Vector3f& cameraPosition, bool orthographic,
                        bool skipQueueRenderables);
    // Appends one entry per material slot of every visible node, in node order, then slot order.
    void BuildEntries(CameraCullOutput& output);
};

struct SortDistance
{
    float viewDepth;
    float sortDistance; // fudge of the renderer already taken off
};
// Orthographic: the view-space z of the bounds centre; perspective: minus the squared distance from the camera.
SortDistance ComputeSortDistance(const RenderQueueContext& context, const VisibleRendererNode& node);

// A draw's place in a loop's order packed into one key: the order's fields, most significant first, each mapped to
// unsigned bits that sort as the field does (instance IDs and indices offset, distances by their float bits, the
// first-pass bit and descending fields inverted), then the object index. Keys compare word by word, so a sort by
// them never looks the objects up again, and equal keys are the same draw.
struct RenderSortKey
{
    std::uint64_t words[4] = {};
    bool operator<(const RenderSortKey& other) const;
};
// The keys of the four sort-entry orders below.
RenderSortKey ForwardOpaqueSortKey(const RenderObjectEntry& object, const RenderObjectSortEntry& entry);
RenderSortKey ForwardTransparentSortKey(const RenderObjectEntry& object, const RenderObjectSortEntry& entry);
RenderSortKey VertexLitOpaqueSortKey(const RenderObjectEntry& object, const RenderObjectSortEntry& entry);
RenderSortKey VertexLitTransparentSortKey(const RenderObjectEntry& object, const RenderObjectSortEntry& entry);

// A sort entry with its key, as SortByKey sorts them.
struct KeyedRenderObjectSortEntry
{
    RenderSortKey key;
    RenderObjectSortEntry entry;
};
// Sorts the entries by the key made of each entry and its object; scratch keeps its storage between calls.
void SortByKey(dynamic_array<RenderObjectSortEntry>& entries, const RenderObjectEntry* objects,
               RenderSortKey (*makeKey)(const RenderObjectEntry&, const RenderObjectSortEntry&),
               dynamic_array<KeyedRenderObjectSortEntry>& scratch);

// Strict orderings: true when a goes before b, by the keys above. The sort-entry orders look the objects up in the
// list being drawn.
struct CompareRenderObjectsOpaque
{
    const RenderObjectEntry* objects;
    bool operator()(const RenderObjectSortEntry& a, const RenderObjectSortEntry& b) const;
};
struct CompareRenderObjectsTransparent
{
    const RenderObjectEntry* objects;
    bool operator()(const RenderObjectSortEntry& a, const RenderObjectSortEntry& b) const;
};
struct CompareVertexLitOpaque
{
    const RenderObjectEntry* objects;
    bool operator()(const RenderObjectSortEntry& a, const RenderObjectSortEntry& b) const;
};
struct CompareVertexLitTransparent
{
    const RenderObjectEntry* objects;
    bool operator()(const RenderObjectSortEntry& a, const RenderObjectSortEntry& b) const;
};
// The deferred base pass sorts the entries themselves; equal entries stay unordered.
struct ComparePrePassObjects
{
    bool operator()(const RenderObjectEntry& a, const RenderObjectEntry& b) const;
};

// The walk of the render manager's queue renderables during one pass of a draw loop. The loop calls Begin before its
// first object; before each object whose queue is above Current() it flushes its pending batch and calls AdvanceTo;
// after the last object and the final flush it calls Finish.
class QueueRenderableWalk
{
public:
    QueueRenderableWalk(const RenderManager::Renderables& renderables, const RenderQueueContext& context);
    int Current() const { return m_Current; }
    bool NeedsAdvance(int queue) const { return queue > m_Current; }
    // Calls every registration not yet called whose queue is at most the given one; the current queue becomes it.
    void AdvanceTo(int queue);
    // Calls every remaining registration below the pass's upper queue.
    void Finish();

private:
    const RenderManager::Renderables& m_Renderables;
    RenderManager::Renderables::const_iterator m_Next;
    int m_Current;
    int m_End;
    bool m_Skip;
};
