#pragma once
// GameObject: a named scene entity: an ordered list of components, a layer (0..31), a tag and an active flag. The
// list is the object's spine: lookups, message dispatch and activation all walk it from the front, so its order is
// significant and kept by every operation. The game object owns the list, not the components: the object system
// destroys the components first (each leaving the list), then the game object.
//
// Active game objects are linked into one of two process-wide lists (tagged and untagged, GetActiveGameObjectList);
// an inactive one is in neither. The message mask is the OR of the components' MessageMask answers, -1 while stale;
// it is kept only while the object is active and not being destroyed.
//
// Activation: MakeActive awakes each component with mode 8; SetActiveRecursively flags the whole hierarchy first,
// then tells each object's components, children before parents, so a component's awake sees its whole hierarchy
// active. The hierarchy is reached through the children walk the transform layer registers
// (TransformHierarchyHooks); without it a game object has no children.
//
// Activation and dispatch: GameObject_Activation.cpp; the stored form: GameObject_Transfer.cpp.
//
// Main thread only; nothing here takes a lock.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/LazyObjectPtr.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <type_traits>

// One element of a component list: the class ID the component reported when it was attached (or the one read from
// the file) and the component.
struct ComponentEntry
{
    SInt32 classID;
    LazyObjectPtr<Component> component;
};
using ComponentList = dynamic_array<ComponentEntry>;

class GameObject : public EditorExtension
{
    TAVIX_DECLARE_OBJECT_CLASS(GameObject, EditorExtension, kClassIDGameObject)
    TAVIX_DECLARE_TRANSFER(GameObject)
public:
    GameObject(MemLabel label, SInt32 creationMode);

    // --- Object overrides ---
    // After a read, repairs what a damaged file may hold in the component list (below); then refreshes the message
    // mask and the active-list membership. Components are awoken as objects of their own.
    void AwakeObject(AwakeMode awakeMode) override;
    // Repairs the list after reading: drops entries that cannot be loaded or belong elsewhere, fixes components
    // that lost their back reference, adds a missing Transform.
    void CheckConsistency() override;
    // Layer 0 and tag 0.
    void Reset() override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    // Clears the hide flags and empties the component list (the components are not touched).
    void ClearAfterCopy() override;
    // Stores the hide flags, then gives the same flags to every component in list order.
    void SetHideFlags(SInt32 flags) override;

    // --- Components ---
    // The first entry whose stored class ID is the class, resolved; null when none (or when it resolves to null:
    // the search does not go on).
    Component* FindComponentExact(SInt32 classID) const;
    // The same for the first entry whose stored class ID is the class or derives from it.
    Component* FindComponentDerived(SInt32 classID) const;
    // FindComponentDerived typed by the class.
    template <class T> T* FindComponent() const { return static_cast<T*>(FindComponentDerived(T::kClassID)); }
    // Position of the component in the list, -1 when absent (entries before it are resolved on the way).
    int IndexOfComponent(const Component* component) const;
    int GetComponentCount() const { return int(m_Component.size()); }
    SInt32 GetComponentClassIDAtIndex(int index) const { return m_Component[index].classID; }
    Component* GetComponentAtIndex(int index) const { return m_Component[index].component.Get(); }
    // The list itself, for readers, cloning and repairs that fill it directly.
    ComponentList& GetComponentList() { return m_Component; }
    const ComponentList& GetComponentList() const { return m_Component; }

    // Appends the component, gives it the hide flags and this owner, awakes it (mode 8 when active, else 0), sends
    // "OnDidAddComponent" and refreshes the mask; a script's awake that destroyed the component or this game object
    // ends it early. The caller guarantees it is in no list yet.
    void AttachComponent(Component& component);
    // Takes the entry out (the later ones keep their order) and detaches its component; neither sends a message
    // nor destroys the component.
    void RemoveComponentAt(int index);
    // Calls the visitor on every entry of the list in order, each component once, those attached meanwhile included;
    // the visitor resolves the entry when it needs the component. It may run scripts that remove or destroy
    // components or this game object: a component that left the list before its turn is not visited, and the walk
    // ends when the game object is gone. False when it is gone. The visitor returns whether it called anything on
    // the component: only then can the list or the game object have changed, and only then are they checked.
    using ComponentVisitor = bool (*)(const ComponentEntry& entry, void* context);
    bool VisitComponents(ComponentVisitor visitor, void* context);
    template <class Visit> bool VisitComponents(Visit&& visit)
    {
        return VisitComponents([](const ComponentEntry& entry, void* context)
                               { return (*static_cast<std::remove_reference_t<Visit>*>(context))(entry); },
                               &visit);
    }

