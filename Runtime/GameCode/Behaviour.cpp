/*
 * Creates the four phase lists with the class and keeps a behaviour's membership in step with its
 * enabled flag and its game object's activity. SetEnabled and AwakeObject both end in
 * UpdateEnabledState, which calls a join or leave hook only when the decision differs from the
 * recorded flag. The list getters dereference their pointers unchecked, so they need
 * InitializeClass to have run and CleanupClass not yet.
 */
#include "Runtime/GameCode/Behaviour.h"

#include "Runtime/Allocator/MemoryMacros.h"

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Behaviour, kAbstractClass, &Behaviour::InitializeClass,
                                        &Behaviour::CleanupClass)

namespace
{
BehaviourUpdateList* s_UpdateList = nullptr;
BehaviourUpdateList* s_FixedUpdateList = nullptr;
BehaviourUpdateList* s_LateUpdateList = nullptr;
BehaviourUpdateList* s_PostLateUpdateList = nullptr;

void CreateList(BehaviourUpdateList*& list, BehaviourUpdateList::Callback callback)
{
    if (list == nullptr)
        list = TAVIX_NEW(BehaviourUpdateList, kMemBaseObject)(callback);
}

void DestroyList(BehaviourUpdateList*& list)
{
    TAVIX_DELETE(list, kMemBaseObject);
    // Null lets a later CreateList build a new list; its null test would otherwise keep the
    // dangling pointer.
    list = nullptr;
}
} // namespace

BehaviourUpdateList& GetUpdateBehaviourList()
{
    return *s_UpdateList;
}

BehaviourUpdateList& GetFixedUpdateBehaviourList()
{
    return *s_FixedUpdateList;
}

BehaviourUpdateList& GetLateUpdateBehaviourList()
{
    return *s_LateUpdateList;
}

BehaviourUpdateList& GetPostLateUpdateBehaviourList()
{
    return *s_PostLateUpdateList;
}

void Behaviour::InitializeClass()
{
    CreateList(s_UpdateList, &Behaviour::Update);
    CreateList(s_FixedUpdateList, &Behaviour::FixedUpdate);
    CreateList(s_LateUpdateList, &Behaviour::LateUpdate);
    CreateList(s_PostLateUpdateList, &Behaviour::LateUpdate);
}

void Behaviour::CleanupClass()
{
    DestroyList(s_UpdateList);
    DestroyList(s_FixedUpdateList);
    DestroyList(s_LateUpdateList);
    DestroyList(s_PostLateUpdateList);
}

void Behaviour::SetEnabled(bool enabled)
{
    if (GetEnabled() == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    UpdateEnabledState();
}

void Behaviour::AwakeObject(AwakeMode awakeMode)
{
    Component::AwakeObject(awakeMode);
    UpdateEnabledState();
}

void Behaviour::WillDeactivate(DeactivateMode mode)
{
    (void)mode;
    // Leaves without asking IsActive, so the result does not depend on what the game object
    // reports at this point.
    RemoveFromUpdateLists();
}

void Behaviour::UpdateEnabledState()
{
    const bool belongs = GetEnabled() && IsActive();
    if (belongs == IsInUpdateLists())
        return;
    // The flag changes before the hook runs, so a hook that re-enters with the same decision
    // returns at the test above.
    m_IsInUpdateLists = belongs ? 1 : 0;
    if (belongs)
        JoinUpdateLists();
    else
        LeaveUpdateLists();
}

void Behaviour::RemoveFromUpdateLists()
{
    if (!IsInUpdateLists())
        return;
    m_IsInUpdateLists = 0;
    LeaveUpdateLists();
}
