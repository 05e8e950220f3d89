/*
 * Keeps the renderers of a scene as nodes in parallel arrays (node, bounds, visibility byte) and
 * culls them for cameras. A handle is an index into those arrays, so a node that moves must be
 * told its new one. BeginCameraRender sets up pending static nodes and locks the arrays; Cull
 * gathers candidates by baked visibility data or by planes, filters them and hands them to the
 * callback; EndCameraRender unlocks and carries out the removals that waited. After
 * InitStaticObjects the static nodes fill the first slots, in the order the visibility data
 * numbers them. The visibility data itself is reached only through the installed hooks.
 */
#include "Runtime/Camera/TavixScene.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstring>
#include <utility>

// The portal component's class is written with the occlusion portals; until then the stored type name of the
// scene's portal references is spelled out here. Remove once OcclusionPortal is a declared class.
template <> const char* PPtrTypeString<OcclusionPortal>()
{
    return "PPtr<OcclusionPortal>";
}

namespace
{
const SceneHooks kNoSceneHooks = {};
// Points at a table at all times, so callers test only the single function pointers for null
// before calling them.
const SceneHooks* g_SceneHooks = &kNoSceneHooks;
const SceneAnimationHooks kNoSceneAnimationHooks = {};
const SceneAnimationHooks* g_SceneAnimationHooks = &kNoSceneAnimationHooks;

// A list of up to count node indices: in the caller's stack buffer when it fits, else one temporary allocation.
class IndexList
{
public:
    // A count equal to the capacity already goes to the heap, since the test is strictly less
    // than. The caller's buffer must outlive the list when it is used.
    IndexList(int* stackBuffer, int count)
        : m_Data(count < TavixScene::kStackIndexListCapacity
                     ? stackBuffer
                     : static_cast<int*>(TAVIX_MALLOC(kMemTempAlloc, std::size_t(count) * sizeof(int)))),
          m_OnHeap(m_Data != stackBuffer)
    {
    }
    ~IndexList()
    {
        if (m_OnHeap)
            TAVIX_FREE(kMemTempAlloc, m_Data);
    }
    IndexList(const IndexList&) = delete;
    IndexList& operator=(const IndexList&) = delete;

    int* Data() const { return m_Data; }

private:
    // Declared before m_OnHeap because members are initialised in declaration order and m_OnHeap
    // is worked out from m_Data.
    int* m_Data;
    bool m_OnHeap;
};

bool LayerInMask(int layer, UInt32 mask)
{
    // The range test comes before the shift, because shifting a 32-bit value by a negative amount
    // or by 32 or more is undefined. Layer 5 passes with mask 0x20 and fails with 0x1F.
    return layer >= 0 && layer < 32 && (mask & (1u << layer)) != 0;
}

// The renderer behind a scene node: scene nodes are only ever made for Renderer components.
Renderer* NodeRenderer(const SceneEntry& node)
{
    return static_cast<Renderer*>(node.m_Renderer);
}
} // namespace

void SetSceneHooks(const SceneHooks* hooks)
{
    // Only the pointer is kept, so the caller's table must stay alive until another one is
    // installed. Null goes back to the empty table.
    g_SceneHooks = hooks != nullptr ? hooks : &kNoSceneHooks;
}

const SceneHooks& GetSceneHooks()
{
    return *g_SceneHooks;
}

void SetSceneAnimationHooks(const SceneAnimationHooks* hooks)
{
    g_SceneAnimationHooks = hooks != nullptr ? hooks : &kNoSceneAnimationHooks;
}

const SceneAnimationHooks& GetSceneAnimationHooks()
{
    return *g_SceneAnimationHooks;
}

// --- Class ---

void TavixScene::DeclareClass()
{
    DeclareClassWithBase(kClassID, Super::kClassID, &Super::DeclareClass, GetClassStringStatic(),
                         SInt32(sizeof(TavixScene)), ObjectFactoryFor<TavixScene, kConcreteClass>(), false);
}

void RegisterClass_TavixScene()
{
    RegisterClassCallbacks(TavixScene::kClassID, &TavixScene::DeclareClass, nullptr, nullptr);
}

TavixScene::TavixScene(MemLabel label, SInt32 creationMode)
    : LevelGameManager(label, creationMode), m_PendingRemoval(kMemRenderer), m_Nodes(kMemRenderer),
      m_Bounds(kMemRenderer), m_Visibility(kMemRenderer), m_DirtyBounds(kMemRenderer)
{
    m_IntermediateRenderers = TAVIX_NEW(IntermediateRenderers, kMemRenderer)();
}

TavixScene::~TavixScene()
{
    DeleteWithLabel(m_IntermediateRenderers, kMemRenderer);
    FreeVisibilityData();
}

