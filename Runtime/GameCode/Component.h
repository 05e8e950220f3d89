#pragma once
// Component: an engine object that belongs to at most one game object and knows it through "m_GameObject"
// (transforms, behaviours, renderers, colliders and scripts all are components). A component is attached (its
// "m_GameObject" is set and the game object's list holds it exactly once) or unattached (null); only
// GameObject::AttachComponent and GameObject::RemoveComponentAt move it between the two.
//
// The four operations added here are how a game object talks to its components: the message mask it collects, the
// mask it reports back, its coming destruction and its deactivation. Activation reaches a component as
// AwakeObject with mode 8. Main thread only.
//
// The stored form ("m_GameObject") is in GameObject_Transfer.cpp.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/LazyObjectPtr.h"
#include "Runtime/GameCode/DeactivateMode.h"
#include "Runtime/Serialize/TransferMacros.h"

class GameObject;
struct MessageIdentifier;
struct MessageArgument;

class Component : public EditorExtension
{
    TAVIX_DECLARE_OBJECT_CLASS(Component, EditorExtension, kClassIDComponent)
    TAVIX_DECLARE_TRANSFER(Component)
public:
    Component(MemLabel label, SInt32 creationMode) : EditorExtension(label, creationMode) {}

    // --- Operations added to Object's, in slot order ---
    // The message bits this component asks its game object to collect (see GameObject::RecomputeMessageMask).
    virtual SInt32 MessageMask() { return 0; }
    // Told the game object's new message mask when it changed.
    virtual void MessageMaskChanged(SInt32 mask) { (void)mask; }
    // Told once when the game object is about to be destroyed, after it was deactivated.
    virtual void WillBeDestroyed() {}
    // Told when the game object stops being active, or before this component alone is destroyed; the mode says why.
    virtual void WillDeactivate(DeactivateMode mode) { (void)mode; }

    // --- Object overrides ---
    void AwakeObject(AwakeMode awakeMode) override { (void)awakeMode; }
    // When "m_GameObject" names a game object whose list lacks this component, attaches itself there.
    // Subclasses that override it call this one first.
    void CheckConsistency() override;
    // The game object's name; the class name without a game object.
    const char* GetName() const override;
    // Names the game object; nothing without one.
    void SetName(const char* name) override;
    // Clears the hide flags and detaches "m_GameObject" (the copy's owner is not ours).
    void ClearAfterCopy() override;

    // --- The owner ---
    // The game object, resolving "m_GameObject"; null when unattached.
    GameObject* ResolveGameObject() const;
    // The same, for callers that know the component is attached.
    GameObject& GetGameObject() const { return *ResolveGameObject(); }
    // The reference itself, for readers and writers of the stored field and for cloning.
    LazyObjectPtr<GameObject>& GetGameObjectPtr() { return m_GameObject; }
    // True when the component has a game object and that game object is active.
    bool IsActive() const;
    // Sends the message to the game object's components (this one included); nothing without a game object.
    void SendMessageToSiblings(const MessageIdentifier& message, MessageArgument& argument);

protected:
    // Raises "OnDestroyedComponent" for this component, so observers drop their references to it.
    ~Component() override;

private:
    friend class GameObject;

    LazyObjectPtr<GameObject> m_GameObject;
};

// Registers the class with the class registry (declare hook only).
void RegisterClass_Component();
