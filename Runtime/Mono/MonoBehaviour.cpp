/*
 * Ties an engine object to one managed object of its script class and turns engine events into
 * calls on it. SetScript stores the script's ID, and RebuildScriptInstance makes the managed
 * object and takes the script's method tables; waking, joining or leaving the update lists,
 * per-frame updates and destruction then find a method by slot and call it. Any such call may
 * destroy the behaviour, so sequences of calls save the instance ID first and look it up again
 * before they touch members. m_AwakeDone and m_StartDone keep these paths from running "Awake", or
 * "Main" and "Start", twice.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Mono/AssetBundleScriptHooks.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedExceptionReport.h"
#include "Runtime/Mono/ManagedMethodLookup.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptComponentRules.h"
#include "Runtime/Mono/ScriptFieldTransfer.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/GarbageCollectSharedAssets.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/dynamic_array.h"

#include "Runtime/Serialize/TransferImplementation.h"

#include <type_traits>

namespace
{
// The first-frame calls are due at once: "Awake" (-1000 s) runs before "Start" (-10 s) in the same pass, and
// both before any call scheduled for the current time.
constexpr float kDelayedAwakeTime = -1000.0f;
constexpr float kDelayedStartTime = -10.0f;
constexpr SInt32 kFirstFrameCallModes = kRunFixedFrameRate | kRunDynamicFrameRate | kRunStartupFrame;

// Whether the object of the ID still exists; script code may destroy the behaviour that called it.
bool StillExists(SInt32 instanceID)
{
    // The lookup goes by ID because a pointer kept across a script call may already point at freed
    // memory.
    return Object::FindByInstanceID(instanceID) != nullptr;
}

// The cast is unchecked: this function may only be queued with the ID of a MonoBehaviour, as
// AwakeObject does.
void DelayedAwakeCall(Object* object, void*)
{
    static_cast<MonoBehaviour*>(object)->RunAwakeCall();
}

// The result of RunStartCall is dropped because nothing here touches the behaviour after it.
void DelayedStartCall(Object* object, void*)
{
    static_cast<MonoBehaviour*>(object)->RunStartCall();
}

// Passes the start function along with the ID, so the request covers the queued start call and not
// a queued "Awake" of the same behaviour. Without a manager there is nothing to cancel.
void CancelDelayedStartCall(SInt32 instanceID)
{
    if (DelayedCallManager* manager = DelayedCallManager::Instance())
        manager->CancelCalls(instanceID, &DelayedStartCall, nullptr, nullptr);
}

void WarnInstanceMissing(const EngineString& message, const Object& behaviour)
{
    WarningStringObject(message, &behaviour);
}

// A wrapper no longer names its engine object once both of its fields are cleared.
void ClearWrapperFields(MonoObject* wrapper)
{
    // The fields are reached by byte offset from the start of the managed object, so the
    // MonoObjectLayout constants must match the layout the runtime gives the wrapper class.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(wrapper);
    *reinterpret_cast<SInt32*>(bytes + MonoObjectLayout::kWrapperInstanceIDOffset) = 0;
    *reinterpret_cast<void**>(bytes + MonoObjectLayout::kWrapperCachedPtrOffset) = nullptr;
}
} // namespace

List<MonoBehaviour>& GetGUIBehaviourList()
{
    // A function-local static is built on the first call, so the list is ready whichever
    // translation unit asks for it first.
    static List<MonoBehaviour> list;
    return list;
}

// --- Stored form ---

// The behaviour's own fields, then the script instance's serializable fields, whose layout follows the script class
// (the type tree is built per object). Readers set the script first, so the fields read are those of the class the
// read reference names; a behaviour without a script instance stores and reads no script fields.
template <class TransferFunction> void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The read goes into a copy, so m_Script still holds the old ID when SetScript compares the
    // two. Reading straight into m_Script would make them equal, and the instance would not be
    // rebuilt.
    PPtr<MonoScript> script(m_Script);
    transfer.Transfer(script, "m_Script");
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);
    // The name has a variable length; aligning after it lets the script's fields start on an
    // aligned position.
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        SetScript(script);
    else if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // A remap that does not write back must leave the behaviour alone, and an unchanged ID
        // needs no call: SetScript would only repeat its warning for ID 0.
        if (transfer.IsWritingBack() && script.GetInstanceID() != m_Script)
            SetScript(script);
    }
    // Tested only after SetScript, which may have just made the instance or failed to make one.
    if (m_Instance == nullptr || m_Class == nullptr)
        return;
    // The safe reader is told the script class's own name, as the fields that follow belong to
    // that class and not to MonoBehaviour.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        transfer.SetCurrentTypeName(gMono.mono_class_get_name(m_Class));
    BeginScriptTransfer(transfer, m_Instance, m_Class);
}

TAVIX_IMPLEMENT_TRANSFER(MonoBehaviour)
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(MonoBehaviour, kConcreteClass, &MonoBehaviour::InitializeClass,
                                        &MonoBehaviour::CleanupClass)

// --- Construction and destruction ---

MonoBehaviour::MonoBehaviour(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

namespace
{
// Both hook tables are kept by pointer, not copied. Every use tests the table and then the entry,
// so a table may leave entries null.
const MonoBehaviourAudioFilterHooks* g_AudioFilterHooks = nullptr;
const MonoBehaviourRenderHooks* g_RenderHooks = nullptr;
} // namespace

void SetMonoBehaviourAudioFilterHooks(const MonoBehaviourAudioFilterHooks* hooks)
{
    g_AudioFilterHooks = hooks;
}

void SetMonoBehaviourRenderHooks(const MonoBehaviourRenderHooks* hooks)
{
    g_RenderHooks = hooks;
}

MonoBehaviour::~MonoBehaviour()
{
    // The filter goes first: the mixer thread may be calling the script instance released below.
    if (g_AudioFilterHooks != nullptr && g_AudioFilterHooks->Destroyed != nullptr)
        g_AudioFilterHooks->Destroyed(*this);
    {
        // The registry lock is held over both steps, so a thread that takes the same lock cannot
        // meet a behaviour with its instance gone and its coroutines still running.
        ObjectRegistryLock lock;
        ReleaseScriptInstance();
        StopAllCoroutines();
    }
    FreeGUIState();
    // The list nodes are members of this object. A node left linked would leave its list pointing
    // into freed memory.
    m_UpdateNode.Unlink();
    m_FixedUpdateNode.Unlink();
    m_LateUpdateNode.Unlink();
    m_GUINode.Unlink();
    m_RenderObjectNode.Unlink();
    m_Coroutines.Clear();
}

// --- Names ---

const char* MonoBehaviour::GetName() const
{
    if (GameObject* gameObject = ResolveGameObject())
        return gameObject->GetName();
    return m_Name.c_str();
}

// On a game object this renames the game object and leaves m_Name untouched. Otherwise the name is
// stored here, a null one as the empty string.
void MonoBehaviour::SetName(const char* name)
{
    if (GameObject* gameObject = ResolveGameObject())
        gameObject->SetName(name);
    else
        m_Name = name != nullptr ? name : "";
}

// --- The script and its instance ---

MonoScript* MonoBehaviour::ResolveScript() const
{
    Object* object = FindOrLoadObjectAnyThread(m_Script);
    // An ID that resolves to an object of another class gives null rather than a wrong cast.
    return Object::ClassDerivesFrom(object, MonoScript::kClassID) ? static_cast<MonoScript*>(object) : nullptr;
}

bool MonoBehaviour::IsInstanceBound() const
{
    // The two tests differ: managed code may still hold an object whose native pointer has been
    // cleared, and then m_Instance can be set while the instance is not bound.
    return m_Instance != nullptr && ManagedWrapperCachedPtr(m_Instance) != nullptr;
}

MonoMethod* MonoBehaviour::GetMethod(int slot) const
{
    // Slots outside the cache give null, so callers may ask for any slot without a range test.
    // With 40 entries, for example, slots 0 to 39 are read, while -1 and 40 give null.
    if (m_Instance == nullptr || m_MethodCache == nullptr || slot < 0 || std::size_t(slot) >= m_MethodCache->size())
        return nullptr;
    return (*m_MethodCache)[slot].GetMethod();
}

EngineString MonoBehaviour::GetScriptClassName() const
{
    MonoScript* script = ResolveScript();
    return script != nullptr ? script->GetScriptClassName() : EngineString();
}

EngineString MonoBehaviour::GetScriptFullClassName() const
{
    MonoScript* script = ResolveScript();
    return script != nullptr ? script->GetFullClassName() : EngineString();
}

void MonoBehaviour::SetScript(PPtr<MonoScript> script, MonoObject* adoptedInstance)
{
    // The same ID keeps the existing instance, and an adoptedInstance passed with it is not used.
    // Only ID 0 warns here, since a rebuild, which would give the warning otherwise, is not
    // reached.
    if (script.GetInstanceID() == m_Script)
    {
        if (m_Script == 0)
            WarnInstanceMissing("The referenced script on this Behaviour is missing!", *this);
        return;
    }
    // The ID changes before the lists are left, but m_Instance, m_Class and the method cache still
    // belong to the old script, so the old "OnDisable" runs on the old object.
    m_Script = script.GetInstanceID();
    const bool wasInLists = IsInUpdateLists();
    if (wasInLists)
    {
        // The old script's "OnDisable" may destroy this behaviour.
        const SInt32 instanceID = GetInstanceID();
        RemoveFromUpdateLists();
        if (!StillExists(instanceID))
            return;
    }
    RebuildScriptInstance(adoptedInstance);
    // Rejoins only a behaviour that was in the lists before. A behaviour still being read has not
    // joined yet and does so later through AwakeObject.
    if (wasInLists)
        UpdateEnabledState();
}

void MonoBehaviour::RebuildScriptInstance(MonoObject* adoptedInstance)
{
    // Releasing first clears the class, cache and map, so each early return below leaves a
    // behaviour that consistently has no instance.
    ReleaseScriptInstance();

    MonoScript* script = ResolveScript();
    ScriptClassStatus status = kScriptClassNotInitialized;
    MonoClass* klass = nullptr;
    if (script != nullptr)
    {
        klass = script->GetClass();
        status = script->GetClassStatus();
    }

    if (script == nullptr)
        WarnInstanceMissing("The referenced script on this Behaviour is missing!", *this);
    else if (status == kScriptClassMissing)
    {
        WarnInstanceMissing(FormatString("The class defined in script file named '%s' does not match the file name!",
                                         script->GetName()),
                            *this);
        // The text above suits a misnamed class; a missing or unloadable assembly needs its own.
        const EngineString reason = script->DescribeMissingClass();
        if (!reason.empty())
            WarnInstanceMissing(reason, *this);
    }
    else if (status == kScriptWrongBaseClass)
        WarnInstanceMissing(FormatString("The class defined in the script file named '%s' is not derived from "
                                         "MonoBehaviour or ScriptableObject!",
                                         script->GetName()),
                            *this);
    else if (status == kScriptClassAbstract)
        WarnInstanceMissing(FormatString("The class in script file named '%s' is abstract. Change script to be not "
                                         "abstract!",
                                         script->GetScriptClassName().c_str()),
                            *this);
    else if (status == kScriptClassNotInitialized)
        WarnInstanceMissing(FormatString("The class in script file named '%s' is not yet initialized!",
                                         script->GetScriptClassName().c_str()),
                            *this);

    // The status is kept for unusable scripts too. A usable status does not prove that there is an
    // instance, because creating the object below may still fail; test m_Instance or
    // IsInstanceBound for that.
    m_ClassStatus = status;
    if (status != kBehaviourScript && status != kScriptableObjectScript)
        return;

    // An adopted object was created elsewhere, so it is only attached and its constructor is not
    // called here.
    if (adoptedInstance != nullptr)
    {
        m_Class = klass;
        m_Instance = AttachScriptWrapper(adoptedInstance, this);
    }
    else
    {
        // A class the runtime cannot lay out or initialise (a damaged assembly, a field of a type it cannot load)
        // yields no object: the behaviour stays without an instance and calls nothing.
        MonoObject* instance = gMono.mono_object_new(gMono.mono_domain_get(), klass);
        if (instance == nullptr)
        {
            WarnInstanceMissing(FormatString("The class '%s' in script file named '%s' could not be instantiated: the "
                                             "runtime cannot load or lay out the class!",
                                             script->GetFullClassName().c_str(), script->GetName()),
                                *this);
            return;
        }
        // The class and wrapper are set before the constructor runs, so script code in it can
        // already reach this engine object. The method cache is still null at that point, so
        // GetMethod gives null and no slot call can enter a half-constructed instance. An
        // exception from the constructor is reported, but the instance stays in use.
        m_Class = klass;
        m_Instance = AttachScriptWrapper(instance, this);
        MonoObject* exception = nullptr;
        CallParameterlessConstructor(m_Instance, &exception);
        if (exception != nullptr)
            ReportManagedException(exception, GetInstanceID());
    }
    // These point into the script object, so they must be dropped before it goes away;
    // ReleaseScriptInstancesOfScript does that for all behaviours of one script.
    m_MethodCache = &script->GetMethodCache();
    m_Methods = &script->GetMethodMap();
}

// Cuts the link from both sides: the behaviour forgets the managed object, and the object's fields
// stop naming the behaviour, so references that scripts still hold see it as unbound. m_AwakeDone
// and m_StartDone are kept, so an instance rebuilt later gets no second "Awake" or "Start" from
// the life cycle.
void MonoBehaviour::ReleaseScriptInstance()
{
    if (m_Instance != nullptr)
    {
        // The local copy is needed because m_Instance is cleared before the object's own fields
        // are.
        MonoObject* instance = m_Instance;
        m_Instance = nullptr;
        SetScriptWrapper(nullptr);
        ClearWrapperFields(instance);
    }
    FreeGUIState();
    m_Class = nullptr;
    m_MethodCache = nullptr;
    m_Methods = nullptr;
    m_ClassStatus = kScriptClassNotInitialized;
}

void MonoBehaviour::FreeGUIState()
{
    if (m_GUIIDListHandle != 0)
        FreeScriptObjectHandleSlot(&m_GUIIDListHandle);
}

MonoBehaviour* PPtrToMonoBehaviour(SInt32 instanceID)
{
    Object* object = FindOrLoadObjectAnyThread(instanceID);
    return Object::ClassDerivesFrom(object, MonoBehaviour::kClassID) ? static_cast<MonoBehaviour*>(object) : nullptr;
}

void ReleaseScriptInstancesOfScript(SInt32 scriptInstanceID)
{
    // ID 0 means no script; without this test it would match every behaviour that has none.
    if (scriptInstanceID == 0)
        return;
    dynamic_array<Object*> behaviours(kMemTempAlloc);
    Object::FindObjectsOfClass(MonoBehaviour::kClassID, &behaviours, false);
    for (Object* object : behaviours)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
        if (behaviour->GetScript().GetInstanceID() != scriptInstanceID)
            continue;
        // Calls queued for the old instance, such as a delayed "Awake" or "Start", are cancelled
        // before the instance goes, so they cannot run against a later one.
        if (DelayedCallManager* manager = DelayedCallManager::Instance())
            manager->CancelAllCalls(behaviour->GetInstanceID());
        behaviour->ReleaseScriptInstance();
    }
}

// --- Calls ---

void MonoBehaviour::CallMethod(int slot)
{
    // The GetMethod test also proves that the cache exists and the slot is in range, which makes
    // the direct index below valid.
    if (GetMethod(slot) != nullptr && IsActive())
        CallManagedMethodFor(GetInstanceID(), (*m_MethodCache)[slot], m_Instance);
}

void MonoBehaviour::CallMethodInactive(MonoMethod* method)
{
    if (m_Instance == nullptr || method == nullptr)
        return;
    CallManagedMethodFor(GetInstanceID(), method, m_Instance, nullptr);
}

// True means that the method was found and called, not that it finished without an exception.
bool MonoBehaviour::CallMethodByName(const char* name)
{
    if (m_Instance == nullptr)
        return false;
    MonoMethod* method = FindManagedInstanceMethodWithoutParameters(m_Class, name);
    if (method == nullptr)
        return false;
    CallMethodInactive(method);
    return true;
}

MonoMethod* MonoBehaviour::FindCachedMethod(const char* name) const
{
    if (m_Instance == nullptr || m_Methods == nullptr)
        return nullptr;
    auto found = m_Methods->find(name);
    return found != m_Methods->end() ? found->second : nullptr;
}

void MonoBehaviour::RunAwakeCall()
{
    // An inactive behaviour leaves m_AwakeDone false, so a later activation can still run "Awake".
    if (m_AwakeDone || m_Instance == nullptr || !IsActive())
        return;
    // Set before the call, so that "Awake" code which activates objects or adds itself to lists
    // cannot start a second "Awake" from inside the first.
    m_AwakeDone = true;
    CallMethod(kAwakeSlot);
}

// Reached from the delayed start call and from the per-frame calls, whichever comes first; the
// later one finds m_StartDone set and gets true at once. If a fixed step comes before the queued
// call, for example, "Start" runs just before that "FixedUpdate" and the queued call then does
// nothing.
bool MonoBehaviour::RunStartCall()
{
    if (m_StartDone)
        return true;
    m_StartDone = true;
    const SInt32 instanceID = GetInstanceID();
    if (MonoMethod* main = GetMethod(kMainSlot))
    {
        CallMethodAndStartCoroutine(main, nullptr);
        if (!StillExists(instanceID))
            return false;
    }
    // Looked up only after "Main", which may have released the instance; GetMethod then gives null
    // and "Start" is skipped.
    if (MonoMethod* start = GetMethod(kStartSlot))
        CallMethodAndStartCoroutine(start, nullptr);
    return StillExists(instanceID);
}

// --- Life cycle ---

void MonoBehaviour::AwakeObject(AwakeMode awakeMode)
{
    // The messages a game object can receive depend on the scripts on it, so its cached mask is
    // dropped before this behaviour takes part.
    if (GameObject* gameObject = ResolveGameObject())
        gameObject->InvalidateMessageMask();
    // Script code run from here may destroy this behaviour (or its game object); after each call it is looked up
    // again and nothing more is done once it is gone.
    const SInt32 instanceID = GetInstanceID();
    Behaviour::AwakeObject(awakeMode);
    if (!StillExists(instanceID))
        return;

    // m_AwakeDone may already be set here, because joining the lists runs "Awake" early for a
    // script that has "OnEnable".
    if (IsInstanceBound() && !m_AwakeDone && IsActive())
    {
        // Creation from code and activation run "Awake" at once, so the caller can use the object
        // right after. Other modes queue it, so it runs after this pass of awakening and not in
        // the middle of it.
        if ((awakeMode & (kAwakeFromCode | kAwakeActivation)) != 0)
            RunAwakeCall();
        else
            CallDelayed(&DelayedAwakeCall, GetInstanceID(), kDelayedAwakeTime, nullptr, 0.0f, nullptr,
                        kFirstFrameCallModes);
    }
    else if (IsInstanceBound() && !m_AwakeDone && m_ClassStatus == kScriptableObjectScript)
    {
        // A ScriptableObject does not pass the activity test, so its methods are called without
        // it. Here "OnEnable" comes before "Awake", the reverse of the order a component gets in
        // JoinUpdateLists.
        m_AwakeDone = true;
        CallMethodInactive(GetMethod(kOnEnableSlot));
        if (StillExists(instanceID) && IsInstanceBound())
            CallMethodInactive(GetMethod(kAwakeSlot));
    }
    if (!StillExists(instanceID))
        return;

    // An object read from a file gets no "OnValidate". A script of the component kind must also be
    // on a game object.
    if ((awakeMode & kAwakeReadFromFileBit) == 0 && IsInstanceBound() && GetMethod(kOnValidateSlot) != nullptr &&
        (m_ClassStatus == kScriptableObjectScript || ResolveGameObject() != nullptr))
        CallMethodInactive(GetMethod(kOnValidateSlot));
}

void MonoBehaviour::JoinUpdateLists()
{
    if (m_Instance == nullptr)
        return;
    MonoScript* script = ResolveScript();
    // The execution order is the sort key of the three update lists; a script that no longer
    // resolves counts as 0.
    const int key = script != nullptr ? script->GetExecutionOrder() : 0;

    // Queued at each join, even when "Start" has already run; RunStartCall then returns without
    // calling anything.
    if (IsInstanceBound() && (GetMethod(kStartSlot) != nullptr || GetMethod(kMainSlot) != nullptr))
        CallDelayed(&DelayedStartCall, GetInstanceID(), kDelayedStartTime, nullptr, 0.0f, nullptr,
                    kFirstFrameCallModes);
    if (!IsInstanceBound())
        return;
    // Only lists whose method the script has are joined, so a script without "Update" costs
    // nothing per frame.
    if (GetMethod(kUpdateSlot) != nullptr)
        GetUpdateBehaviourList().Add(m_UpdateNode, key);
    if (GetMethod(kFixedUpdateSlot) != nullptr)
        GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, key);
    if (GetMethod(kLateUpdateSlot) != nullptr)
        GetLateUpdateBehaviourList().Add(m_LateUpdateNode, key);
    if (GetMethod(kOnAudioFilterReadSlot) != nullptr && g_AudioFilterHooks != nullptr &&
        g_AudioFilterHooks->Joined != nullptr)
        g_AudioFilterHooks->Joined(*this);
    if (g_RenderHooks != nullptr && g_RenderHooks->Joined != nullptr)
        g_RenderHooks->Joined(*this);

    if (GetMethod(kOnEnableSlot) != nullptr)
    {
        const SInt32 instanceID = GetInstanceID();
        // "Awake" has to come before "OnEnable", and a queued one would come too late, so it is
        // run now. A script without "OnEnable" leaves it to AwakeObject.
        RunAwakeCall();
        // "Awake" may have destroyed the behaviour, or disabled or deactivated it, which already left the lists again.
        if (!StillExists(instanceID) || !IsInstanceBound() || !IsInUpdateLists())
            return;
        CallMethod(kOnEnableSlot);
        if (!StillExists(instanceID) || !IsInstanceBound() || !IsInUpdateLists())
            return;
    }
    // Joined last, so no GUI event reaches "OnGUI" before "OnEnable" has returned. The node is
    // appended without a key, so the execution order does not apply here.
    if (IsInstanceBound() && GetMethod(kOnGUISlot) != nullptr)
        GetGUIBehaviourList().Append(m_GUINode);
}

void MonoBehaviour::LeaveUpdateLists()
{
    // All nodes are unlinked before any script code runs, so "OnDisable" finds the behaviour
    // already out of the lists.
    m_UpdateNode.Unlink();
    m_FixedUpdateNode.Unlink();
    m_LateUpdateNode.Unlink();
    m_GUINode.Unlink();
    m_RenderObjectNode.Unlink();
    if (g_AudioFilterHooks != nullptr && g_AudioFilterHooks->Left != nullptr)
        g_AudioFilterHooks->Left(*this);
    if (g_RenderHooks != nullptr && g_RenderHooks->Left != nullptr)
        g_RenderHooks->Left(*this);
    if (m_Instance == nullptr)
        return;
    // "OnDisable" may destroy this behaviour (or its game object).
    const SInt32 instanceID = GetInstanceID();
    // "OnDisable" answers an earlier "Awake", so it is skipped when that never ran. It is called
    // without the activity test because the behaviour may already count as inactive.
    if (IsInstanceBound() && m_AwakeDone)
        CallMethodInactive(GetMethod(kOnDisableSlot));
    if (!StillExists(instanceID))
        return;
    if (IsInstanceBound() && m_AwakeDone)
        CallMethodInactive(GetMethod(kOnDisableInternalSlot));
    if (!StillExists(instanceID))
        return;
    // A start call still waiting is dropped: a behaviour disabled before its first frame does not
    // get "Start" until JoinUpdateLists queues it again.
    if (IsInstanceBound() && (GetMethod(kStartSlot) != nullptr || GetMethod(kMainSlot) != nullptr))
        CancelDelayedStartCall(GetInstanceID());
}

void MonoBehaviour::RunPerFrameCall(int slot)
{
    if (m_Instance == nullptr)
        return;
    // When "Main" or "Start" destroyed the behaviour, this is already freed, so the slot's call
    // must not be tried.
    if (RunStartCall())
        CallMethod(slot);
}

void MonoBehaviour::WillBeDestroyed()
{
    // Guards against "OnDestroy" or "OnDisable" code that destroys its own object again, which
    // would otherwise call them in a loop.
    if (m_Destroying)
    {
        ErrorStringObject("DestroyImmediate should not be called on the same game object when destroying a "
                          "MonoBehaviour",
                          this);
        return;
    }
    m_Destroying = true;
    if (m_Instance == nullptr || !m_AwakeDone)
        return;
    // For a component the first call does nothing and gives true, so only "OnDestroy" runs here;
    // its "OnDisable" comes from LeaveUpdateLists.
    if (CallScriptableObjectDisable() && IsInstanceBound())
        CallMethodInactive(GetMethod(kOnDestroySlot));
}

void MonoBehaviour::WillDeactivate(DeactivateMode mode)
{
    if (mode != kDeactivateForLevelLoad)
        StopAllCoroutines();
    Behaviour::WillDeactivate(mode);
}

// Without an instance or a script there is nothing to call and the result is true. Otherwise false
// means that the calls destroyed the object or left its instance unbound.
bool MonoBehaviour::WillUnloadScriptableObject()
{
    MonoScript* script = ResolveScript();
    if (m_Instance == nullptr || script == nullptr)
        return true;
    return CallScriptableObjectDisable() && IsInstanceBound();
}

bool MonoBehaviour::CallScriptableObjectDisable()
{
    if (m_ClassStatus != kScriptableObjectScript)
        return true;
    const SInt32 instanceID = GetInstanceID();
    CallMethodInactive(GetMethod(kOnDisableSlot));
    if (!StillExists(instanceID))
        return false;
    if (IsInstanceBound())
        CallMethodInactive(GetMethod(kOnDisableInternalSlot));
    return StillExists(instanceID);
}

namespace
{
bool BehaviourHasScript(Object& behaviour)
{
    return static_cast<MonoBehaviour&>(behaviour).GetScript().Get() != nullptr;
}

// Passes no object to adopt, so the behaviour gets a newly constructed one in place of the
// collected one.
void RebuildCollectedInstance(Object& behaviour)
{
    static_cast<MonoBehaviour&>(behaviour).RebuildScriptInstance(nullptr);
}

bool PrepareBehaviourUnload(Object& behaviour)
{
    return static_cast<MonoBehaviour&>(behaviour).WillUnloadScriptableObject();
}
} // namespace

void MonoBehaviour::InitializeClass()
{
    SafeBinaryRead::RegisterRenamedField("GUISkin", "customStyles", "m_CustomStyles");
    InstallMonoBehaviourMessageHandler();
    InstallScriptComponentRules();
    // Static because the installed hooks are reached through this pointer long after the function
    // has returned.
    static const UnloadUnusedAssetsScriptHooks kUnloadHooks = {&BehaviourHasScript, &RebuildCollectedInstance,
                                                               &PrepareBehaviourUnload};
    SetUnloadUnusedAssetsScriptHooks(&kUnloadHooks);
    InstallAssetBundleScriptHooks();
}

void MonoBehaviour::CleanupClass()
{
    SetUnloadUnusedAssetsScriptHooks(nullptr);
    SetAssetBundleHooks(nullptr);
}
