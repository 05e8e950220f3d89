#pragma once
// MonoScript: the asset that names one managed script class (class name, namespace, assembly). Resolving it finds
// the class through the MonoManager, classifies it (ScriptClassStatus) and, for behaviour and ScriptableObject
// scripts, collects the class's instance methods by name (the method map) and builds the ScriptMethodCache: the
// fixed slots of the methods the engine calls by name, then one slot per engine message. A method whose shape the
// engine cannot call is reported as a script error and leaves its slot empty, so every later call indexes the cache
// and never checks a signature again.
//
// Every MonoBehaviour of the script shares its class, map and cache. A rebind replaces all three; destroying the
// script first releases the script instance of every behaviour that uses it. Binding runs on the main thread (or on
// a loading thread attached to the runtime); the map and cache are read without locks afterwards.
//
// It is a text asset by class (queries for text assets find scripts too), but it neither uses nor stores the text
// fields: its stored form is the name followed by its own fields.

#include "Runtime/GameCode/TextAsset.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

// The outcome of binding a script's class.
enum ScriptClassStatus : SInt32
{
    kScriptClassNotInitialized = -1,
    kBehaviourScript = 0,        // derives from the engine's MonoBehaviour
    kScriptableObjectScript = 1, // derives from the engine's ScriptableObject
    kScriptWrongBaseClass = 2,
    kScriptClassMissing = 4,
    kScriptClassAbstract = 5,
};

// The fixed slots of the method cache; the slot of message m is kScriptMethodSlotCount + m.
enum ScriptMethodSlot
{
    kUpdateSlot = 0,
    kLateUpdateSlot = 1,
    kFixedUpdateSlot = 2,
    kAwakeSlot = 3,
    kStartPlainSlot = 4, // "Start" only when it is no coroutine
    kMainPlainSlot = 5,  // "Main" only when it is no coroutine
    kOnRenderObjectSlot = 6,
    kOnEnableSlot = 7,
    kOnDisableSlot = 8,
    kOnDisableInternalSlot = 9,
    kStartSlot = 10, // "Start", coroutine or not
    kMainSlot = 11,  // "Main", coroutine or not
    kOnRenderImageSlot = 12,
    kOnDrawGizmosSlot = 13,
    kOnGUISlot = 14,
    kOnValidateSlot = 15,
    kOnSerializeNetworkViewSlot = 16,
    kOnNetworkInstantiateSlot = 17,
    kOnDestroySlot = 18,
    kOnAudioFilterReadSlot = 19,
    kScriptMethodSlotCount = 20,
};

// Instance methods by name, ordered by the bytes of the names.
using ScriptMethodMap = EngineMap<EngineString, MonoMethod*>;
// Method per slot, null where the script has no acceptable method; each keeps the native entry its calls go through.
using ScriptMethodCache = EngineVector<ManagedMethodEntry>;

class MonoScript : public TextAsset
{
    TAVIX_DECLARE_OBJECT_CLASS(MonoScript, TextAsset, kClassIDMonoScript)
    TAVIX_DECLARE_TRANSFER(MonoScript)
public:
    MonoScript(MemLabel label, SInt32 creationMode);

    // Resolves the class unless the mode has bit 2.
    void AwakeObject(AwakeMode awakeMode) override;

    // Asks the MonoManager for the named class and binds it.
    void Resolve();
    // Classifies the class and builds the method map and cache; false for a missing, abstract or wrongly based class.
    bool Bind(MonoClass* klass);
    // Names the class (the runtime's display name of its assembly) as a script made at run time.
    void SetClassIdentity(MonoClass* klass);

    // "namespace.class", or the class name in the global namespace.
    EngineString GetFullClassName() const;
    // Why the named class was not found, naming the assembly file: it is missing, it did not load, it lacks the
    // class, or the engine assembly did not load. Empty without a MonoManager.
    EngineString DescribeMissingClass() const;
    const EngineString& GetScriptClassName() const { return m_ClassName; }
    const EngineString& GetNamespace() const { return m_Namespace; }
    const EngineString& GetAssemblyName() const { return m_AssemblyName; }
    SInt32 GetExecutionOrder() const { return m_ExecutionOrder; }
    UInt32 GetPropertiesHash() const { return m_PropertiesHash; }
    bool IsEditorScript() const { return m_IsEditorScript; }

    // For writers of script assets (the data tools) and tests.
    void SetClassName(const EngineString& name) { m_ClassName = name; }
    void SetNamespace(const EngineString& name) { m_Namespace = name; }
    void SetAssemblyName(const EngineString& name) { m_AssemblyName = name; }
    void SetExecutionOrder(SInt32 order) { m_ExecutionOrder = order; }

    MonoClass* GetClass() const { return m_Class; }
    ScriptClassStatus GetClassStatus() const { return m_ClassStatus; }
    const ScriptMethodMap& GetMethodMap() const { return m_Methods; }
    const ScriptMethodCache& GetMethodCache() const { return m_MethodCache; }
    // The method of a slot; null when the slot is empty or outside the cache.
    MonoMethod* GetMethod(int slot) const
    {
        return slot >= 0 && std::size_t(slot) < m_MethodCache.size() ? m_MethodCache[slot].GetMethod() : nullptr;
    }

protected:
    // Releases the script instance of every behaviour that uses this script, then frees the map.
    ~MonoScript() override;

private:
    void CollectInstanceMethods();
    void BuildMethodCache();
    void RegisterRPCMethods();

    SInt32 m_ExecutionOrder = 0;
    UInt32 m_PropertiesHash = 0;
    EngineString m_ClassName;
    EngineString m_Namespace;
    EngineString m_AssemblyName;
    bool m_IsEditorScript = false;

    MonoClass* m_Class = nullptr;
    ScriptClassStatus m_ClassStatus = kScriptClassNotInitialized;
    ScriptMethodMap m_Methods;
    ScriptMethodCache m_MethodCache;
};

// Makes, registers with the MonoManager and binds a script asset for a class that no file names.
MonoScript* CreateMonoScriptForClass(MonoClass* klass);

// How a script's methods that carry the RPC attribute reach the networking layer, which registers the hooks; with
// nothing registered (or a null entry) the step is skipped.
struct RPCRegistrationHooks
{
    // Registers one method that carries the RPC attribute under its name.
    void (*RegisterRPCMethod)(const char* methodName, MonoMethod* method);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetRPCRegistrationHooks(const RPCRegistrationHooks* hooks);

// The engine class ID a managed class stands for: the class itself or its nearest base in namespace "TavixEngine"
// whose name is a registered engine class (ScriptableObject counts as MonoBehaviour); -1 when none.
SInt32 ManagedClassToEngineClassID(MonoClass* klass);

void RegisterClass_MonoScript();
