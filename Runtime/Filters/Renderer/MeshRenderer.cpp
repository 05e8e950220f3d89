/*
 * Resolves which mesh a renderer draws and issues the draws, singly or in batches. SetSharedMesh
 * and AwakeObject lead to UpdateCachedMesh, which sets m_CachedMesh and joins the mesh's user
 * list; messages from the mesh and the transform then set dirty flags that GetMeshForRendering
 * acts on at the next draw. Render and the batch paths both get their mesh from there, so a scaled
 * copy may be rebuilt in the middle of a draw. RenderBatch cuts its entries into runs and tries a
 * static or a dynamic batch for each, with DrawSingle as the fallback.
 */
#include "Runtime/Filters/Renderer/MeshRenderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// Hide flags of engine-made objects that nothing saves or shows.
constexpr SInt32 kHideAndDontSave = 13;
// Largest per-element difference of two scale matrices that keeps the scaled copy.
constexpr float kScaleMatrixTolerance = 0.00001f;

bool ScaleMatricesMatch(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
    {
        if (std::fabs(a.GetPtr()[i] - b.GetPtr()[i]) > kScaleMatrixTolerance)
            return false;
    }
    return true;
}

// The subset index as the draw paths use it: clamped to the mesh's submeshes (-1 when it has none).
int ClampSubset(const Mesh& mesh, int subset)
{
    // With three submeshes, 7 becomes 2 and -4 becomes 0. The -1 for an empty mesh has to be ruled
    // out before the result is used as an index.
    const int count = mesh.GetSubMeshCount();
    if (count == 0)
        return -1;
    return std::clamp(subset, 0, count - 1);
}

void OnTransformChanged(Object* receiver, int, MessageArgument* argument)
{
    // The cast holds because InitializeClass registers these handlers under MeshRenderer's own
    // class ID. A message without an argument counts as mask 0, which leaves the scaled copy valid
    // but still marks the transform as changed.
    static_cast<MeshRenderer*>(receiver)->OnTransformChanged(argument != nullptr ? argument->GetInt() : 0);
}
void OnMeshBoundsChanged(Object* receiver, int, MessageArgument*)
{
    // Only the box moved, so the scaled copy is not marked stale here, unlike in OnMeshChanged.
    static_cast<MeshRenderer*>(receiver)->TransformChanged();
}
void OnMeshDeleted(Object* receiver, int, MessageArgument*)
{
    static_cast<MeshRenderer*>(receiver)->OnMeshDeleted();
}
void OnMeshChanged(Object* receiver, int, MessageArgument*)
{
    static_cast<MeshRenderer*>(receiver)->OnMeshChanged();
}

// The mesh filter's hand-off; the filter finds exactly class 23.
SInt32 GetRendererMesh(Component& renderer)
{
    return static_cast<MeshRenderer&>(renderer).GetSharedMesh().GetInstanceID();
}
void SetRendererMesh(Component& renderer, SInt32 meshInstanceID)
{
    // Goes through SetSharedMesh rather than storing the ID, so that the cached pointer and the
    // user link follow the new mesh at once.
    static_cast<MeshRenderer&>(renderer).SetSharedMesh(PPtr<Mesh>(meshInstanceID));
}
const MeshFilterRendererHooks kMeshFilterHooks = {&GetRendererMesh, &SetRendererMesh};
} // namespace

MeshRenderer::MeshRenderer(MemLabel label, SInt32 creationMode) : Renderer(kRendererMesh, label, creationMode) {}

MeshRenderer::~MeshRenderer()
{
    DestroyScaledMesh();
    // The node is a member of this object; left linked, the mesh's user list would point into
    // freed memory.
    m_MeshUserNode.Unlink();
}

void MeshRenderer::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    UpdateCachedMesh();
}

