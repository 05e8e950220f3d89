// The animation component itself: its stored form, life cycle, states, manager membership and properties.

#include "Runtime/Animation/Animation.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Animation, kConcreteClass, &Animation::InitializeClass, nullptr)

namespace
{
// Set on the clip pointers and the play-on-awake flag in the type tree.
constexpr TransferMetaFlags kAnimationMetaFlags = TransferMetaFlags(0x800);

// What renderers below a component tell it about their visibility.
const RendererHooks kRendererHooks = {
    [](Animation& animation) { animation.SetVisible(true); },
    [](Animation& animation) { animation.RecomputeVisibility(); },
    [](Animation& animation, Renderer& renderer) { animation.RemoveCullingRenderer(renderer); },
};

int AnimationLayer(Animation& animation)
{
    // A component without a game object counts as being on layer 0.
    GameObject* gameObject = animation.ResolveGameObject();
    return gameObject != nullptr ? int(gameObject->GetLayer()) : 0;
}

bool AnimationCullingBounds(Animation& animation, AABB& bounds)
{
    bounds = animation.GetWorldCullingBounds();
    return true;
}

// The scene's cull of the components culled by bounds.
const SceneAnimationHooks kSceneAnimationHooks = {
    &AnimationLayer,
    &AnimationCullingBounds,
    [](Animation& animation, bool visible) { animation.SetVisible(visible); },
};
} // namespace

void Animation::InitializeClass()
{
    AnimationClip::SetClipChangedCallback(&AnimationState::OnClipChanged);
    // The second names are the ones Transfer asks for, so a field renamed there has to be renamed
    // here too.
    SafeBinaryRead::RegisterRenamedField("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
    SafeBinaryRead::RegisterRenamedField("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");

    // Both tables have static storage, so the registered pointers stay valid.
    SetRendererHooks(&kRendererHooks);
    SetSceneAnimationHooks(&kSceneAnimationHooks);
}

// --- Stored form ---

template <class TransferFunction> void Animation::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Animation, "m_Animation", kAnimationMetaFlags);
    transfer.Transfer(m_Animations, "m_Animations", kAnimationMetaFlags);
    transfer.TransferAsInt(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", kAnimationMetaFlags);
    TRANSFER(m_AnimatePhysics);
    transfer.Align();
    // Version 2 stored only whether to animate while visible, which is culling by the renderers; a culling type
    // stored beside it is read afterwards and wins.
    if (transfer.StoredVersionIs(2))
    {
        bool animateOnlyIfVisible = false;
        transfer.Transfer(animateOnlyIfVisible, "m_AnimateOnlyIfVisible");
        m_CullingType = animateOnlyIfVisible ? kCulling_BasedOnRenderers : kCulling_AlwaysAnimate;
    }
    transfer.TransferAsInt(m_CullingType, "m_CullingType");
    TRANSFER(m_UserAABB);
}

TAVIX_IMPLEMENT_TRANSFER(Animation)

// --- Life cycle ---

