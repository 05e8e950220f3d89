/*
 * Keeps a group's data in step in the two places that level selection relies on: the manager's
 * record for the group, and the index and level mask in the scene node of each claimed renderer.
 * Waking registers an active group; deactivation and destruction unregister it. m_LODGroupIndex
 * drives everything: -1 means unregistered, 0 registered without a record, higher values name the
 * record. Registering must obtain that index before claiming renderers, since claiming copies it
 * into their nodes. Transform messages update just the record, while the size and reference point
 * setters register the group anew.
 */
#include "Runtime/Camera/LODGroup.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>

namespace
{
// The renderer's scene node, or null when it has none.
SceneEntry* SceneNodeOf(const Renderer& renderer)
{
    if (!renderer.IsInScene())
        return nullptr;
    TavixScene* scene = TavixScene::Instance();
    return scene != nullptr ? &scene->GetNode(renderer.GetSceneHandle()) : nullptr;
}

// Message handlers are plain functions, so the receiver is cast back to the group. A missing
// argument counts as change mask 0, which moves the reference point without refilling the record.
void OnTransformChanged(Object* receiver, int, MessageArgument* argument)
{
    static_cast<LODGroup*>(receiver)->OnTransformChanged(argument != nullptr ? argument->GetInt() : 0);
}
} // namespace

template <class TransferFunction> void LODGroup::LODRenderer::Transfer(TransferFunction& transfer)
{
    TRANSFER(renderer);
}

template <class TransferFunction> void LODGroup::LOD::Transfer(TransferFunction& transfer)
{
    TRANSFER(screenRelativeHeight);
    TRANSFER(renderers);
}

template <class TransferFunction> void LODGroup::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_LocalReferencePoint);
    TRANSFER(m_Size);
    TRANSFER(m_ScreenRelativeTransitionHeight);
    TRANSFER(m_LODs);
    // The last field: nothing follows it, so it is not padded.
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask);
}

LODGroup::LODGroup(MemLabel label, SInt32 creationMode)
    : Component(label, creationMode), m_LODs(STLAllocator<LOD>(label)), m_Renderers(label)
{
}

LODGroup::~LODGroup()
{
    // Destroyed without deactivation first (the component alone): its renderers and the manager's record must not
    // keep pointing here.
    if (IsRegistered())
        Unregister();
}

// --- Object and Component overrides ---

void LODGroup::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Claims are released through m_Renderers, not m_LODs, so this works even when the level list
    // has changed since the group was registered.
    if (IsRegistered())
        Unregister();
    if (IsActive())
        Register();
}

void LODGroup::CheckConsistency()
{
    Super::CheckConsistency();
    if (m_LODs.size() > std::size_t(kMaximumLODLevels))
        m_LODs.resize(kMaximumLODLevels);
}

void LODGroup::Reset()
{
    Super::Reset();
    m_LocalReferencePoint = Vector3f::zero;
    m_Size = 1.0f;
    m_ScreenRelativeTransitionHeight = 0.0f;
    m_LODs.clear();
}

void LODGroup::ResetFromSiblings()
{
    Super::ResetFromSiblings();
    // The levels are appended, so these three are the whole list only if it was empty, as Reset
    // leaves it. At world size 1 their thresholds are about 1.67, 3.33 and 10.
    for (float height : {0.6f, 0.3f, 0.1f})
    {
        LOD lod;
        lod.screenRelativeHeight = height;
        m_LODs.push_back(lod);
    }
}

void LODGroup::WillDeactivate(DeactivateMode mode)
{
    Super::WillDeactivate(mode);
    if (IsRegistered())
        Unregister();
}

// --- Registration ---

void LODGroup::Register()
{
    // The record holds eight thresholds and the masks are bytes: levels beyond the eighth never take part.
    if (m_LODs.size() > std::size_t(kMaximumLODLevels))
        m_LODs.resize(kMaximumLODLevels);
    // AddLODGroup hands the index back through SetLODGroupIndex. No renderer is claimed yet at
    // that moment, so the nodes get the index from RegisterRenderers below.
    LODGroupManager* manager = LODGroupManager::Instance();
    if (m_Enabled && manager != nullptr)
        manager->AddLODGroup(*this, GetWorldReferencePoint(), GetWorldSpaceScale() * m_Size);
    else
        m_LODGroupIndex = 0;
    RegisterRenderers();
}

void LODGroup::Unregister()
{
    // Must come before leaving the manager: RemoveLODGroup ends by setting the index to -1, and
    // with the claimed list already empty no scene node receives that value.
    ClearRenderers();
    LODGroupManager* manager = LODGroupManager::Instance();
    if (m_LODGroupIndex != 0 && manager != nullptr)
        manager->RemoveLODGroup(*this);
    else
        m_LODGroupIndex = -1;
}

