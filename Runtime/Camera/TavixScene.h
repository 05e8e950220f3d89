#pragma once
// TavixScene: the level manager (slot 18, stored as "Scene") that knows every renderer of the loaded level as a
// compact node. Three parallel arrays, indexed by the renderer's SceneHandle, hold the node, its world bounds and its
// visibility byte; cameras cull against them, renderers add, refresh and remove their nodes. The scene also keeps
// the per-frame visibility bookkeeping that sends "OnBecameVisible" and "OnBecameInvisible" through the renderers,
// binds the level's baked visibility data (static objects and portals) and runs its occlusion query while culling.
//
// Invariants:
// - The node, bounds and visibility arrays always have the same length; removal moves the last node into the gap,
//   except for static nodes, which keep their slots.
// - With visibility data bound, node i holds static object i of the data for i below its static object count.
// - From BeginCameraRender to EndCameraRender (one onscreen camera) the arrays do not change shape: removals wait
//   in a pending list and are applied, largest handle first, when the camera is done; additions are refused with
//   kInvalidSceneHandle and the renderer asks again later.
// Main thread only; the lock is no mutex, it guards against script callbacks made during culling and drawing.
//
// Visibility byte of a node: bit 0 seen by some camera in this frame, bit 1 seen in the previous frame, bit 2 the
// became-visible notification already went out in this frame.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>

class Animation;
class OcclusionPortal;
class Renderer;
struct IntermediateRenderers;
struct OcclusionQuery;
struct PVSData;
struct SceneCullSetup;

// The camera as the occlusion query sees it: the planes beyond the frustum's six, the world-to-clip matrix and the
// position.
struct OcclusionCameraRecord
{
    Matrix4x4f m_WorldToClip;
    Vector3f m_Position;
    Plane m_ExtraPlanes[4];
    int m_ExtraPlaneCount = 0;
};

// An animation's link in the scene's list of animations that animate only while a camera sees their bounds. The
// animation owns it; it leaves the list when it is destroyed or stops being bounds-culled.
class CulledAnimationLink : public ListNode<Animation>
{
public:
    explicit CulledAnimationLink(Animation* owner) : ListNode<Animation>(owner) {}
    // Some camera saw the animation's bounds since the last onscreen camera began.
    bool m_SeenByCamera = false;
};

// What the scene reaches above the camera library: the baked visibility runtime.
// The player registers one table at start-up. A null entry answers the neutral value its comment names, so without
// the visibility runtime no data loads and every node is culled by planes only.
struct SceneHooks
{
    // --- Baked visibility data and its occlusion query ---
    // The loaded data, or null when the bytes are not visibility data; null.
    PVSData* (*LoadPVSData)(const UInt8* bytes, std::size_t size);
    void (*FreePVSData)(PVSData* data);
    // The data's bytes as they load again, and their count.
    const UInt8* (*GetPVSDataBytes)(const PVSData& data, std::size_t& size);
    // Numbers of static objects and portals; 0.
    int (*GetStaticObjectCount)(const PVSData& data);
    int (*GetPortalCount)(const PVSData& data);
    // Index into m_PVSObjectsArray of static object i; index of portal i in the scene's object tables (after the
    // static objects).
    int (*GetObjectEntry)(const PVSData& data, int index);
    int (*GetPortalEntry)(const PVSData& data, int index);
    // Builds the query for the data in the scene's block of kOcclusionQueryBlockSize bytes; null when it cannot.
    OcclusionQuery* (*ConstructQuery)(void* block, std::size_t size, const PVSData& data);
    // Ends the query (its block is the scene's to free).
    void (*DestroyQuery)(OcclusionQuery& query);
    // Hands the query the portal open bits (bit i of word i / 32, 1 = open) and refreshes its portal bookkeeping.
    void (*SetPortalStates)(OcclusionQuery& query, const UInt32* bits);
    void (*ApplyPortalStates)(OcclusionQuery& query);
    // Lends the query a work area for one cull (null takes it back) and clears the result in it.
    void (*SetWorkArea)(OcclusionQuery& query, void* memory, std::size_t size);
    void (*ResetResult)(OcclusionQuery& query);
    // Writes the indices of the visible static objects (at most capacity) and keeps depth for box tests; the count.
    int (*RunQuery)(OcclusionQuery& query, UInt32 queryMode, const OcclusionCameraRecord& camera, int* visible,
                    int capacity);
    // Whether box tests can use the last result; false.
    bool (*HasDepthResult)(const OcclusionQuery& query);
    // True when the box may be visible; true.
    bool (*IsAABBVisible)(const OcclusionQuery& query, const void* workArea, const Vector3f& minimum,
                          const Vector3f& maximum);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetSceneHooks(const SceneHooks* hooks);
// The registered hooks; every entry null when none are.
const SceneHooks& GetSceneHooks();

// What the scene asks of the animations that animate only while a camera sees their bounds. The animation library
// registers it; without it no such animation is ever seen.
struct SceneAnimationHooks
{
    // The layer of the animation's game object; 0.
    int (*GetAnimationLayer)(Animation& animation);
    // The animation's world culling bounds; false when it has none (then it is not seen).
    bool (*GetAnimationCullingBounds)(Animation& animation, AABB& bounds);
    // Tells the animation whether a camera sees it.
    void (*SetAnimationVisible)(Animation& animation, bool visible);
};

void SetSceneAnimationHooks(const SceneAnimationHooks* hooks);
const SceneAnimationHooks& GetSceneAnimationHooks();

class TavixScene : public LevelGameManager
{
public:
    using Super = LevelGameManager;
    static constexpr SInt32 kClassID = kClassIDScene;
    // Registered and stored under the name "Scene".
    static const char* GetClassStringStatic() { return "Scene"; }
    static void DeclareClass();
    SInt32 GetClassID() const override { return kClassID; }
    TAVIX_DECLARE_TRANSFER(TavixScene)

public:
    // The block the occlusion query is built in, and the work area of one occluded cull.
    // The query block has room for a head of 64-bit pointers beside the query's whole arena.
    static constexpr std::size_t kOcclusionQueryBlockSize = 0x1d100;
    static constexpr std::size_t kOcclusionWorkAreaSize = 0x8800;
    // Candidate index lists of up to this many nodes live on the stack (2000 bytes); larger scenes take one
    // temporary allocation per cull.
    static constexpr int kStackIndexListCapacity = 500;

