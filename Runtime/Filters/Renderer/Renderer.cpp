/*
 * Keeps a drawable component in step with its node in the scene. Waking a renderer or switching it
 * on links it into one global queue; UpdateQueuedRenderers later drains that queue and makes or
 * refreshes nodes, while switching off removes the node at once. Transform, layer and message-mask
 * changes reach an existing node through the stored handle, and world bounds are recomputed only
 * when read with a dirty flag set. Messages to scripts can destroy the renderer in the middle of a
 * method, so the visibility code looks it up again by instance ID before touching members.
 */
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Filters/Renderer/TransformInfoUtility.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace
{
// The game object's message-mask bit of "OnWillRenderObject".
constexpr SInt32 kWillRenderObjectMaskBit = 0x10;
// Hide flags of engine-made objects that nothing saves or shows.
constexpr SInt32 kHideAndDontSave = 13;

// Borrowed table, null until registered; read through Hooks(), which never yields null.
const RendererHooks* gHooks = nullptr;
// Links nodes embedded in the renderers themselves, so it owns nothing and a renderer can be in it
// at most once.
List<Renderer> gUpdateQueue;
// An ID rather than a pointer, so a transform destroyed elsewhere shows up as a failed lookup. 0
// means none has been made.
SInt32 gDefaultRenderTransformID = 0;

// With no table registered this returns one whose entries are all null, so callers test just the
// entry they need.
const RendererHooks& Hooks()
{
    static const RendererHooks kNone{};
    return gHooks != nullptr ? *gHooks : kNone;
}

// The cast holds because InitializeClass registers this handler under Renderer's own class ID.
void OnTransformChanged(Object* receiver, int, MessageArgument*)
{
    static_cast<Renderer*>(receiver)->TransformChanged();
}
void OnLayersChanged(Object* receiver, int, MessageArgument*)
{
    static_cast<Renderer*>(receiver)->LayersChanged();
}

bool IsFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether the game object (active, so its mask is kept) handles "OnWillRenderObject"; a stale mask is recomputed.
bool HandlesWillRenderObject(GameObject* gameObject)
{
    if (gameObject == nullptr)
        return false;
    // -1 marks a stale mask. It has every bit set, so testing it without the recompute would
    // report a handler on any object.
    SInt32 mask = gameObject->GetMessageMask();
    if (mask == -1)
        mask = gameObject->RecomputeMessageMask();
    return (mask & kWillRenderObjectMaskBit) != 0;
}
} // namespace

void SetRendererHooks(const RendererHooks* hooks)
{
    gHooks = hooks;
}

// --- BaseRenderer ---

BaseRenderer::BaseRenderer(RendererType type) : m_RendererType(type) {}

void BaseRenderer::GetWorldAABB(AABB& result)
{
    result = GetTransformInfo().worldAABB;
}

// Either flag triggers the full recompute, and both are cleared after it. The reference is to the
// live member, so a later refresh changes what the caller holds.
const TransformInfo& BaseRenderer::GetTransformInfo()
{
    if (m_TransformDirty || m_BoundsDirty)
    {
        UpdateTransformInfo();
        m_TransformDirty = false;
        m_BoundsDirty = false;
    }
    return m_TransformInfo;
}

// The index is kept in one byte: without the range test 256 would wrap to 0 and select the first
// lightmap. So 254 is stored as 254, while 256 and -2 store 255 and log.
void BaseRenderer::SetLightmapIndex(int index)
{
    if (index == -1)
        m_LightmapIndex = kNoLightmap;
    else if (index >= 0 && index <= 255)
        m_LightmapIndex = UInt8(index);
    else
    {
        m_LightmapIndex = kNoLightmap;
        ErrorString("Lightmap index must be less than 256");
    }
}

// --- Renderer: life cycle ---

Renderer::Renderer(RendererType type, MemLabel label, SInt32 creationMode)
    : Component(label, creationMode), BaseRenderer(type), m_Materials(kMemRenderer), m_SubsetIndices(kMemRenderer)
{
}

