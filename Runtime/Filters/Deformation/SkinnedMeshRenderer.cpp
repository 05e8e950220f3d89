/*
 * Prepares skinned meshes for the CPU kernels, hands them to the render device in batches and
 * draws the results. UpdateAllSkinning walks the list of visible renderers; PrepareSkin fills one
 * SkinMeshInfo for each, and SkinBatch queues them under one fence. Render uses the buffer that
 * pass filled, or skins on the spot when a flag says it is stale. Cloth renderers are skinned into
 * CPU memory during play, go through the cloth hooks, and reach their buffers in
 * UploadSkinnedClothVertices. Bounds take a separate path through UpdateTransformInfo, which must
 * use the same scale-free root space as the vertices.
 */
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Deformation/SkinMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/GfxDevice/SkinMeshInfo.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr TransferMetaFlags kSettingsMetaFlags = TransferMetaFlags(0x800);
constexpr UInt32 kPositionBit = 1u << kVertexChannelPosition;
constexpr UInt32 kNormalBit = 1u << kVertexChannelNormal;
constexpr UInt32 kTangentBit = 1u << kVertexChannelTangent;

// Null until cloth support registers. Single entries may be null as well, so each call tests both
// the table and the entry.
const SkinnedClothHooks* gClothHooks = nullptr;
// Visible, enabled renderers on active game objects, in the order they joined.
List<SkinnedMeshRenderer> gSkinList;
// The renderers the last skinning pass prepared, by instance ID: a renderer may be destroyed before the cloth
// upload that reads this list.
dynamic_array<SInt32> gLastSkinned(kMemRenderer);

// Matrices for one pass: on the stack up to 30 (under 2000 bytes), from the heap beyond.
class TempMatrices
{
public:
    // When the heap allocation fails, data() is null, and callers must test it before use.
    explicit TempMatrices(int count) : m_Heap(kMemSkinning)
    {
        // Points into the object itself, so an instance must stay where it was built; a copy would
        // refer to the first one's array.
        m_Data = m_Stack;
        if (count > kStackCount)
            m_Data = m_Heap.resize_raw(UInt32(count)) ? m_Heap.data() : nullptr;
    }
    Matrix4x4f* data() { return m_Data; }

private:
    static constexpr int kStackCount = 30;
    alignas(32) Matrix4x4f m_Stack[kStackCount];
    dynamic_array<Matrix4x4f> m_Heap;
    Matrix4x4f* m_Data;
};

// These four handlers cast without a check: InitializeClass registers them under this class's ID,
// so the receiver is a SkinnedMeshRenderer.
void OnBecameVisibleMessage(Object* receiver, int, MessageArgument*)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->BecameVisible();
}
void OnBecameInvisibleMessage(Object* receiver, int, MessageArgument*)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->BecameInvisible();
}
void OnMeshDeletedMessage(Object* receiver, int, MessageArgument*)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->OnMeshDeleted();
}
void OnMeshChangedMessage(Object* receiver, int, MessageArgument*)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->OnMeshChanged();
}
} // namespace

void SetSkinnedClothHooks(const SkinnedClothHooks* hooks)
{
    // Only the pointer is kept, so the table must outlive its use here; null turns the hooks off.
    gClothHooks = hooks;
}

SkinnedMeshRenderer::SkinnedMeshRenderer(MemLabel label, SInt32 creationMode)
    : Renderer(kRendererSkinnedMesh, label, creationMode), m_Bones(kMemRenderer), m_CPUVertices(kMemSkinning)
{
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    // The device can be gone before the last renderers are, and the buffer can be freed only
    // through it.
    if (m_VBO != nullptr && HasGfxDevice())
        CurrentGfxDevice().FreeVBO(m_VBO);
    m_VBO = nullptr;
    // Both lists hold the node inside this object, so it has to leave them before its memory goes.
    m_SkinNode.Unlink();
    m_MeshUserNode.Unlink();
}