template <class TransferFunction> void TavixScene::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The live data is no plain field, so it travels through this temporary array: filled from
    // m_PVSData when writing, turned into new data when reading. Without data or without the hook
    // an empty array is written.
    dynamic_array<UInt8> pvsData(kMemTempAlloc);
    if constexpr (TransferFunction::IsWriting())
    {
        const SceneHooks& hooks = GetSceneHooks();
        std::size_t size = 0;
        const UInt8* bytes = m_PVSData != nullptr && hooks.GetPVSDataBytes != nullptr
                                 ? hooks.GetPVSDataBytes(*m_PVSData, size)
                                 : nullptr;
        if (bytes != nullptr)
            pvsData.assign(bytes, bytes + size);
    }
    transfer.Transfer(pvsData, "m_PVSData");
    transfer.Align();
    // Replaces whatever data was loaded before; an empty array leaves the scene with none. The
    // object and portal references read below are not needed yet, as InitStaticObjects looks them
    // up later.
    if constexpr (TransferFunction::IsReading())
        LoadVisibilityData(pvsData.data(), pvsData.size());
    TRANSFER(m_QueryMode);
    TRANSFER(m_PVSObjectsArray);
    TRANSFER(m_PVSPortalsArray);
}

TAVIX_IMPLEMENT_TRANSFER(TavixScene)

TavixScene* TavixScene::Instance()
{
    // The slot is typed as a plain manager, so the class is checked before the cast.
    GameManager* manager = GetManagerSlot(kSceneSlot);
    return Object::ClassDerivesFrom(manager, kClassIDScene) ? static_cast<TavixScene*>(manager) : nullptr;
}

void TavixScene::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Put off until the next BeginCameraRender, because matching the baked objects needs renderers
    // that already hold a scene handle.
    m_StaticObjectsPending = true;
}

// --- Nodes ---

SceneHandle TavixScene::AddRenderer(Renderer& renderer)
{
    // The arrays must not grow while a camera works on them. A refused renderer is not queued
    // here, so the caller has to add it again after the lock is gone.
    if (m_Locked)
        return kInvalidSceneHandle;
    AABB bounds;
    renderer.GetWorldAABB(bounds);
    return AddNode(&renderer, renderer.GetLayer(), bounds);
}

// The handle is the index the new node gets: with five nodes it is 5. All three arrays grow
// together, or later indices would no longer agree. The handle is only returned, not stored on the
// renderer. A null renderer makes a placeholder node.
SceneHandle TavixScene::AddNode(BaseRenderer* renderer, int layer, const AABB& bounds)
{
    const SceneHandle handle = SceneHandle(m_Nodes.size());
    m_Nodes.push_back(SceneEntry(renderer, layer));
    m_Bounds.push_back(bounds);
    m_Visibility.push_back(0);
    return handle;
}

// Returns the renderer that held the handle, also when the removal itself has to wait for
// EndCameraRender, which calls this again once unlocked.
BaseRenderer* TavixScene::RemoveRenderer(SceneHandle handle)
{
    if (handle < 0 || handle >= GetNodeCount())
    {
        ErrorString("Invalid SceneHandle");
        return nullptr;
    }
    if (m_Locked)
    {
        // The arrays keep their shape until the camera is done; culling skips the node meanwhile.
        m_PendingRemoval.push_back(handle);
        m_Nodes[UInt32(handle)].m_RemovedWhileLocked = 1;
        return m_Nodes[UInt32(handle)].m_Renderer;
    }
    return RemoveUnlocked(handle);
}

// Frees the slot in one of two ways. With ten nodes of which three are static, removing handle 1
// only empties slot 1, while removing handle 5 moves node 9 into slot 5 and shortens the arrays to
// nine.
BaseRenderer* TavixScene::RemoveUnlocked(SceneHandle handle)
{
    SceneEntry& node = m_Nodes[UInt32(handle)];
    BaseRenderer* renderer = node.m_Renderer;
    if (handle < GetStaticObjectCount())
    {
        // Static nodes keep their slot: the visibility data names them by position.
        m_Visibility[UInt32(handle)] = 0;
        // The emptied slot stays until ResetStaticNodes drops it; PassesNodeFilter skips it
        // meanwhile because of the null renderer.
        node.m_Renderer = nullptr;
        node.m_BoundsQueued = 0;
        node.m_RemovedWhileLocked = 0;
        return renderer;
    }

    const UInt32 last = m_Nodes.size() - 1;
    if (UInt32(handle) != last)
    {
        // The last node always moves into the gap, even one without a renderer: leaving the removed renderer in
        // the slot would keep a pointer to it after it is gone.
        node = m_Nodes[last];
        m_Bounds[UInt32(handle)] = m_Bounds[last];
        m_Visibility[UInt32(handle)] = m_Visibility[last] != 0 ? 1 : 0;
        // The moved node's entry in the dirty list still names its old index, so the new one has
        // to be queued as well. The stale entry does no harm: UpdateDirtyBounds checks the range
        // and the flag of the node it finds.
        if (node.m_BoundsQueued)
            m_DirtyBounds.push_back(handle);
        // The renderer keeps its own handle and would otherwise go on using the old slot. The
        // reference now shows the moved node, not the removed one.
        if (node.m_Renderer != nullptr)
            NodeRenderer(node)->SetSceneHandle(handle);
    }
    m_Nodes.pop_back();
    m_Bounds.pop_back();
    m_Visibility.pop_back();
    return renderer;
}

