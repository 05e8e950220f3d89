#pragma once
// MonoBehaviour: the component through which a script class runs on a game object, and the engine object behind
// every ScriptableObject. It names its script asset in "m_Script" and owns one managed object of the script class,
// its script instance, which is also its script wrapper. The engine's life-cycle events, the player loop's update
// lists, messages and GUI events become calls of the methods in the script's method cache; the behaviour also owns
// its running coroutines.
//
// The instance is bound while its native-pointer field is set. A script may destroy its own behaviour inside any
// call, so every sequence of calls tests IsInstanceBound again after each one. Without a usable script (missing,
// abstract, wrongly based) the behaviour keeps its data but has no instance and calls nothing.
//
// Main thread only, except that building the instance may load the script asset from a loading thread.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

struct Coroutine;

class MonoBehaviour : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(MonoBehaviour, Behaviour, kClassIDMonoBehaviour)
    TAVIX_DECLARE_TRANSFER(MonoBehaviour)
public:
    MonoBehaviour(MemLabel label, SInt32 creationMode);

    // --- Object overrides ---
    // Joins or leaves the lists, then runs or queues "Awake" (see the .cpp) and "OnValidate".
    void AwakeObject(AwakeMode awakeMode) override;
    // The script's "Reset" runs only in the editor: nothing here.
    void ResetFromSiblings() override {}
    // The game object's name, or "m_Name" without a game object (a ScriptableObject).
    const char* GetName() const override;
    void SetName(const char* name) override;
    // The stored layout follows the script class.
    bool HasPerInstanceTypeTree() const override { return true; }

    // --- Component overrides ---
    SInt32 MessageMask() override;
    // "OnDestroy" (and, for a ScriptableObject, "OnDisable") when "Awake" ran.
    void WillBeDestroyed() override;
    // Stops every coroutine (unless only a scene load deactivates it), then leaves the lists.
    void WillDeactivate(DeactivateMode mode) override;

    // --- Behaviour overrides ---
    void Update() override { RunPerFrameCall(kUpdateSlot); }
    void FixedUpdate() override { RunPerFrameCall(kFixedUpdateSlot); }
    void LateUpdate() override { RunPerFrameCall(kLateUpdateSlot); }
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

    // Runs "OnGUI" for one GUI event; true when the event was used (its type became 12). The event dispatch passes
    // the managed event record, the layout argument, the two end arguments and the begin argument through.
    virtual bool DoGUI(MonoObject* event, int layoutArgument, int endArgument1, int endArgument2, int beginArgument);

    // --- The script ---
    PPtr<MonoScript> GetScript() const { return PPtr<MonoScript>(m_Script); }
    // Stores a different script and rebuilds the instance (adopting the given managed object when not null),
    // leaving and rejoining the update lists around it.
    void SetScript(PPtr<MonoScript> script, MonoObject* adoptedInstance = nullptr);
    // Stores the reference alone, without an instance: for writers of data, which run without the managed runtime.
    void SetScriptReference(PPtr<MonoScript> script) { m_Script = script.GetInstanceID(); }
    // Replaces the script instance; warns when the script cannot give one.
    void RebuildScriptInstance(MonoObject* adoptedInstance);
    // Detaches and forgets the script instance.
    void ReleaseScriptInstance();

    MonoObject* GetInstance() const { return m_Instance; }
    bool IsInstanceBound() const;
    ScriptClassStatus GetClassStatus() const { return m_ClassStatus; }
    MonoClass* GetClass() const { return m_Class; }
    // The method of a cache slot; null without an instance or method.
    MonoMethod* GetMethod(int slot) const;
    // The method of a message's slot.
    MonoMethod* GetMessageMethod(int messageID) const
    {
        return messageID >= 0 ? GetMethod(kScriptMethodSlotCount + messageID) : nullptr;
    }
    EngineString GetScriptClassName() const;
    EngineString GetScriptFullClassName() const;
    bool IsAwakeDone() const { return m_AwakeDone; }
    bool IsStartDone() const { return m_StartDone; }
    // Set once the behaviour's destruction has begun (its OnDestroy runs or has run).
    bool IsDestroying() const { return m_Destroying; }

    // --- Calls ---
    // Calls the slot's method when the game object is active.
    void CallMethod(int slot);
    // Calls the method without the activity test.
    void CallMethodInactive(MonoMethod* method);
    // Calls a parameterless instance method of the class or its bases by name; false when there is none.
    bool CallMethodByName(const char* name);
    // The method of that exact name in the script's method map; null without an instance.
    MonoMethod* FindCachedMethod(const char* name) const;
    // "Awake" when due (the body of the delayed awake call).
    void RunAwakeCall();
    // "Main" then "Start" once (the body of the delayed start call); false when they destroyed the behaviour.
    bool RunStartCall();
    // A ScriptableObject about to be unloaded gets "OnDisable"; true when its instance is still bound.
    bool WillUnloadScriptableObject();

    // Invokes the method with no argument or one converted argument; see the .cpp for the passing rules. An
    // exception is reported in the behaviour's name, stored in *exception and gives null.
    MonoObject* InvokeWithArgument(MonoMethod* method, MonoObject* argument, MonoObject** exception);
    // Invokes the method and starts a coroutine on an enumerator result; the coroutine or null (also when the method
    // destroyed the behaviour).
    Coroutine* CallMethodAndStartCoroutine(MonoMethod* method, MonoObject* argument);
    // After a call of the method on the behaviour with this ID, which the call may have destroyed: starts a
    // coroutine on the call's enumerator result while the behaviour lives; the coroutine or null.
    static Coroutine* StartCoroutineAfterCall(SInt32 instanceID, MonoMethod* method, MonoObject* result);
    Coroutine* StartCoroutineIfEnumeratorMethod(MonoMethod* method, MonoObject* result);

    // --- GUI ---
    // The managed IDList of this behaviour's controls, made on first use and remade when it went stale.
    MonoObject* GetGUIIDList();
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }
    ListNode<MonoBehaviour>& GetGUINode() { return m_GUINode; }
    // Links the render manager's "OnRenderObject" list while the behaviour is in the update lists.
    ListNode<Behaviour>& GetRenderObjectNode() { return m_RenderObjectNode; }

    // --- Coroutines ---
    // StartCoroutine with an enumerator: the managed Coroutine object, or null when it finished at once.
    MonoObject* StartCoroutineManaged(MonoObject* enumerator);
    // StartCoroutine with a method name and an optional argument.
    Coroutine* StartCoroutineNamed(const char* name, MonoObject* argument);
    // The same wrapped in a managed Coroutine object.
    MonoObject* StartCoroutineNamedManaged(const char* name, MonoObject* argument);
    // Stops the coroutines of that method that wait for a frame, a time or a fixed step.
    void StopCoroutineNamed(const char* name);
    void StopAllCoroutines();
    List<Coroutine>& GetCoroutineList() { return m_Coroutines; }

    // Installs the message handler of class 114, the stored-field renames and the unused-asset collection's calls
    // for script behaviours; the clean-up removes those calls.
    static void InitializeClass();
    static void CleanupClass();