void SkinnedMeshRenderer::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Loading fills only m_Mesh; this resolves it to the cached pointer that the skinning, bounds
    // and drawing code reads. It comes before the skin list, so no listed renderer has a stale
    // mesh.
    UpdateCachedMesh();
    SetInSkinList(IsActive());
    TransformChanged();
}

void SkinnedMeshRenderer::Reset()
{
    Super::Reset();
    // 0 leaves the number of bones per vertex to the quality settings, see GetBonesPerVertex.
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_AABB = AABB::zero;
}

void SkinnedMeshRenderer::WillDeactivate(DeactivateMode mode)
{
    // Left first: the message that leaving the scene sends may destroy this renderer.
    m_SkinNode.Unlink();
    Super::WillDeactivate(mode);
}

// --- Mesh and settings ---

void SkinnedMeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    UpdateCachedMesh();
}

void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.Get();
    // Setting the same mesh again costs nothing: no new upload and no new bounds.
    if (mesh == m_CachedMesh)
        return;
    // Makes Render treat the skinned vertices as stale and PrepareSkin upload the mesh again, even
    // when its channels match the old one's.
    m_MeshChanged = true;
    m_CachedMesh = mesh;
    MarkBoundsDirty();
    m_TransformDirty = true;
    // Leaves the previous mesh's user list before joining the new one, so this renderer is a user
    // of one mesh at most.
    m_MeshUserNode.Unlink();
    if (mesh != nullptr)
        mesh->GetObjectUsers().Append(m_MeshUserNode);
}

void SkinnedMeshRenderer::SetRootBone(PPtr<Transform> root)
{
    m_RootBone = root;
    TransformChanged();
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update)
{
    m_UpdateWhenOffscreen = update;
    // Joins the update list so that UpdateSceneNode runs and, with the setting on, keeps queuing
    // itself from then on.
    SetInUpdateList(IsActive());
    MarkBoundsDirty();
}

void SkinnedMeshRenderer::SetLocalBounds(const AABB& bounds)
{
    m_AABB = bounds;
    // A box that was given stands: UpdateTransformInfo computes one from the bones only while this
    // flag is set.
    m_DirtyAABB = false;
}

AABB SkinnedMeshRenderer::GetLocalBounds()
{
    // Asked for first even when m_AABB is the answer, since UpdateTransformInfo replaces a dirty
    // m_AABB.
    const TransformInfo& info = GetTransformInfo();
    return m_UpdateWhenOffscreen ? info.localAABB : m_AABB;
}

Transform* SkinnedMeshRenderer::GetRootBoneTransform() const
{
    // Without a root bone the renderer's own transform takes its place. Callers still test the
    // result for null.
    if (Transform* root = m_RootBone.Get())
        return root;
    return GetTransformForRendering();
}

int SkinnedMeshRenderer::GetBonesPerVertex() const
{
    // The renderer's own setting wins over the quality level's; without any quality settings it is
    // 4.
    if (m_Quality != 0)
        return m_Quality;
    const QualitySettings* quality = QualitySettings::Instance();
    return quality != nullptr ? quality->GetCurrent().blendWeights : 4;
}

// --- Bones and bounds ---

bool SkinnedMeshRenderer::GetBoneMatrices(const Matrix4x4f* base, Matrix4x4f* out, int count) const
{
    bool anyResolved = false;
    for (int i = 0; i < count; ++i)
    {
        // A missing bone counts as the identity, so one lost bone does not stop the whole mesh.
        // The result is false only if no bone resolves, which includes a count of 0.
        Matrix4x4f world = Matrix4x4f::identity;
        if (const Transform* bone = m_Bones[UInt32(i)].Get())
        {
            bone->GetLocalToWorldMatrix(world);
            anyResolved = true;
        }
        if (base != nullptr)
            MatrixProduct4x4(*base, world, out[i]);
        else
            out[i] = world;
    }
    return anyResolved;
}