// --- Mesh ---

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.Get();
    // Returning here keeps the existing link and the scaled copy when the same mesh is set again.
    // Edits to that mesh do not depend on this path, since they arrive through OnMeshChanged.
    if (mesh == m_CachedMesh)
        return;
    m_ScaledMeshDirty = true;
    // Makes GetMeshForRendering refill the copy even if the scale is unchanged, as its contents
    // come from the previous mesh.
    m_MeshWasModified = true;
    m_TransformDirty = true;
    m_CachedMesh = mesh;
    MarkBoundsDirty();
    // The node can sit in one list at a time, so it leaves the old mesh's list before it joins the
    // new one.
    m_MeshUserNode.Unlink();
    if (mesh != nullptr)
        mesh->GetObjectUsers().Append(m_MeshUserNode);
}

Mesh* MeshRenderer::GetScaledMesh() const
{
    if (m_ScaledMeshCache == nullptr)
        return nullptr;
    Object* object = Object::FindByInstanceID(m_ScaledMeshCache->meshInstanceID);
    return Object::ClassDerivesFrom(object, kClassIDMesh) ? static_cast<Mesh*>(object) : nullptr;
}

void MeshRenderer::DestroyScaledMesh()
{
    if (m_ScaledMeshCache == nullptr)
        return;
    // The copy may already be gone while its record remains; the record is freed in both cases.
    if (Mesh* copy = GetScaledMesh())
        DestroyObjectInstance(copy);
    TAVIX_DELETE(m_ScaledMeshCache, kMemRenderer);
    m_ScaledMeshCache = nullptr;
}

Mesh* MeshRenderer::GetMeshForRendering()
{
    if (m_CachedMesh == nullptr)
        return nullptr;
    const bool staticallyBatched = !GetSubsetIndicesArray().empty();
    // The quick path, taken for most draws of an unchanged object. A statically batched renderer
    // leaves by it without clearing the flag, so its scale is examined once it no longer has
    // subset indices.
    if (!m_ScaledMeshDirty || staticallyBatched)
    {
        Mesh* copy = GetScaledMesh();
        return copy != nullptr ? copy : m_CachedMesh;
    }

    m_ScaledMeshDirty = false;
    Matrix4x4f world;
    Matrix4x4f scale;
    float uniformScale = 1.0f;
    const Transform* transform = GetTransformForRendering();
    // A renderer without a transform counts as unscaled and draws the shared mesh.
    const UInt8 kind =
        transform != nullptr ? transform->GetRenderMatrices(world, scale, uniformScale) : UInt8(kTransformNoScale);
    if ((kind & kTransformNonUniformScale) == 0)
    {
        // Uniform scale needs no copy either, as it is left to the world matrix. Clearing
        // m_MeshWasModified loses nothing, because a copy made later starts out empty and is
        // always filled.
        DestroyScaledMesh();
        m_MeshWasModified = false;
        return m_CachedMesh;
    }

    Mesh* copy = GetScaledMesh();
    // The comparison is with the matrix the copy was built with, not with the last one seen, so
    // small changes cannot add up unnoticed. If one element grows by 0.000004 per change, the
    // first two changes keep the copy and the third, at 0.000012, rebuilds it.
    if (copy != nullptr && !m_MeshWasModified && ScaleMatricesMatch(m_ScaledMeshCache->matrix, scale))
        return copy;
    if (m_ScaledMeshCache == nullptr)
        m_ScaledMeshCache = TAVIX_NEW(ScaledMeshCache, kMemRenderer)();
    // Reached on first use and also when the object system has freed an earlier copy; the record
    // is then reused with a new ID.
    if (copy == nullptr)
    {
        copy = static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
        copy->Reset();
        copy->AwakeObject(kAwakeFromCode);
        copy->SetHideFlags(kHideAndDontSave);
        m_ScaledMeshCache->meshInstanceID = copy->GetInstanceID();
    }
    m_MeshWasModified = false;
    m_ScaledMeshCache->matrix = scale;
    // An existing copy is refilled in place, so its instance ID stays valid across scale changes.
    copy->CopyTransformed(*m_CachedMesh, scale);
    return copy;
}

// --- Bounds and drawing ---

