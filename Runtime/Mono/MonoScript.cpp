/*
 * Turns a stored class name, namespace and assembly name into a bound managed class with a ready
 * table of callable methods. Reading the asset and awaking it both end in Resolve, which looks the
 * class up through the MonoManager and passes the result, null included, to Bind. Bind drops the
 * old state, classifies the class, then gathers its methods by name, offers the RPC ones to the
 * registered hook and fills the cache from the same map, so these steps must stay in that order.
 * Methods of the wrong shape are logged against the script asset and get no slot. The remaining
 * functions name a script after a given class, explain a failed lookup and map managed classes to
 * engine class IDs.
 */
#include "Runtime/Mono/MonoScript.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedMethodLookup.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include "Runtime/Serialize/TransferImplementation.h"

#include <cstring>

namespace
{
// Script errors are errors in the name of the script asset.
constexpr int kScriptErrorMode = 0x804;
constexpr TransferMetaFlags kScriptFieldFlags = TransferMetaFlags(16);

// Borrowed pointer, read anew at each bind: a script bound before the hooks are set has its RPC
// methods registered only when it is bound again.
const RPCRegistrationHooks* s_RPCHooks = nullptr;

// Assemblies of stored scripts older than version 2 are named by an identifier, not by their file.
void ConvertAssemblyIdentifier(const EngineString& identifier, EngineString& assemblyName, EngineString& nameSpace)
{
    // The two engine identifiers also replace the namespace. Any other identifier changes the
    // assembly name alone: "Foo" becomes "Assembly - Foo.dll" and the namespace stays as it was.
    if (identifier == "Tavix Engine Special")
    {
        assemblyName = "TavixEngine.dll";
        nameSpace = "TavixEngine";
    }
    else if (identifier == "Tavix Editor Special")
    {
        assemblyName = "TavixEditor.dll";
        nameSpace = "TavixEditor";
    }
    else
    {
        assemblyName = "Assembly - " + identifier + ".dll";
    }
}

// Null while no MonoManager exists. Callers either test for that or run only after Bind has found
// a class status that needs a non-null result.
const CommonScriptingClasses* CommonClasses()
{
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    return &MonoManager::Instance().GetCommonClasses();
}

// Accepts null on either side and answers false. The last argument makes the runtime count
// implemented interfaces too, and a class counts as a subclass of itself, which the parameter
// checks below rely on for exact matches.
bool IsSubclass(MonoClass* klass, MonoClass* parent)
{
    return klass != nullptr && parent != nullptr && gMono.mono_class_is_subclass_of(klass, parent, true);
}

void LogScriptError(const EngineString& message, const Object& script)
{
    TAVIX_LOG_AT(message, kScriptErrorMode, script.GetInstanceID());
}

// Checks the parameters against the classes of the values the engine will pass, in order. A
// parameter fits when it is declared as System.Object, as the expected class itself or as one of
// its bases; a class derived from the expected one is refused, because the value passed need not
// be of that class. The first mismatch logs the whole expected list and ends the check.
bool CheckMethodParameters(MonoMethod* method, std::initializer_list<MonoClass*> expected, const Object& script)
{
    const char* name = gMono.mono_method_get_name(method);
    EngineVector<MonoType*> parameters = ManagedMethodParameterTypes(method);
    if (parameters.size() != expected.size())
    {
        LogScriptError(FormatString("Script error: %s.\n", name) +
                           FormatString("%sThe function must have exactly %i parameters.\n%s", "", int(expected.size()),
                                        "The function will be ignored."),
                       script);
        return false;
    }
    MonoClass* objectClass = gMono.mono_get_object_class();
    std::size_t index = 0;
    for (MonoClass* wanted : expected)
    {
        MonoClass* declared = gMono.mono_class_from_mono_type(parameters[index++]);
        // A null expected class, one that could not be found, matches nothing but System.Object;
        // the name list below prints it as empty text.
        if (declared == objectClass || (wanted != nullptr && IsSubclass(wanted, declared)))
            continue;
        EngineString names;
        for (MonoClass* klass : expected)
        {
            if (!names.empty())
                names += " and ";
            names += klass != nullptr ? gMono.mono_class_get_name(klass) : "";
        }
        LogScriptError(FormatString("Script error: %s.\n", name) + "The function parameters have to be of type: " +
                           names + "." + "\n" + "The function will be ignored.",
                       script);
        return false;
    }
    return true;
}

// Decides whether a method can receive a message. The number of parameters is settled first, then
// the type of the single one, from the special cases (a class named by the message, System.Object)
// to engine classes and plain values. Each refusal logs its own reason.
bool CheckMessageMethod(MonoMethod* method, const MessageIdentifier& message, const CommonScriptingClasses& classes,
                        const Object& script)
{
    const EngineString prefix = EngineString("Script error: ") + message.m_MessageName + "\n";
    const char* ignored = "The message will be ignored.";
    EngineVector<MonoType*> parameters = ManagedMethodParameterTypes(method);
    if (parameters.size() > 1)
    {
        LogScriptError(prefix + "The message must have 0 or 1 parameters.\n" + ignored, script);
        return false;
    }
    // A method may leave the parameter out, even when the message carries a value.
    if (parameters.empty())
        return true;
    const SInt32 p = message.m_ParameterClassID;
    if (p == MessageIdentifier::kNoParameter)
    {
        LogScriptError(prefix + "The message may not have any parameters.\n" + ignored, script);
        return false;
    }

    MonoClass* declared = gMono.mono_class_from_mono_type(parameters[0]);
    const int elementType = gMono.mono_type_get_type(parameters[0]);
    // The message can name its parameter class as text. It is looked up in the image that holds
    // MonoBehaviour, so a game class of the same name in another assembly does not match.
    if (message.m_ScriptParameterClass != nullptr && classes.monoBehaviour != nullptr)
    {
        MonoImage* engineImage = gMono.mono_class_get_image(classes.monoBehaviour);
        if (declared == gMono.mono_class_from_name(engineImage, "TavixEngine", message.m_ScriptParameterClass))
            return true;
    }
    if (declared == gMono.mono_get_object_class())
        return true;

    EngineString expected;
    if (p == MessageIdentifier::kCollisionParameter)
    {
        if (declared != nullptr && declared == classes.collision)
            return true;
        expected = "Collision";
    }
    else
    {
        // Values below kIntParameter are engine class IDs. The declared managed class is mapped to
        // its engine ID and accepted when the sent class p derives from it, so a method may ask
        // for a base of what is sent. The -1 of a class with no engine counterpart must be ruled
        // out before the comparison.
        if (p < MessageIdentifier::kIntParameter)
        {
            const SInt32 engineClass = ManagedClassToEngineClassID(declared);
            if (engineClass != -1 && ClassDerivesFromClassID(p, engineClass))
                return true;
            expected = Object::ClassNameOf(p);
        }
        if (p == MessageIdentifier::kControllerColliderHitParameter)
            return true;
    }
    // Plain values must match exactly, without widening: for a float message a parameter declared
    // as double or int is refused.
    if (((elementType == kMonoTypeBoolean && p == MessageIdentifier::kBoolParameter) ||
         (elementType == kMonoTypeI4 && p == MessageIdentifier::kIntParameter) ||
         (elementType == kMonoTypeR4 && p == MessageIdentifier::kFloatParameter)))
        return true;
    LogScriptError(prefix + "This message parameter has to be of type: " + expected + "\n" + ignored, script);
    return false;
}

// Indexed by ScriptMethodSlot, so the order must follow that enum; a slot added there without a
// name here would leave a null entry at the end. "Start" and "Main" appear twice, at 4 and 5 for
// the plain form and at 10 and 11 for either form.
const char* const kFixedSlotNames[kScriptMethodSlotCount] = {"Update",
                                                             "LateUpdate",
                                                             "FixedUpdate",
                                                             "Awake",
                                                             "Start",
                                                             "Main",
                                                             "OnRenderObject",
                                                             "OnEnable",
                                                             "OnDisable",
                                                             "OnDisableINTERNAL",
                                                             "Start",
                                                             "Main",
                                                             "OnRenderImage",
                                                             "OnDrawGizmos",
                                                             "OnGUI",
                                                             "OnValidate",
                                                             "OnSerializeNetworkView",
                                                             "OnNetworkInstantiate",
                                                             "OnDestroy",
                                                             "OnAudioFilterRead"};
} // namespace