bool SkinnedMeshRenderer::CalculateSkinMatrices(const Matrix4x4f& base, Matrix4x4f* out, int count) const
{
    // Each result is base * bone * bind pose, applied from the right. With a bind pose of -1 on x,
    // a bone at 3 and a base of -1, a vertex at 1.5 goes to 0.5, then 3.5, then 2.5. The caller
    // must make sure that m_CachedMesh is set.
    TempMatrices bones(count);
    if (bones.data() == nullptr || !GetBoneMatrices(nullptr, bones.data(), count))
        return false;
    const Mesh::MatrixContainer& bindPoses = m_CachedMesh->GetBindposes();
    // PrepareSkin has already refused a differing count; for any other caller the bind poses are
    // left out rather than read past their end.
    if (bindPoses.size() == UInt32(count))
        MultiplyMatrixArrayWithBase4x4(base, bones.data(), bindPoses.data(), out, count);
    else
        for (int i = 0; i < count; ++i)
            MatrixProduct4x4(base, bones.data()[i], out[i]);
    return true;
}

bool SkinnedMeshRenderer::CalculateBoneBounds(const Matrix4x4f* matrices, int count, BoundsMinMax& out) const
{
    if (m_CachedMesh == nullptr)
        return false;
    const dynamic_array<BoundsMinMax>& boneBoxes = m_CachedMesh->GetCachedBoneBounds();
    // The boxes are paired with the matrices by index, so both counts must match, and no vertex
    // may refer to a bone beyond them.
    if (boneBoxes.size() != UInt32(count) || m_CachedMesh->GetMaxBoneIndex() >= count)
        return false;
    out = BoundsMinMax();
    for (int i = 0; i < count; ++i)
    {
        // A bone that moves no vertex has an empty box, whose limits must not enter the union.
        if (!boneBoxes[UInt32(i)].IsValid())
            continue;
        // The boxes are in bone space, so the space of the matrices decides the space of the
        // result: world matrices give a world box, matrices with a world-to-local base give a
        // local one.
        const AABB moved = TransformBounds(boneBoxes[UInt32(i)].ToAABB(), matrices[i]);
        out.Encapsulate(moved.GetMin());
        out.Encapsulate(moved.GetMax());
    }
    // No bone weighs a vertex: there is no box to give, rather than an infinite one.
    return out.IsValid();
}

