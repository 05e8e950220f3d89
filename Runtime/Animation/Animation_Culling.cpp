// Animation culling: whether the component is visible, from the renderers below it (type 1) or from the scene's
// test of its bounds (types 2 and 3), and how each change feeds its membership in the manager's update lists.

#include "Runtime/Animation/Animation.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>

namespace
{
Transform* FindTransform(const Component& component)
{
    GameObject* gameObject = component.ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
}

// Joins or leaves the update list for the current facts; a component that has just joined catches up at once
// with the current game time, so what became visible is not shown in a stale pose.
void UpdateMembership(Animation& animation)
{
    const bool wasInManager = animation.IsInManager();
    animation.AddToManager();
    if (wasInManager || !animation.IsInManager())
        return;
    animation.UpdateWithTime(CurrentGameTime());
}
} // namespace

void Animation::SetCullingType(int type)
{
    if (type == m_CullingType)
        return;
    if (m_CullingType == kCulling_BasedOnRenderers)
        ClearCullingRenderers();
    else if (m_CullingType == kCulling_BasedOnClipBounds || m_CullingType == kCulling_BasedOnUserBounds)
        m_SceneCullingLink.Unlink();

    m_CullingType = type;
    StartCulling();
    // An invisible component would otherwise stay frozen until something else re-evaluated it.
    if (type == kCulling_AlwaysAnimate && !IsInManager())
        AddToManager();
}

// Joins what culls the component by its current type: the visibility of its renderers, or the scene's list of
// animations culled by their bounds.
void Animation::StartCulling()
{
    switch (m_CullingType)
    {
    case kCulling_BasedOnRenderers:
        if (!m_States.empty())
            SetupRendererCulling();
        break;
    case kCulling_BasedOnClipBounds:
        RecomputeClipBounds();
        [[fallthrough]];
    case kCulling_BasedOnUserBounds:
        if (!m_SceneCullingLink.is_attached())
        {
            if (TavixScene* scene = TavixScene::Instance())
                scene->AddCulledAnimation(m_SceneCullingLink);
        }
        break;
    default:
        break;
    }
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    UpdateMembership(*this);
}

void Animation::RecomputeVisibility()
{
    bool visible = false;
    for (const Renderer* renderer : m_CullingRenderers)
    {
        if (renderer->IsVisibleInScene())
        {
            visible = true;
            break;
        }
    }
    m_Visible = visible;
    UpdateMembership(*this);
}

AABB Animation::GetWorldCullingBounds() const
{
    AABB local = AABB::zero;
    if (m_CullingType == kCulling_BasedOnClipBounds)
        local = m_ClipBounds;
    else if (m_CullingType == kCulling_BasedOnUserBounds)
        local = m_UserAABB;
    Transform* transform = FindTransform(*this);
    if (transform == nullptr)
        return local;
    return TransformBounds(local, transform->GetLocalToWorldMatrixInto());
}

void Animation::SetupRendererCulling()
{
    ClearCullingRenderers();
    if (Transform* transform = FindTransform(*this))
        CollectCullingRenderers(*transform);
    if (m_CullingType == kCulling_BasedOnRenderers)
    {
        RecomputeVisibility();
        return;
    }
    ClearCullingRenderers();
    const GameObject* gameObject = ResolveGameObject();
    const EngineString message =
        FormatString("Multiple visibility culling animations in the same hierarchy, animation culling for animation "
                     "component in %s will be turned off.",
                     gameObject != nullptr ? gameObject->GetName() : "");
    TAVIX_LOG_AT(message.c_str(), kLog, GetInstanceID());
    AddToManager();
}

void Animation::CollectCullingRenderers(Transform& root)
{
    // Depth first, a transform before its children, children in order; kept on a heap stack rather than the call
    // stack so a deep hierarchy cannot exhaust it.
    EngineVector<Transform*> pending{STLAllocator<Transform*>(kMemTempAlloc)};
    pending.push_back(&root);
    while (!pending.empty())
    {
        Transform& transform = *pending.back();
        pending.pop_back();
        const GameObject* gameObject = transform.ResolveGameObject();
        if (Renderer* renderer = gameObject != nullptr ? gameObject->FindComponent<Renderer>() : nullptr)
        {
            if (renderer->GetCullingAnimation() != nullptr)
            {
                // Another animation culls by this renderer: this one stops culling; the siblings are still seen.
                m_CullingType = kCulling_AlwaysAnimate;
                continue;
            }
            m_CullingRenderers.push_back(renderer);
            renderer->SetCullingAnimation(this);
        }
        for (int i = transform.GetChildrenCount(); i-- > 0;)
        {
            if (Transform* child = transform.GetChild(i))
                pending.push_back(child);
        }
    }
}

void Animation::ClearCullingRenderers()
{
    for (Renderer* renderer : m_CullingRenderers)
    {
        if (renderer->GetCullingAnimation() == this)
            renderer->SetCullingAnimation(nullptr);
    }
    m_CullingRenderers.clear();
}

void Animation::RecomputeClipBounds()
{
    bool any = false;
    Vector3f minimum;
    Vector3f maximum;
    for (const PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* clip = entry;
        if (clip == nullptr)
            continue;
        const AABB& bounds = clip->GetBounds();
        const Vector3f low = bounds.GetMin();
        const Vector3f high = bounds.GetMax();
        if (!any)
        {
            minimum = low;
            maximum = high;
            any = true;
            continue;
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            minimum[axis] = std::min(minimum[axis], low[axis]);
            maximum[axis] = std::max(maximum[axis], high[axis]);
        }
    }
    if (!any)
    {
        m_ClipBounds = AABB::zero;
        return;
    }
    m_ClipBounds.SetMinMax(minimum, maximum);
}

void Animation::RemoveCullingRenderer(Renderer& renderer)
{
    auto found = std::find(m_CullingRenderers.begin(), m_CullingRenderers.end(), &renderer);
    if (found == m_CullingRenderers.end())
        return;
    *found = m_CullingRenderers.back();
    m_CullingRenderers.pop_back();
    if (renderer.GetCullingAnimation() == this)
        renderer.SetCullingAnimation(nullptr);

    // The renderer may have been the only visible one. Only leaving can follow from a renderer going, and no
    // catch-up update runs from inside its destruction.
    bool visible = false;
    for (const Renderer* remaining : m_CullingRenderers)
        visible = visible || remaining->IsVisibleInScene();
    m_Visible = visible;
    if (!m_Visible && IsInManager())
        AddToManager();
}
