#pragma once
// Renderers: everything drawn as part of the scene. Two faces:
//
// - BaseRenderer, the rendering face: what culling, the render queues and loops, shadows and light probes see of
//   any drawable thing (its transform info, layer, materials, lightmap and shadow settings, its draw of one
//   subset). It also stands alone in one-frame renderers that have no component behind them.
// - Renderer, the component (class 25): stored settings and materials, scene membership and the messages to
//   scripts when it becomes visible or invisible. Mesh, skinned, particle, line and trail renderers derive from it.
//
// Scene membership: a renderer has a node in the scene exactly while it is enabled, its own visibility switch is on
// and its game object is active, counted from the last drain of the update queue. Turning it on only queues it
// (UpdateQueuedRenderers makes the node); turning it off removes the node at once, with "OnBecameInvisible" when it
// was visible.
//
// Bounds and matrices are refreshed lazily: two dirty flags, cleared only when the world bounds are asked for.
// Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Animation;
class LODGroup;
class Material;
class MaterialPropertyBlock;
class Transform;
struct VertexChannelBindings;

// What kind of drawable a BaseRenderer is; readers such as the dynamic batcher and the light probes key on it.
enum RendererType : UInt8
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererCloth = 3,
    kRendererParticle = 4, // both particle renderers
    kRendererTrail = 5,
    kRendererLine = 6,
    kRendererIntermediate = 7, // one-frame renderer without a component
};

// Lightmap index values with a meaning of their own.
enum
{
    kNoLightmap = 255,          // not lightmapped
    kLightmappedNoTexture = 254 // counts as lightmapped but names no lightmap
};

// What culling copies for each visible renderer.
struct TransformInfo
{
    Matrix4x4f worldMatrix = Matrix4x4f::identity; // the matrix the renderer is drawn with
    AABB worldAABB;
    AABB localAABB;        // in the renderer's own (under non-uniform scale: scaled) space
    float invScale = 1.0f; // 1 / the uniform scale of the transform, 1 without one
    int transformType = 1; // the chain's scale-kind bits (TransformScaleKindBits)
};

class BaseRenderer
{
public:
    explicit BaseRenderer(RendererType type);
    virtual ~BaseRenderer() = default;
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // --- Rendering face, in interface order ---
    // Draws the subset with the pass already applied, whose channel bindings are given.
    virtual void Render(int subsetIndex, const VertexChannelBindings& channels) = 0;
    // Recomputes the transform info from the transform and the local bounds.
    virtual void UpdateTransformInfo() = 0;
    // The scene's visibility bookkeeping tells the renderer when any camera starts or stops seeing it.
    virtual void OnBecameVisible() { m_IsVisibleInScene = true; }
    virtual void OnBecameInvisible() { m_IsVisibleInScene = false; }
    virtual int GetLayer() const = 0;
    virtual float GetSortingFudge() const { return 0.0f; }
    virtual int GetMaterialCount() const = 0;
    // The material instance ID of slot i (0: none); i below GetMaterialCount().
    virtual PPtr<Material> GetMaterial(int index) const = 0;
    // The mesh subset that material i draws.
    virtual int GetSubsetIndex(int index) const { return index; }
    // Non-zero for a statically batched renderer: the same number for every part of one combined mesh.
    virtual int GetStaticBatchIndex() const { return 0; }

    // --- Bounds ---
    // The world box, refreshing the transform info (and clearing both dirty flags) when either flag is set.
    void GetWorldAABB(AABB& result);
    // The transform info, refreshed as GetWorldAABB does.
    const TransformInfo& GetTransformInfo();
    // The info as it stands, without a refresh.
    const TransformInfo& GetTransformInfoNoUpdate() const { return m_TransformInfo; }
    bool IsTransformDirty() const { return m_TransformDirty; }
    bool IsBoundsDirty() const { return m_BoundsDirty; }

    // --- Lightmap and shadows ---
    // -1 stores 255; 0..255 as they are; anything else stores 255 with an error.
    void SetLightmapIndex(int index);
    int GetLightmapIndexRaw() const { return m_LightmapIndex; }
    bool IsLightmapped() const { return m_LightmapIndex != kNoLightmap; }
    bool HasLightmap() const { return m_LightmapIndex != kNoLightmap && m_LightmapIndex != kLightmappedNoTexture; }
    const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
    bool GetCastShadows() const { return m_CastShadows; }
    void SetCastShadows(bool value) { m_CastShadows = value; }
    bool GetReceiveShadows() const { return m_ReceiveShadows; }
    void SetReceiveShadows(bool value) { m_ReceiveShadows = value; }

