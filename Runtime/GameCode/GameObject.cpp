/*
 * Keeps a game object's component list consistent with the components' owner references, and its
 * tag and active flag with the active lists. Components enter through AttachComponent and leave
 * through RemoveComponentAt, which both end by refreshing the message mask. Lookups rely on the
 * class ID stored in each entry, so RepairComponentsReadFromFile corrects those IDs, while
 * CheckConsistency drops entries that cannot be used and supplies a missing Transform. Awakes and
 * messages may run scripts, so code that follows them has to allow for destroyed objects.
 */
#include "Runtime/GameCode/GameObject.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Utilities/Check.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/LogAssert.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(GameObject, kConcreteClass)

namespace
{
constexpr UInt32 kMaxLayer = 31;

// Without the player shell's producer: the class registry's plain component, added as code adds components.
Component* ProduceComponentFromRegistry(GameObject& gameObject, SInt32 classID)
{
    Object* object = Object::CreateObjectOfClass(classID, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    // The class ID may name something that is no component. Such an object is freed and null
    // returned, since the cast below is valid only for classes derived from Component.
    if (!Object::ClassDerivesFrom(object, Component::kClassID))
    {
        DestroyObjectInstance(object);
        return nullptr;
    }
    Component* component = static_cast<Component*>(object);
    // AttachComponent already awakes the component, so it needs a reset state beforehand. The
    // second Reset and ResetFromSiblings run with the owner set and the component listed.
    component->Reset();
    gameObject.AttachComponent(*component);
    component->Reset();
    component->ResetFromSiblings();
    component->AwakeObject(kAwakeFromCode);
    return component;
}

const ComponentProducerHooks* s_ProducerHooks = nullptr;
} // namespace

void SetComponentProducerHooks(const ComponentProducerHooks* hooks)
{
    s_ProducerHooks = hooks;
}

ActiveGameObjectLists& GetActiveGameObjectList()
{
    // Constructed on the first call, so the lists exist whenever a game object first asks for
    // them.
    static ActiveGameObjectLists lists;
    return lists;
}

GameObject::GameObject(MemLabel label, SInt32 creationMode)
    : EditorExtension(label, creationMode), m_Component(kMemBaseObject), m_ActiveListNode(this)
{
}

// Writes the fields directly, so unlike SetLayer and SetTag it sends no "OnLayersChanged". The
// name, the active flag and the component list are not changed here.
void GameObject::Reset()
{
    EditorExtension::Reset();
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::SetName(const char* name)
{
    m_Name = name != nullptr ? name : "";
}

void GameObject::ClearAfterCopy()
{
    EditorExtension::ClearAfterCopy();
    // Clears the list directly instead of using RemoveComponentAt, which would null the owner
    // reference of each listed component.
    m_Component.clear();
}

void GameObject::SetHideFlags(SInt32 flags)
{
    EditorExtension::SetHideFlags(flags);
    for (int i = 0; i < GetComponentCount(); ++i)
        if (Component* component = GetComponentAtIndex(i))
            component->SetHideFlags(flags);
}

Component* GameObject::FindComponentExact(SInt32 classID) const
{
    // Matching on the stored ID means that entries of other classes are passed over without being
    // resolved.
    for (const ComponentEntry& entry : m_Component)
        if (entry.classID == classID)
            return entry.component.Get();
    return nullptr;
}

Component* GameObject::FindComponentDerived(SInt32 classID) const
{
    // With several matches the earliest entry wins, so asking for a base class returns whichever
    // derived component stands first in the list.
    for (const ComponentEntry& entry : m_Component)
        if (ClassDerivesFromClassID(entry.classID, classID))
            return entry.component.Get();
    return nullptr;
}

// A null argument matches the first entry that resolves to null, so callers looking for a real
// component must pass one.
int GameObject::IndexOfComponent(const Component* component) const
{
    for (int i = 0; i < GetComponentCount(); ++i)
        if (m_Component[i].component.Get() == component)
            return i;
    return -1;
}

void GameObject::AttachComponent(Component& component)
{
    // The entry, hide flags and owner are all set before the awake, so code run by it can already
    // find the component and its game object.
    m_Component.push_back({component.GetClassID(), LazyObjectPtr<Component>(&component)});
    component.SetHideFlags(GetHideFlags());
    component.m_GameObject = this;
    // A script's Awake may destroy the component or this game object.
    const SInt32 instanceID = GetInstanceID();
    const SInt32 componentID = component.GetInstanceID();
    component.AwakeObject(m_IsActive ? kAwakeActivation : kAwakeLoadFinished);
    // With the game object gone, no member may be touched any more, so this returns at once. If
    // only the component is gone, the message is skipped but the mask is still refreshed.
    if (Object::FindByInstanceID(instanceID) == nullptr)
        return;
    if (Object::FindByInstanceID(componentID) != nullptr)
    {
        MessageArgument argument = MessageArgument::Reference(Component::kClassID, &component);
        SendMessageToComponents(kOnDidAddComponent, argument);
    }
    InvalidateMessageMask();
}

void GameObject::RemoveComponentAt(int index)
{
    // Resolved before the erase, which destroys the entry. The index is not checked, so it must
    // lie within the list; later entries move down by one.
    Component* component = m_Component[index].component.Get();
    m_Component.erase(m_Component.begin() + index);
    if (component != nullptr)
        component->m_GameObject = nullptr;
    InvalidateMessageMask();
}

void GameObject::SetLayer(UInt32 layer)
{
    // Layer 31 passes and 32 is refused before anything is stored or sent.
    TAVIX_CHECK_OR_RETURN_VOID(layer <= kMaxLayer,
                               "A game object can only be in one layer. The layer needs to be in the range [0...31]");
    m_Layer = layer;
    MessageArgument argument;
    SendMessageToComponents(kOnLayersChanged, argument);
}

void GameObject::SetTag(UInt32 tag)
{
    // Only the low 16 bits are kept: 65536 is stored as 0, and the object then counts as untagged.
    m_Tag = UInt16(tag);
    RelinkActiveListNode();
    MessageArgument argument;
    SendMessageToComponents(kOnLayersChanged, argument);
}

void GameObject::RelinkActiveListNode()
{
    // Unlinking first covers every case: an inactive object ends up in neither list, and an active
    // one moves to the end of the list for its tag, even if it was already in that list.
    m_ActiveListNode.Unlink();
    if (!m_IsActive)
        return;
    ActiveGameObjectLists& lists = GetActiveGameObjectList();
    (m_Tag != 0 ? lists.tagged : lists.untagged).Append(m_ActiveListNode);
}

void GameObject::WillDestroy()
{
    // Set before any component is told, so that a script asking to destroy this object again is
    // refused and the message mask is no longer recomputed.
    m_IsDestroying = true;
    MakeInactive(kDeactivateGameObjectDestroyed);
    VisitComponents(
        [](const ComponentEntry& entry)
        {
            Component* component = entry.component.Get();
            // Returning false reports that nothing was called, so the walk need not check whether
            // the list or the game object changed.
            if (component == nullptr)
                return false;
            component->WillBeDestroyed();
            return true;
        });
}

void GameObject::RepairComponentsReadFromFile()
{
    EngineSet<const Component*> listed{STLAllocator<const Component*>(kMemTempAlloc)};
    for (int i = 0; i < GetComponentCount();)
    {
        ComponentEntry& entry = m_Component[i];
        Component* component = entry.component.Get();
        // An entry that does not resolve stays in the list here; dropping those is left to
        // CheckConsistency.
        if (component == nullptr)
        {
            ++i;
            continue;
        }
        GameObject* owner = component->m_GameObject.Get();
        if (owner == nullptr)
            component->m_GameObject = this;
        // Tests the owner as it was before adoption. If an ownerless component is listed twice,
        // the first entry adopts and keeps it; the second finds this object as owner, fails the
        // insert and is erased. The index stays put after an erase because the next entry slides
        // into it.
        if ((owner != nullptr && owner != this) || !listed.insert(component).second)
        {
            ErrorStringObject(EngineString("Component (") + Object::ClassNameOfObject(component) +
                                  ") belongs to another game object or is listed twice. Removing it!",
                              this);
            m_Component.erase(m_Component.begin() + i);
            continue;
        }
        if (component->GetClassID() != entry.classID)
        {
            ErrorStringObject(EngineString("Component (") + Object::ClassNameOfObject(component) + ") is stored as " +
                                  Object::ClassNameOf(entry.classID) + ". Fixing!",
                              this);
            entry.classID = component->GetClassID();
        }
        ++i;
    }
}

void GameObject::CheckConsistency()
{
    EditorExtension::CheckConsistency();

    // Entries whose object is neither live nor in any file can never be had.
    for (int i = 0; i < GetComponentCount();)
    {
        const ComponentEntry& entry = m_Component[i];
        // Asks by instance ID only, so hopeless entries go before anything is resolved.
        if (Object::IsInstanceIDAvailable(entry.component.GetInstanceID()))
        {
            ++i;
            continue;
        }
        ErrorStringObject(EngineString("Component ") + Object::ClassNameOf(entry.classID) +
                              " could not be loaded when loading game object. Cleaning up!",
                          this);
        m_Component.erase(m_Component.begin() + i);
    }

    // The results are dropped on purpose: the calls resolve every component before the owner
    // checks below start.
    for (const ComponentEntry& entry : m_Component)
        entry.component.Get();

    // Every remaining component must point back at this object.
    for (int i = 0; i < GetComponentCount();)
    {
        const SInt32 storedClassID = m_Component[i].classID;
        Component* component = m_Component[i].component.Get();
        if (component == nullptr)
        {
            ErrorStringObject(EngineString("Failed to load component (") + Object::ClassNameOf(storedClassID) +
                                  ")! Removing it!",
                              this);
            m_Component.erase(m_Component.begin() + i);
            continue;
        }
        GameObject* owner = component->m_GameObject.Get();
        if (owner == this)
        {
            ++i;
            continue;
        }
        // A component with no owner is adopted and kept, while one that names another game object
        // loses its entry here.
        if (owner == nullptr)
        {
            component->m_GameObject = this;
            ErrorStringObject(EngineString("Component (") + Object::ClassNameOfObject(component) +
                                  ") has a broken GameObject reference. Fixing!",
                              this);
            ++i;
            continue;
        }
        ErrorStringObject(EngineString("Failed to load component (") + Object::ClassNameOfObject(component) +
                              ")! Removing it!",
                          this);
        component->SetHideFlags(13);
        // Erased directly, since RemoveComponentAt would also clear the component's reference to
        // the game object that really owns it.
        m_Component.erase(m_Component.begin() + i);
    }

    // Looked for only after the removals above, as they may have taken out the Transform's entry.
    bool hasTransform = false;
    for (const ComponentEntry& entry : m_Component)
        hasTransform = hasTransform || entry.classID == kClassIDTransform;
    if (!hasTransform)
    {
        ErrorStringObject("Transform component could not be found on game object. Adding one!", this);
        if (s_ProducerHooks != nullptr && s_ProducerHooks->ProduceComponent != nullptr)
            s_ProducerHooks->ProduceComponent(*this, kClassIDTransform);
        else
            ProduceComponentFromRegistry(*this, kClassIDTransform);
    }

    // The erasures above bypass RemoveComponentAt and its refresh, so the mask is marked stale
    // once for all of them.
    InvalidateMessageMask();
}