Renderer::~Renderer()
{
    // Deactivation removes the node first; a renderer destroyed without it must not leave the scene pointing here.
    if (m_SceneHandle != kInvalidSceneHandle)
    {
        // The scene may already be gone, in which case there is no node left to remove.
        if (TavixScene* scene = TavixScene::Instance())
            scene->RemoveRenderer(m_SceneHandle);
        m_SceneHandle = kInvalidSceneHandle;
    }
    ClearPropertyBlock();
    if (m_CullingAnimation != nullptr && Hooks().RemoveFromAnimation != nullptr)
        Hooks().RemoveFromAnimation(*m_CullingAnimation, *this);
    if (m_LODGroup != nullptr)
        m_LODGroup->RemoveRenderer(*this);
    // The node is part of this object, so it has to be out of the queue before the memory goes.
    m_QueueNode.Unlink();
}

void Renderer::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    if ((awakeMode & kAwakeReadFromFileBit) == 0)
        SetVisibleFlag(m_Visible);
    // Queued on activity alone: a disabled renderer on an active object joins too, and the drain
    // then makes no node for it.
    SetInUpdateList(IsActive());
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    SyncSubsetIndices();
}

// Cutting three slots to one keeps slot 0; growing from none adds an empty slot.
void Renderer::Reset()
{
    Super::Reset();
    if (m_Materials.size() != 1)
        SetMaterialCount(1);
}

// The new mask is passed in, so nothing is recomputed. Outside the scene there is nothing to
// write, since RefreshSceneNode works out the flag when a node is made.
void Renderer::MessageMaskChanged(SInt32 mask)
{
    if (TavixScene* scene = IsInScene() ? TavixScene::Instance() : nullptr)
        scene->GetNode(m_SceneHandle).m_HandlesWillRenderObject = (mask & kWillRenderObjectMaskBit) != 0 ? 1 : 0;
}

void Renderer::WillDeactivate(DeactivateMode mode)
{
    Super::WillDeactivate(mode);
    // The message that removal may send can destroy this renderer, so it comes last.
    SetInUpdateList(false);
    RemoveFromScene();
}

// --- Renderer: bounds and matrices ---

void Renderer::UpdateLocalAABB() {}

// invScale is set to 1 here, and UpdateTransformInfo replaces it only for a scaled transform.
void SetWorldMatrixFromTransform(TransformInfo& info, const Transform* transform)
{
    info.invScale = 1.0f;
    if (transform != nullptr)
        info.transformType = transform->GetLocalToWorldMatrix(info.worldMatrix);
    else
    {
        info.worldMatrix = Matrix4x4f::identity;
        info.transformType = kTransformNoScale;
    }
}

void Renderer::UpdateTransformInfo()
{
    TransformInfo& info = m_TransformInfo;
    const Transform* transform = GetTransformForRendering();
    // The matrix and the local box are recomputed whichever flag is set: with only the bounds dirty, a non-uniformly
    // scaled renderer's stored matrix is rigid and its stored box already scaled, so neither may be reused.
    SetWorldMatrixFromTransform(info, transform);
    UpdateLocalAABB();
    // The world box must be taken now, while the matrix still holds the full scale and the local
    // box is unscaled. Done after the block below, it would combine values already changed for
    // drawing.
    info.worldAABB = TransformBounds(info.localAABB, info.worldMatrix);

    if (transform != nullptr && (info.transformType & (kTransformUniformScale | kTransformNonUniformScale)) != 0)
    {
        Matrix4x4f scale;
        float uniformScale = 1.0f;
        const UInt8 kind = transform->GetRenderMatrices(info.worldMatrix, scale, uniformScale);
        // A uniform scale of 2 gives 0.5; a scale of 0 keeps 1 instead of dividing by zero.
        info.invScale = uniformScale != 0.0f ? 1.0f / uniformScale : 1.0f;
        // Non-uniform scale: drawn with a rigid matrix from geometry scaled in advance, so the box is in that space.
        if ((kind & kTransformNonUniformScale) != 0)
            info.localAABB = TransformBounds(info.localAABB, scale);
    }
}