template <class TransferFunction> void MonoScript::Transfer(TransferFunction& transfer)
{
    // The text fields of TextAsset are not part of a script's stored form.
    NamedObject::Transfer(transfer);
    transfer.SetVersion(4);
    // True for data of version 1 or older, which still needs its assembly identifier converted
    // below.
    const bool storedAssemblyIdentifier = transfer.StoredVersionAtMost(1);
    transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", kScriptFieldFlags);
    transfer.Transfer(m_PropertiesHash, "m_PropertiesHash", kScriptFieldFlags);
    transfer.Transfer(m_ClassName, "m_ClassName", kScriptFieldFlags);
    transfer.Align();
    transfer.Transfer(m_Namespace, "m_Namespace", kScriptFieldFlags);
    transfer.Align();
    transfer.Transfer(m_AssemblyName, "m_AssemblyName", kScriptFieldFlags);
    transfer.Align();
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kHideInEditorMask);
    // Comes after the current fields, so the converted names replace what those transfers left,
    // and before Resolve, which searches by them.
    if (storedAssemblyIdentifier)
    {
        EngineString identifier;
        transfer.Transfer(identifier, "m_AssemblyIdentifier");
        ConvertAssemblyIdentifier(identifier, m_AssemblyName, m_Namespace);
    }
    // The class is bound right after the data is read, so behaviours of the same file that read their script
    // before it is awoken find it bound.
    if constexpr (TransferFunction::IsReading())
        Resolve();
}

