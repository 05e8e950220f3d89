// Animation: binding the curves of its states' clips to the values they drive (AnimationBinder.h).

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"

#include <cstdint>

namespace
{
// Subscriptions carry the component's instance ID, not its address: a callback then finds the component only while
// it lives, whatever order destruction runs in.
void* SubscriptionKey(const Animation& animation)
{
    return reinterpret_cast<void*>(std::intptr_t(animation.GetInstanceID()));
}

void UnsubscribeFromTargets(Animation& animation)
{
    if (NotificationManager* manager = NotificationManager::Instance())
        manager->Unsubscribe(kOnDestroyedComponent, SubscriptionKey(animation));
}
} // namespace

void Animation::RebuildBindings()
{
    CurveIDLookup lookup = MakeCurveIDLookup();
    int counter = 0;
    GameObject* gameObject = ResolveGameObject();
    Component* rootComponent =
        gameObject != nullptr ? GetComponentOfClass(*gameObject, kClassIDTransform, nullptr) : nullptr;
    Transform* root = static_cast<Transform*>(rootComponent);

    if (!m_BoundCurves.empty())
        UnsubscribeFromTargets(*this);

    if (root != nullptr)
    {
        for (AnimationState* state : m_States)
            if (AnimationClip* clip = state->GetClip())
                AnimationBinder::InsertClipCurves(lookup, *clip, counter);

        AnimationBinder::Get().BindCurves(lookup, *root, m_BoundCurves, m_AnimatedMaterials, m_AnimatedTransforms,
                                          m_TransformChangeMask);

        // A bound target that goes away takes every binding with it; the next sample binds again without it.
        if (NotificationManager* manager = NotificationManager::Instance())
        {
            Object* previous = nullptr;
            for (const BoundCurve& bound : m_BoundCurves)
            {
                // Curves of one component mostly follow each other: one subscription serves the run.
                if (bound.targetObject != nullptr && bound.targetObject != previous)
                    manager->Subscribe(kOnDestroyedComponent, &Animation::OnTargetDestroyed, SubscriptionKey(*this),
                                       bound.targetObject);
                previous = bound.targetObject;
            }
        }

        for (AnimationState* state : m_States)
        {
            state->FreeCurveTable();
            state->AllocateCurveTable(int(lookup.size()));
            if (AnimationClip* clip = state->GetClip())
                AnimationBinder::AttachStateCurves(lookup, *clip, m_BoundCurves, *state);
        }
    }
    else
    {
        // Without a hierarchy nothing stays bound: no binding may outlive the check above.
        m_BoundCurves.clear();
        m_AnimatedMaterials.clear();
        m_AnimatedTransforms.clear();
    }

    m_DirtyMask &= ~kRebindDirtyMask;
    m_ActiveStateCount = 0;
}

void Animation::ClearCurveBindings()
{
    if (m_BoundCurves.empty())
        return;
    UnsubscribeFromTargets(*this);
    m_BoundCurves.clear();
    m_AnimatedMaterials.clear();
    // The rebuild refills it; until then it may name the Transform being destroyed.
    m_AnimatedTransforms.clear();
    m_DirtyMask |= kRebindDirtyMask;
}

void Animation::OnTargetDestroyed(Object* destroyed, void* userData)
{
    Object* object = Object::FindByInstanceID(SInt32(reinterpret_cast<std::intptr_t>(userData)));
    // A component bound to its own fields is told of its own destruction, when nothing of it is left to clear.
    if (object != nullptr && object != destroyed && Object::ClassDerivesFrom(object, kClassIDAnimation))
        static_cast<Animation*>(object)->ClearCurveBindings();
}
