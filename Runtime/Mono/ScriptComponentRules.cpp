/*
 * Supplies the component code with its answers about script components through a table of
 * functions, which InstallScriptComponentRules hands over. Rules that receive a component first
 * narrow it to a MonoBehaviour, and engine components get a neutral answer or their engine class
 * name. Adding and removing share one view of requirements: the managed side lists the required
 * types of a script class, and each type is matched against a component's managed class. The
 * scripting manager is looked up again on each use, so nothing here goes stale when it appears
 * later.
 */
#include "Runtime/Mono/ScriptComponentRules.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/ScriptComponentHooks.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
constexpr UInt32 kInterfaceTypeFlag = 0x20;

// The manager of slot 5, or null before the scripting host is set up (no script can exist then).
MonoManager* FindMonoManager()
{
    return static_cast<MonoManager*>(GetManagerSlot(kMonoManagerSlot));
}

// The class ID test is what makes the downcast valid; any other object gives null, which callers
// take as "not a script".
MonoBehaviour* AsBehaviour(Object& object)
{
    return Object::ClassDerivesFrom(&object, kClassIDMonoBehaviour) ? static_cast<MonoBehaviour*>(&object) : nullptr;
}

// The managed class a component shows to scripts: its script class, or the class mapped to its engine class.
MonoClass* ManagedClassOfComponent(Component& component)
{
    // A behaviour without a class returns null here and does not fall back to the class mapped to
    // its engine class.
    if (MonoBehaviour* behaviour = AsBehaviour(component))
        return behaviour->GetClass();
    MonoManager* manager = FindMonoManager();
    return manager != nullptr ? manager->ClassIDToScriptingClass(component.GetClassID()) : nullptr;
}

// The last argument of mono_class_is_subclass_of includes interfaces, so a requirement for a base
// class or an interface is met by any component whose class derives from or implements it. An
// unknown class on either side never matches.
bool ComponentMatchesManagedClass(Component& component, MonoClass* type)
{
    MonoClass* klass = ManagedClassOfComponent(component);
    return klass != nullptr && type != nullptr && (klass == type || gMono.mono_class_is_subclass_of(klass, type, true));
}

// The System.Type objects of the components the script class declares as required (null entries kept).
MonoArray* RequiredTypesOfScriptClass(MonoClass* klass, const Object* context)
{
    MonoManager* manager = FindMonoManager();
    MonoMethod* method = manager != nullptr ? manager->GetCommonClasses().getRequiredComponents : nullptr;
    if (klass == nullptr || method == nullptr)
        return nullptr;
    // The managed method takes a System.Type, so the class is wrapped in its reflection object
    // first.
    MonoObject* type = reinterpret_cast<MonoObject*>(
        gMono.mono_type_get_object(gMono.mono_domain_get(), gMono.mono_class_get_type(klass)));
    return reinterpret_cast<MonoArray*>(CallManagedMethodChecked(klass, nullptr, method, type, context));
}

// The index must lie below the array's length, as nothing checks it here. A null entry gives a
// null class, which callers have to expect.
MonoClass* TypeAt(MonoArray* types, std::int32_t index)
{
    MonoReflectionType* type = static_cast<MonoReflectionType**>(ManagedArrayData(types))[index];
    return type != nullptr ? ManagedTypeToClass(type) : nullptr;
}

void CloneScriptOfBehaviour(Object& source, Object& clone)
{
    MonoBehaviour* sourceBehaviour = AsBehaviour(source);
    MonoBehaviour* cloneBehaviour = AsBehaviour(clone);
    if (sourceBehaviour != nullptr && cloneBehaviour != nullptr)
        cloneBehaviour->SetScript(sourceBehaviour->GetScript());
}
} // namespace

