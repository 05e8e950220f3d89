#pragma once
// AnimationManager: the global manager (slot 8) that steps every playing animation component from the player loop.
// It keeps two lists: components that animate inside each fixed step ("m_AnimatePhysics" set) and components that
// animate once per frame. The components link and unlink their own nodes (Animation::AddToManager and
// RemoveFromManager); the manager never owns them. It stores nothing: its stored form is an empty "Base" node.
// Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Animation;

class AnimationManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(AnimationManager, GlobalGameManager, kClassIDAnimationManager)
    TAVIX_DECLARE_TRANSFER(AnimationManager)
public:
    using AnimationList = List<Animation>;

    AnimationManager(MemLabel label, SInt32 creationMode);

    // The manager in slot 8, or null.
    static AnimationManager* Instance();

    // Steps the physics list when the time manager is inside a fixed step, else the frame list, with the time
    // manager's current time. Components may join or leave either list while it runs: one that leaves is not
    // stepped later in this call, one that joins is first stepped in the next call, and none is stepped twice.
    virtual void Update();

    AnimationList& GetFrameList() { return m_Animations; }
    AnimationList& GetPhysicsList() { return m_FixedAnimations; }

protected:
    // Both lists let go of their nodes (the components keep them, unlinked).
    ~AnimationManager() override;

private:
    AnimationList m_Animations;
    AnimationList m_FixedAnimations;
};

void RegisterClass_AnimationManager();