    RendererType GetRendererType() const { return m_RendererType; }
    bool GetVisibleInSceneFlag() const { return m_IsVisibleInScene; }
    // Per-draw overrides applied when the renderer draws; null when none.
    MaterialPropertyBlock* GetCustomProperties() const { return m_CustomProperties; }

protected:
    Vector4f m_LightmapTilingOffset{1.0f, 1.0f, 0.0f, 0.0f};
    RendererType m_RendererType;
    UInt8 m_LightmapIndex = kNoLightmap;
    bool m_CastShadows = true;
    bool m_ReceiveShadows = true;
    bool m_IsVisibleInScene = false;
    bool m_TransformDirty = true;
    bool m_BoundsDirty = true;
    TransformInfo m_TransformInfo;
    MaterialPropertyBlock* m_CustomProperties = nullptr; // owned by the subclass that sets it
};

class Renderer : public Component, public BaseRenderer
{
    TAVIX_DECLARE_OBJECT_CLASS(Renderer, Component, kClassIDRenderer)
    TAVIX_DECLARE_TRANSFER(Renderer)
public:
    using MaterialArray = dynamic_array<PPtr<Material>>;
    using SubsetIndices = dynamic_array<UInt32>;

    Renderer(RendererType type, MemLabel label, SInt32 creationMode);

    // --- Object and Component overrides ---
    // Unless just read from a file, applies the visibility switch; then queues the renderer while its game object
    // is active and leaves the queue otherwise.
    void AwakeObject(AwakeMode awakeMode) override;
    // Keeps the subset indices as long as the materials.
    void CheckConsistency() override;
    // Exactly one material slot.
    void Reset() override;
    // Refreshes the node's "OnWillRenderObject" flag.
    void MessageMaskChanged(SInt32 mask) override;
    // Leaves the scene (with "OnBecameInvisible" when visible) and the queue.
    void WillDeactivate(DeactivateMode mode) override;

    // --- Operations added by Renderer ---
    // Recomputes the local bounds; subclasses that draw something override it.
    virtual void UpdateLocalAABB();
    // Makes the scene node when the renderer should be shown and has none, refreshing it; removes it otherwise.
    virtual void UpdateSceneNode();

    // --- BaseRenderer ---
    void UpdateTransformInfo() override;
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    int GetLayer() const override;
    int GetMaterialCount() const override { return int(m_Materials.size()); }
    PPtr<Material> GetMaterial(int index) const override { return m_Materials[index]; }
    // A file may hold fewer subset indices than materials until the consistency check evens them out; the
    // missing ones draw their own subset.
    int GetSubsetIndex(int index) const override
    {
        return UInt32(index) < m_SubsetIndices.size() ? int(m_SubsetIndices[UInt32(index)]) : index;
    }

    // --- Enabling and scene membership ---
    bool GetEnabled() const { return m_Enabled; }
    // Stores the flag and applies the visibility switch.
    void SetEnabled(bool enabled);
    // Stores the renderer's own visibility switch and joins the queue or leaves the scene as the rule says.
    void SetVisibleFlag(bool visible);
    bool GetVisibleFlag() const { return m_Visible; }
    // Enabled, switched on and on an active game object.
    bool ShouldBeInScene() const;
    // Removes the node when there is one, with "OnBecameInvisible" when it was visible.
    void RemoveFromScene();
    // Joins or leaves the update queue; nothing when already so.
    void SetInUpdateList(bool inList);
    bool IsInUpdateList() const { return m_QueueNode.is_attached(); }
    SceneHandle GetSceneHandle() const { return m_SceneHandle; }
    // The scene's move of the node to another slot.
    void SetSceneHandle(SceneHandle handle) { m_SceneHandle = handle; }
    bool IsInScene() const { return m_SceneHandle != kInvalidSceneHandle; }
    // Writes the bounds, layer, "OnWillRenderObject" flag and LOD information into the node.
    void RefreshSceneNode();
    void UpdateLODGroupInfo();
    // Bounds dirty, and the node queued for a bounds refresh once.
    void MarkBoundsDirty();
    // Transform and bounds dirty.
    void TransformChanged();
    void LayersChanged();
    bool IsVisibleInScene() const;

    // --- Lightmap ---
    // The index as an int, 255 giving -1.
    int GetLightmapIndex() const { return m_LightmapIndex == kNoLightmap ? -1 : int(m_LightmapIndex); }
    void SetLightmapTilingOffset(const Vector4f& tilingOffset) { m_LightmapTilingOffset = tilingOffset; }

    // --- Materials ---
    const MaterialArray& GetMaterialArray() const { return m_Materials; }
    const SubsetIndices& GetSubsetIndicesArray() const { return m_SubsetIndices; }
    // Stores into slot index (below the count); nothing refreshed.
    void SetMaterial(PPtr<Material> material, int index);
    // Resizes the slots (new ones empty), keeping the subset indices in step and the bounds dirty.
    void SetMaterialCount(int count);
    // Extends or cuts the subset indices (when in use) to the material count; new entries draw their own subset.
    void SyncSubsetIndices();
    // Starts using subset indices when not yet (entry i = i), then stores subset at index (below the count).
    void SetSubsetIndex(int index, int subset);
    // This renderer's own copy of material index (made once, stored in the slot); null past the slots.
    Material* GetMaterialInstance(int index, bool quiet = false);