void MeshRenderer::UpdateLocalAABB()
{
    AABB& local = m_TransformInfo.localAABB;
    if (m_CachedMesh == nullptr)
    {
        local = AABB();
        return;
    }
    if (GetSubsetIndicesArray().empty())
    {
        local = m_CachedMesh->GetBounds();
        return;
    }
    // Subset indices come from files and scripts: clamped as the draws clamp them.
    BoundsMinMax box;
    // One subset per material, matching the draws, so submeshes that belong to other parts of the
    // combined mesh do not enlarge this box.
    for (int i = 0; i < GetMaterialCount(); ++i)
    {
        const int subset = ClampSubset(*m_CachedMesh, GetSubsetIndex(i));
        if (subset >= 0)
            box = CombineBounds(box, BoundsMinMax(m_CachedMesh->GetSubMeshFast(subset).localAABB));
    }
    // The box is still invalid when there are no materials or the mesh has no submeshes, and must
    // not be converted then.
    local = box.IsValid() ? box.ToAABB() : AABB();
}

void MeshRenderer::Render(int subsetIndex, const VertexChannelBindings& channels)
{
    Mesh* mesh = GetMeshForRendering();
    if (mesh == nullptr)
        return;
    // Has to come before DrawVBO for the draw to see these properties. The world matrix, by
    // contrast, is expected to be set by the caller, as DrawBatcher does.
    if (m_CustomProperties != nullptr)
        CurrentGfxDevice().ApplyPropertyBlock(*m_CustomProperties);
    const int subset = ClampSubset(*mesh, subsetIndex);
    if (subset < 0)
        return;
    UInt32 unavailable = 0;
    // Collects the channels the pass reads but the mesh cannot supply; DrawVBO is given this mask
    // together with the channels that do exist.
    VBO* vbo = mesh->GetSharedVBO(channels.sourceMask, unavailable);
    if (vbo == nullptr)
        return;
    const SubMesh& subMesh = mesh->GetSubMeshFast(subset);
    vbo->DrawVBO(channels, int(subMesh.firstByte), int(subMesh.indexCount), subMesh.isTriStrip != 0 ? 1 : 0,
                 int(subMesh.triangleCount), int(subMesh.firstVertex), int(subMesh.vertexCount), unavailable,
                 mesh->GetAvailableChannels());
}

int MeshRenderer::GetStaticBatchIndex() const
{
    // The reference rather than the resolved mesh, so that parts of one batch whose mesh is gone still sort
    // together (and draw nothing).
    return GetSubsetIndicesArray().empty() ? 0 : m_Mesh.GetInstanceID();
}

// --- Batched drawing ---

namespace
{
// 16-bit indices address at most this many vertices of one dynamic batch.
constexpr int kDynamicBatchMaxVertices = 0x10000;

// What a run needs to know of one entry: its mesh for rendering, the shared buffer for the pass's channels and the
// clamped subset. Without a drawable subset (no mesh, no buffer, no submeshes) `vbo` is null.
struct BatchItem
{
    Mesh* mesh = nullptr;
    VBO* vbo = nullptr;
    UInt32 missing = 0;
    const SubMesh* subMesh = nullptr;
};

BatchItem ResolveBatchItem(const DrawBatchEntry& entry, UInt32 channelMask)
{
    BatchItem item;
    // Can rebuild the scaled copy, so resolving an entry is more than a lookup. Later calls for
    // the same renderer take the quick path.
    item.mesh = entry.renderer->GetMeshForRendering();
    if (item.mesh == nullptr)
        return item;
    const int subset = ClampSubset(*item.mesh, entry.subsetIndex);
    if (subset < 0)
        return item;
    // The buffer can be null while subMesh is set, so callers decide by vbo whether an entry can
    // be drawn.
    item.vbo = item.mesh->GetSharedVBO(channelMask, item.missing);
    item.subMesh = &item.mesh->GetSubMeshFast(subset);
    return item;
}

bool IsStrip(const SubMesh& subMesh)
{
    return subMesh.isTriStrip != 0;
}

void DrawSingle(const DrawBatchEntry& entry, const VertexChannelBindings& channels)
{
    const BatchItem item = ResolveBatchItem(entry, channels.sourceMask);
    if (item.vbo == nullptr)
        return;
    // Unlike Render, this sets the matrix itself, and only once the entry has proved drawable.
    CurrentGfxDevice().SetWorldMatrixAndKind(entry.worldMatrix.GetPtr(), entry.transformType);
    const SubMesh& subMesh = *item.subMesh;
    item.vbo->DrawVBO(channels, int(subMesh.firstByte), int(subMesh.indexCount), IsStrip(subMesh) ? 1 : 0,
                      int(subMesh.triangleCount), int(subMesh.firstVertex), int(subMesh.vertexCount), item.missing,
                      item.mesh->GetAvailableChannels());
}

const UInt16* IndexData(const Mesh& mesh)
{
    // The index buffer is kept as bytes and its entries are 16 bits wide. Submesh offsets stay in
    // bytes and are passed on separately, not added to this pointer.
    return reinterpret_cast<const UInt16*>(mesh.GetIndexBuffer().data());
}
} // namespace