// The flag keeps a node from being listed twice, however often it moves before the next update.
// The handle must be valid, as it is not checked.
void TavixScene::QueueBoundsUpdate(SceneHandle handle)
{
    SceneEntry& node = m_Nodes[UInt32(handle)];
    if (node.m_BoundsQueued)
        return;
    node.m_BoundsQueued = 1;
    m_DirtyBounds.push_back(handle);
}

void TavixScene::UpdateDirtyBounds()
{
    // Detached first: asking a renderer for its bounds may queue nodes again, for the next update.
    dynamic_array<int> dirty(kMemTempAlloc);
    dirty.swap(m_DirtyBounds);
    for (int handle : dirty)
    {
        // Entries can be stale: the node may have been removed or moved since it was queued.
        if (handle < 0 || handle >= GetNodeCount())
            continue;
        SceneEntry& node = m_Nodes[UInt32(handle)];
        if (!node.m_BoundsQueued || node.m_Renderer == nullptr)
            continue;
        node.m_Renderer->GetWorldAABB(m_Bounds[UInt32(handle)]);
        // Indexed afresh instead of through the reference, which is only good while the array's
        // storage stays put. As the flag falls after the call, a node that queues itself while
        // being measured is not listed again.
        m_Nodes[UInt32(handle)].m_BoundsQueued = 0;
    }
}

// Exchanges two nodes in all three arrays and tells both renderers their new handles. The dirty
// list is left alone, so entries for either node would name the wrong slot afterwards.
void TavixScene::SwapNodes(int a, int b)
{
    std::swap(m_Nodes[UInt32(a)], m_Nodes[UInt32(b)]);
    std::swap(m_Bounds[UInt32(a)], m_Bounds[UInt32(b)]);
    std::swap(m_Visibility[UInt32(a)], m_Visibility[UInt32(b)]);
    if (m_Nodes[UInt32(a)].m_Renderer != nullptr)
        NodeRenderer(m_Nodes[UInt32(a)])->SetSceneHandle(a);
    if (m_Nodes[UInt32(b)].m_Renderer != nullptr)
        NodeRenderer(m_Nodes[UInt32(b)])->SetSceneHandle(b);
}

// --- Camera bracket ---

void TavixScene::BeginCameraRender()
{
    // Must come before the lock: setting up static objects adds, removes and swaps nodes.
    if (m_StaticObjectsPending)
    {
        m_StaticObjectsPending = false;
        InitStaticObjects();
    }
    m_Locked = true;

    // Walked detached: an animation told it is not visible may leave the list, or make others leave it.
    const SceneAnimationHooks& hooks = GetSceneAnimationHooks();
    // Each link goes back into the member list before its animation is called, so an animation
    // that leaves during the call leaves the real list. Moving the link out of the walk is also
    // what advances the loop.
    List<Animation> walk;
    walk.Swap(m_CulledAnimations);
    while (IntrusiveListNode* first = walk.First())
    {
        CulledAnimationLink& link = static_cast<CulledAnimationLink&>(*first);
        m_CulledAnimations.Append(link);
        // Reads and resets the mark left since the previous bracket began. Animations no cull has
        // seen since then are told they are hidden.
        const bool seen = link.m_SeenByCamera;
        link.m_SeenByCamera = false;
        if (!seen && hooks.SetAnimationVisible != nullptr)
            hooks.SetAnimationVisible(*link.GetOwner(), false);
    }
}

void TavixScene::EndCameraRender()
{
    // Unlocked first; otherwise RemoveRenderer would just queue the handles again.
    m_Locked = false;
    if (m_PendingRemoval.empty())
        return;
    dynamic_array<int> pending(kMemTempAlloc);
    pending.swap(m_PendingRemoval);
    // With ten dynamic nodes and handles 3 and 9 pending, 9 goes first and node 8 then fills slot
    // 3. In rising order node 9 would have moved into slot 3 and handle 9 would name nothing.
    std::sort(pending.begin(), pending.end());
    // From the top: a removal only moves the last node, so the smaller pending handles stay valid.
    for (UInt32 i = pending.size(); i-- > 0;)
        RemoveRenderer(pending[i]);
}