void SkinnedMeshRenderer::UpdateTransformInfo()
{
    // Three ways to the bounds: fresh from the bones when updating offscreen, m_AABB recomputed
    // first when it is dirty, or m_AABB as stored. Each one fills both the world box and the local
    // box.
    TransformInfo& info = m_TransformInfo;
    Transform* root = GetRootBoneTransform();
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity();
    UInt8 kind = kTransformNoScale;
    if (root != nullptr)
        kind = root->GetWorldPoseAndScaleKind(position, rotation);
    // The skinned vertices already carry every scale; only mirroring still matters to the draw (face winding).
    info.transformType = kind & kTransformOddNegativeScale;
    // Position and rotation only, matching the rigid root space in which PrepareSkin puts the
    // vertices. With the scale in here too, the draw would apply it twice.
    info.worldMatrix.MakeTranslationRotation(position, rotation);
    info.invScale = 1.0f;

    const int boneCount = int(m_Bones.size());
    if (m_UpdateWhenOffscreen && boneCount > 0)
    {
        TempMatrices bones(boneCount);
        BoundsMinMax box;
        // If no bone resolves or the boxes do not fit, control falls through to the stored box.
        if (bones.data() != nullptr && GetBoneMatrices(nullptr, bones.data(), boneCount) &&
            CalculateBoneBounds(bones.data(), boneCount, box))
        {
            info.worldAABB = box.ToAABB();
            // Local here means the space of worldMatrix, without scale, so only the pose is
            // undone.
            info.localAABB = InverseTransformBounds(info.worldAABB, position, rotation);
            return;
        }
    }
    if (m_DirtyAABB)
    {
        // Includes the root's scale, unlike info.localAABB: m_AABB is kept in the root's full
        // local space, and the code below puts the scale back.
        const Matrix4x4f worldToLocal = root != nullptr ? root->GetWorldToLocalMatrix() : Matrix4x4f::identity;
        TempMatrices bones(boneCount);
        BoundsMinMax box;
        if (boneCount > 0 && bones.data() != nullptr && GetBoneMatrices(&worldToLocal, bones.data(), boneCount) &&
            CalculateBoneBounds(bones.data(), boneCount, box))
            SetLocalBounds(box.ToAABB());
        else
            m_AABB = AABB::zero; // retried while the flag stays set
    }
    // Example: a root at x = 5 with scale 2 and a box with centre 1 and extent 1 on x. The world
    // box has centre 7 and extent 2. Removing the pose leaves only the scale, so the local box has
    // centre 2 and extent 2.
    if (root != nullptr && (kind & (kTransformUniformScale | kTransformNonUniformScale)) != 0)
    {
        Matrix4x4f localToWorld;
        root->GetLocalToWorldMatrix(localToWorld);
        info.worldAABB = TransformBounds(m_AABB, localToWorld);
        Matrix4x4f rigidInverse;
        rigidInverse.MakeTranslationRotationInverse(position, rotation);
        Matrix4x4f scaleOnly;
        MatrixProduct4x4(rigidInverse, localToWorld, scaleOnly);
        info.localAABB = TransformBounds(m_AABB, scaleOnly);
    }
    else
    {
        // Without scale the root's local space and the draw's space are the same, so the box is
        // taken as it is.
        info.localAABB = m_AABB;
        info.worldAABB = TransformBoundsPosRot(m_AABB, position, rotation);
    }
}

// --- Scene membership and visibility ---

void SkinnedMeshRenderer::UpdateSceneNode()
{
    // Queued again into the next drain (the drain walks a detached list), so the node follows the bones each frame.
    if (GetEnabled() && IsActive() && (m_UpdateWhenOffscreen || !m_RootBone.IsNull()))
    {
        // The bones can move while the renderer's own transform stays still, so a single update
        // would not be enough.
        SetInUpdateList(true);
        TransformChanged();
    }
    // Repeated here for every renderer, queued again or not, so a change of the enabled state also
    // reaches the skin list.
    SetInSkinList(IsActive());
    Super::UpdateSceneNode();
}

void SkinnedMeshRenderer::SetInSkinList(bool active)
{
    const bool member = m_SkinVisible && GetEnabled() && active;
    // Already in the right state: the node keeps its place in the list and is never appended
    // twice.
    if (member == m_SkinNode.is_attached())
        return;
    if (member)
        gSkinList.Append(m_SkinNode);
    else
        m_SkinNode.Unlink();
}

std::size_t SkinnedMeshRenderer::CountSkinList()
{
    // Counted by walking the list. UpdateAllSkinning uses the result as the upper limit for its
    // arrays.
    std::size_t count = 0;
    for ([[maybe_unused]] SkinnedMeshRenderer& renderer : gSkinList)
        ++count;
    return count;
}

void SkinnedMeshRenderer::BecameVisible()
{
    m_SkinVisible = true;
    if (m_UpdateWhenOffscreen || !m_RootBone.IsNull())
        TransformChanged();
    SetInSkinList(IsActive());
    // A hidden renderer is not in the skin list, so its vertices may be from an old pose; this
    // makes the next draw skin it if no pass does so first.
    m_NeedsSkinning = true;
    // Takes back the pause request that BecameInvisible adds, so the two calls must stay in
    // balance.
    if (m_SkinnedCloth != nullptr && gClothHooks != nullptr && gClothHooks->AddPauseRequests != nullptr)
        gClothHooks->AddPauseRequests(m_SkinnedCloth, -1);
}