void MeshRenderer::RenderBatch(const DrawBatchEntry* entries, int count, const VertexChannelBindings& channels)
{
    const BuildSettings* settings = BuildSettings::Instance();
    const bool dynamicBatching = settings == nullptr || settings->GetEnableDynamicBatching();
    const UInt32 passChannels = channels.sourceMask;
    const int channelCount = std::popcount(passChannels);

    int p = 0;
    while (p < count)
    {
        // Each pass of the loop takes entry p as the head and extends q over the entries that can
        // join it. As q starts at p + 1, every pass consumes at least one entry and the loop ends.
        const DrawBatchEntry& first = entries[p];
        const int staticBatch = first.renderer->GetStaticBatchIndex();
        const BatchItem head = ResolveBatchItem(first, passChannels);
        const int strip = head.subMesh != nullptr ? int(IsStrip(*head.subMesh)) : -1;
        // Index totals count one extra for the head and three for each further entry, for lists as
        // well as strips. A head of 300 indices followed by two entries of 600 gives 301 + 603 +
        // 603 = 1507.
        int indices = head.subMesh != nullptr ? int(head.subMesh->indexCount) + 1 : 0;
        int vertices = head.subMesh != nullptr ? int(head.subMesh->vertexCount) : 0;

        int q = p + 1;
        if (staticBatch != 0)
        {
            for (; q < count; ++q)
            {
                const DrawBatchEntry& entry = entries[q];
                const BatchItem item = ResolveBatchItem(entry, passChannels);
                // Tested before anything else, because subMesh may be null when vbo is. It also
                // ends the run at once behind a head without a buffer, since no entry that gets
                // past this test can match a null head.vbo.
                if (item.vbo == nullptr)
                    break;
                indices += int(item.subMesh->indexCount) + 3;
                if (indices > kStaticBatchIndexLimit || entry.renderer->GetStaticBatchIndex() != staticBatch ||
                    item.vbo != head.vbo || int(IsStrip(*item.subMesh)) != strip ||
                    entry.transformType != first.transformType || item.missing != head.missing)
                    break;
            }
            if (head.vbo != nullptr &&
                DrawStaticBatch(*head.mesh, *head.vbo, entries + p, q - p, channels, head.missing))
            {
                p = q;
                continue;
            }
        }
        else if (head.vbo != nullptr && head.missing == 0 && dynamicBatching &&
                 channelCount * vertices <= kDynamicBatchVertexChannelLimit && indices <= kStaticBatchIndexLimit)
        {
            // The vertex limit applies to each mesh, not to the run: a pass reading three channels
            // takes meshes of up to 300 drawn vertices (3 × 300 = 900), one reading six channels
            // up to 150. The head has passed this test and the loop repeats it for each candidate.
            const UInt32 meshChannels = head.mesh->GetAvailableChannels();
            int runVertices = vertices;
            for (; q < count; ++q)
            {
                const DrawBatchEntry& entry = entries[q];
                const BatchItem item = ResolveBatchItem(entry, passChannels);
                // Equal channel sets matter because the whole batch is written in one vertex
                // layout, the head's.
                if (item.mesh == nullptr || item.mesh->GetAvailableChannels() != meshChannels || item.vbo == nullptr)
                    break;
                const int itemVertices = int(item.subMesh->vertexCount);
                vertices += itemVertices;
                indices += int(item.subMesh->indexCount) + 3;
                // Besides the limits of the format, the run stays addressable by 16-bit indices.
                if (entry.renderer->GetStaticBatchIndex() != 0 ||
                    channelCount * itemVertices > kDynamicBatchVertexChannelLimit || indices > kStaticBatchIndexLimit ||
                    runVertices + itemVertices > kDynamicBatchMaxVertices ||
                    entry.transformType != first.transformType || int(IsStrip(*item.subMesh)) != strip ||
                    item.missing != head.missing)
                    break;
                // Counts accepted entries only. At 65,000 vertices, a mesh of 600 would make
                // 65,600, above 65,536, so it is left to head the next run.
                runVertices += itemVertices;
            }
            if (DrawDynamicBatch(entries + p, q - p, vertices, indices, meshChannels, channels, strip == 1))
            {
                p = q;
                continue;
            }
        }

        // Reached when the head suits neither kind of batch or the batch call returned false.
        // Those calls refuse before drawing, so nothing appears twice.
        for (; p < q; ++p)
            DrawSingle(entries[p], channels);
    }
}