// Outside the scene the flag is enough, because RefreshSceneNode reads fresh bounds once a node
// exists.
void Renderer::MarkBoundsDirty()
{
    m_BoundsDirty = true;
    if (!IsInScene())
        return;
    if (TavixScene* scene = TavixScene::Instance())
        scene->QueueBoundsUpdate(m_SceneHandle);
}

void Renderer::TransformChanged()
{
    m_TransformDirty = true;
    MarkBoundsDirty();
}

void Renderer::LayersChanged()
{
    if (TavixScene* scene = IsInScene() ? TavixScene::Instance() : nullptr)
        scene->GetNode(m_SceneHandle).m_Layer = GetLayer();
}

int Renderer::GetLayer() const
{
    const GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr ? int(gameObject->GetLayer()) : 0;
}

// --- Renderer: scene membership ---

bool Renderer::ShouldBeInScene() const
{
    return m_Enabled && m_Visible && IsActive();
}

bool Renderer::IsVisibleInScene() const
{
    return IsInScene() && m_IsVisibleInScene;
}

// Passing the stored switch back in runs the shared join-or-leave logic with only the enabled flag
// changed.
void Renderer::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    SetVisibleFlag(m_Visible);
}

void Renderer::SetVisibleFlag(bool visible)
{
    m_Visible = visible;
    const bool show = ShouldBeInScene();
    // A renderer switched off while still waiting for its node also returns here and stays queued;
    // the drain checks ShouldBeInScene again and makes no node.
    if (show == IsInScene())
        return;
    if (show)
    {
        SetInUpdateList(true);
        return;
    }
    // The queue is left before the message: a script's "OnBecameInvisible" may destroy this renderer.
    SetInUpdateList(false);
    // Read now, because members may not be touched once the message has gone out.
    const SInt32 instanceID = GetInstanceID();
    RemoveFromScene();
    if (Object::FindByInstanceID(instanceID) != this)
        return;
    // OnBecameInvisible tells the animation only if the renderer was seen; this call also covers
    // one that leaves the scene unseen.
    if (m_CullingAnimation != nullptr && Hooks().AnimationRecomputeVisibility != nullptr)
        Hooks().AnimationRecomputeVisibility(*m_CullingAnimation);
}

void Renderer::RemoveFromScene()
{
    if (m_SceneHandle == kInvalidSceneHandle)
        return;
    const bool wasVisible = m_IsVisibleInScene;
    if (TavixScene* scene = TavixScene::Instance())
        scene->RemoveRenderer(m_SceneHandle);
    // Cleared before the message, so a handler that calls back in finds the renderer already out
    // of the scene and cannot remove the node twice.
    m_SceneHandle = kInvalidSceneHandle;
    if (wasVisible)
        static_cast<BaseRenderer*>(this)->OnBecameInvisible();
}

// Joining goes to the front: with A, B queued, C gives C, A, B. An empty list has no first node to
// insert before, hence the append.
void Renderer::SetInUpdateList(bool inList)
{
    if (inList == m_QueueNode.is_attached())
        return;
    if (!inList)
        m_QueueNode.Unlink();
    else if (IntrusiveListNode* first = gUpdateQueue.First())
        gUpdateQueue.InsertBefore(*static_cast<ListNode<Renderer>*>(first), m_QueueNode);
    else
        gUpdateQueue.Append(m_QueueNode);
}

void Renderer::UpdateSceneNode()
{
    if (!ShouldBeInScene())
    {
        RemoveFromScene();
        return;
    }
    if (m_SceneHandle == kInvalidSceneHandle)
    {
        TavixScene* scene = TavixScene::Instance();
        if (scene == nullptr)
            return;
        // The scene refuses (-1) while a camera renders; the renderer then waits until it is queued again.
        m_SceneHandle = scene->AddRenderer(*this);
    }
    // If the scene refused the node, this finds none and does nothing.
    RefreshSceneNode();
}