    // --- Layer, tag, flags ---
    // Refuses a layer above 31 with an error; otherwise stores it and sends "OnLayersChanged".
    void SetLayer(UInt32 layer);
    UInt32 GetLayer() const { return m_Layer; }
    // Stores the tag, moves an active object to the matching active list and sends "OnLayersChanged".
    void SetTag(UInt32 tag);
    UInt32 GetTag() const { return m_Tag; }
    bool IsActive() const { return m_IsActive != 0; }
    // Stores the active flag alone, telling no component: for copies, which are awoken as active objects later.
    void SetActiveFlagOnly(bool active) { m_IsActive = active ? 1 : 0; }
    bool IsBeingDestroyed() const { return m_IsDestroying; }

    // The first step of destroying the game object: marks it, deactivates it (kDeactivateGameObjectDestroyed) and
    // tells every component WillBeDestroyed. Destroying the components and the object follows in the object system.
    void WillDestroy();

    // --- Messages (GameObject_Activation.cpp) ---
    // Dispatches the message to every component whose class supports it, in list order; components attached by a
    // handler during the walk are reached too.
    void SendMessageToComponents(const MessageIdentifier& message, MessageArgument& argument);
    // True when some component supports the message and its class's handler table accepts it.
    bool SupportsMessage(const MessageIdentifier& message) const;
    // The OR of the components' MessageMask answers, stored and returned.
    SInt32 RecomputeMessageMask();
    // Marks the mask stale and, while active and not being destroyed, recomputes it, telling every component
    // MessageMaskChanged when it changed.
    void InvalidateMessageMask();
    // The stored mask; -1 while stale.
    SInt32 GetMessageMask() const { return m_MessageMask; }

    // --- Activation (GameObject_Activation.cpp) ---
    // Sets the active flag and awakes every component with mode 8. Nothing when already active; an object stored
    // in an asset file is refused with an error.
    void MakeActive();
    // Clears the active flag and tells every component WillDeactivate with the mode. Nothing when inactive.
    void MakeInactive(DeactivateMode mode);
    // Flags the whole hierarchy below and including this object, then tells every object's components (awake mode
    // 8 or WillDeactivate kDeactivateByCode), children before parents. Objects already in the requested state are told
    // again.
    void SetActiveRecursively(bool active);

    // The game object's node in the active lists.
    ListNode<GameObject>& GetActiveListNode() { return m_ActiveListNode; }

protected:
    // Unlinks the object from its active list. The components were destroyed before.
    ~GameObject() override = default;

private:
    // Links the node into the tagged or untagged active list when active, unlinks it otherwise.
    void RelinkActiveListNode();
    // Restores the list's invariants after a read, since lookups and message dispatch cast components by an entry's
    // class ID and destruction frees each listed component: an entry whose component belongs to another game object
    // or repeats an earlier one is dropped, an ownerless component is adopted, and an entry stored under another
    // class than its component's takes that class.
    void RepairComponentsReadFromFile();
    // Sets the active flag of the object and of its whole hierarchy, collecting their IDs children before parents.
    void CollectHierarchyForActivation(bool active, dynamic_array<SInt32>& order);

    ComponentList m_Component;
    UInt32 m_Layer = 0;
    UInt16 m_Tag = 0;
    UInt8 m_IsActive = 0;
    bool m_IsDestroying = false;
    SInt32 m_MessageMask = 0;
    EngineString m_Name;
    ListNode<GameObject> m_ActiveListNode;
};

// The two lists of active game objects: those with a tag other than 0, and those with tag 0. Each is in order of
// the most recent linking.
struct ActiveGameObjectLists
{
    List<GameObject> tagged;
    List<GameObject> untagged;
};
ActiveGameObjectLists& GetActiveGameObjectList();

// The hierarchy as game objects walk it, which the Transform class built on top of them knows. Transform registers
// it with its class; with nothing registered (or a null entry) a game object has no children.
struct TransformHierarchyHooks
{
    // Appends the direct children of the game object.
    void (*AppendChildGameObjects)(GameObject& gameObject, dynamic_array<GameObject*>& children);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetTransformHierarchyHooks(const TransformHierarchyHooks* hooks);

// How a component missing from a read game object is made. The player shell registers its producer, which also
// handles scripts; with nothing registered (or a null entry) the class registry makes a plain component.
struct ComponentProducerHooks
{
    // Makes a component of the class and adds it to the game object as code-made components are added (reset,
    // attach, reset again, reset from siblings, awake with mode 4); null when the class cannot be produced.
    Component* (*ProduceComponent)(GameObject& gameObject, SInt32 classID);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetComponentProducerHooks(const ComponentProducerHooks* hooks);

// Registers the class with the class registry (declare hook only).
void RegisterClass_GameObject();