    // --- Placement ---
    // The transform the renderer is drawn with: its own, or for a statically batched renderer its batch root or
    // the default render transform. Null only for an unattached renderer without subset indices.
    Transform* GetTransformForRendering() const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    PPtr<Transform> GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    void SetStaticBatchRoot(PPtr<Transform> root) { m_StaticBatchRoot = root; }

    // --- Property block ---
    // The renderer's own block, made empty on first request.
    MaterialPropertyBlock& GetPropertyBlock();
    // Stores a copy of the block.
    void SetPropertyBlock(const MaterialPropertyBlock& block);
    void ClearPropertyBlock();

    // --- Light probes ---
    bool GetUseLightProbes() const { return m_UseLightProbes; }
    void SetUseLightProbes(bool use) { m_UseLightProbes = use; }
    PPtr<Transform> GetLightProbeAnchor() const { return m_LightProbeAnchor; }
    void SetLightProbeAnchor(PPtr<Transform> anchor) { m_LightProbeAnchor = anchor; }
    // The anchor's world position, else the centre of the info's (or the renderer's own) world box when finite,
    // else the origin.
    Vector3f GetLightProbePosition(const TransformInfo* info = nullptr);
    int GetLastLightProbeTetIndex() const { return m_LastLightProbeTetIndex; }
    void SetLastLightProbeTetIndex(int index) { m_LastLightProbeTetIndex = index; }

    // --- Links kept for the animation and LOD systems (they set and clear them) ---
    Animation* GetCullingAnimation() const { return m_CullingAnimation; }
    void SetCullingAnimation(Animation* animation) { m_CullingAnimation = animation; }
    LODGroup* GetLODGroup() const { return m_LODGroup; }
    void SetLODGroup(LODGroup* group) { m_LODGroup = group; }

    // Registers the message handlers.
    static void InitializeClass();

protected:
    // Frees the property block, leaves the animation, the LOD group and the queue.
    ~Renderer() override;

private:
    friend void UpdateQueuedRenderers();
    void SetBoundsDirtyAndQueueNode();

    SceneHandle m_SceneHandle = kInvalidSceneHandle;
    ListNode<Renderer> m_QueueNode{this};
    MaterialArray m_Materials;
    SubsetIndices m_SubsetIndices;
    PPtr<Transform> m_StaticBatchRoot;
    Animation* m_CullingAnimation = nullptr;
    LODGroup* m_LODGroup = nullptr;
    bool m_Enabled = true;
    bool m_Visible = true; // the renderer's own switch, for renderers with nothing to draw
    bool m_UseLightProbes = false;
    PPtr<Transform> m_LightProbeAnchor;
    int m_LastLightProbeTetIndex = -1;
};

// The renderer update queue: renderers whose scene node must be made or refreshed. A renderer joins at the front.
// The drain detaches the whole queue first and then walks the detached list, so a renderer that hides or queues
// itself again during the walk lands in the next drain; every renderer kind that queues itself (skinned, trail,
// particle renderers) is drained the same way.
// Called once per frame by the player loop, and before script-requested camera and cubemap renders.
void UpdateQueuedRenderers();
// The number of queued renderers (for tests and diagnostics).
std::size_t CountQueuedRenderers();

// The transform that places statically batched renderers whose batch root is gone: identity, in no game object,
// hidden. Made on first need; destroyed at shutdown.
Transform& GetDefaultRenderTransform();
void CreateDefaultRenderTransform();
void DestroyDefaultRenderTransform();

// What the renderer calls in the animation system, built later. With nothing registered (or a null entry) no
// animation follows the renderer's visibility.
struct RendererHooks
{
    // The renderer became visible: the animation animates.
    void (*AnimationRendererBecameVisible)(Animation& animation);
    // The renderer became invisible: the animation recomputes its visibility from all its renderers.
    void (*AnimationRecomputeVisibility)(Animation& animation);
    // Removes the renderer from the animation's list (the renderer is being destroyed).
    void (*RemoveFromAnimation)(Animation& animation, Renderer& renderer);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetRendererHooks(const RendererHooks* hooks);

// The empty legacy component; kept so files that still hold it load.
class Pipeline : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(Pipeline, Component, kClassIDPipeline)
    TAVIX_DECLARE_TRANSFER(Pipeline)
public:
    Pipeline(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

protected:
    ~Pipeline() override = default;
};

void RegisterClass_Renderer();
void RegisterClass_Pipeline();
