#pragma once
// SkinnedMeshRenderer: draws a mesh deformed by a list of bone transforms. Bone i drives bone index i of the mesh's
// skin and pairs with bind pose i. Each frame every skinned renderer that is visible, enabled and active (the skin
// list) is skinned in one batch of jobs on the workers, straight into the renderer's own vertex buffer; one that has
// just come into view is skinned when it is first drawn. The skinned vertices are in the root bone's space, so the
// renderer draws them under the root bone's position and rotation.
//
// Bounds either follow the bones every frame (update when offscreen) or are a stored box in the root bone's space,
// computed from the bones once. Renderers that carry a skinned cloth are skinned earlier, in the physics step, into
// CPU memory that the cloth changes before it is uploaded; with no cloth registered that group stays empty.
// Main thread only; the skinning arithmetic runs on the workers between the device's batch calls.

#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Geometry/BoundsMinMax.h"

class Mesh;
class VBO;
struct SkinMeshInfo;

// What the renderer calls in the cloth simulation, built later. With nothing registered no renderer has a cloth.
struct SkinnedClothHooks
{
    // The cloth is told one pause request fewer (the renderer came into view) or more (it left the view).
    void (*AddPauseRequests)(void* cloth, int delta);
    // Hands the cloth the vertices skinned in the physics step: positions, normals and tangents (null when the
    // mesh lacks them) at the stride.
    void (*SetSkinnedVertices)(void* cloth, const void* positions, const void* normals, const void* tangents,
                               int stride);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetSkinnedClothHooks(const SkinnedClothHooks* hooks);

class SkinnedMeshRenderer : public Renderer
{
    TAVIX_DECLARE_OBJECT_CLASS(SkinnedMeshRenderer, Renderer, kClassIDSkinnedMeshRenderer)
    TAVIX_DECLARE_TRANSFER(SkinnedMeshRenderer)
public:
    using BoneArray = dynamic_array<PPtr<Transform>>;

    // Skinning groups: the physics step skins cloth renderers (0), the player loop everything else (1).
    enum
    {
        kClothGroup = 0,
        kFrameGroup = 1
    };
    // PrepareSkin flags: write into the renderer's CPU vertices; root space by translation only.
    enum
    {
        kSkinIntoCPUMemory = 2,
        kSkinRootByTranslation = 4
    };

    SkinnedMeshRenderer(MemLabel label, SInt32 creationMode);

    // --- Object, Component and Renderer overrides ---
    // Renderer's awake, then the mesh resolved, the skin list joined or left, the transform dirty.
    void AwakeObject(AwakeMode awakeMode) override;
    // Quality 0, bounds not following the bones, a zero box.
    void Reset() override;
    // Renderer's deactivation, then the skin list left.
    void WillDeactivate(DeactivateMode mode) override;
    // Renderers whose bounds follow bones or a root bone queue themselves again, so every drain refreshes them.
    void UpdateSceneNode() override;
    // World matrix from the root bone's position and rotation; bounds from the bones or the stored box.
    void UpdateTransformInfo() override;
    // Draws the subset from the skinned buffer, skinning first when the renderer has not been skinned since it came
    // into view or its mesh changed.
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;

    // --- Mesh ---
    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // Resolves the reference; a different mesh moves the user link and marks the buffer for refilling.
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }

    // --- Bones and settings ---
    const BoneArray& GetBones() const { return m_Bones; }
    // Replaces the bones; nothing is refreshed, the new bones show at the next skinning.
    void SetBones(const BoneArray& bones) { m_Bones = bones; }
    PPtr<Transform> GetRootBone() const { return m_RootBone; }
    void SetRootBone(PPtr<Transform> root);
    int GetQuality() const { return m_Quality; }
    void SetQuality(int quality) { m_Quality = quality; }
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    // Stores the flag; the renderer joins the update queue while its game object is active.
    void SetUpdateWhenOffscreen(bool update);
    // The box in the root bone's space (or the bones' box when they drive the bounds).
    AABB GetLocalBounds();
    // Stores the box; it is no longer computed from the bones.
    void SetLocalBounds(const AABB& bounds);
    // The root bone when it is a Transform, else the renderer's own.
    Transform* GetRootBoneTransform() const;
    // The quality when set, else the current quality level's bone count.
    int GetBonesPerVertex() const;

    // --- Skinning ---
    // Skins this renderer alone into its buffer with the channels; false when it cannot be skinned.
    bool SkinNow(UInt32 channelMask);
    // Skins every renderer of the skin list that belongs to the group, in one batch of jobs.
    static void UpdateAllSkinning(int group);
    // After the physics step: the cloth renderers' CPU vertices go into their buffers.
    static void UploadSkinnedClothVertices();
    // The cloth that skins through this renderer (null: none).
    void SetSkinnedCloth(void* cloth) { m_SkinnedCloth = cloth; }

    // --- State for the skinning passes and tests ---
    bool IsInSkinList() const { return m_SkinNode.is_attached(); }
    bool NeedsSkinning() const { return m_NeedsSkinning; }
    VBO* GetSkinnedVBO() const { return m_VBO; }
    // The number of renderers in the skin list.
    static std::size_t CountSkinList();

    // --- Visibility messages of the game object ---
    void BecameVisible();
    void BecameInvisible();
    // The mesh's data changed: the buffer is refilled at the next skinning.
    void OnMeshChanged() { m_MeshChanged = true; }
    void OnMeshDeleted() { m_CachedMesh = nullptr; }

    static void InitializeClass();

protected:
    // Frees the buffer and leaves the skin list and the mesh's user list.
    ~SkinnedMeshRenderer() override;

private:
    // Joins or leaves the skin list: a member is visible, enabled and on an active game object.
    void SetInSkinList(bool active);
    // Fills the record for one skinning job; false (matrices freed) when the renderer cannot be skinned.
    bool PrepareSkin(SkinMeshInfo& info, UInt32 channelMask, int flags);
    // Local-to-world of each bone (identity for one that is gone), premultiplied by base; false when none resolved.
    bool GetBoneMatrices(const Matrix4x4f* base, Matrix4x4f* out, int count) const;
    // base x bone x bind pose for every bone; false when no bone resolved.
    bool CalculateSkinMatrices(const Matrix4x4f& base, Matrix4x4f* out, int count) const;
    // The box of the mesh's bone boxes moved by the matrices; false without a mesh or when the counts disagree.
    bool CalculateBoneBounds(const Matrix4x4f* matrices, int count, BoundsMinMax& out) const;
    // Runs the records as one batch of the device, into the renderers' buffers or (intoCPU) their CPU vertices.
    static void SkinBatch(SkinMeshInfo* infos, SkinnedMeshRenderer* const* renderers, int count, bool intoCPU);

    PPtr<Mesh> m_Mesh;
    Mesh* m_CachedMesh = nullptr;
    BoneArray m_Bones;
    PPtr<Transform> m_RootBone;
    AABB m_AABB;
    SInt32 m_Quality = 0;
    bool m_UpdateWhenOffscreen = false;
    bool m_DirtyAABB = true;
    bool m_SkinVisible = false; // set and cleared by the visibility messages
    bool m_MeshChanged = false;
    bool m_NeedsSkinning = false;
    VBO* m_VBO = nullptr;
    dynamic_array<UInt8> m_CPUVertices;
    UInt32 m_VBOChannels = 0;
    UInt32 m_MissingChannels = 0;
    void* m_SkinnedCloth = nullptr;
    ListNode<Object> m_MeshUserNode{this};
    ListNode<SkinnedMeshRenderer> m_SkinNode{this};
};

void RegisterClass_SkinnedMeshRenderer();
