/*
 * Adds components to game objects, decides whether one may be removed, and finds or describes
 * them. A name is first resolved to an engine class or a script; AddComponentWithRequirements then
 * checks the request, adds what the class requires by calling itself, and leaves creation and
 * awakening to ProduceComponentForAdd. Refusals are reported through an optional message string.
 * Adding can run script code that destroys the component or the game object, so the code keeps
 * instance IDs and looks them up again before it touches either one.
 */
#include "Runtime/GameCode/AddComponent.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameCode/ComponentRequirementTable.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/ScriptComponentHooks.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstring>

namespace
{
constexpr SInt32 kGeneratedPrefabHideFlag = 8;
constexpr const char kEnginePrefix[] = "TavixEngine.";

// Callers that do not want the reason pass null.
void SetMessage(EngineString* message, const EngineString& text)
{
    if (message != nullptr)
        *message = text;
}

// A class without a record counts as not abstract.
bool IsAbstractClass(SInt32 classID)
{
    const ClassRecord* record = Object::FindClassRecord(classID);
    return record != nullptr && record->isAbstract;
}

// Takes an ID because a reference to a destroyed object must not be used even to ask.
bool StillExists(SInt32 instanceID)
{
    return Object::FindByInstanceID(instanceID) != nullptr;
}

// True when some entry of the list is of the class or derives from it (stored class IDs, nothing resolved).
bool HasComponentDerivedFrom(const GameObject& gameObject, SInt32 classID)
{
    for (const ComponentEntry& entry : gameObject.GetComponentList())
        if (ClassDerivesFromClassID(entry.classID, classID))
            return true;
    return false;
}
} // namespace

// An empty result means no objection. An abstract class cannot be created on the user's behalf, so
// unless a component derived from it is present, the text lists the classes to choose from, in the
// form 'A' or 'B'.
EngineString CheckRequiredClassNotAbstract(GameObject& gameObject, SInt32 requiredClassID)
{
    if (HasComponentDerivedFrom(gameObject, requiredClassID) || !IsAbstractClass(requiredClassID))
        return EngineString();
    dynamic_array<SInt32> candidates(kMemTempAlloc);
    Object::CollectDerivedClassIDs(requiredClassID, candidates, true);
    EngineString names;
    for (UInt32 i = 0; i < candidates.size(); ++i)
    {
        if (i != 0)
            names += " or ";
        names += "'";
        names += Object::ClassNameOf(candidates[i]);
        names += "'";
    }
    return FormatString("Adding component failed. Add required component of type %s to the game object '%s' first.",
                        names.c_str(), gameObject.GetName());
}