// --- Culling ---

bool TavixScene::Cull(SceneCullSetup& setup, SceneNodeVisibleCallback callback, void* userData,
                      const IntermediateRenderers* extra)
{
    // Without the LOD group class running there are no groups, and every node takes part.
    LODGroupManager* lodGroups = LODGroupManager::Instance();
    // Set before any filtering, since PassesNodeFilter reads it for scene nodes and intermediate
    // renderers alike.
    setup.m_LODMasks = lodGroups != nullptr ? lodGroups->ComputeLODMasks(setup) : nullptr;
    // Runs first because it may create the occlusion work area, which the animation and
    // intermediate renderer tests below use through IsAABBVisible.
    CullStaticAndDynamic(callback, userData, setup);
    const bool animationsShown = CullAnimations(setup);
    CullIntermediateRenderers(callback, userData, *m_IntermediateRenderers, setup);
    if (extra != nullptr)
        CullIntermediateRenderers(callback, userData, *extra, setup);
    if (setup.m_OcclusionWorkArea != nullptr)
        TAVIX_FREE(kMemTempAlloc, setup.m_OcclusionWorkArea);
    // Cleared so that a setup used for another cull does not point at freed memory.
    setup.m_OcclusionWorkArea = nullptr;
    setup.m_LODMasks = nullptr;
    // Left to the end because it calls out to renderers, after the temporary culling data is gone.
    NotifyBecameVisible();
    return animationsShown;
}

void TavixScene::CullStaticAndDynamic(SceneNodeVisibleCallback callback, void* userData, SceneCullSetup& setup)
{
    const int nodeCount = GetNodeCount();
    const int staticCount = GetStaticObjectCount();
    int stackCandidates[kStackIndexListCapacity];
    IndexList candidates(stackCandidates, nodeCount);
    int* list = candidates.Data();
    int count = 0;

    // Before any test, or moved renderers would be judged by their old boxes.
    UpdateDirtyBounds();

    const SceneHooks& hooks = GetSceneHooks();
    // Baked culling needs a built query, the camera's consent and the hook. If one is missing, all
    // nodes are tested against the planes alone.
    if (m_OcclusionQuery != nullptr && setup.m_UseOcclusionCulling && hooks.RunQuery != nullptr)
    {
        int stackVisible[kStackIndexListCapacity];
        IndexList visibleStatic(stackVisible, nodeCount);
        OcclusionCameraRecord camera;
        SetupOcclusionCamera(setup, camera);

        // Handed over to the setup below and freed by Cull, not here, because later visibility
        // tests of the same cull still need it.
        void* workArea = TAVIX_MALLOC(kMemTempAlloc, kOcclusionWorkAreaSize);
        if (hooks.SetWorkArea != nullptr)
            hooks.SetWorkArea(*m_OcclusionQuery, workArea, kOcclusionWorkAreaSize);
        if (hooks.ResetResult != nullptr)
            hooks.ResetResult(*m_OcclusionQuery);
        setup.m_OcclusionWorkArea = workArea;
        if (m_PortalStates != nullptr && hooks.ApplyPortalStates != nullptr)
            hooks.ApplyPortalStates(*m_OcclusionQuery);
        int visibleCount = hooks.RunQuery(*m_OcclusionQuery, m_QueryMode, camera, visibleStatic.Data(), nodeCount);
        // The query lets go of the buffer, while the setup keeps it for IsAABBVisible, which
        // passes it in explicitly.
        if (hooks.SetWorkArea != nullptr)
            hooks.SetWorkArea(*m_OcclusionQuery, nullptr, 0);
        // The count bounds a walk over a buffer of nodeCount entries, so it is not taken as it
        // comes.
        visibleCount = std::clamp(visibleCount, 0, nodeCount);

        const bool usable = hooks.HasDepthResult != nullptr && hooks.HasDepthResult(*m_OcclusionQuery);
        for (int i = 0; i < visibleCount; ++i)
        {
            const int index = visibleStatic.Data()[i];
            if (index < 0 || index >= std::min(staticCount, nodeCount))
                continue;
            // With a depth result the query's answer stands by itself; without one, each static
            // node it names must also pass the plane test.
            if (usable || BoundsInsidePlanes(m_Bounds[UInt32(index)], setup.m_Planes, setup.m_PlaneCount))
                list[count++] = index;
        }
        // The baked data knows nothing of these nodes, so each box is tested singly.
        for (int index = staticCount; index < nodeCount; ++index)
            if (IsAABBVisible(setup, m_Bounds[UInt32(index)]))
                list[count++] = index;
    }
    else
    {
        for (int index = 0; index < nodeCount; ++index)
            if (BoundsInsidePlanes(m_Bounds[UInt32(index)], setup.m_Planes, setup.m_PlaneCount))
                list[count++] = index;
    }

    // Compacts the list in place; the write position never passes the read position. If the middle
    // one of 2, 5, 7 fails, the list starts 2, 7 and kept is 2. All filtering ends before the
    // first callback runs.
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (PassesNodeFilter(m_Nodes[UInt32(list[i])], m_Bounds[UInt32(list[i])], setup))
            list[kept++] = list[i];

    for (int i = 0; i < kept; ++i)
    {
        // Offscreen cameras cull unlocked, so a callback may change the arrays: take nothing for granted.
        const int index = list[i];
        if (index >= GetNodeCount())
            continue;
        // The count is checked again after the callback, which may have shortened the arrays. Bit
        // 1 means seen since the last NotifyBecameInvisible, and is set only when the callback
        // returns true.
        if (callback(userData, m_Nodes[UInt32(index)], m_Bounds[UInt32(index)]) && index < GetNodeCount())
            m_Visibility[UInt32(index)] |= 1;
    }
}