void SkinnedMeshRenderer::BecameInvisible()
{
    m_SkinVisible = false;
    SetInSkinList(IsActive());
    if (m_SkinnedCloth != nullptr && gClothHooks != nullptr && gClothHooks->AddPauseRequests != nullptr)
        gClothHooks->AddPauseRequests(m_SkinnedCloth, 1);
}

// --- Skinning ---

bool SkinnedMeshRenderer::PrepareSkin(SkinMeshInfo& info, UInt32 channelMask, int flags)
{
    // Cleared before the work starts. SkinBatch sets it again if the device refuses the mesh, and
    // SkinNow reads that as its result.
    m_NeedsSkinning = false;
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetSkin().empty())
        return false;

    const int boneCount = int(m_Bones.size());
    // The kernels index the bone matrices with the skin's indices and do no range check, so an
    // index at or above the bone count must be stopped here.
    if (int(mesh->GetBindposes().size()) != boneCount || mesh->GetMaxBoneIndex() >= boneCount)
    {
        ErrorStringObject("Number of bind poses doesn't match number of bones in skinned mesh.", this);
        return false;
    }

    Transform* root = GetRootBoneTransform();
    Matrix4x4f rootSpace = Matrix4x4f::identity;
    if (root != nullptr)
    {
        // By translation, the vertices keep the world's axes and are measured from the root's
        // position. Otherwise the root's rotation is removed too, while its scale stays in the
        // vertices, as worldMatrix expects.
        if ((flags & kSkinRootByTranslation) != 0)
            rootSpace.MakeTranslation(-root->GetPosition());
        else
            rootSpace = root->GetRigidWorldToLocalMatrix();
    }

    const int bonesPerVertex = GetBonesPerVertex();
    info.bonesPerVertex = bonesPerVertex;
    // The element type follows the bone count: a plain index for 1, BoneInfluence2 for 2,
    // BoneInfluence for 4. The count and this pointer must therefore come from the same value.
    info.compactSkin = mesh->GetSkinForBoneCount(bonesPerVertex);
    info.vertexCount = mesh->GetVertexCount();
    // The allocation comes last in the condition, so the earlier tests leave nothing to free. From
    // here on, every failing return has to free the matrices.
    if (info.compactSkin == nullptr || int(mesh->GetSkin().size()) != info.vertexCount ||
        !info.AllocateBoneMatrices(boneCount))
        return false;
    if (!CalculateSkinMatrices(rootSpace, info.boneMatrices, boneCount))
    {
        info.FreeBoneMatrices();
        return false;
    }

    // The buffer the skinned vertices go to, marked as such when made.
    bool newBuffer = false;
    if (m_VBO == nullptr)
    {
        m_VBO = CurrentGfxDevice().NewVBO();
        newBuffer = true;
        if (m_VBO != nullptr)
            m_VBO->SetStreamsDirty();
    }
    // The kernels read one interleaved stream that starts with the position.
    const VertexData& vertices = mesh->GetVertexData();
    // PrepareChannelsForRendering runs before the layout tests, so they judge the vertex data as
    // that call leaves it.
    if (m_VBO == nullptr || !mesh->PrepareChannelsForRendering(channelMask) || !vertices.HasSingleInterleavedStream() ||
        vertices.GetStream(0).offset != 0 || (vertices.GetChannelMask() & kPositionBit) == 0)
    {
        info.FreeBoneMatrices();
        return false;
    }
    // All the channels the mesh has, not just those asked for, since the kernels write whole
    // interleaved vertices.
    const UInt32 channels = vertices.GetChannelMask();
    const bool channelsChanged = channels != m_VBOChannels;
    m_VBOChannels = channels;
    info.vertexData = &vertices;
    info.inVertices = vertices.GetDataPtr();
    info.inStride = info.outStride = int(vertices.GetStream(0).stride);
    // The kernels produce only the vertex stream, so the rest of the mesh has to be in the buffer
    // first. m_MeshChanged is cleared only after a successful upload, so a failed one is tried
    // again.
    if (newBuffer || channelsChanged || m_MeshChanged || m_VBO->IsVertexBufferLost())
    {
        if (!mesh->UploadToVBO(m_VBOChannels, m_MissingChannels, *m_VBO))
        {
            info.FreeBoneMatrices();
            return false;
        }
        m_MeshChanged = false;
    }

    // Offsets of the channels in their fixed order; what lies between normal and tangent is copied unchanged.
    int offset = 0;
    int normalOffset = 0;
    int tangentOffset = 0;
    // An absent channel still gets an offset, namely where it would have been; the copied region
    // needs that for meshes without normals.
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (channel == kVertexChannelNormal)
            normalOffset = offset;
        if (channel == kVertexChannelTangent)
            tangentOffset = offset;
        if ((channels & (1u << channel)) != 0)
            offset += VertexChannelElementSize(channel);
    }
    info.hasNormals = (channels & kNormalBit) != 0;
    info.hasTangents = (channels & kTangentBit) != 0;
    info.normalOffset = normalOffset;
    info.tangentOffset = tangentOffset;
    // With 12 bytes of position, 12 of normal, 8 of texture coordinates and 16 of tangent, offset
    // ends at 48. The copy then starts at 24 and is 48 - 24 - 16 = 8 bytes long. Without the
    // normal it starts at 12. The sum relies on the tangent being the last channel.
    info.copyOffset = normalOffset + (info.hasNormals ? 12 : 0);
    info.copySize = offset - info.copyOffset - (info.hasTangents ? 16 : 0);

    // Without this flag outVertices is not set here; SkinBatch passes the device the vertex buffer
    // as the target instead.
    if ((flags & kSkinIntoCPUMemory) != 0)
    {
        if (!m_CPUVertices.resize_raw(UInt32(std::size_t(info.vertexCount) * UInt32(info.outStride))))
        {
            info.FreeBoneMatrices();
            return false;
        }
        info.outVertices = m_CPUVertices.data();
    }
    return true;
}