TAVIX_IMPLEMENT_TRANSFER(MonoScript)
TAVIX_IMPLEMENT_OBJECT_CLASS(MonoScript, kConcreteClass)

MonoScript::MonoScript(MemLabel label, SInt32 creationMode)
    : TextAsset(label, creationMode), m_MethodCache(kMemScriptManager)
{
}

MonoScript::~MonoScript()
{
    ReleaseScriptInstancesOfScript(GetInstanceID());
}

// Without the bit, a script that has just been read is bound a second time here; Bind starts from
// scratch, so the repeat replaces the first result. With the bit, the binding made at the end of
// the read stands.
void MonoScript::AwakeObject(AwakeMode awakeMode)
{
    TextAsset::AwakeObject(awakeMode);
    if ((awakeMode & kAwakeReadOffMainThreadBit) == 0)
        Resolve();
}

// Without a MonoManager or a loaded runtime library the class counts as missing. Bind still runs
// then, so class, map and cache from an earlier bind do not linger, and with a null class it makes
// no call into the function table.
void MonoScript::Resolve()
{
    MonoClass* klass = nullptr;
    if (GetManagerSlot(kMonoManagerSlot) != nullptr && gMono.module != nullptr)
        klass = MonoManager::Instance().FindClassInAssembly(m_ClassName.c_str(), m_Namespace.c_str(),
                                                            m_AssemblyName.c_str());
    Bind(klass);
}

bool MonoScript::Bind(MonoClass* klass)
{
    // Cleared before any test, so that every failing path leaves an empty map and cache and no
    // methods of the previous class.
    m_Class = nullptr;
    m_Methods.clear();
    m_MethodCache.clear();
    if (klass == nullptr)
    {
        m_ClassStatus = kScriptClassMissing;
        return false;
    }
    // Set before the tests below, so an abstract or wrongly based class is still returned by
    // GetClass. Callers must look at the status, not just at a non-null class.
    m_Class = klass;
    // Tested before the base class: an abstract behaviour is reported as abstract, not as a usable
    // script.
    if (gMono.mono_class_get_flags(klass) & kMonoTypeAttributeAbstract)
    {
        m_ClassStatus = kScriptClassAbstract;
        return false;
    }
    // Without the common classes both base tests fail and the class ends as kScriptWrongBaseClass.
    const CommonScriptingClasses* classes = CommonClasses();
    if (classes != nullptr && IsSubclass(klass, classes->monoBehaviour))
        m_ClassStatus = kBehaviourScript;
    else if (classes != nullptr && IsSubclass(klass, classes->scriptableObject))
        m_ClassStatus = kScriptableObjectScript;
    else
    {
        m_ClassStatus = kScriptWrongBaseClass;
        return false;
    }
    // The status must be set by now, since it decides how far up the collection walks; the two
    // steps after it read the map it fills.
    CollectInstanceMethods();
    RegisterRPCMethods();
    BuildMethodCache();
    return true;
}

// Walks from the script's class towards its bases. For a behaviour it stops before MonoBehaviour,
// whose own methods stay out of the map; for a ScriptableObject script there is no stop class, so
// the walk takes in ScriptableObject and everything up to the root. CommonClasses needs no null
// test here because kBehaviourScript is given only when it returned a table.
void MonoScript::CollectInstanceMethods()
{
    MonoClass* stop = m_ClassStatus == kBehaviourScript ? CommonClasses()->monoBehaviour : nullptr;
    for (MonoClass* klass = m_Class; klass != nullptr && klass != stop; klass = gMono.mono_class_get_parent(klass))
    {
        // The runtime keeps its position in this iterator; null starts the enumeration, so each
        // class needs a fresh one.
        void* iterator = nullptr;
        while (MonoMethod* method = gMono.mono_class_get_methods(klass, &iterator))
        {
            // Static methods are skipped. Among overloads in one class the first the runtime lists
            // takes the name, and the later ones are not seen by any check.
            MonoMethodSignature* signature = gMono.mono_method_signature(method);
            if (signature == nullptr || !gMono.mono_signature_is_instance(signature))
                continue;
            // emplace keeps the entry already present: a derived method hides its bases' of the same name.
            m_Methods.emplace(gMono.mono_method_get_name(method), method);
        }
    }
}