void TavixScene::CullIntermediateRenderers(SceneNodeVisibleCallback callback, void* userData,
                                           const IntermediateRenderers& list, const SceneCullSetup& setup)
{
    // Indexed and re-measured: nothing a callback does may leave the walk on a freed slot.
    for (std::uint32_t i = 0; i < list.renderers.size(); ++i)
    {
        IntermediateRenderer& renderer = *list.renderers[i];
        const AABB& bounds = renderer.GetTransformInfoNoUpdate().worldAABB;
        // These renderers have no visibility byte, so the callback's result is dropped and no
        // visibility messages follow from it.
        if (IsAABBVisible(setup, bounds) && PassesNodeFilter(renderer.GetNode(), bounds, setup))
            callback(userData, renderer.GetNode(), bounds);
    }
}

void TavixScene::ClearIntermediateRenderers()
{
    ::ClearIntermediateRenderers(*m_IntermediateRenderers, 0);
    // Reset along with the list, or EndFrameWithoutRender would take renderers added later for old
    // ones.
    m_WaitingIntermediateRenderers = 0;
}

// Gives each intermediate renderer one skipped frame of grace. If three were waiting and two have
// been added since, the first three are destroyed and the two left become the waiting ones for the
// next call. This relies on new renderers being added at the back.
void TavixScene::EndFrameWithoutRender()
{
    dynamic_array<IntermediateRenderer*>& renderers = m_IntermediateRenderers->renderers;
    // The list may have become shorter than the remembered count.
    const std::uint32_t stale = std::min(m_WaitingIntermediateRenderers, renderers.size());
    for (std::uint32_t i = 0; i < stale; ++i)
        IntermediateRenderer::Destroy(renderers[i]);
    renderers.erase(renderers.begin(), renderers.begin() + stale);
    m_WaitingIntermediateRenderers = renderers.size();
}

bool TavixScene::PassesNodeFilter(const SceneEntry& node, const AABB& bounds, const SceneCullSetup& setup) const
{
    if (!LayerInMask(node.m_Layer, setup.m_CullingMask) || node.m_Renderer == nullptr || node.m_RemovedWhileLocked)
        return false;
    // A LOD mask of 0 leaves the node out of LOD selection, and its group index is then not read.
    // Otherwise one shared bit is enough: node mask 2 passes a group mask of 3 but not of 1.
    if (node.m_LODMask != 0 && setup.m_LODMasks != nullptr &&
        (setup.m_LODMasks[node.m_LODGroupIndex] & node.m_LODMask) == 0)
        return false;
    // The distance test answers true for a node that is too far away, hence the negation.
    return !LayerCullDistanceTest(node.m_Layer, bounds, setup);
}

void TavixScene::SetupOcclusionCamera(const SceneCullSetup& setup, OcclusionCameraRecord& camera) const
{
    camera.m_ExtraPlaneCount = 0;
    // The first six planes are left out and only the additional ones copied: of eight planes, 6
    // and 7. The upper limit keeps the read inside the setup's array.
    for (int i = 6; i < std::min(setup.m_PlaneCount, SceneCullSetup::kMaxPlanes); ++i)
        camera.m_ExtraPlanes[camera.m_ExtraPlaneCount++] = setup.m_Planes[i];
    camera.m_WorldToClip = setup.m_WorldToClip;
    camera.m_Position = setup.m_Position;
}

