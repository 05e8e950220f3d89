// Message dispatch to a game object's components, the message mask, and activation of single objects and whole
// hierarchies.

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
const TransformHierarchyHooks* s_HierarchyHooks = nullptr;

bool StillExists(SInt32 instanceID)
{
    return Object::FindByInstanceID(instanceID) != nullptr;
}

// The components a walk has visited, by ID; the usual few are kept on the stack, since messages walk every frame.
class VisitedComponents
{
public:
    bool Contains(SInt32 instanceID) const
    {
        const SInt32* end = m_Inline + std::min(m_Count, kInlineCount);
        return std::find(m_Inline, end, instanceID) != end ||
               std::find(m_More.begin(), m_More.end(), instanceID) != m_More.end();
    }
    void Add(SInt32 instanceID)
    {
        if (m_Count < kInlineCount)
            m_Inline[m_Count] = instanceID;
        else
            m_More.push_back(instanceID);
        ++m_Count;
    }

private:
    static constexpr int kInlineCount = 16;
    SInt32 m_Inline[kInlineCount];
    int m_Count = 0;
    dynamic_array<SInt32> m_More{kMemTempAlloc};
};
} // namespace

void SetTransformHierarchyHooks(const TransformHierarchyHooks* hooks)
{
    s_HierarchyHooks = hooks;
}

bool GameObject::VisitComponents(ComponentVisitor visitor, void* context)
{
    const SInt32 instanceID = GetInstanceID();
    VisitedComponents visited;
    // Until the list changes under the walk, every entry ahead is new and needs no look-up among the visited.
    bool rescanning = false;
    // The length is read again on every step, so components attached meanwhile are reached too.
    for (int i = 0; i < GetComponentCount(); ++i)
    {
        // A copy: the visitor may change the list.
        const ComponentEntry entry = m_Component[i];
        const SInt32 componentID = entry.component.GetInstanceID();
        if (rescanning && visited.Contains(componentID))
            continue;
        visited.Add(componentID);
        if (!visitor(entry, context))
            continue;
        if (!StillExists(instanceID))
            return false;
        // An entry at or before this one left the list, so the rest moved forward: look again from the front, past
        // the components already visited.
        if (i >= GetComponentCount() || m_Component[i].component.GetInstanceID() != componentID)
        {
            rescanning = true;
            i = -1;
        }
    }
    return true;
}

void GameObject::SendMessageToComponents(const MessageIdentifier& message, MessageArgument& argument)
{
    const MessageHandler& handler = GetGlobalMessageHandler();
    const int messageID = message.m_MessageID;
    VisitComponents(
        [&](const ComponentEntry& entry)
        {
            if (!handler.HasMessageCallback(entry.classID, messageID))
                return false;
            // A reference that no longer names a component reaches nobody.
            Component* component = entry.component.Get();
            if (component == nullptr)
                return false;
            handler.GetClassTable(entry.classID)->Dispatch(component, messageID, &argument);
            return true;
        });
}

bool GameObject::SupportsMessage(const MessageIdentifier& message) const
{
    const MessageHandler& handler = GetGlobalMessageHandler();
    for (const ComponentEntry& entry : m_Component)
    {
        if (!handler.HasMessageCallback(entry.classID, message.m_MessageID))
            continue;
        Component* component = entry.component.Get();
        if (component != nullptr && handler.GetClassTable(entry.classID)->CanHandle(component, message))
            return true;
    }
    return false;
}

SInt32 GameObject::RecomputeMessageMask()
{
    SInt32 mask = 0;
    for (const ComponentEntry& entry : m_Component)
        if (Component* component = entry.component.Get())
            mask |= component->MessageMask();
    m_MessageMask = mask;
    return mask;
}

void GameObject::InvalidateMessageMask()
{
    const SInt32 oldMask = m_MessageMask;
    m_MessageMask = -1;
    if (m_IsDestroying || !m_IsActive)
        return;
    const SInt32 newMask = RecomputeMessageMask();
    if (newMask == oldMask)
        return;
    for (int i = 0; i < GetComponentCount(); ++i)
        if (Component* component = GetComponentAtIndex(i))
            component->MessageMaskChanged(newMask);
}

