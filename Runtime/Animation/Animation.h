#pragma once
// Animation: plays keyframe clips on the hierarchy below its game object. It keeps the clips it may play, owns one
// AnimationState per clip plus queued copies, and is stepped once per frame (or per fixed step) by the
// AnimationManager while it is enabled, active, has states and is visible (or never culled).
//
// The class is implemented across files by concern:
//   Animation.cpp            the component: stored form, life cycle, states, manager membership, properties
//   Animation_Binding.cpp    binding clip curves to transforms, fields and materials (AnimationBinder.h)
//   Animation_Sampling.cpp   advancing the states, blending them in layers and writing the results
//   Animation_Playback.cpp   play, cross-fade, queue, stop, rewind, clips added and removed, synced layers
//   Animation_Culling.cpp    visibility from renderers or bounds, and what it does to the membership
// Main thread only.

#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animation/BoundCurve.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AnimationClip;
class Renderer;
class Transform;

class Animation : public Behaviour, public AnimationStateOwner
{
    TAVIX_DECLARE_OBJECT_CLASS(Animation, Behaviour, kClassIDAnimation)
    TAVIX_DECLARE_TRANSFER(Animation)
public:
    enum
    {
        kMaxActiveStates = 32
    };
    enum DirtyFlags
    {
        kRebindDirtyMask = 1 << 0,
        kLayersDirtyMask = 1 << 1,
    };
    // Play modes: stop or fade the states of every layer, not only the target's. The value kPlayQueuedDeprecated
    // given to Play or PlayDefaultAnimation queues instead.
    enum PlayMode
    {
        kStopSameLayer = 0,
        kPlayQueuedDeprecated = 1,
        kStopAll = 4,
    };
    enum QueueMode
    {
        kCompleteOthers = 0,
        kPlayNow = 2,
    };
    enum CullingType
    {
        kCulling_AlwaysAnimate = 0,
        kCulling_BasedOnRenderers = 1,
        kCulling_BasedOnClipBounds = 2,
        kCulling_BasedOnUserBounds = 3,
    };

    using States = EngineVector<AnimationState*>;
    using Clips = EngineVector<PPtr<AnimationClip>>;
    using BoundCurves = EngineVector<BoundCurve>;
    using AnimatedMaterials = EngineVector<AnimatedMaterial>;
    using Transforms = EngineVector<Transform*>;
    using Renderers = EngineVector<Renderer*>;
    struct QueuedPlay
    {
        int playMode = 0;
        float fadeLength = 0.0f;
        AnimationState* state = nullptr;
    };
    using QueuedPlays = EngineVector<QueuedPlay>;
    using SyncedLayers = EngineSet<int>;

    Animation(MemLabel label, SInt32 creationMode);

    // --- Object, Component and Behaviour overrides (Animation.cpp) ---
    void AwakeObject(AwakeMode awakeMode) override;
    void WillDeactivate(DeactivateMode mode) override;
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

    // --- AnimationStateOwner (Animation.cpp) ---
    Component& GetAnimationEventTarget() override { return *this; }

    // --- The component (Animation.cpp) ---
    // Builds one state per loadable clip when none exist yet.
    void CreateStatesForClips();
    // The first state of that exact name, or null (builds the states first).
    AnimationState* GetState(const char* name);
    AnimationState* GetStateWithClip(const AnimationClip* clip);
    int GetStateCount();
    // Null outside 0..count-1 (scripts raise "Animation State out of bounds!").
    AnimationState* GetStateAtIndex(int index);
    int GetClipCount() const { return int(m_Animations.size()); }
    // Plays the default clip with the mode; false when there is none or no state plays it.
    bool PlayDefaultAnimation(int mode);
    // The manager's join and leave: joins the physics or frame list when enabled, active, visible (or never
    // culled) and with states; leaving only unlinks.
    void AddToManager();
    void RemoveFromManager();
    bool IsInManager() const { return m_ManagerNode.is_attached(); }
    ListNode<Animation>& GetManagerNode() { return m_ManagerNode; }