bool TavixScene::IsAABBVisible(const SceneCullSetup& setup, const AABB& bounds) const
{
    const SceneHooks& hooks = GetSceneHooks();
    // The work area is set only while a cull with baked data is running; at other times the planes
    // decide.
    if (setup.m_OcclusionWorkArea != nullptr && m_OcclusionQuery != nullptr && hooks.IsAABBVisible != nullptr)
        return hooks.IsAABBVisible(*m_OcclusionQuery, setup.m_OcclusionWorkArea, bounds.GetMin(), bounds.GetMax());
    return BoundsInsidePlanes(bounds, setup.m_Planes, setup.m_PlaneCount);
}

// Tells each animation that comes into view that it is visible, and returns whether such a call
// was made. It walks a detached list in the same way as BeginCameraRender.
bool TavixScene::CullAnimations(const SceneCullSetup& setup)
{
    bool shown = false;
    const SceneAnimationHooks& hooks = GetSceneAnimationHooks();
    List<Animation> walk;
    walk.Swap(m_CulledAnimations);
    while (IntrusiveListNode* first = walk.First())
    {
        CulledAnimationLink& link = static_cast<CulledAnimationLink&>(*first);
        m_CulledAnimations.Append(link);
        // Already told by an earlier cull since BeginCameraRender reset the marks.
        if (link.m_SeenByCamera)
            continue;
        Animation& animation = *link.GetOwner();
        const int layer = hooks.GetAnimationLayer != nullptr ? hooks.GetAnimationLayer(animation) : 0;
        AABB bounds;
        // Without a bounds hook no animation can be shown; without a layer hook they all count as
        // layer 0.
        if (!LayerInMask(layer, setup.m_CullingMask) || hooks.GetAnimationCullingBounds == nullptr ||
            !hooks.GetAnimationCullingBounds(animation, bounds))
            continue;
        if (!IsAABBVisible(setup, bounds) || LayerCullDistanceTest(layer, bounds, setup))
            continue;
        link.m_SeenByCamera = true;
        if (hooks.SetAnimationVisible != nullptr)
        {
            hooks.SetAnimationVisible(animation, true);
            shown = true;
        }
    }
    return shown;
}

void TavixScene::AddCulledAnimation(CulledAnimationLink& link)
{
    // Starts unseen, so the first cull that finds it announces it.
    link.m_SeenByCamera = false;
    m_CulledAnimations.Append(link);
}

// --- Visibility bookkeeping ---

void TavixScene::NotifyBecameVisible()
{
    // A script answering the message may take renderers out of the scene (unlocked culls), which moves the last node
    // into a slot: the walk is indexed, re-measured each step, and looks at the current slot again after each call.
    for (UInt32 i = 0; i < m_Visibility.size();)
    {
        // A node removed while locked may name a renderer a script destroyed during this cull.
        if (m_Visibility[i] != 1 || m_Nodes[i].m_Renderer == nullptr || m_Nodes[i].m_RemovedWhileLocked != 0)
        {
            ++i;
            continue;
        }
        // Marked before the call, so a node that moves into this slot during it keeps its own state.
        m_Visibility[i] |= 4;
        // The index is not advanced here. The same slot is looked at again: its node is now in
        // state 5 and skipped, or another node has moved in and gets its own turn.
        m_Nodes[i].m_Renderer->OnBecameVisible();
    }
}

// Closes the frame: states with bit 1 become 2, the others 0, and a node that was exactly 2, seen
// last frame but not since, is told it went out of view. A visible node goes from 5 to 2, then to
// 0 with the message once no cull finds it. Calling it twice with no cull between would report
// visible nodes as gone.
void TavixScene::NotifyBecameInvisible()
{
    for (UInt32 i = 0; i < m_Visibility.size();)
    {
        const UInt8 state = m_Visibility[i];
        BaseRenderer* renderer = m_Nodes[i].m_Renderer;
        m_Visibility[i] = (state & 1) != 0 ? 2 : 0;
        if (state == 2 && renderer != nullptr)
        {
            renderer->OnBecameInvisible();
            // A removal during the call moved another node here, not yet advanced to this frame's state.
            if (i < m_Visibility.size() && m_Nodes[i].m_Renderer != renderer)
                continue;
        }
        ++i;
    }
}

// Forgets the states without sending messages, so a renderer still in view is announced again by
// the next cull.
void TavixScene::ClearVisibility()
{
    std::fill(m_Visibility.begin(), m_Visibility.end(), UInt8(0));
}

// --- Baked visibility data ---

int TavixScene::GetStaticObjectCount() const
{
    // Also the border between static and dynamic slots, which RemoveUnlocked and the culling rely
    // on. It is 0 without data, making every node dynamic.
    const SceneHooks& hooks = GetSceneHooks();
    if (m_PVSData == nullptr || hooks.GetStaticObjectCount == nullptr)
        return 0;
    return std::max(hooks.GetStaticObjectCount(*m_PVSData), 0);
}

