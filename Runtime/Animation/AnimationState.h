#pragma once
// AnimationState: the play state of one clip inside an animation component: its time, speed, weight, wrap mode,
// layer, blend mode and fades, the transforms it animates, and the bookkeeping that fires the clip's events as the
// time passes them. The component creates, updates, samples and destroys its states; scripts see a state through
// the managed AnimationState class. States are not engine objects and are never stored.
//
// Two times are kept: the unwrapped play time (double, clip seconds) and the wrapped time folded into the clip's
// range by the wrap mode, which sampling uses. Event callbacks run inside UpdateAnimationState and may call any
// operation of the state (stop it, rewind it, halt or reverse it), of its component, or destroy either: the update
// re-reads the state after every callback, and a state released by its owner during its own update is deleted only
// when that update returns.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/Types.h"

class AnimationClip;
class AnimationState;
class Component;
class Transform;
struct AnimationEvent;

// What a state needs of the component that owns it. The component implements it; tests use their own.
class AnimationStateOwner
{
public:
    // The component whose game object's scripts receive the state's events.
    virtual Component& GetAnimationEventTarget() = 0;
    // Delivers one event of the state; by default to the scripts of the target's game object.
    virtual void DeliverAnimationEvent(AnimationEvent& event, AnimationState& state);

protected:
    ~AnimationStateOwner() = default;
};

class AnimationState
{
public:
    enum Flags : UInt32
    {
        kFading = 0x001,
        kEnabled = 0x002,
        kStopWhenFaded = 0x004,
        kAutoDelete = 0x008,
        kOwnsCurveTable = 0x010,
        kAutomaticFadeStarted = 0x020,
        kToBeDeleted = 0x040,
        kHasEvents = 0x080,
        kQueuedCopy = 0x100,
        kEventStateMask = 0x600,
    };
    // The two event-state bits, shifted down.
    enum EventState
    {
        kEventIndexValid = 0,
        kEventSearchDue = 1,
        kEventSearchFoundNothing = 2,
        kEventHalted = 3, // a callback stopped play exactly at an event
    };
    enum DirtyBits
    {
        kCurveMasksDirty = 1,
        kLayerOrderDirty = 2,
    };
    enum BlendMode
    {
        kBlend = 0,
        kAdditive = 1,
    };
    using MixingTransforms = EngineMap<SInt32, bool>;

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    // Deletes a state made with TAVIX_NEW(AnimationState, kMemAnimation); null is ignored. A state whose update is
    // running (the caller is one of its event callbacks) fires nothing more and is deleted when the update returns.
    static void Destroy(AnimationState* state);
    // True while UpdateAnimationState runs on this state.
    bool IsUpdating() const { return m_UpdateDepth > 0; }

    // Starts over on the clip (joining its users; null: none): disabled at time 0 with weight 0 and speed 1, the
    // game-time clock at gameTime, an event search due.
    void Init(const EngineString& name, AnimationClip* clip, double gameTime, int wrapMode, bool queuedCopy);

    // Advances the time by the game time passed since the last update, firing the events passed, then the fades.
    // True when the state stopped during this update (and when it was destroyed by one of its callbacks).
    bool UpdateAnimationState(double gameTime, AnimationStateOwner& owner);

    // Enabling a disabled state restarts its game-time clock at the time manager's current time.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return (m_Flags & kEnabled) != 0; }
    // Moves the play time; the next update searches the next event from there.
    void SetTime(double time);
    double GetTime() const { return m_Time; }
    float GetWrappedTime() const { return m_WrappedTime; }
    // 0 default, 1 once, 2 loop, 4 ping-pong, 8 clamp forever; any other value plays unwrapped and logs.
    void SetWrapMode(int mode);
    int GetWrapMode() const { return m_WrapMode; }
    // Negative speeds play backwards. A new sign searches the next event; a state halted at an event moves past it.
    void SetSpeed(float speed);
    float GetSpeed() const { return m_Speed; }
    // The speed that advances the time; the component sets it alone while it keeps a layer in step.
    void SetEffectiveSpeed(float speed) { m_EffectiveSpeed = speed; }
    float GetEffectiveSpeed() const { return m_EffectiveSpeed; }
    float GetStopTime() const { return m_StopTime; }

