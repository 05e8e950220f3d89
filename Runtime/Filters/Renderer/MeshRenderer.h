#pragma once
// MeshRenderer: draws its game object's mesh, one draw per material, material i drawing subset i of the mesh (or the
// subset its subset indices name when statically batched). The mesh reference comes from the mesh filter (or the 3D
// text component); the renderer keeps the resolved mesh and links itself into the mesh's user list, so that edits
// and deletion of the mesh reach it as messages.
//
// A renderer whose transform has non-uniform scale draws a private copy of the mesh with the scale applied, under a
// rigid world matrix; the copy is rebuilt only when the scale changes by more than 0.00001 in some element or the
// mesh reports a change, and is destroyed once the scale is gone. Main thread only.
//
// Runs of draws that share one pass (collected by the DrawBatcher) go through RenderBatch: consecutive subsets of one
// combined mesh become one static batch, small meshes with the same channels become one dynamic batch transformed
// on the CPU, and whatever cannot be batched is drawn one by one. Batched draws leave a CPU fence in their meshes,
// so that a later edit of a mesh waits until the device has read it.

#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Math/Matrix4x4.h"

class Mesh;
class MeshRenderer;
class VBO;

// One queued draw of a run: what the draw batcher collects and RenderBatch reads.
struct DrawBatchEntry
{
    Matrix4x4f worldMatrix;
    MeshRenderer* renderer = nullptr;
    int subsetIndex = 0;
    int transformType = 0; // the scale-kind bits of the renderer's transform
};

// Limits of batching: a dynamic batch takes a mesh only when its drawn vertices times the channels the pass reads
// stay within kDynamicBatchVertexChannelLimit, and no run gathers more indices than the static index buffer holds.
constexpr int kDynamicBatchVertexChannelLimit = 900;

// The non-uniformly scaled copy of the renderer's mesh and the scale matrix it was made with.
struct ScaledMeshCache
{
    Matrix4x4f matrix;
    SInt32 meshInstanceID = 0; // hidden mesh owned by the renderer; looked up, since the object system may free it
};

class MeshRenderer : public Renderer
{
    TAVIX_DECLARE_OBJECT_CLASS(MeshRenderer, Renderer, kClassIDMeshRenderer)
    TAVIX_DECLARE_TRANSFER(MeshRenderer)
public:
    MeshRenderer(MemLabel label, SInt32 creationMode);

    // --- Object, Component and Renderer overrides ---
    // Renderer's awake, then the mesh reference resolved again.
    void AwakeObject(AwakeMode awakeMode) override;
    // The mesh's box, or for a statically batched renderer the union of its subsets' boxes; empty without a mesh.
    void UpdateLocalAABB() override;
    // Draws the subset (clamped to the mesh's last) of the mesh for rendering with the applied pass, after the
    // renderer's property block; nothing without a mesh or with a mesh that has no index data.
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;
    // 0 unless statically batched; then the instance ID of the combined mesh it references.
    int GetStaticBatchIndex() const override;

    // --- Batched drawing ---
    // Draws a run of entries collected for one pass: static batches, dynamic batches (when the build settings allow
    // them) and single draws for the rest. Property blocks are not applied here; only Render applies them.
    static void RenderBatch(const DrawBatchEntry* entries, int count, const VertexChannelBindings& channels);
    // One static batch of subsets of the mesh's shared buffer; false (nothing drawn) for fewer than two entries or
    // a mesh without indices.
    static bool DrawStaticBatch(Mesh& mesh, VBO& vbo, const DrawBatchEntry* entries, int count,
                                const VertexChannelBindings& channels, UInt32 missingChannels);
    // One dynamic batch of the entries' meshes, sized for the totals; false (nothing drawn) for fewer than two
    // entries, a pass reading tangents on a device that cannot batch them, or a chunk the device refuses.
    static bool DrawDynamicBatch(const DrawBatchEntry* entries, int count, int vertexTotal, int indexTotal,
                                 UInt32 meshChannels, const VertexChannelBindings& channels, bool strips);

    // --- Mesh ---
    // Stores the reference and resolves it.
    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // Resolves the reference; when the mesh differs from the cached one, moves the user link and marks the copy
    // stale and the transform and bounds dirty.
    void UpdateCachedMesh();
    // The resolved mesh; null when unset or deleted.
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // The mesh to draw: the scaled copy under non-uniform scale, else the cached mesh; null without one.
    Mesh* GetMeshForRendering();
    // The copy's record, or null when there is no copy.
    const ScaledMeshCache* GetScaledMeshCache() const { return m_ScaledMeshCache; }

    // --- Message handlers ---
    // A scale change (mask bit 8) makes the copy stale; then the transform and bounds are dirty.
    void OnTransformChanged(int changeMask);
    // The mesh's data changed: the copy is rebuilt, the transform and bounds are dirty.
    void OnMeshChanged();
    // The mesh is going away: the cached pointer is dropped, the reference stays.
    void OnMeshDeleted();

    // Registers the message handlers and the mesh filter's hand-off.
    static void InitializeClass();
    static void CleanupClass();

protected:
    // Destroys the copy and leaves the mesh's user list.
    ~MeshRenderer() override;

private:
    Mesh* GetScaledMesh() const;
    void DestroyScaledMesh();

    ListNode<Object> m_MeshUserNode{this};
    Mesh* m_CachedMesh = nullptr;
    PPtr<Mesh> m_Mesh;
    ScaledMeshCache* m_ScaledMeshCache = nullptr;
    bool m_ScaledMeshDirty = true;
    bool m_MeshWasModified = false;
};

void RegisterClass_MeshRenderer();