bool MeshRenderer::DrawStaticBatch(Mesh& mesh, VBO& vbo, const DrawBatchEntry* entries, int count,
                                   const VertexChannelBindings& channels, UInt32 missingChannels)
{
    // A submesh count above zero also guarantees that ClampSubset returns a usable index in the
    // calls below.
    if (count < 2 || mesh.GetIndexBuffer().empty() || mesh.GetSubMeshCount() == 0)
        return false;
    GfxDevice& device = CurrentGfxDevice();
    // The strip flag is read from the first entry alone; RenderBatch has made sure that the others
    // agree.
    device.StartStaticBatch(channels, IsStrip(mesh.GetSubMeshFast(ClampSubset(mesh, entries[0].subsetIndex))));
    const UInt16* indexData = IndexData(mesh);
    int triangles = 0;
    for (int i = 0; i < count; ++i)
    {
        const SubMesh& subMesh = mesh.GetSubMeshFast(ClampSubset(mesh, entries[i].subsetIndex));
        device.AddToStaticBatch(int(subMesh.firstVertex), int(subMesh.vertexCount), &indexData, int(subMesh.firstByte),
                                int(subMesh.indexCount));
        triangles += int(subMesh.triangleCount);
    }
    // One matrix and one scale kind serve the whole batch, taken from the first entry. RenderBatch
    // compares the scale kind but not the matrices, so the parts of a combined mesh have to share
    // one world matrix.
    device.FlushStaticBatch(&vbo, entries[0].worldMatrix.GetPtr(), entries[0].transformType, triangles, missingChannels,
                            mesh.GetAvailableChannels(), nullptr, nullptr);
    // The device draws from the gathered indices later when it runs on its own thread.
    mesh.SetPendingFence(device.PostCPUFence());
    return true;
}