    using PVSObjects = EngineVector<PPtr<Renderer>>;
    using PVSPortals = EngineVector<PPtr<OcclusionPortal>>;

    TavixScene(MemLabel label, SInt32 creationMode);

    // The scene of the current level (slot 18), or null.
    static TavixScene* Instance();

    // --- Nodes (renderers) ---
    // Adds the renderer's node with its layer and world bounds; kInvalidSceneHandle while a camera renders.
    SceneHandle AddRenderer(Renderer& renderer);
    // Appends a node with its bounds and a visibility byte 0; the new handle.
    SceneHandle AddNode(BaseRenderer* renderer, int layer, const AABB& bounds);
    // Removes the node (deferred while a camera renders; a static node only empties); the node's renderer, or null
    // with the error "Invalid SceneHandle" for a handle outside the arrays.
    BaseRenderer* RemoveRenderer(SceneHandle handle);
    int GetNodeCount() const { return int(m_Nodes.size()); }
    // Handles are 0 .. GetNodeCount() - 1 by contract. Renderers write their node's layer, flags and bounds.
    SceneEntry& GetNode(SceneHandle handle) { return m_Nodes[UInt32(handle)]; }
    const SceneEntry& GetNode(SceneHandle handle) const { return m_Nodes[UInt32(handle)]; }
    AABB& GetBounds(SceneHandle handle) { return m_Bounds[UInt32(handle)]; }
    const AABB& GetBounds(SceneHandle handle) const { return m_Bounds[UInt32(handle)]; }
    UInt8 GetVisibility(SceneHandle handle) const { return m_Visibility[UInt32(handle)]; }
    // Queues the node's bounds to be read again before the next cull; a node is queued at most once.
    void QueueBoundsUpdate(SceneHandle handle);
    // Stores the world bounds of every queued node that is still queued, then empties the queue.
    void UpdateDirtyBounds();

    // --- The bracket around each onscreen camera ---
    // Binds pending visibility data, locks, and tells the animations that no camera saw since the last onscreen
    // camera that they are not visible.
    void BeginCameraRender();
    // Unlocks and applies the removals asked meanwhile, largest handle first.
    void EndCameraRender();
    bool IsLocked() const { return m_Locked; }