void SkinnedMeshRenderer::SkinBatch(SkinMeshInfo* infos, SkinnedMeshRenderer* const* renderers, int count, bool intoCPU)
{
    GfxDevice& device = CurrentGfxDevice();
    // The number of the fence that PostCPUFence posts at the end, so no other fence may be posted
    // in between. Each mesh receives it because the workers read its vertices until the batch is
    // done.
    const UInt32 fence = device.PeekNextCPUFence();
    device.StartSkinningBatch(count);
    for (int i = 0; i < count; ++i)
    {
        SkinnedMeshRenderer& renderer = *renderers[i];
        // Set before the mesh is queued, since a worker may start on it at once.
        renderer.m_CachedMesh->SetPendingFence(fence);
        // A refused mesh (its buffer would not map) is skinned again at its next draw.
        if (!device.QueueSkinMesh(infos[i], intoCPU ? nullptr : renderer.m_VBO))
            renderer.m_NeedsSkinning = true;
    }
    device.FinishSkinningBatch();
    device.PostCPUFence();
}

bool SkinnedMeshRenderer::SkinNow(UInt32 channelMask)
{
    SkinMeshInfo info;
    if (!PrepareSkin(info, channelMask, 0))
        return false;
    // A batch of one. False means that the preparation failed or the device refused the mesh, and
    // Render then skips the draw.
    SkinnedMeshRenderer* self = this;
    SkinBatch(&info, &self, 1, false);
    return !m_NeedsSkinning;
}