void MonoScript::RegisterRPCMethods()
{
    const CommonScriptingClasses* classes = CommonClasses();
    const auto registerMethod = s_RPCHooks != nullptr ? s_RPCHooks->RegisterRPCMethod : nullptr;
    if (registerMethod == nullptr || classes == nullptr || classes->rpc == nullptr)
        return;
    // The map holds one method per name, so a base method with the attribute is not registered
    // when a derived class hides it with a method that lacks the attribute.
    for (const auto& [name, method] : m_Methods)
    {
        if (MethodHasAttribute(method, classes->rpc))
            registerMethod(name.c_str(), method);
    }
}

void MonoScript::BuildMethodCache()
{
    const MessageHandler& messages = GetGlobalMessageHandler();
    const int messageCount = messages.GetMessageCount();
    // Every slot starts empty, so skipping an entry below is enough to leave it null. With 20
    // fixed slots, message 3 lands in slot 23. The size follows the message count at this moment;
    // GetMethod answers null for any slot beyond it.
    m_MethodCache.assign(std::size_t(kScriptMethodSlotCount + messageCount), nullptr);
    const CommonScriptingClasses& classes = *CommonClasses();

    for (int slot = 0; slot < kScriptMethodSlotCount; ++slot)
    {
        auto found = m_Methods.find(kFixedSlotNames[slot]);
        if (found == m_Methods.end())
            continue;
        MonoMethod* method = found->second;
        bool accepted = true;
        switch (slot)
        {
        case kOnSerializeNetworkViewSlot:
            // The second parameter is optional. One declared parameter is checked against the
            // stream alone; any other count goes to the two-parameter check, which reports a
            // method with none or three.
            accepted = gMono.mono_signature_get_param_count(gMono.mono_method_signature(method)) == 1
                           ? CheckMethodParameters(method, {classes.bitStream}, *this)
                           : CheckMethodParameters(method, {classes.bitStream, classes.networkMessageInfo}, *this);
            break;
        case kOnNetworkInstantiateSlot:
            accepted = CheckMethodParameters(method, {classes.networkMessageInfo}, *this);
            break;
        case kOnRenderImageSlot:
            accepted = CheckMethodParameters(method, {classes.renderTexture, classes.renderTexture}, *this);
            break;
        case kOnAudioFilterReadSlot:
            accepted = CheckMethodParameters(method, {classes.floatSingleArray, classes.int32}, *this);
            break;
        default:
            if (gMono.mono_signature_get_param_count(gMono.mono_method_signature(method)) != 0)
            {
                LogScriptError(FormatString("Script error: %s() can not take parameters.", kFixedSlotNames[slot]),
                               *this);
                accepted = false;
            }
            else if (IsEnumeratorMethod(method, classes))
            {
                // A coroutine "Start" is legal, so its plain slot is left empty without an error
                // and slot 10 takes it. A "Start" that is no coroutine fills both 4 and 10. "Main"
                // works the same way with 5 and 11.
                if (slot == kStartPlainSlot || slot == kMainPlainSlot)
                    accepted = false;
                else if (slot != kStartSlot && slot != kMainSlot)
                {
                    LogScriptError(FormatString("Script error: %s() can not be a coroutine.", kFixedSlotNames[slot]),
                                   *this);
                    accepted = false;
                }
            }
            break;
        }
        m_MethodCache[slot] = accepted ? method : nullptr;
    }

    for (int message = 0; message < messageCount; ++message)
    {
        const MessageIdentifier* identifier = messages.GetMessageIdentifier(message);
        // Messages not meant for scripts keep their empty slot, so the message number can still be
        // used directly as an offset.
        if (identifier == nullptr || (identifier->m_Options & MessageIdentifier::kSendToScripts) == 0)
            continue;
        auto found = m_Methods.find(identifier->m_MessageName);
        if (found != m_Methods.end() && CheckMessageMethod(found->second, *identifier, classes, *this))
            m_MethodCache[kScriptMethodSlotCount + message] = found->second;
    }
}