Animation::Animation(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

// Queue entries and active slots hold plain pointers to the states, so they are emptied along with
// them. Dropping the bindings also ends the subscriptions to their targets, and the two links are
// undone so that no list keeps a destroyed component.
Animation::~Animation()
{
    ClearCullingRenderers();
    for (AnimationState* state : m_States)
        AnimationState::Destroy(state);
    m_States.clear();
    ClearCurveBindings();
    m_QueuedPlays.clear();
    m_ActiveStateCount = 0;
    m_SceneCullingLink.Unlink();
    m_ManagerNode.Unlink();
}

void Animation::AwakeObject(AwakeMode awakeMode)
{
    Behaviour::AwakeObject(awakeMode);

    // Awaking can happen more than once, so the culling set-up is dropped and rebuilt rather than
    // added to.
    ClearCullingRenderers();
    m_SceneCullingLink.Unlink();
    StartCulling();

    // Loaded, made by code or activated: not the mere integration of a cached bundle.
    const SInt32 playModes = kAwakeReadFromFileBit | kAwakeFromCode | kAwakeActivation;
    // Playing the default clip builds the states if needed, which is also what lets the component
    // join its update list.
    if (m_PlayAutomatically && (awakeMode & playModes) != 0 && IsActive())
        PlayDefaultAnimation(kStopAll);
}

void Animation::WillDeactivate(DeactivateMode mode)
{
    Behaviour::WillDeactivate(mode);
    // For a level load neither playback nor bindings are touched.
    if (mode == kDeactivateForLevelLoad)
        return;
    Stop();
    ClearCurveBindings();
    // Even without bindings to drop: the hierarchy may differ when the component is next sampled.
    m_DirtyMask |= kRebindDirtyMask;
}

void Animation::JoinUpdateLists()
{
    AddToManager();
}

void Animation::LeaveUpdateLists()
{
    RemoveFromManager();
}

// --- Manager membership ---

void Animation::AddToManager()
{
    // Unlinking first makes repeated calls harmless, moves the component when the wanted list has
    // changed, and leaves it out when a condition below no longer holds.
    m_ManagerNode.Unlink();
    // An invisible component stays out when culled by renderers or bounds, but joins with
    // kCulling_AlwaysAnimate.
    if (!GetEnabled() || !(m_Visible || m_CullingType == kCulling_AlwaysAnimate) || !IsActive() || m_States.empty())
        return;
    AnimationManager* manager = AnimationManager::Instance();
    if (manager == nullptr)
        return;
    (m_AnimatePhysics ? manager->GetPhysicsList() : manager->GetFrameList()).Append(m_ManagerNode);
}

void Animation::RemoveFromManager()
{
    m_ManagerNode.Unlink();
}

// --- States ---

void Animation::CreateStatesForClips()
{
    // Existing states are never rebuilt here, even if the clip list has changed since.
    if (!m_States.empty() || m_Animations.empty())
        return;
    m_States.reserve(m_Animations.size());
    const double gameTime = CurrentGameTime();
    for (const PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* clip = entry;
        // Skipped entries make the state count smaller than GetClipCount, so a state's index need
        // not match its clip's.
        if (clip == nullptr)
            continue;
        AnimationState* state = TAVIX_NEW(AnimationState, kMemAnimation)();
        m_States.push_back(state);
        // The clip's own mode wins unless it is 0: clip 0 with component 2 gives 2, clip 1 with
        // component 2 gives 1.
        const int wrapMode = clip->GetWrapMode() != 0 ? clip->GetWrapMode() : m_WrapMode;
        state->Init(EngineString(clip->GetName()), clip, gameTime, wrapMode, false);
    }
    if (m_CullingType == kCulling_BasedOnRenderers)
        SetupRendererCulling();
    m_DirtyMask |= kRebindDirtyMask;
    // AddToManager refuses a component without states, so this is the first point at which it can
    // join.
    AddToManager();
}

AnimationState* Animation::GetState(const char* name)
{
    // A mere lookup can thus create the states and put the component into an update list.
    CreateStatesForClips();
    for (AnimationState* state : m_States)
    {
        if (state->GetName() == name)
            return state;
    }
    return nullptr;
}

AnimationState* Animation::GetStateWithClip(const AnimationClip* clip)
{
    CreateStatesForClips();
    // Compares clip pointers; when several states share the clip, the earliest in the list is
    // returned.
    for (AnimationState* state : m_States)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

int Animation::GetStateCount()
{
    CreateStatesForClips();
    return int(m_States.size());
}

AnimationState* Animation::GetStateAtIndex(int index)
{
    CreateStatesForClips();
    if (index < 0 || index >= int(m_States.size()))
        return nullptr;
    // The index is a position in m_States, so it shifts when an earlier state is destroyed.
    return m_States[std::size_t(index)];
}

void Animation::DestroyState(States::iterator it)
{
    // The pointer is taken out first, because the erase below invalidates the iterator. Queue
    // entries and active slots that refer to the state go before the state itself does.
    AnimationState* state = *it;
    std::erase_if(m_QueuedPlays, [state](const QueuedPlay& play) { return play.state == state; });
    for (int i = 0; i < m_ActiveStateCount; ++i)
        if (m_ActiveStates[i] == state)
            m_ActiveStates[i] = nullptr;
    m_States.erase(it);
    AnimationState::Destroy(state);
    // Other states may share the destroyed state's curve table.
    m_DirtyMask |= kRebindDirtyMask | kLayersDirtyMask;
}

// The default clip also has to be among the component's states; being set as m_Animation is not
// enough. True means that the request was passed on.
bool Animation::PlayDefaultAnimation(int mode)
{
    AnimationClip* clip = m_Animation;
    if (clip == nullptr)
        return false;
    AnimationState* state = GetStateWithClip(clip);
    if (state == nullptr)
    {
        TAVIX_LOG_AT("Default clip could not be found in attached animations list.", kLog, GetInstanceID());
        return false;
    }
    // Value 1 queues the state behind the others with no fade; other modes are handed on unchanged
    // and start at once, stopping queued plays.
    if (mode == kPlayQueuedDeprecated)
        QueueCrossFadeState(*state, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFadeState(*state, 0.0f, mode, true);
    return true;
}

// --- Properties ---

AnimationClip* Animation::GetClip() const
{
    return m_Animation;
}

void Animation::SetClip(AnimationClip* clip)
{
    // Changes the default only: no state is created for the clip and nothing starts playing.
    m_Animation = clip;
}

void Animation::SetClips(const Clips& clips)
{
    // States already built stay as they are; the new list is read only when CreateStatesForClips
    // finds none.
    m_Animations = clips;
}

void Animation::SetWrapMode(int mode)
{
    // A clip with mode 1 under a component with mode 2 starts with 1, and gets 2 once this is
    // called with 2. States built later follow the clip-first rule again.
    m_WrapMode = mode;
    for (AnimationState* state : m_States)
        state->SetWrapMode(mode);
}

void Animation::SetAnimatePhysics(bool animatePhysics)
{
    m_AnimatePhysics = animatePhysics;
    // Joining again moves the component between the physics and frame lists. Outside the manager
    // the flag is enough, as the next join reads it.
    if (IsInManager())
        AddToManager();
}

void Animation::SetLocalBounds(const AABB& bounds)
{
    // Stored before the switch, so that the new culling type finds the new bounds in place.
    m_UserAABB = bounds;
    SetCullingType(kCulling_BasedOnUserBounds);
}

AABB Animation::GetLocalBounds() const
{
    if (m_CullingType == kCulling_BasedOnClipBounds)
        return m_ClipBounds;
    if (m_CullingType == kCulling_BasedOnUserBounds)
        return m_UserAABB;
    // Without culling, or with culling by renderers, there are no local bounds to report.
    return AABB::zero;
}

bool Animation::GetIsPlaying() const
{
    // The enabled flag alone decides; a state's weight and time are not looked at.
    for (const AnimationState* state : m_States)
        if (state->GetEnabled())
            return true;
    return false;
}