void TavixScene::LoadVisibilityData(const UInt8* bytes, std::size_t size)
{
    // The old data goes first, so a failed or empty load leaves none behind. The occlusion query
    // is built later, by InitStaticObjects.
    FreeVisibilityData();
    const SceneHooks& hooks = GetSceneHooks();
    if (size == 0 || hooks.LoadPVSData == nullptr)
        return;
    m_PVSData = hooks.LoadPVSData(bytes, size);
    // Once per load: the scene then culls by planes alone.
    if (m_PVSData == nullptr)
    {
        const PersistentManager* persistence = PersistentManager::Instance();
        const EngineString scene =
            persistence != nullptr ? persistence->PathOfInstanceID(GetInstanceID()) : EngineString();
        ErrorStringObject(FormatString("The visibility data of scene '%s' is damaged and is not used", scene.c_str()),
                          this);
    }
}

void TavixScene::FreePortalStates()
{
    TAVIX_FREE(kMemPVS, m_PortalStates);
    m_PortalStates = nullptr;
}

// Taken down in the reverse order of building: the query first, since it lives in its block and
// was made from the data, then the block, the portal bits and last the data.
void TavixScene::FreeVisibilityData()
{
    const SceneHooks& hooks = GetSceneHooks();
    if (m_OcclusionQuery != nullptr && hooks.DestroyQuery != nullptr)
        hooks.DestroyQuery(*m_OcclusionQuery);
    m_OcclusionQuery = nullptr;
    TAVIX_FREE(kMemPVS, m_OcclusionQueryBlock);
    m_OcclusionQueryBlock = nullptr;
    FreePortalStates();
    if (m_PVSData != nullptr && hooks.FreePVSData != nullptr)
        hooks.FreePVSData(m_PVSData);
    m_PVSData = nullptr;
}

// Turns all nodes back into dynamic ones and drops the query, but keeps the loaded data so that
// InitStaticObjects can start over from it.
void TavixScene::ResetStaticNodes()
{
    const SceneHooks& hooks = GetSceneHooks();
    if (m_OcclusionQuery != nullptr && hooks.DestroyQuery != nullptr)
        hooks.DestroyQuery(*m_OcclusionQuery);
    m_OcclusionQuery = nullptr;
    TAVIX_FREE(kMemPVS, m_OcclusionQueryBlock);
    m_OcclusionQueryBlock = nullptr;
    FreePortalStates();

    for (SceneEntry& node : m_Nodes)
        node.m_StaticIndex = -1;
    // With the data set aside no node counts as static, so the renderer-less ones really leave. Each removal may
    // move another renderer-less node into the slot, hence the second look.
    PVSData* data = std::exchange(m_PVSData, nullptr);
    for (int handle = 0; handle < GetNodeCount();)
    {
        if (m_Nodes[UInt32(handle)].m_Renderer == nullptr)
            RemoveUnlocked(handle);
        else
            ++handle;
    }
    m_PVSData = data;
}