void MonoScript::SetClassIdentity(MonoClass* klass)
{
    m_ClassName = gMono.mono_class_get_name(klass);
    m_Namespace = gMono.mono_class_get_namespace(klass);
    MonoAssemblyNameStorage name = {};
    // When this fails, the assembly name keeps its earlier value. The text stored is the full
    // display name, with version and culture, not a file name such as "Foo.dll".
    if (gMono.mono_assembly_fill_assembly_name(gMono.mono_class_get_image(klass), name.Get()))
    {
        char* displayName = gMono.mono_stringify_assembly_name(name.Get());
        if (displayName != nullptr)
        {
            m_AssemblyName = displayName;
            // The text was allocated by the runtime, so its own g_free must release it, after the
            // copy into the member.
            gMono.g_free(displayName);
        }
    }
    m_PropertiesHash = 0;
    m_IsEditorScript = false;
}

EngineString MonoScript::GetFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    return m_Namespace + "." + m_ClassName;
}

// Meant for a script whose class was not found: it does not look at the class status, and for a
// bound script it would still answer that the assembly has no such class. The tests run from the
// widest cause to the narrowest, each relying on the earlier ones having been ruled out.
EngineString MonoScript::DescribeMissingClass() const
{
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return EngineString();
    const MonoManager& manager = MonoManager::Instance();
    const char* name = GetName();
    const EngineVector<MonoImage*>& images = manager.GetAssemblyImages();
    // Without the engine assembly every image is dropped, whichever loaded.
    if (images.empty() || images[0] == nullptr)
        return FormatString("The script file named '%s' cannot be bound: the engine assembly \"%s\" is missing or "
                            "could not be loaded.",
                            name, manager.GetAssemblyPath(0).c_str());
    const int index = manager.AssemblyIndexOfName(m_AssemblyName.c_str());
    if (index < 0)
        return FormatString("The script file named '%s' needs the assembly '%s', which is not one of the game's "
                            "assemblies.",
                            name, m_AssemblyName.c_str());
    const EngineString path = manager.GetAssemblyPath(index);
    // The index comes from the assembly names, so it is checked against the image list before use.
    // A loaded image means the assembly is fine and the class is what it lacks.
    if (std::size_t(index) < images.size() && images[index] != nullptr)
        return FormatString("The assembly \"%s\" has no class '%s' for the script file named '%s'.", path.c_str(),
                            GetFullClassName().c_str(), name);
    if (!FileExists(path))
        return FormatString("The script file named '%s' needs the assembly \"%s\", which is missing.", name,
                            path.c_str());
    return FormatString("The script file named '%s' needs the assembly \"%s\", which could not be loaded.", name,
                        path.c_str());
}

MonoScript* CreateMonoScriptForClass(MonoClass* klass)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::CreateObjectOfClass(MonoScript::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
    if (script == nullptr)
        return nullptr;
    script->Reset();
    // The identity must be set before AwakeObject, which finds the class again by these names
    // rather than taking klass. A returned script may therefore still be unbound; its class status
    // tells.
    script->SetClassIdentity(klass);
    if (GetManagerSlot(kMonoManagerSlot) != nullptr)
        MonoManager::Instance().RegisterScript(PPtr<MonoScript>(script));
    script->AwakeObject(kAwakeFromCode);
    return script;
}

void SetRPCRegistrationHooks(const RPCRegistrationHooks* hooks)
{
    s_RPCHooks = hooks;
}

// A game class in its own namespace that derives from MonoBehaviour is passed over and the walk
// goes on to MonoBehaviour, whose ID is the answer. A null class gives -1.
SInt32 ManagedClassToEngineClassID(MonoClass* klass)
{
    const CommonScriptingClasses* classes = CommonClasses();
    for (; klass != nullptr; klass = gMono.mono_class_get_parent(klass))
    {
        if (std::strcmp(gMono.mono_class_get_namespace(klass), "TavixEngine") != 0)
            continue;
        // Tested ahead of the name lookup, so that ScriptableObject gives the ID of MonoBehaviour
        // whatever its own name would yield.
        if (classes != nullptr && klass == classes->scriptableObject)
            return MonoBehaviour::kClassID;
        // A class of the engine namespace that is no registered engine class does not end the
        // search; its base is tried next.
        const SInt32 classID = Object::ClassIDFromName(gMono.mono_class_get_name(klass));
        if (classID != -1)
            return classID;
    }
    return -1;
}