// The checks on the class and the game object come before the first change, so those refusals
// leave the object as it was. A requirement that cannot be met is logged on the game object and
// not written to message. The requirement table must not hold classes that require each other: a
// component is attached only after its requirements, so neither call would find the other's class
// present.
Component* AddComponentWithRequirements(GameObject& gameObject, SInt32 classID, MonoScript* script,
                                        EngineString* message)
{
    const char* className = Object::ClassNameOf(classID);
    if (!ClassDerivesFromClassID(classID, kClassIDComponent))
    {
        SetMessage(message, FormatString("Can't add component because '%s' is not derived from Component.", className));
        return nullptr;
    }
    // A component of a derived class counts as a duplicate too.
    if (HasComponentDerivedFrom(gameObject, classID) && !AllowsMultipleComponents(classID))
    {
        SetMessage(message, FormatString("Can't add component '%s' to %s because such a component is already added to "
                                         "the game object!",
                                         className, gameObject.GetName()));
        return nullptr;
    }
    // Both conditions are needed: an instance that is not persistent may be changed even if it
    // carries the flag.
    if (gameObject.IsPersistent() && (gameObject.GetHideFlags() & kGeneratedPrefabHideFlag) != 0)
    {
        SetMessage(message, FormatString("Can't add component '%s' to %s because the game object is a generated prefab "
                                         "and can only be modified through an AssetPostprocessor.",
                                         className, gameObject.GetName()));
        return nullptr;
    }

    // Required components awake as they are added, and a script among them may destroy the game object: then the
    // add ends with null and no message.
    const SInt32 gameObjectID = gameObject.GetInstanceID();
    // The requirements may be changed by nothing here, but a copy keeps the walk independent of the table's storage.
    const dynamic_array<SInt32> required = RequiredComponentsOf(classID);
    for (SInt32 requiredClassID : required)
    {
        // Tested anew for each entry, because adding an earlier requirement may have brought this
        // one along.
        if (HasComponentDerivedFrom(gameObject, requiredClassID))
            continue;
        EngineString refusal = CheckRequiredClassNotAbstract(gameObject, requiredClassID);
        if (refusal.empty() && AddComponentWithRequirements(gameObject, requiredClassID, nullptr, &refusal) != nullptr)
            continue;
        // This test must precede the log call, which would otherwise use a game object that is
        // gone.
        if (!StillExists(gameObjectID))
            return nullptr;
        ErrorStringObject(refusal.c_str(), &gameObject);
        return nullptr;
    }

    if (classID == kClassIDMonoBehaviour)
    {
        EngineString refusal;
        if (!CheckScriptForAdd(script, refusal))
        {
            SetMessage(message, refusal);
            return nullptr;
        }
        AddComponentsRequiredByScript(gameObject, *script);
        // The components just added for the script awake too, so the game object is looked up once
        // more before it is used below.
        if (!StillExists(gameObjectID))
            return nullptr;
    }
    if (IsAbstractClass(classID))
    {
        SetMessage(message, FormatString("Cannot add component of type '%s' because it is abstract. Add component of "
                                         "type that is derived from '%s' instead.",
                                         className, className));
        return nullptr;
    }
    return ProduceComponentForAdd(gameObject, classID, script, message);
}

// The order matters: the component is attached before its script is set, and it is reset again and
// awakened only once both are in place. A null result without a message means that the component
// did not survive its own awakening.
Component* ProduceComponentForAdd(GameObject& gameObject, SInt32 classID, MonoScript* script, EngineString* message)
{
    Object* object = Object::CreateObjectOfClass(classID, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr || !Object::ClassDerivesFrom(object, kClassIDComponent))
    {
        DestroyObjectInstance(object);
        SetMessage(message, FormatString("Can't add component because the component '%s' can't be produced.",
                                         Object::ClassNameOf(classID)));
        return nullptr;
    }
    Component* component = static_cast<Component*>(object);
    // Taken while the pointer is known to be valid; after the script is set, only the ID may be
    // used until the lookup succeeds.
    const SInt32 componentID = component->GetInstanceID();
    component->Reset();
    gameObject.AttachComponent(*component);
    if (classID == kClassIDMonoBehaviour)
        SetComponentScript(*component, script);
    // A script's Awake (it may run as soon as the script is set) can destroy the component or its game object.
    if (!StillExists(componentID))
        return nullptr;
    component->Reset();
    component->ResetFromSiblings();
    component->AwakeObject(kAwakeFromCode);
    // Looked up again so that a component destroyed during AwakeObject comes back as null and not
    // as a dangling pointer.
    return static_cast<Component*>(Object::FindByInstanceID(componentID));
}

// An engine component class wins over a script of the same name. A name that belongs to an engine
// class of another kind is still tried as a script before it is refused.
Component* AddComponentByClassName(GameObject& gameObject, const char* name, EngineString* message)
{
    if (name == nullptr)
        name = "";
    // Only a leading prefix is removed, so "TavixEngine.Camera" and "Camera" ask for the same
    // class. The - 1 leaves out the terminating zero.
    if (std::strncmp(name, kEnginePrefix, sizeof(kEnginePrefix) - 1) == 0)
        name += sizeof(kEnginePrefix) - 1;
    const SInt32 classID = Object::ClassIDFromName(name);
    if (classID != -1 && ClassDerivesFromClassID(classID, kClassIDComponent))
        return AddComponentWithRequirements(gameObject, classID, nullptr, message);
    if (MonoScript* script = FindScriptByClassName(name))
        return AddComponentWithRequirements(gameObject, kClassIDMonoBehaviour, script, message);
    // -1 stands for an unknown name; any other ID here is a class that exists but is no component.
    if (classID == -1)
        SetMessage(message, FormatString("Can't add component because class '%s' doesn't exist!", name));
    else
        SetMessage(message, FormatString("Can't add component because '%s' is not derived from Component.", name));
    return nullptr;
}