    // Moves the weight to the target over the length in game seconds; a second fade to the same target keeps the
    // faster of the two.
    void Fade(float target, float length, bool stopWhenFaded);
    // Sets the weight and ends any fade.
    void SetWeightImmediate(float weight, bool stopWhenFaded);
    // Scripts write the weight directly: no fade flag changes.
    void SetWeight(float weight) { m_Weight = weight; }
    float GetWeight() const { return m_Weight; }
    // Has a clip, is enabled and weighs more than 0.0001: the component samples it.
    bool IsWeighing() const { return m_Clip != nullptr && GetEnabled() && m_Weight > 0.0001f; }
    float GetFadeTarget() const { return m_FadeTarget; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    bool IsFading() const { return (m_Flags & kFading) != 0; }
    // Once and default states begin fading out this long (in clip time) before their stop time.
    void SetAutoFadeLength(float length) { m_AutoFadeLength = length; }
    // Moves the weight one step of the fade; true when the fade reached its target and stopped the state.
    bool UpdateWeight(float step, bool force);
    // The automatic fade-out before the stop time, then the running fade; true when the state stopped.
    bool UpdateFading(float deltaTime);

    // Disables and rewinds to time 0; the weight stays. An enabled auto-delete copy is flagged for deletion.
    void Stop();

    // Transforms this state animates (none listed: all). Instance IDs; an entry already listed keeps its flag.
    void AddMixingTransform(Transform* transform, bool recursive);
    // Logs when the transform was not listed.
    void RemoveMixingTransform(Transform* transform);
    // Whether the state animates the transform: a listed one, or one below a recursive entry.
    bool ShouldMixTransform(const Transform& transform) const;
    const MixingTransforms& GetMixingTransforms() const { return m_MixingTransforms; }

    // Brackets one sampling pass of a state that stopped in this update, at the time it stopped.
    void PrepareFinalSample();
    void RestoreAfterFinalSample();

    // The state's own zeroed table of count entries (none for count <= 0).
    void AllocateCurveTable(int count);
    // Uses the other state's table without owning it.
    void ShareCurveTable(const AnimationState& other);
    // Frees an owned table; a shared one is only forgotten.
    void FreeCurveTable();
    UInt32* GetCurveTable() const { return m_CurveTable; }

    // Installed as the clip class's change callback at start-up.
    static void OnClipChanged(AnimationClip* clip, List<AnimationState>& users);

    // Script properties that are more than a field.
    float GetNormalizedTime() const;
    void SetNormalizedTime(float value);
    float GetNormalizedSpeed() const;
    void SetNormalizedSpeed(float value);
    float GetLength() const { return m_ClipRange.second; }
    void SetLayer(int layer);
    int GetLayer() const { return m_Layer; }
    void SetBlendMode(int mode) { m_BlendMode = mode; }
    int GetBlendMode() const { return m_BlendMode; }
    void SetName(const EngineString& name) { m_Name = name; }
    const EngineString& GetName() const { return m_Name; }
    void SetParentName(const EngineString& name) { m_ParentName = name; }
    const EngineString& GetParentName() const { return m_ParentName; }
    AnimationClip* GetClip() const { return m_Clip; }
    std::pair<float, float> GetClipRange() const { return m_ClipRange; }

    UInt32 GetFlags() const { return m_Flags; }
    // The flags the component manages (auto-delete, to be deleted).
    void SetFlag(UInt32 flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
    EventState GetEventState() const { return EventState((m_Flags & kEventStateMask) >> 9); }
    int GetEventIndex() const { return m_EventIndex; }
    // Read and cleared by the component.
    int GetDirtyMask() const { return m_DirtyMask; }
    void ClearDirtyMask() { m_DirtyMask = 0; }

    // The handle slot of the state's managed object (0 while none was made).
    UInt32* GetScriptHandleSlot() { return &m_ScriptHandle; }

    // The clip's range folding of a time by a wrap mode.
    static float WrapTime(float time, std::pair<float, float> range, int wrapMode);

private:
    float WrapTime(float time) const { return WrapTime(time, m_ClipRange, m_WrapMode); }
    void UpdateStopTime();
    void SetEventState(EventState state) { m_Flags = (m_Flags & ~UInt32(kEventStateMask)) | (UInt32(state) << 9); }
    // Fires the events between the wrapped time and the window end in the direction; d, e and negate map an
    // event's time to the play time, should a callback reverse or halt play there. True when the window was done.
    bool FireEvents(float windowEnd, bool forward, float d, double e, bool negate, AnimationStateOwner& owner);
    // Wraps the time by the mode and fires the events passed; the new wrapped time.
    float AdvanceAndFire(double oldTime, double newTime, float w0, float delta, AnimationStateOwner& owner);
    // Released by its owner while updating: fires nothing more, deleted when the update returns.
    bool IsReleased() const { return m_Released; }

    UInt32 m_ScriptHandle = 0;
    UInt32* m_CurveTable = nullptr;
    float m_Weight = 0.0f;
    float m_WrappedTime = 0.0f;
    double m_Time = 0.0;
    double m_LastGameTime = 0.0;
    int m_Layer = 0;
    float m_Speed = 1.0f;
    float m_EffectiveSpeed = 1.0f;
    float m_StopTime = 0.0f;
    float m_AutoFadeLength = 0.0f;
    float m_FadeTarget = 0.0f;
    UInt32 m_Flags = UInt32(kEventSearchDue) << 9;
    int m_EventIndex = -1;
    int m_DirtyMask = kCurveMasksDirty | kLayerOrderDirty;
    int m_WrapMode = 0;
    int m_BlendMode = kBlend;
    float m_FadeSpeed = 0.0f;
    float m_FinalWrappedTime = 0.0f;
    float m_SavedWeight = 0.0f;
    std::pair<float, float> m_ClipRange{0.0f, 0.0f};
    AnimationClip* m_Clip = nullptr;
    ListNode<AnimationState> m_ClipUserNode{this};
    EngineString m_Name;
    EngineString m_ParentName;
    MixingTransforms m_MixingTransforms;
    // Counts the writes of the wrapped time by operations, so an update knows whether a callback moved it.
    UInt32 m_TimeWrites = 0;
    int m_UpdateDepth = 0;
    bool m_Released = false;
};
