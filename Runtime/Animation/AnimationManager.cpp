#include "Runtime/Animation/AnimationManager.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(AnimationManager, kConcreteClass)

template <class TransferFunction> void AnimationManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(AnimationManager)

AnimationManager::AnimationManager(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode) {}

AnimationManager::~AnimationManager()
{
    m_Animations.Clear();
    m_FixedAnimations.Clear();
}

AnimationManager* AnimationManager::Instance()
{
    GameManager* manager = GetManagerSlot(kAnimationManagerSlot);
    return Object::ClassDerivesFrom(manager, kClassID) ? static_cast<AnimationManager*>(manager) : nullptr;
}

void AnimationManager::Update()
{
    TimeManager* timeManager = TimeManager::Instance();
    const double time = timeManager != nullptr ? timeManager->GetCurTime() : 0.0;
    const bool fixedStep = timeManager != nullptr && timeManager->IsUsingFixedTimeStep();
    AnimationList& chosen = fixedStep ? m_FixedAnimations : m_Animations;

    // The nodes still to step wait in a local list. Each goes back to the chosen list before its update, so a
    // component that leaves during any update (its own or another's, through an event or a script) simply unlinks
    // from whichever list holds it, and one that joins lands behind the walk.
    AnimationList pending;
    pending.Swap(chosen);
    while (IntrusiveListNode* first = pending.First())
    {
        ListNode<Animation>& node = *static_cast<ListNode<Animation>*>(first);
        chosen.Append(node);
        node->UpdateWithTime(time);
    }
    pending.Clear();
}