// Arranges the nodes so that static object i sits in slot i, then builds the query and the portal
// bits. It must run unlocked, as it reshapes the arrays.
void TavixScene::InitStaticObjects()
{
    // Queued bounds are dealt with while their handles still match, because SwapNodes does not
    // correct the dirty list.
    UpdateDirtyBounds();
    ResetStaticNodes();
    if (m_PVSData == nullptr)
        return;

    const SceneHooks& hooks = GetSceneHooks();
    const int staticCount = GetStaticObjectCount();
    for (int i = 0; i < staticCount; ++i)
    {
        const int entry = hooks.GetObjectEntry != nullptr ? hooks.GetObjectEntry(*m_PVSData, i) : -1;
        SceneHandle handle = kInvalidSceneHandle;
        if (entry >= 0 && std::size_t(entry) < m_PVSObjectsArray.size())
        {
            Object* object = Object::FindByInstanceID(m_PVSObjectsArray[std::size_t(entry)].GetInstanceID());
            if (Object::ClassDerivesFrom(object, kClassIDRenderer))
            {
                // A renderer outside the scene has no valid handle and is treated like a missing
                // one.
                const SceneHandle own = static_cast<Renderer*>(object)->GetSceneHandle();
                // A renderer named twice holds only its first static object; the others get placeholders, so every
                // static index has exactly one node.
                if (own >= 0 && own < GetNodeCount() && m_Nodes[UInt32(own)].m_StaticIndex == -1)
                    handle = own;
            }
        }
        // A placeholder without a renderer keeps the numbering whole; PassesNodeFilter drops it if
        // the query reports it.
        if (handle == kInvalidSceneHandle)
            handle = AddNode(nullptr, 0, AABB());
        m_Nodes[UInt32(handle)].m_StaticIndex = i;
    }

    // Each swap puts one static node into its own slot for good, so this ends after at most staticCount swaps.
    for (int position = 0; position < GetNodeCount(); ++position)
    {
        for (;;)
        {
            // Slots holding static indices 1, 2, 0 become 2, 1, 0 and then 0, 1, 2, all while
            // position is 0. Dynamic nodes carry -1 and end up behind the static ones.
            const int target = m_Nodes[UInt32(position)].m_StaticIndex;
            if (target == -1 || target == position)
                break;
            SwapNodes(position, target);
        }
    }

    if (hooks.ConstructQuery == nullptr)
        return;
    m_OcclusionQueryBlock = TAVIX_MALLOC(kMemPVS, kOcclusionQueryBlockSize);
    m_OcclusionQuery = hooks.ConstructQuery(m_OcclusionQueryBlock, kOcclusionQueryBlockSize, *m_PVSData);
    if (m_OcclusionQuery == nullptr)
    {
        // Without a query the static nodes keep their order, and culling falls back to the planes.
        TAVIX_FREE(kMemPVS, m_OcclusionQueryBlock);
        m_OcclusionQueryBlock = nullptr;
        return;
    }

    const int portalCount = hooks.GetPortalCount != nullptr ? hooks.GetPortalCount(*m_PVSData) : 0;
    if (portalCount <= 0 || m_PVSPortalsArray.empty())
        return;
    // One bit per portal, rounded up to whole 32-bit words: 32 portals take 4 bytes, 33 take 8.
    const std::size_t bytes = std::size_t((portalCount + 31) / 32) * 4;
    m_PortalStates = static_cast<UInt32*>(TAVIX_MALLOC(kMemPVS, bytes));
    // Portals start closed; one whose reference cannot be resolved below stays so.
    std::memset(m_PortalStates, 0, bytes);
    if (hooks.SetPortalStates != nullptr)
        hooks.SetPortalStates(*m_OcclusionQuery, m_PortalStates);

    // The data numbers its portals after its static objects.
    const SInt64 objectCount = SInt64(m_PVSObjectsArray.size());
    for (int i = 0; i < portalCount; ++i)
    {
        const int entry = hooks.GetPortalEntry != nullptr ? hooks.GetPortalEntry(*m_PVSData, i) : -1;
        // With ten object references, entry 12 is portal reference 2. An entry below ten names no
        // portal and gives a negative result, hence the signed 64-bit type.
        const SInt64 k = SInt64(entry) - objectCount;
        if (k < 0 || k >= SInt64(m_PVSPortalsArray.size()))
            continue;
        Object* object = Object::FindByInstanceID(m_PVSPortalsArray[std::size_t(k)].GetInstanceID());
        if (!Object::ClassDerivesFrom(object, kClassIDOcclusionPortal))
            continue;
        auto* portal = static_cast<OcclusionPortal*>(object);
        // The portal needs this number to call SetPortalOpen later.
        portal->SetPortalIndex(i);
        if (portal->GetEffectiveOpen())
            m_PortalStates[i / 32] |= 1u << (i % 32);
    }
}

void TavixScene::SetPortalOpen(int portalIndex, bool open)
{
    if (m_OcclusionQuery == nullptr)
        return;
    const SceneHooks& hooks = GetSceneHooks();
    // The data can be used without a test here: a query exists only while the data it was built
    // from is loaded.
    const int portalCount = hooks.GetPortalCount != nullptr ? hooks.GetPortalCount(*m_PVSData) : 0;
    if (portalIndex < 0 || portalIndex >= portalCount)
    {
        ErrorString("Invalid portal index");
        return;
    }
    // Without portal references in the scene no bits were made; there is nothing to open or close.
    if (m_PortalStates == nullptr)
        return;
    // Portal 35 is bit 3 of word 1. The culling applies the states before each query, so a change
    // counts from the next cull.
    UInt32& word = m_PortalStates[portalIndex / 32];
    const UInt32 bit = 1u << (portalIndex % 32);
    word = open ? (word | bit) : (word & ~bit);
}

bool TavixScene::IsPortalOpen(int portalIndex) const
{
    // False stands for a closed portal as well as for missing bits or a bad index; no error is
    // logged.
    if (m_PortalStates == nullptr || portalIndex < 0)
        return false;
    const SceneHooks& hooks = GetSceneHooks();
    const int portalCount =
        hooks.GetPortalCount != nullptr && m_PVSData != nullptr ? hooks.GetPortalCount(*m_PVSData) : 0;
    // The upper bound is tested before the word is read, so an index past the end does not reach
    // outside the array.
    return portalIndex < portalCount && (m_PortalStates[portalIndex / 32] & (1u << (portalIndex % 32))) != 0;
}