void GameObject::AwakeObject(AwakeMode awakeMode)
{
    EditorExtension::AwakeObject(awakeMode);
    if ((awakeMode & kAwakeReadFromFileBit) != 0)
        RepairComponentsReadFromFile();
    InvalidateMessageMask();
    RelinkActiveListNode();
}

void GameObject::MakeActive()
{
    if (m_IsActive)
        return;
    if (IsPersistent())
    {
        EngineString message = EngineString("GameObjects stored in assets can not be made active! (") + GetName() + ")";
        ErrorString(message);
        return;
    }
    m_IsActive = 1;
    // A component's script may destroy it, another component or this game object in its Awake.
    const bool alive = VisitComponents(
        [this](const ComponentEntry& entry)
        {
            Component* component = entry.component.Get();
            if (component == nullptr)
                return false;
            component->m_GameObject = this;
            component->AwakeObject(kAwakeActivation);
            return true;
        });
    if (alive)
        RelinkActiveListNode();
}

void GameObject::MakeInactive(DeactivateMode mode)
{
    if (!m_IsActive)
        return;
    m_IsActive = 0;
    // A component's script may destroy it, another component or this game object in its OnDisable.
    const bool alive = VisitComponents(
        [mode](const ComponentEntry& entry)
        {
            Component* component = entry.component.Get();
            if (component == nullptr)
                return false;
            component->WillDeactivate(mode);
            return true;
        });
    if (!alive)
        return;
    m_ActiveListNode.Unlink();
    // The mask is only kept while active; the next reader recomputes it.
    InvalidateMessageMask();
}

void GameObject::CollectHierarchyForActivation(bool active, dynamic_array<SInt32>& order)
{
    // Depth first with an explicit stack, each object after all its children. Every object is taken once, so a
    // hierarchy that loops back on itself (a damaged file) still ends.
    struct Pending
    {
        GameObject* gameObject;
        bool childrenPushed;
    };
    dynamic_array<Pending> stack(kMemTempAlloc);
    dynamic_array<GameObject*> children(kMemTempAlloc);
    EngineSet<GameObject*> seen;
    stack.push_back({this, false});
    seen.insert(this);
    const auto appendChildren = s_HierarchyHooks != nullptr ? s_HierarchyHooks->AppendChildGameObjects : nullptr;
    while (!stack.empty())
    {
        Pending& top = stack.back();
        if (top.childrenPushed || appendChildren == nullptr)
        {
            top.gameObject->m_IsActive = active ? 1 : 0;
            order.push_back(top.gameObject->GetInstanceID());
            stack.pop_back();
            continue;
        }
        top.childrenPushed = true;
        GameObject* parent = top.gameObject;
        children.clear();
        appendChildren(*parent, children);
        // Pushed last to first, so the first child is finished first.
        for (std::uint32_t i = children.size(); i-- > 0;)
            if (children[i] != nullptr && seen.insert(children[i]).second)
                stack.push_back({children[i], false});
    }
}

void GameObject::SetActiveRecursively(bool active)
{
    // Activation and deactivation run scripts, which may destroy any game object of the hierarchy: each is named by
    // its ID and looked up again before it is touched.
    dynamic_array<SInt32> ids(kMemTempAlloc);
    CollectHierarchyForActivation(active, ids);
    for (SInt32 id : ids)
    {
        GameObject* gameObject = static_cast<GameObject*>(Object::FindByInstanceID(id));
        if (gameObject == nullptr)
            continue;
        const bool alive = gameObject->VisitComponents(
            [gameObject, active](const ComponentEntry& entry)
            {
                Component* component = entry.component.Get();
                if (component == nullptr)
                    return false;
                if (active)
                {
                    component->m_GameObject = gameObject;
                    component->AwakeObject(kAwakeActivation);
                }
                else
                {
                    component->WillDeactivate(kDeactivateByCode);
                }
                return true;
            });
        if (!alive)
            continue;
        if (active)
        {
            gameObject->RelinkActiveListNode();
        }
        else
        {
            gameObject->m_ActiveListNode.Unlink();
            gameObject->InvalidateMessageMask();
        }
    }
}