void Renderer::RefreshSceneNode()
{
    TavixScene* scene = IsInScene() ? TavixScene::Instance() : nullptr;
    if (scene == nullptr)
        return;
    AABB bounds;
    GetWorldAABB(bounds);
    scene->GetBounds(m_SceneHandle) = bounds;
    SceneEntry& node = scene->GetNode(m_SceneHandle);
    // The box just written is current, so the node no longer waits for a bounds refresh.
    node.m_BoundsQueued = 0;
    node.m_HandlesWillRenderObject = HandlesWillRenderObject(ResolveGameObject()) ? 1 : 0;
    node.m_Layer = GetLayer();
    UpdateLODGroupInfo();
}

// Without a group both values are written as 0, which wipes those of a group the renderer has
// left.
void Renderer::UpdateLODGroupInfo()
{
    TavixScene* scene = IsInScene() ? TavixScene::Instance() : nullptr;
    if (scene == nullptr)
        return;
    int groupIndex = 0;
    int levelMask = 0;
    if (m_LODGroup != nullptr)
        m_LODGroup->GetLODGroupIndexAndMask(*this, groupIndex, levelMask);
    SceneEntry& node = scene->GetNode(m_SceneHandle);
    node.m_LODGroupIndex = groupIndex;
    node.m_LODMask = levelMask;
}

void Renderer::OnBecameVisible()
{
    // The flag is set first, so the animation and the scripts called below already see the
    // renderer as visible.
    BaseRenderer::OnBecameVisible();
    if (m_CullingAnimation != nullptr && Hooks().AnimationRendererBecameVisible != nullptr)
    {
        // The animation catches up at once, and its events run scripts that may destroy this renderer.
        const SInt32 instanceID = GetInstanceID();
        Hooks().AnimationRendererBecameVisible(*m_CullingAnimation);
        if (Object::FindByInstanceID(instanceID) != this)
            return;
    }
    if (GameObject* gameObject = ResolveGameObject())
    {
        MessageArgument argument;
        gameObject->SendMessageToComponents(kOnBecameVisible, argument);
    }
}

void Renderer::OnBecameInvisible()
{
    BaseRenderer::OnBecameInvisible();
    // A script's handler may destroy this renderer; the animation is told only when it still exists.
    const SInt32 instanceID = GetInstanceID();
    if (GameObject* gameObject = ResolveGameObject())
    {
        MessageArgument argument;
        gameObject->SendMessageToComponents(kOnBecameInvisible, argument);
    }
    if (Object::FindByInstanceID(instanceID) != this)
        return;
    if (m_CullingAnimation != nullptr && Hooks().AnimationRecomputeVisibility != nullptr)
        Hooks().AnimationRecomputeVisibility(*m_CullingAnimation);
}

void UpdateQueuedRenderers()
{
    // Detached first: renderers that queue themselves again during the walk wait for the next drain.
    List<Renderer> pending;
    pending.Swap(gUpdateQueue);
    // The first node is fetched anew on each pass, so no saved pointer can go stale when an update
    // destroys other queued renderers.
    while (IntrusiveListNode* node = pending.First())
    {
        Renderer& renderer = *static_cast<ListNode<Renderer>*>(node)->GetOwner();
        // Unlinked before the update: SetInUpdateList ignores an attached node, so the renderer
        // could not queue itself again, and the update may destroy it.
        node->Unlink();
        renderer.UpdateSceneNode();
    }
}

// Renderers already detached by a running drain are not counted.
std::size_t CountQueuedRenderers()
{
    return gUpdateQueue.Count();
}

// --- Renderer: materials ---