void AddComponentsByName(GameObject& gameObject, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        // A null entry ends the whole list; a name that fails is logged and the next one is still
        // tried.
        if (name == nullptr)
            return;
        EngineString message;
        if (AddComponentByClassName(gameObject, name, &message) == nullptr)
            ErrorStringObject(message.c_str(), &gameObject);
    }
}

// A component may go if nothing on the game object depends on it, or if another of its kind
// remains to meet the need. A component that is not in its game object's list is refused without a
// message, so callers cannot count on a text with every false.
bool CanRemoveComponent(Component& component, EngineString* message)
{
    GameObject* gameObject = component.ResolveGameObject();
    if (gameObject == nullptr || gameObject->IndexOfComponent(&component) == -1)
        return false;
    if (Object::ClassDerivesFrom(&component, kClassIDTransform))
    {
        SetMessage(message, "Can't destroy Transform component. If you want to destroy the game object please call "
                            "'Destroy' on the game object instead. Destroying the transform component is not allowed.");
        return false;
    }

    const SInt32 classID = component.GetClassID();
    const bool isScript = classID == kClassIDMonoBehaviour;
    EngineString dependents;
    // Counts the component itself as well, so 1 means that it is the last of its kind.
    int sameKind = 0;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* other = gameObject->GetComponentAtIndex(i);
        if (other == nullptr)
            continue;
        const SInt32 otherClassID = other->GetClassID();
        for (SInt32 required : RequiredComponentsOf(otherClassID))
        {
            if (required != classID)
                continue;
            if (!dependents.empty())
                dependents += ", ";
            dependents += Object::ClassNameOf(otherClassID);
        }
        if (otherClassID == kClassIDMonoBehaviour)
        {
            AppendScriptDependents(component, *other, dependents);
            // All scripts share one class ID, so they are told apart by script class and not by
            // the ID comparison below.
            if (isScript && HaveSameScriptClass(component, *other))
                ++sameKind;
        }
        else if (otherClassID == classID)
        {
            ++sameKind;
        }
    }
    // With two components of a required class, sameKind is 2 and either may be removed; after that
    // the remaining one is held by its dependents.
    if (!dependents.empty() && sameKind <= 1)
    {
        EngineString described =
            isScript ? DescribeScriptComponentForRemoval(component) : EngineString(Object::ClassNameOf(classID));
        SetMessage(message,
                   FormatString("Can't remove %s because %s depends on it", described.c_str(), dependents.c_str()));
        return false;
    }
    // Clears whatever text the caller's string held before, so a success leaves no old reason
    // behind.
    SetMessage(message, EngineString());
    return true;
}

// For an engine class a component of a derived class matches too. Scripts are searched in list
// order and the first match is returned; the class ID is tested first, so only script components
// reach the script comparison.
Component* GetComponentOfClass(GameObject& gameObject, SInt32 classID, MonoScript* script)
{
    if (classID != kClassIDMonoBehaviour)
        return gameObject.FindComponentDerived(classID);
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component->GetClassID() == kClassIDMonoBehaviour &&
            ScriptComponentIsOfScriptClass(*component, script))
            return component;
    }
    return nullptr;
}

// Gives the object's name and its type in brackets, such as "Main (TavixEngine.Camera)". Script
// types are named by the script layer, without the engine prefix being added here.
EngineString DescribeObject(Object* object)
{
    if (object == nullptr)
        return "null";
    EngineString typeName;
    if (object->GetClassID() == kClassIDMonoBehaviour)
        typeName = ScriptComponentTypeName(*object);
    else
        typeName = EngineString(kEnginePrefix) + Object::ClassNameOfObject(object);
    return FormatString("%s (%s)", object->GetName(), typeName.c_str());
}