bool MeshRenderer::DrawDynamicBatch(const DrawBatchEntry* entries, int count, int vertexTotal, int indexTotal,
                                    UInt32 meshChannels, const VertexChannelBindings& channels, bool strips)
{
    if (count < 2)
        return false;
    // Refused before the device has started a chunk, so RenderBatch can go on to single draws.
    if (GetDeviceCaps().noTangentBatching && (channels.sourceMask & (1u << kVertexChannelTangent)) != 0)
        return false;
    GfxDevice& device = CurrentGfxDevice();
    // Reads ahead to the fence that PostCPUFence posts at the end, so that each mesh can be marked
    // as it is added. No other fence may be posted in between, or the meshes would carry the wrong
    // one. If StartDynamicBatch refuses, no mesh has been marked yet.
    const UInt32 fence = device.PeekNextCPUFence();
    if (!device.StartDynamicBatch(channels, meshChannels, vertexTotal, indexTotal, strips))
        return false;
    int triangles = 0;
    int transformType = entries[0].transformType;
    for (int i = 0; i < count; ++i)
    {
        // Usually returns what RenderBatch already resolved; an entry without a mesh or submesh is
        // skipped, and the totals passed in are then merely larger than needed.
        Mesh* mesh = entries[i].renderer->GetMeshForRendering();
        if (mesh == nullptr)
            continue;
        const int subset = ClampSubset(*mesh, entries[i].subsetIndex);
        if (subset < 0)
            continue;
        const SubMesh& subMesh = mesh->GetSubMeshFast(subset);
        VBOVertexInput source;
        UInt32 unavailable = 0;
        // Asks for the channels of the mesh, not just those the pass reads, to match the layout
        // given to StartDynamicBatch.
        mesh->FillVertexBufferData(source, meshChannels, unavailable);
        const UInt16* indexData = IndexData(*mesh);
        mesh->SetPendingFence(fence);
        device.AddToDynamicBatch(entries[i].worldMatrix.GetPtr(), source, int(subMesh.firstVertex),
                                 int(subMesh.vertexCount), &indexData, int(subMesh.firstByte), int(subMesh.indexCount));
        triangles += int(subMesh.triangleCount);
        transformType = entries[i].transformType;
    }
    // The vertices carry the scale now: normals need normalising rather than a uniform rescale.
    if ((transformType & kTransformUniformScale) != 0)
        transformType = (transformType & ~kTransformUniformScale) | kTransformNonUniformScale;
    device.FlushDynamicBatch(transformType, triangles);
    device.PostCPUFence();
    return true;
}

// --- Messages ---

void MeshRenderer::OnTransformChanged(int changeMask)
{
    // A move or rotation leaves the flag alone, so the next draw takes the quick path without
    // fetching and comparing matrices.
    if ((changeMask & kScaleChanged) != 0)
        m_ScaledMeshDirty = true;
    TransformChanged();
}

void MeshRenderer::OnMeshChanged()
{
    // Without this flag, GetMeshForRendering would find the scale unchanged and go on drawing a
    // copy of the old data.
    m_MeshWasModified = true;
    m_ScaledMeshDirty = true;
    m_TransformDirty = true;
    MarkBoundsDirty();
}

void MeshRenderer::OnMeshDeleted()
{
    // A scaled copy may remain, but it is not drawn, since GetMeshForRendering tests m_CachedMesh
    // first. If the kept reference resolves again, UpdateCachedMesh sees a pointer other than null
    // and links up anew.
    m_CachedMesh = nullptr;
}

void MeshRenderer::InitializeClass()
{
    // The leading :: picks the free functions above; inside this class the bare names would find
    // the member functions. kIntParameter declares the integer that the handler reads as the
    // change mask.
    AddClassMessageHandler(kClassID, kOnTransformChanged, &::OnTransformChanged, MessageIdentifier::kIntParameter);
    AddClassMessageHandler(kClassID, kOnDidModifyMeshBounds, &OnMeshBoundsChanged, 0);
    AddClassMessageHandler(kClassID, kOnDidModifyMeshDelete, &::OnMeshDeleted, 0);
    AddClassMessageHandler(kClassID, kOnDidModifyMesh, &::OnMeshChanged, 0);
    SetMeshFilterRendererHooks(&kMeshFilterHooks);
}

void MeshRenderer::CleanupClass()
{
    // Takes back the pointer to this table, so the mesh filter no longer calls into a class that
    // has been shut down.
    SetMeshFilterRendererHooks(nullptr);
}

// Stored exactly as a renderer, under its own class name.
template <class TransferFunction> void MeshRenderer::Transfer(TransferFunction& transfer)
{
    // m_Mesh is not written, so after loading the reference has to arrive through SetSharedMesh.
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(MeshRenderer)
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(MeshRenderer, kConcreteClass, &MeshRenderer::InitializeClass,
                                        &MeshRenderer::CleanupClass)