void LODGroup::RegisterRenderers()
{
    for (std::size_t level = 0; level < m_LODs.size(); ++level)
    {
        // A renderer listed in levels 0 and 2 is claimed with mask 1 and then gains bit 4, ending
        // with mask 5.
        const int levelBit = 1 << level;
        for (const LODRenderer& entry : m_LODs[level].renderers)
        {
            Renderer* renderer = entry.renderer.Get();
            if (renderer == nullptr)
                continue;
            LODGroup* owner = renderer->GetLODGroup();
            if (owner == nullptr)
            {
                // The claim stands even if the renderer has no scene node; GetLODGroupIndexAndMask
                // can still work out the values for it.
                renderer->SetLODGroup(this);
                m_Renderers.push_back(renderer);
                if (SceneEntry* node = SceneNodeOf(*renderer))
                {
                    node->m_LODGroupIndex = m_LODGroupIndex;
                    // Assigned rather than OR-ed, so bits left from an earlier registration cannot
                    // survive.
                    node->m_LODMask = levelBit;
                }
            }
            else if (owner == this)
            {
                // One renderer may serve several levels.
                if (SceneEntry* node = SceneNodeOf(*renderer))
                    node->m_LODMask |= levelBit;
            }
            else
            {
                // The refused renderer keeps the index and mask of the group that claimed it
                // first.
                WarningStringObject(
                    FormatString("Renderer '%s' is registered with more than one LODGroup ('%s' and '%s').",
                                 renderer->GetName(), GetName(), owner->GetName()),
                    renderer);
            }
        }
    }
}

void LODGroup::ClearRenderers()
{
    // The list holds raw pointers, so a destroyed renderer must already have left it through
    // RemoveRenderer.
    for (Renderer* renderer : m_Renderers)
    {
        renderer->SetLODGroup(nullptr);
        if (SceneEntry* node = SceneNodeOf(*renderer))
        {
            node->m_LODGroupIndex = 0;
            node->m_LODMask = 0;
        }
    }
    m_Renderers.clear();
}

void LODGroup::GetLODGroupIndexAndMask(const Renderer& renderer, int& index, int& mask) const
{
    index = m_LODGroupIndex;
    mask = 0;
    // Instance IDs are compared, so the references need not be resolved to find a match.
    const SInt32 instanceID = renderer.GetInstanceID();
    // GetLODs lets callers add levels between registrations, so the count is capped here as well.
    const std::size_t count = std::min(m_LODs.size(), std::size_t(kMaximumLODLevels));
    for (std::size_t level = 0; level < count; ++level)
    {
        for (const LODRenderer& entry : m_LODs[level].renderers)
        {
            if (entry.renderer.GetInstanceID() == instanceID)
            {
                mask |= 1 << level;
                break;
            }
        }
    }
}

// Also called by the manager when it moves this group's record into a gap. The level masks stay
// untouched, because a new index does not change which levels list a renderer.
void LODGroup::SetLODGroupIndex(int index)
{
    m_LODGroupIndex = index;
    for (Renderer* renderer : m_Renderers)
        if (SceneEntry* node = SceneNodeOf(*renderer))
            node->m_LODGroupIndex = index;
}

void LODGroup::RemoveRenderer(Renderer& renderer)
{
    for (UInt32 i = 0; i < m_Renderers.size(); ++i)
    {
        if (m_Renderers[i] == &renderer)
        {
            // The list has no meaningful order, so the last entry fills the gap. One removal is
            // enough: RegisterRenderers adds a renderer only while it has no owner.
            m_Renderers[i] = m_Renderers[m_Renderers.size() - 1];
            m_Renderers.pop_back();
            return;
        }
    }
}

// --- Placement ---

Vector3f LODGroup::GetWorldReferencePoint() const
{
    GameObject* gameObject = ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    return transform != nullptr ? TransformPointFrom(*transform, m_LocalReferencePoint) : m_LocalReferencePoint;
}

float LODGroup::GetWorldSpaceScale() const
{
    GameObject* gameObject = ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    if (transform == nullptr)
        return 1.0f;
    const Vector3f scale = transform->GetLossyScale();
    // Absolute values make mirrored objects count by size: a scale of (-3, 1, 2) gives 3.
    return std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
}

void LODGroup::OnTransformChanged(int changeMask)
{
    // A disabled group (index 0) has no record of its own to move.
    LODGroupManager* manager = LODGroupManager::Instance();
    if (m_LODGroupIndex <= 0 || manager == nullptr)
        return;
    // Thresholds and fade width are proportional to the world size, so they need recomputing only
    // when the scale changes.
    if ((changeMask & kScaleChanged) != 0)
        manager->UpdateLODGroup(m_LODGroupIndex, *this, GetWorldReferencePoint(), GetWorldSpaceScale() * m_Size);
    else
        manager->UpdateReferencePoint(m_LODGroupIndex, GetWorldReferencePoint());
}

// --- Settings ---

void LODGroup::SetLocalReferencePoint(const Vector3f& point)
{
    m_LocalReferencePoint = point;
    if (IsRegistered())
    {
        // The value is stored first because Register reads it. Registering again also picks up
        // level edits and may change the index: of three enabled groups, the one at 1 comes back
        // as 3 and the former last takes 1.
        Unregister();
        Register();
    }
}

void LODGroup::SetSize(float size)
{
    // The size is a factor of the world size handed to the manager, so every threshold and the
    // fade width change with it.
    m_Size = size;
    if (IsRegistered())
    {
        Unregister();
        Register();
    }
}

// --- Class ---

void LODGroup::InitializeClass()
{
    // The leading :: picks the free function above; inside the class the bare name would find the
    // member. The manager is created here so that it exists before groups register, as without it
    // even an enabled group gets index 0.
    AddClassMessageHandler(kClassID, kOnTransformChanged, &::OnTransformChanged, MessageIdentifier::kIntParameter);
    LODGroupManager::CreateInstance();
}

void LODGroup::CleanupClass()
{
    // A group unregistered after this finds no manager and just resets its own index.
    LODGroupManager::DestroyInstance();
}

TAVIX_IMPLEMENT_TRANSFER(LODGroup)
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(LODGroup, kConcreteClass, &LODGroup::InitializeClass, &LODGroup::CleanupClass)
