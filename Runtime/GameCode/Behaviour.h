#pragma once
// Behaviour: a component that can be switched on and off ("m_Enabled") and that runs in the player loop's phases
// while it is enabled and its game object is active. It belongs in its update lists exactly then; the
// in-update-lists flag records the last decision, and each change of the decision calls JoinUpdateLists or
// LeaveUpdateLists once. Activation reaches it as AwakeObject (joins when enabled), deactivation as WillDeactivate
// (leaves, keeping "m_Enabled").
//
// A concrete behaviour embeds one BehaviourListNode per phase it takes part in, adds it in JoinUpdateLists with
// its key (-1 for engine behaviours, the execution order for scripts) and unlinks it in LeaveUpdateLists:
//
//     class Spinner : public Behaviour
//     {
//         BehaviourListNode m_UpdateNode{this};
//         void Update() override { ... }
//         void JoinUpdateLists() override { GetUpdateBehaviourList().Add(m_UpdateNode, -1); }
//         void LeaveUpdateLists() override { GetUpdateBehaviourList().Unlink(m_UpdateNode); }
//     };
//
// The stored form ("m_Enabled") is in Behaviour_Transfer.cpp. Main thread only.

#include "Runtime/GameCode/BehaviourUpdateList.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Serialize/TransferMacros.h"

class Behaviour : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(Behaviour, Component, kClassIDBehaviour)
    TAVIX_DECLARE_TRANSFER(Behaviour)
public:
    // Constructed enabled and out of the lists.
    Behaviour(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

    // --- Operations added to Component's, in slot order ---
    // The per-frame, fixed-step and late per-frame callbacks of the three lists.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    // Stores "m_Enabled" and joins or leaves the update lists when that changes the decision.
    virtual void SetEnabled(bool enabled);
    // Adds the behaviour's own nodes to the lists it needs.
    virtual void JoinUpdateLists() = 0;
    // Unlinks the behaviour's nodes.
    virtual void LeaveUpdateLists() = 0;

    // --- Component overrides ---
    // Joins the lists when enabled and active (activation awakes with mode 8).
    void AwakeObject(AwakeMode awakeMode) override;
    // Leaves the lists; "m_Enabled" is kept.
    void WillDeactivate(DeactivateMode mode) override;

    bool GetEnabled() const { return m_Enabled != 0; }
    bool IsInUpdateLists() const { return m_IsInUpdateLists != 0; }
    // Applies the membership rule: in the lists exactly when enabled and the game object is active.
    void UpdateEnabledState();
    // Leaves the lists when in them.
    void RemoveFromUpdateLists();

    // Behaviour's class hooks: make and destroy the update lists.
    static void InitializeClass();
    static void CleanupClass();

protected:
    ~Behaviour() override = default;

    UInt8 m_Enabled = 1;
    UInt8 m_IsInUpdateLists = 0;
};

// Registers the class with its hooks.
void RegisterClass_Behaviour();