protected:
    // Releases the instance and stops the coroutines under the object-registry lock.
    ~MonoBehaviour() override;

private:
    // The start call when still due, then the slot's method (the per-frame lists' calls).
    void RunPerFrameCall(int slot);
    // A ScriptableObject's "OnDisable" and "OnDisableINTERNAL"; false when they destroyed it.
    bool CallScriptableObjectDisable();
    void FreeGUIState();
    MonoScript* ResolveScript() const;

    SInt32 m_Script = 0;
    EngineString m_Name;
    MonoObject* m_Instance = nullptr;
    MonoClass* m_Class = nullptr;
    // The script's own cache and map, read through it on every call: a rebind of the script refills them in place.
    const ScriptMethodCache* m_MethodCache = nullptr;
    const ScriptMethodMap* m_Methods = nullptr;
    ScriptClassStatus m_ClassStatus = kScriptClassNotInitialized;
    SInt32 m_ExecutionOrder = 0;

    List<Coroutine> m_Coroutines;
    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_FixedUpdateNode{this};
    BehaviourListNode m_LateUpdateNode{this};
    ListNode<MonoBehaviour> m_GUINode{this};
    ListNode<Behaviour> m_RenderObjectNode{this};

    bool m_AwakeDone = false;
    bool m_StartDone = false;
    bool m_UseGUILayout = true;
    bool m_Destroying = false;
    UInt32 m_GUIIDListHandle = 0; // the GUI state: a handle on the managed IDList, 0 until first use
};

// The audio filter of a behaviour whose script has "OnAudioFilterRead" lives in the script bindings, which see the
// audio library beside this one; they register these calls at start-up. Without them nothing is filtered.
struct MonoBehaviourAudioFilterHooks
{
    // The behaviour joined the update lists and its script reads audio: its filter is made when missing and switched
    // on.
    void (*Joined)(MonoBehaviour& behaviour);
    // The behaviour left the update lists: its filter, if any, is switched off.
    void (*Left)(MonoBehaviour& behaviour);
    // The behaviour is being destroyed: its filter, if any, goes with it.
    void (*Destroyed)(MonoBehaviour& behaviour);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetMonoBehaviourAudioFilterHooks(const MonoBehaviourAudioFilterHooks* hooks);

// Scripts that draw for cameras ("OnRenderImage" filters of the camera on their game object, the render manager's
// "OnRenderObject" list) reach the camera library through the script bindings, which register these calls at
// start-up. Without them such scripts are never called to draw.
struct MonoBehaviourRenderHooks
{
    // The behaviour joined the update lists: its filter and render-object node are registered where its script has
    // the methods.
    void (*Joined)(MonoBehaviour& behaviour);
    // The behaviour left the update lists: its filter leaves the camera's chain.
    void (*Left)(MonoBehaviour& behaviour);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetMonoBehaviourRenderHooks(const MonoBehaviourRenderHooks* hooks);

// The behaviour of the instance ID (loaded when needed) when it is a MonoBehaviour; null otherwise.
MonoBehaviour* PPtrToMonoBehaviour(SInt32 instanceID);
// Cancels the delayed calls of, and releases, every behaviour whose script is the one with this instance ID.
void ReleaseScriptInstancesOfScript(SInt32 scriptInstanceID);

// Installs the general message handler of class 114 and its can-handle test (class initialization).
void InstallMonoBehaviourMessageHandler();
// The image filter's callback: "OnRenderImage" with the wrappers of the two render textures.
void RenderImageFilter(MonoBehaviour& behaviour, Object* source, Object* destination);

// The event queue's list of GUI behaviours: MonoBehaviours with "OnGUI" join it while enabled and active.
List<MonoBehaviour>& GetGUIBehaviourList();

void RegisterClass_MonoBehaviour();