    AnimationClip* GetClip() const;
    void SetClip(AnimationClip* clip);
    const Clips& GetClips() const { return m_Animations; }
    void SetClips(const Clips& clips);
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool play) { m_PlayAutomatically = play; }
    int GetWrapMode() const { return m_WrapMode; }
    // Also given to every state, even those whose clip has its own mode.
    void SetWrapMode(int mode);
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    void SetAnimatePhysics(bool animatePhysics);
    int GetCullingType() const { return m_CullingType; }
    AABB GetLocalBounds() const;
    // Stores the user bounds and switches to culling by them.
    void SetLocalBounds(const AABB& bounds);
    // True when any state is enabled; builds no states.
    bool GetIsPlaying() const;
    const States& GetStates() const { return m_States; }

    // --- Curve binding (Animation_Binding.cpp) ---
    void RebuildBindings();
    // Drops the bindings (and their target subscriptions) and marks them for rebuilding.
    void ClearCurveBindings();
    // A bound target is being destroyed: every binding goes; the next sample rebinds without it.
    static void OnTargetDestroyed(Object* destroyed, void* userData);
    const BoundCurves& GetBoundCurves() const { return m_BoundCurves; }
    const AnimatedMaterials& GetAnimatedMaterials() const { return m_AnimatedMaterials; }
    const Transforms& GetAnimatedTransforms() const { return m_AnimatedTransforms; }
    int GetTransformChangeMask() const { return m_TransformChangeMask; }

    // --- Sampling and blending (Animation_Sampling.cpp) ---
    // The per-update step with the game time in seconds.
    void UpdateWithTime(double time) { UpdateStatesAndSample(time); }
    void UpdateStatesAndSample(double time);
    // Samples the states as they stand, without advancing time.
    void SampleStates();

    // --- Playback (Animation_Playback.cpp) ---
    // Always true; a missing name is reported.
    bool Play(const char* name, int playMode);
    void CrossFade(const char* name, float fadeLength, int playMode);
    void Blend(const char* name, float targetWeight, float fadeLength);
    AnimationState* CrossFadeQueued(const char* name, float fadeLength, int queueMode, int playMode);
    void CrossFadeState(AnimationState& target, float fadeLength, int playMode, bool stopQueued);
    void BlendState(AnimationState& state, float targetWeight, float fadeLength);
    AnimationState* QueueCrossFadeState(AnimationState& state, float fadeLength, int queueMode, int playMode);
    void Stop();
    void StopByName(const char* name);
    void Rewind();
    void RewindByName(const char* name);
    bool IsPlaying(const char* name);
    // Applies the current pose without advancing time or firing events.
    void Sample();
    void SyncLayer(int layer) { m_SyncedLayers.insert(layer); }
    // firstFrame/lastFrame at their defaults (INT_MIN, INT_MAX) crop nothing.
    void AddClip(AnimationClip& clip, const EngineString& newName, int firstFrame, int lastFrame, bool addLoopFrame);
    void RemoveClip(AnimationClip& clip);
    void RemoveClip2(const char* name);
    // Per-update work of the playback commands.
    void SyncLayerTime(int layer);
    // True when a queued play started.
    bool UpdateQueuedPlays();

    // --- Culling (Animation_Culling.cpp) ---
    void SetCullingType(int type);
    void SetVisible(bool visible);
    void RecomputeVisibility();
    AABB GetWorldCullingBounds() const;
    void SetupRendererCulling();
    void ClearCullingRenderers();
    void RecomputeClipBounds();
    // A destroyed renderer leaves the list; when no renderer left is visible, the component leaves its update list.
    void RemoveCullingRenderer(Renderer& renderer);
    bool IsVisible() const { return m_Visible; }
    CulledAnimationLink& GetSceneCullingLink() { return m_SceneCullingLink; }

    static void InitializeClass();

protected:
    ~Animation() override;

private:
    friend class AnimationBinder;

    // Sampling steps (Animation_Sampling.cpp).
    bool CollectActiveStates();
    // What the blends of one sample leave for the steps after them (Animation_Sampling.cpp).
    struct BlendOutput;
    void BlendMasked(BlendOutput& output);
    void BlendGeneral(BlendOutput& output);
    void BlendAdditive(const BlendOutput& output);
    void NotifyTransformsChanged();
    void SortStates();
    // Playback helpers (Animation_Playback.cpp).
    AnimationState* CloneStateForQueue(AnimationState& state);
    // Culling helpers (Animation_Culling.cpp).
    void StartCulling();
    void CollectCullingRenderers(Transform& transform);
    // Destroys a state and drops queue entries that refer to it (Animation.cpp).
    void DestroyState(States::iterator it);

    // Stored.
    PPtr<AnimationClip> m_Animation;
    Clips m_Animations{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    int m_WrapMode = 0;
    bool m_PlayAutomatically = true;
    bool m_AnimatePhysics = false;
    int m_CullingType = kCulling_AlwaysAnimate;
    AABB m_UserAABB = AABB::zero;

    // Run time.
    States m_States{STLAllocator<AnimationState*>(kMemAnimation)};
    AnimationState* m_ActiveStates[kMaxActiveStates] = {};
    int m_ActiveStateCount = 0;
    BoundCurves m_BoundCurves{STLAllocator<BoundCurve>(kMemAnimation)};
    AnimatedMaterials m_AnimatedMaterials{STLAllocator<AnimatedMaterial>(kMemAnimation)};
    Transforms m_AnimatedTransforms{STLAllocator<Transform*>(kMemAnimation)};
    int m_TransformChangeMask = 0;
    int m_DirtyMask = 0;
    QueuedPlays m_QueuedPlays{STLAllocator<QueuedPlay>(kMemAnimation)};
    SyncedLayers m_SyncedLayers{std::less<int>(), STLAllocator<int>(kMemAnimation)};
    AABB m_ClipBounds = AABB::zero;
    bool m_Visible = false;
    Renderers m_CullingRenderers{STLAllocator<Renderer*>(kMemAnimation)};
    CulledAnimationLink m_SceneCullingLink{this};
    ListNode<Animation> m_ManagerNode{this};
};

void RegisterClass_Animation();