void Renderer::SetMaterial(PPtr<Material> material, int index)
{
    if (index < 0 || UInt32(index) >= m_Materials.size())
        return;
    m_Materials[UInt32(index)] = material;
}

void Renderer::SetMaterialCount(int count)
{
    if (count < 0 || UInt32(count) == m_Materials.size())
        return;
    const UInt32 old = m_Materials.size();
    m_Materials.resize_raw(UInt32(count));
    // The raw resize leaves new slots for this loop to fill: going from 1 to 3 empties slots 1 and
    // 2.
    for (UInt32 i = old; i < m_Materials.size(); ++i)
        m_Materials[i] = PPtr<Material>();
    // Must follow the resize, since it takes its target length from the material array.
    SyncSubsetIndices();
    MarkBoundsDirty();
}

// An empty array means subset indices are not in use and stays empty. Otherwise {4, 5} with four
// materials becomes {4, 5, 2, 3}.
void Renderer::SyncSubsetIndices()
{
    if (m_SubsetIndices.empty() || m_SubsetIndices.size() == m_Materials.size())
        return;
    const UInt32 old = m_SubsetIndices.size();
    m_SubsetIndices.resize_raw(m_Materials.size());
    for (UInt32 i = old; i < m_SubsetIndices.size(); ++i)
        m_SubsetIndices[i] = i;
    MarkBoundsDirty();
}

void Renderer::SetSubsetIndex(int index, int subset)
{
    if (index < 0 || UInt32(index) >= m_Materials.size())
        return;
    // With three materials, a first call storing 5 at index 1 builds {0, 1, 2} and ends with {0,
    // 5, 2}. Having entries at all also makes GetTransformForRendering stop using the renderer's
    // own transform, so the bounds must be recomputed.
    if (m_SubsetIndices.empty())
    {
        m_SubsetIndices.resize_raw(m_Materials.size());
        for (UInt32 i = 0; i < m_SubsetIndices.size(); ++i)
            m_SubsetIndices[i] = i;
    }
    m_SubsetIndices[UInt32(index)] = UInt32(subset);
    MarkBoundsDirty();
}

Material* Renderer::GetMaterialInstance(int index, bool quiet)
{
    if (index < 0)
        return nullptr;
    Material* material = UInt32(index) < m_Materials.size() ? m_Materials[UInt32(index)].Get() : nullptr;
    Material* instance = MakeMaterialInstance(material, this, quiet);
    // Stored only when a different material came back, so later calls start from the instance.
    // Index 2 on a renderer with one slot first grows it to three.
    if (instance != material)
    {
        if (UInt32(index) >= m_Materials.size())
            SetMaterialCount(index + 1);
        m_Materials[UInt32(index)] = PPtr<Material>(instance);
    }
    return instance;
}

// --- Renderer: placement ---

Transform* Renderer::GetTransformForRendering() const
{
    // Subset indices in use are what marks a renderer as statically batched here; its own
    // transform is then ignored.
    if (m_SubsetIndices.empty())
    {
        GameObject* gameObject = ResolveGameObject();
        return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    }
    if (Transform* root = m_StaticBatchRoot.Get())
        return root;
    return &GetDefaultRenderTransform();
}

// Read straight from the transform, not from the cached info, so it keeps a non-uniform scale that
// the drawing matrix leaves out.
Matrix4x4f Renderer::GetLocalToWorldMatrix() const
{
    const Transform* transform = GetTransformForRendering();
    return transform != nullptr ? transform->GetLocalToWorldMatrixInto() : Matrix4x4f::identity;
}

Matrix4x4f Renderer::GetWorldToLocalMatrix() const
{
    const Transform* transform = GetTransformForRendering();
    return transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
}

Transform& GetDefaultRenderTransform()
{
    Object* object = Object::FindByInstanceID(gDefaultRenderTransformID);
    if (!Object::ClassDerivesFrom(object, kClassIDTransform))
    {
        CreateDefaultRenderTransform();
        object = Object::FindByInstanceID(gDefaultRenderTransformID);
    }
    return *static_cast<Transform*>(object);
}