namespace ScriptRules
{
MonoScript* FindScriptByClassName(const char* className)
{
    MonoManager* manager = FindMonoManager();
    return manager != nullptr && className != nullptr ? manager->FindScriptByClassName(className) : nullptr;
}

// Returns true with refusal untouched, or false with the message for the first rule that fails.
// The script must not be null. The order of the tests decides which message the user sees, so the
// specific causes come before the general "needs to derive" one.
bool CheckScriptForAdd(MonoScript* script, EngineString& refusal)
{
    const char* name = script->GetName();
    const ScriptClassStatus status = script->GetClassStatus();
    MonoClass* klass = script->GetClass();
    if (status == kScriptClassMissing)
        refusal = FormatString("Can't add script behaviour %s. The scripts file name does not match the name of the "
                               "class defined in the script!",
                               name);
    else if (status != kBehaviourScript && script->IsEditorScript())
        refusal = FormatString("Can't add script behaviour %s because it is an editor script. To attach a script it "
                               "needs to be outside the 'Editor' folder.",
                               name);
    else if (status == kScriptClassNotInitialized)
        refusal =
            FormatString("Script %s has not finished compilation yet. Please wait until compilation of the script "
                         "has finished and try again.",
                         name);
    else if (status == kScriptClassAbstract && klass != nullptr &&
             (gMono.mono_class_get_flags(klass) & kInterfaceTypeFlag) != 0)
        refusal = FormatString("Can't add script behaviour %s. The script can't be an interface!", name);
    else if (status == kScriptClassAbstract)
        refusal = FormatString("Can't add script behaviour %s. The script class can't be abstract!", name);
    else if (status != kBehaviourScript)
        refusal = FormatString("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!", name);
    else if (klass == nullptr)
        refusal = FormatString("Can't add script behaviour '%s'. The script needs to derive from MonoBehaviour!", name);
    else if (gMono.mono_class_is_generic(klass) || gMono.mono_class_is_inflated(klass))
        refusal = FormatString("Can't add script behaviour '%s'. Generic MonoBehaviours are not supported.", name);
    else
        return true;
    return false;
}

void AddComponentsRequiredByScript(GameObject& gameObject, MonoScript& script)
{
    // Taken up front, because the reference cannot be asked for its ID once an added script has
    // destroyed the game object.
    const SInt32 gameObjectID = gameObject.GetInstanceID();
    MonoArray* types = RequiredTypesOfScriptClass(script.GetClass(), &gameObject);
    const std::int32_t count = ManagedArrayLengthOrZero(types);
    for (std::int32_t i = 0; i < count; ++i)
    {
        MonoClass* type = TypeAt(types, i);
        if (type == nullptr)
            continue;
        bool present = false;
        // The components are counted afresh for each required type, so one added for an earlier
        // entry already satisfies a later one. With entries for a derived class and then its base,
        // adding the first leaves nothing to do for the second.
        for (int c = 0; c < gameObject.GetComponentCount() && !present; ++c)
            if (Component* component = gameObject.GetComponentAtIndex(c))
                present = ComponentMatchesManagedClass(*component, type);
        if (present)
            continue;

        SInt32 classID = -1;
        MonoScript* requiredScript = nullptr;
        // An engine class needs the engine namespace, a known name and descent from Component; the
        // name alone could belong to a user's class. Everything else is looked up as a script, and
        // a type that is neither is skipped silently. The manager is not null here, since without
        // it the type list would have been empty.
        const SInt32 engineClassID = Object::ClassIDFromNameString(ManagedClassName(type));
        if (CompareIgnoreCase(ManagedClassNamespace(type).c_str(), "TavixEngine") == 0 && engineClassID != -1 &&
            ClassDerivesFromClassID(engineClassID, kClassIDComponent))
            classID = engineClassID;
        else if ((requiredScript = FindMonoManager()->ScriptForClass(type)) != nullptr)
            classID = kClassIDMonoBehaviour;
        else
            continue;

        // A non-empty refusal short-circuits the add below. After a failure the loop goes on, so
        // one unmet requirement does not hold back the others.
        EngineString refusal = CheckRequiredClassNotAbstract(gameObject, classID);
        if (refusal.empty() && AddComponentWithRequirements(gameObject, classID, requiredScript, &refusal) != nullptr)
            continue;
        // The Awake of a required script may have destroyed the game object.
        if (Object::FindByInstanceID(gameObjectID) == nullptr)
            return;
        ErrorStringObject(refusal.c_str(), &gameObject);
    }
}

void SetComponentScript(Component& component, MonoScript* script)
{
    if (MonoBehaviour* behaviour = AsBehaviour(component))
        behaviour->SetScript(PPtr<MonoScript>(script));
}

// Adds to the text it is given, so calls for several components build one list: "A (Script)"
// followed by a dependent class B becomes "A (Script), B (Script)".
void AppendScriptDependents(Component& removed, Component& scriptComponent, EngineString& dependents)
{
    MonoBehaviour* behaviour = AsBehaviour(scriptComponent);
    MonoClass* klass = behaviour != nullptr ? behaviour->GetClass() : nullptr;
    if (klass == nullptr)
        return;
    MonoArray* types = RequiredTypesOfScriptClass(klass, &scriptComponent);
    const std::int32_t count = ManagedArrayLengthOrZero(types);
    for (std::int32_t i = 0; i < count; ++i)
    {
        if (!ComponentMatchesManagedClass(removed, TypeAt(types, i)))
            continue;
        if (!dependents.empty())
            dependents += ", ";
        dependents += ManagedClassName(klass);
        dependents += " (Script)";
    }
}

// Two behaviours whose classes are both missing do not count as the same, hence the null tests
// before the comparison.
bool HaveSameScriptClass(Component& a, Component& b)
{
    MonoBehaviour* first = AsBehaviour(a);
    MonoBehaviour* second = AsBehaviour(b);
    return first != nullptr && second != nullptr && first->GetClass() != nullptr &&
           first->GetClass() == second->GetClass();
}

EngineString DescribeScriptComponentForRemoval(Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    // Get resolves the script pointer and may give null; the component is then described by its
    // engine class.
    MonoScript* script = behaviour != nullptr ? behaviour->GetScript().Get() : nullptr;
    if (script == nullptr)
        return Object::ClassNameOfObject(&component);
    return EngineString(script->GetName()) + " (Script)";
}

bool ScriptComponentIsOfScriptClass(Component& component, MonoScript* script)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    MonoClass* wanted = script != nullptr ? script->GetClass() : nullptr;
    // A behaviour without a managed instance matches nothing, even when its script names the
    // wanted class.
    MonoClass* klass = behaviour != nullptr && behaviour->GetInstance() != nullptr ? behaviour->GetClass() : nullptr;
    return wanted != nullptr && klass != nullptr &&
           (klass == wanted || gMono.mono_class_is_subclass_of(klass, wanted, true));
}

bool IsScriptComponentBeingDestroyed(Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour != nullptr && behaviour->IsDestroying();
}

EngineString ScriptComponentTypeName(Object& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour != nullptr ? behaviour->GetScriptFullClassName()
                                : EngineString(Object::ClassNameOfObject(&component));
}
} // namespace ScriptRules

void InstallScriptComponentRules()
{
    // The entries are positional and must follow the member order of ScriptComponentHooks. The
    // table is static because its address is handed over and has to stay valid after this function
    // returns.
    static const ScriptComponentHooks hooks = {
        &ScriptRules::FindScriptByClassName,
        &ScriptRules::CheckScriptForAdd,
        &ScriptRules::AddComponentsRequiredByScript,
        &ScriptRules::SetComponentScript,
        &ScriptRules::AppendScriptDependents,
        &ScriptRules::HaveSameScriptClass,
        &ScriptRules::DescribeScriptComponentForRemoval,
        &ScriptRules::ScriptComponentIsOfScriptClass,
        &ScriptRules::IsScriptComponentBeingDestroyed,
        &ScriptRules::ScriptComponentTypeName,
        &CloneScriptOfBehaviour,
    };
    SetScriptComponentHooks(&hooks);
}