    // --- Culling ---
    // One camera's cull: static and dynamic nodes, bounds-culled animations, the scene's one-frame renderers and then
    // extra (the camera's own, may be null), then became-visible notifications. The callback gets every node that
    // survives, in that order. True when an animation was shown: its update may have run scripts that destroyed
    // renderers the callback already got.
    bool Cull(SceneCullSetup& setup, SceneNodeVisibleCallback callback, void* userData,
              const IntermediateRenderers* extra);
    void CullStaticAndDynamic(SceneNodeVisibleCallback callback, void* userData, SceneCullSetup& setup);
    // One-frame renderers pass the same filter as nodes; they keep no visibility byte.
    void CullIntermediateRenderers(SceneNodeVisibleCallback callback, void* userData, const IntermediateRenderers& list,
                                   const SceneCullSetup& setup);
    // The box against the occlusion result when the setup holds a work area, else against the setup's planes.
    bool IsAABBVisible(const SceneCullSetup& setup, const AABB& bounds) const;
    // True when an animation was shown.
    bool CullAnimations(const SceneCullSetup& setup);
    // Clears the animation's seen flag and links it into the list of bounds-culled animations.
    void AddCulledAnimation(CulledAnimationLink& link);

    // --- One-frame renderers drawn by every camera ---
    IntermediateRenderers& GetIntermediateRenderers() { return *m_IntermediateRenderers; }
    // After the frame's cameras rendered: every renderer goes.
    void ClearIntermediateRenderers();
    // After a frame that rendered nothing: this frame's renderers wait for the next rendered frame, those that waited
    // through an earlier such frame go, so scripts drawing every frame cannot grow the list without bound.
    void EndFrameWithoutRender();

    // --- Visibility bookkeeping ---
    // "OnBecameVisible" for each node seen for the first time in this frame.
    void NotifyBecameVisible();
    // At the start of a frame: "OnBecameInvisible" for each node seen last frame and not since; then this frame's
    // bits become last frame's.
    void NotifyBecameInvisible();
    void ClearVisibility();

    // --- Baked visibility data ---
    // Replaces the level's data with the bytes (no data when they do not load); the reader's path. The data is bound
    // to the nodes at the first onscreen camera after the scene's awake.
    void LoadVisibilityData(const UInt8* bytes, std::size_t size);
    bool HasVisibilityData() const { return m_PVSData != nullptr; }
    // The data's static object count; 0 without data.
    int GetStaticObjectCount() const;
    // Binds the data to the nodes: static object i at node i, placeholders for those not loaded, then the query
    // and the portal states.
    void InitStaticObjects();
    // Opens or closes the portal's bit; "Invalid portal index" for an index beyond the data's portals.
    void SetPortalOpen(int portalIndex, bool open);
    bool IsPortalOpen(int portalIndex) const;
    void FreeVisibilityData();
    bool HasOcclusionQuery() const { return m_OcclusionQuery != nullptr; }

    PVSObjects& GetPVSObjectsArray() { return m_PVSObjectsArray; }
    PVSPortals& GetPVSPortalsArray() { return m_PVSPortalsArray; }
    UInt32 GetQueryMode() const { return m_QueryMode; }
    void SetQueryMode(UInt32 mode) { m_QueryMode = mode; }

    void AwakeObject(AwakeMode awakeMode) override;

protected:
    ~TavixScene() override;

private:
    // Frees the query and the portal states, makes every node dynamic and drops the nodes without a renderer.
    void ResetStaticNodes();
    // The removal itself, with the lock already checked.
    BaseRenderer* RemoveUnlocked(SceneHandle handle);
    // Exchanges two nodes with their bounds and visibility bytes and tells both renderers their handles.
    void SwapNodes(int a, int b);
    // The camera record of an occluded cull.
    void SetupOcclusionCamera(const SceneCullSetup& setup, OcclusionCameraRecord& camera) const;
    // The filter of step two of a cull: mask, renderer, pending removal, LOD and layer distance.
    bool PassesNodeFilter(const SceneEntry& node, const AABB& bounds, const SceneCullSetup& setup) const;
    void FreePortalStates();

    dynamic_array<int> m_PendingRemoval;
    PVSObjects m_PVSObjectsArray;
    PVSPortals m_PVSPortalsArray;
    dynamic_array<SceneEntry> m_Nodes;
    dynamic_array<AABB> m_Bounds;
    dynamic_array<UInt8> m_Visibility;
    dynamic_array<int> m_DirtyBounds;
    List<Animation> m_CulledAnimations;
    OcclusionQuery* m_OcclusionQuery = nullptr;
    void* m_OcclusionQueryBlock = nullptr;
    UInt32* m_PortalStates = nullptr;
    PVSData* m_PVSData = nullptr;
    IntermediateRenderers* m_IntermediateRenderers = nullptr;
    // Renderers at the front of the list that were queued before the last frame without rendering.
    UInt32 m_WaitingIntermediateRenderers = 0;
    UInt32 m_QueryMode = 1;
    bool m_Locked = false;
    bool m_StaticObjectsPending = false;
};

// Registers the class with the class registry.
void RegisterClass_TavixScene();