void SkinnedMeshRenderer::UpdateAllSkinning(int group)
{
    const bool clothGroup = group == kClothGroup;
    const bool playing = IsGamePlaying();
    const int flags = clothGroup ? (kSkinIntoCPUMemory | (playing ? kSkinRootByTranslation : 0)) : 0;
    // Cleared before the early returns, so a pass with nothing to skin leaves no old IDs for the
    // cloth upload.
    gLastSkinned.clear();
    const std::size_t listed = CountSkinList();
    if (listed == 0)
        return;

    dynamic_array<SkinMeshInfo> infos(kMemSkinning);
    dynamic_array<SkinnedMeshRenderer*> renderers(kMemSkinning);
    // Reserved for the whole list, though some entries may be skipped, so the pushes below need no
    // further memory.
    if (!infos.reserve(UInt32(listed)) || !renderers.reserve(UInt32(listed)))
        return;
    for (SkinnedMeshRenderer& renderer : gSkinList)
    {
        // Cloth has its own group only during play; otherwise such a renderer is skinned straight
        // into its buffer with the rest.
        const int rendererGroup = renderer.m_SkinnedCloth != nullptr && playing ? kClothGroup : kFrameGroup;
        if (rendererGroup != group)
            continue;
        SkinMeshInfo info;
        // No draw has named its channels at this point, so the mask left by the previous
        // preparation is used. A renderer that cannot be prepared is left out and does not hold up
        // the others.
        if (!renderer.PrepareSkin(info, renderer.m_VBOChannels, flags))
            continue;
        infos.push_back(info);
        renderers.push_back(&renderer);
        gLastSkinned.push_back(renderer.GetInstanceID());
    }
    if (infos.empty())
        return;
    SkinBatch(infos.data(), renderers.data(), int(infos.size()), clothGroup);

    if (!clothGroup || gClothHooks == nullptr || gClothHooks->SetSkinnedVertices == nullptr)
        return;
    // PrepareSkin accepts only a stream that starts with the position, so the start of the output
    // is also the position pointer. A channel the mesh lacks is passed as null.
    for (UInt32 i = 0; i < infos.size(); ++i)
    {
        const SkinMeshInfo& info = infos[i];
        UInt8* out = static_cast<UInt8*>(info.outVertices);
        gClothHooks->SetSkinnedVertices(renderers[i]->m_SkinnedCloth, out,
                                        info.hasNormals ? out + info.normalOffset : nullptr,
                                        info.hasTangents ? out + info.tangentOffset : nullptr, info.outStride);
    }
}

void SkinnedMeshRenderer::UploadSkinnedClothVertices()
{
    for (SInt32 instanceID : gLastSkinned)
    {
        auto* renderer = dynamic_cast<SkinnedMeshRenderer*>(Object::FindByInstanceID(instanceID));
        // The ID may no longer lead to a renderer, and one without CPU vertices or a buffer has
        // nothing to upload.
        if (renderer == nullptr || renderer->m_CPUVertices.empty() || renderer->m_VBO == nullptr)
            continue;
        VBOVertexInput mapped;
        if (!renderer->m_VBO->MapVertexStream(mapped))
            continue;
        // Negative values become 0 before the conversion, which would otherwise make them huge. A
        // stride of 48 and 100 vertices give room for 4800 bytes; the copy takes the smaller of
        // this and the CPU data.
        const std::size_t room = std::size_t(std::max(mapped.stride, 0)) * std::size_t(std::max(mapped.vertexCount, 0));
        // The position is at offset 0, so its pointer is the start of the whole interleaved
        // stream, and one copy moves every channel.
        if (void* destination = mapped.channels[kVertexChannelPosition])
            std::memcpy(destination, renderer->m_CPUVertices.data(),
                        std::min<std::size_t>(room, renderer->m_CPUVertices.size()));
        // Reached even without a position pointer, because the mapping itself succeeded and has to
        // be undone.
        renderer->m_VBO->UnmapVertexStream();
    }
}

// --- Drawing ---