void CreateDefaultRenderTransform()
{
    Object* object = Object::CreateObjectOfClass(kClassIDTransform, 0, kMemBaseObject, kCreateObjectDefault);
    object->SetHideFlags(kHideAndDontSave);
    object->Reset();
    gDefaultRenderTransformID = object->GetInstanceID();
}

void DestroyDefaultRenderTransform()
{
    DestroyObjectByInstanceID(gDefaultRenderTransformID);
    // Forgetting the ID makes the next request create a new transform.
    gDefaultRenderTransformID = 0;
}

// --- Renderer: property block and light probes ---

MaterialPropertyBlock& Renderer::GetPropertyBlock()
{
    if (m_CustomProperties == nullptr)
        m_CustomProperties = TAVIX_NEW(MaterialPropertyBlock, kMemRenderer)();
    return *m_CustomProperties;
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock& block)
{
    // Copied before the old block is freed, so passing the renderer's own block works.
    MaterialPropertyBlock* copy = TAVIX_NEW(MaterialPropertyBlock, kMemRenderer)(block);
    ClearPropertyBlock();
    m_CustomProperties = copy;
}

void Renderer::ClearPropertyBlock()
{
    TAVIX_DELETE(m_CustomProperties, kMemRenderer);
    // Null again, so GetPropertyBlock allocates afresh and no draw reads the freed block.
    m_CustomProperties = nullptr;
}

Vector3f Renderer::GetLightProbePosition(const TransformInfo* info)
{
    if (const Transform* anchor = m_LightProbeAnchor.Get())
        return anchor->GetPosition();
    // A caller that already holds the info avoids the refresh that GetWorldAABB may trigger.
    if (info != nullptr)
        return info->worldAABB.m_Center;
    AABB bounds;
    GetWorldAABB(bounds);
    // The extent is tested too, because a box can be infinite in size around a finite centre.
    if (IsFinite(bounds.m_Center) && IsFinite(bounds.m_Extent))
        return bounds.m_Center;
    return Vector3f::zero;
}

// --- Stored form and class ---

template <class TransferFunction> void Renderer::Transfer(TransferFunction& transfer)
{
    // Order and names here are the stored layout, so changing either affects existing files. The
    // visibility switch is not stored, so a loaded renderer starts with it on.
    Super::Transfer(transfer);
    // The four leading bytes fill one 4-byte unit, so no alignment follows them.
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", kHideInEditorMask);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", kHideInEditorMask);
    transfer.Transfer(m_Materials, "m_Materials");
    transfer.Transfer(m_SubsetIndices, "m_SubsetIndices", kHideInEditorMask);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", kHideInEditorMask);
    transfer.Transfer(m_UseLightProbes, "m_UseLightProbes");
    // One lone byte precedes this; the padding puts the anchor back on a 4-byte boundary.
    transfer.Align();
    transfer.Transfer(m_LightProbeAnchor, "m_LightProbeAnchor");
}

// Run through the class registration below; it connects transform and layer messages to the two
// forwarding functions above.
void Renderer::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnTransformChanged, &OnTransformChanged, MessageIdentifier::kIntParameter);
    AddClassMessageHandler(kClassID, kOnLayersChanged, &OnLayersChanged, 0);
}

// Adds no fields of its own; the stored form is just the component's.
template <class TransferFunction> void Pipeline::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// Renderer is registered as abstract, so only derived kinds are created, while Pipeline is
// concrete so that loading can create it.
TAVIX_IMPLEMENT_TRANSFER(Renderer)
TAVIX_INSTANTIATE_TRANSFER(Renderer)
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Renderer, kAbstractClass, &Renderer::InitializeClass, nullptr)
TAVIX_IMPLEMENT_TRANSFER(Pipeline)
TAVIX_IMPLEMENT_OBJECT_CLASS(Pipeline, kConcreteClass)