void SkinnedMeshRenderer::Render(int subsetIndex, const VertexChannelBindings& channels)
{
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return;
    if (mesh->GetSkin().empty())
    {
        ErrorStringObject("SkinnedMeshRenderer requires a mesh with skinning information.", this);
        return;
    }
    UInt32 channelMask = channels.sourceMask;
    // The cloth hook takes normals, so they are requested even when the draw does not read them.
    if (m_SkinnedCloth != nullptr)
        channelMask |= kNormalBit;
    // The vertices of the last pass are used unless the renderer was marked stale, its mesh
    // changed, or its buffer is absent or lost.
    const bool skinned = !m_NeedsSkinning && !m_MeshChanged && m_VBO != nullptr && !m_VBO->IsVertexBufferLost();
    if (!skinned && !SkinNow(channelMask))
        return;

    if (m_CustomProperties != nullptr)
        CurrentGfxDevice().ApplyPropertyBlock(*m_CustomProperties);
    const int subsetCount = mesh->GetSubMeshCount();
    // Must come before the clamp, whose upper limit would be -1 and so below its lower one, which
    // std::clamp does not allow.
    if (subsetCount == 0)
        return;
    // An index that is too high draws the last submesh: 7 of 3 becomes 2.
    const SubMesh& subMesh = mesh->GetSubMeshFast(std::clamp(subsetIndex, 0, subsetCount - 1));
    // Channels the draw reads but the buffer lacks: a source mask of 1011 and buffer channels of
    // 0011 leave 1000.
    const UInt32 missing = channels.sourceMask & ~m_VBOChannels;
    m_VBO->DrawVBO(channels, int(subMesh.firstByte), int(subMesh.indexCount), subMesh.isTriStrip != 0 ? 1 : 0,
                   int(subMesh.triangleCount), int(subMesh.firstVertex), int(subMesh.vertexCount), missing,
                   m_VBOChannels & ~missing);
}

// --- Stored form and class ---

template <class TransferFunction> void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    // The order and names of these fields are the stored format, so a change here needs a new
    // version or a registered rename.
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.TransferAsInt(m_Quality, "m_Quality", kSettingsMetaFlags);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", kSettingsMetaFlags);
    // Pads after the single-byte bool so that the next field starts aligned.
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Bones, "m_Bones", kHideInEditorMask);
    transfer.Transfer(m_RootBone, "m_RootBone");
    transfer.Transfer(m_AABB, "m_AABB");
    // Stored along with the box, so that after loading a box that was given still stands and a
    // dirty one is still computed from the bones.
    transfer.Transfer(m_DirtyAABB, "m_DirtyAABB", kHideInEditorMask);
}

void SkinnedMeshRenderer::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnBecameVisible, &OnBecameVisibleMessage, 0);
    AddClassMessageHandler(kClassID, kOnBecameInvisible, &OnBecameInvisibleMessage, 0);
    AddClassMessageHandler(kClassID, kOnDidModifyMeshDelete, &OnMeshDeletedMessage, 0);
    AddClassMessageHandler(kClassID, kOnDidModifyMesh, &OnMeshChangedMessage, 0);
    // Data stored under the old name is read into m_Mesh.
    SafeBinaryRead::RegisterRenamedField("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    // No current field has this name, so an old "m_Animation" is read into nothing.
    SafeBinaryRead::RegisterRenamedField("SkinnedMeshRenderer", "m_Animation", "m_DisableAnimationWhenOffscreen");
    // Gives the device the job that SkinBatch relies on; the cleanup below takes it away again.
    RegisterMeshSkinningWithDevice(true);
}

static void CleanupSkinnedMeshRendererClass()
{
    RegisterMeshSkinningWithDevice(false);
}

TAVIX_IMPLEMENT_TRANSFER(SkinnedMeshRenderer)
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(SkinnedMeshRenderer, kConcreteClass, &SkinnedMeshRenderer::InitializeClass,
                                        &CleanupSkinnedMeshRendererClass)
