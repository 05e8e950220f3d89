/*
 * Answers script queries by managed type in two ways. Component searches turn the type into a
 * ComponentMatch and walk the game object, and its Transform children when asked, gathering native
 * pointers. The global search maps the type to an engine class ID, gets the objects of that class
 * and filters them by hide flag, scene test, wrapper and managed class. Both array forms hand the
 * gathered pointers to CreateManagedObjectArray, which fills in the wrappers.
 */
#include "Runtime/Mono/ScriptObjectQueries.h"

#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/ScriptComponentHooks.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/Check.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
constexpr UInt32 kHideFlagDontSave = 4;

// What a component must be to match: an engine class, or a script class run by a script component.
struct ComponentMatch
{
    // A negative ID with no script class matches nothing, so an engine type whose name has no
    // class ID finds no component instead of all of them.
    SInt32 classID = -1;
    MonoClass* scriptClass = nullptr;

    bool Matches(Component& component) const
    {
        if (scriptClass == nullptr)
            return classID >= 0 && ClassDerivesFromClassID(component.GetClassID(), classID);
        // Other component classes must leave before GetScriptWrapper, which would create a wrapper
        // for them just to answer the query.
        if (!ClassDerivesFromClassID(component.GetClassID(), kClassIDMonoBehaviour))
            return false;
        // A script component's wrapper is its script instance; without one it runs no class.
        MonoObject* instance = GetScriptWrapper(&component);
        // The last argument makes the test include interfaces, so a query for an interface finds
        // the scripts that implement it.
        return instance != nullptr &&
               gMono.mono_class_is_subclass_of(gMono.mono_object_get_class(instance), scriptClass, true);
    }
};

// Exactly one of the two fields is filled in. Unlike GetEngineClassIDOfManagedClass, the lookup
// for an engine type tries only the type's own name and no base class.
ComponentMatch MatchForType(MonoClass* klass)
{
    ComponentMatch match;
    if (IsEngineAssemblyClass(klass))
        match.classID = Object::ClassIDFromNameString(ManagedClassName(klass));
    else
        match.scriptClass = klass;
    return match;
}

// Depth first through the Transform children; stops at the first match when firstOnly.
void CollectComponents(GameObject& gameObject, const ComponentMatch& match, bool firstOnly, bool recursive,
                       bool includeInactive, EngineVector<Object*>& found)
{
    // An inactive game object loses only its own components here; its children are still visited
    // below and judged by their own state.
    if (gameObject.IsActive() || includeInactive)
    {
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            Component* component = gameObject.GetComponentAtIndex(i);
            if (component != nullptr && match.Matches(*component))
            {
                found.push_back(component);
                if (firstOnly)
                    return;
            }
        }
    }
    if (!recursive)
        return;
    Transform* transform = gameObject.FindComponent<Transform>();
    for (int i = 0; transform != nullptr && i < transform->GetChildrenCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        GameObject* childObject = child != nullptr ? child->ResolveGameObject() : nullptr;
        if (childObject != nullptr)
            CollectComponents(*childObject, match, firstOnly, recursive, includeInactive, found);
        // The list is shared by the whole recursion, so one match in a deep child ends the loop at
        // each level above it too.
        if (firstOnly && !found.empty())
            return;
    }
}

// Persistent objects fail, and so does a component without a game object. Objects that are neither
// game objects nor components have no active state to test and pass once they are not persistent.
bool PassesSceneTest(Object& object)
{
    if (object.IsPersistent())
        return false;
    if (object.GetClassID() == GameObject::kClassID)
        return static_cast<GameObject&>(object).IsActive();
    if (ClassDerivesFromClassID(object.GetClassID(), Component::kClassID))
    {
        const GameObject* gameObject = static_cast<Component&>(object).ResolveGameObject();
        return gameObject != nullptr && gameObject->IsActive();
    }
    return true;
}
} // namespace

SInt32 GetEngineClassIDOfManagedClass(MonoClass* klass)
{
    for (; klass != nullptr; klass = ManagedClassParent(klass))
    {
        if (ManagedClassNamespace(klass) != "TavixEngine")
            continue;
        const EngineString name = ManagedClassName(klass);
        const SInt32 classID = Object::ClassIDFromName(name == "ScriptableObject" ? "MonoBehaviour" : name.c_str());
        // A class of the namespace without an engine counterpart does not end the search; the loop
        // goes on to its base. A script class Enemy derived from MonoBehaviour fails the namespace
        // test, then its base supplies the ID.
        if (classID >= 0)
            return classID;
    }
    return -1;
}

Component* FindFirstObjectOfType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = ManagedTypeToClass(type);
    if (klass == nullptr)
        return nullptr;
    EngineVector<Object*> found;
    // First match only, no descendants, inactive allowed: the list ends with one entry at most.
    // Only components are ever pushed, which the cast below relies on.
    CollectComponents(gameObject, MatchForType(klass), true, false, true, found);
    return found.empty() ? nullptr : static_cast<Component*>(found.front());
}

Component* GetComponentByName(GameObject& gameObject, const EngineString& className)
{
    const SInt32 classID = Object::ClassIDFromNameString(className);
    // An engine class that is not a component falls through to the script lookup, just as an
    // unknown name does.
    if (classID >= 0 && ClassDerivesFromClassID(classID, Component::kClassID))
        return gameObject.FindComponentDerived(classID);
    MonoScript* script = FindScriptByClassName(className.c_str());
    return script != nullptr ? GetComponentOfClass(gameObject, kClassIDMonoBehaviour, script) : nullptr;
}

MonoArray* ManagedComponentsOfType(GameObject& gameObject, MonoReflectionType* type, bool typedArray, bool recursive,
                                   bool includeInactive)
{
    MonoClass* klass = ManagedTypeToClass(type);
    EngineVector<Object*> found;
    if (klass != nullptr)
        CollectComponents(gameObject, MatchForType(klass), false, recursive, includeInactive, found);
    // A type that resolves to no class still gives an array: an empty one of Component, even when
    // a typed array was asked for.
    MonoClass* elementClass = typedArray && klass != nullptr ? klass : ClassIDToScriptingClass(Component::kClassID);
    return CreateManagedObjectArray(found, elementClass);
}

MonoArray* FindAllObjectsOfType(MonoReflectionType* type, FindObjectsMode mode)
{
    MonoClass* klass = ManagedTypeToClass(type);
    TAVIX_CHECK_OR_RETURN(klass != nullptr, "FindAllObjectsOfType: Invalid Type", nullptr);
    // For a script type this is the ID of its nearest engine base, so the search below returns
    // more than was asked for and the managed class test has to narrow it.
    const SInt32 classID = GetEngineClassIDOfManagedClass(klass);
    if (classID < 0)
    {
        const EngineString message =
            "FindAllObjectsOfType: The type has to be derived from TavixEngine.Object. Type is " +
            ManagedClassName(klass) + ".";
        ErrorString(message.c_str());
        return nullptr;
    }
    dynamic_array<Object*> objects;
    Object::FindObjectsOfClass(classID, &objects, true);
    EngineVector<Object*> kept;
    for (Object* object : objects)
    {
        // Only the bit counts, not the whole value: flags of 5 (binary 101) contain it and drop
        // the object, flags of 3 (binary 011) do not.
        if (mode != kFindHiddenToo && (object->GetHideFlags() & kHideFlagDontSave) != 0)
            continue;
        if (mode == kFindSceneObjects && !PassesSceneTest(*object))
            continue;
        // For most classes this makes the wrapper on first need; a MonoBehaviour without a script
        // instance has none and is left out.
        MonoObject* wrapper = GetScriptWrapper(object);
        if (wrapper == nullptr)
            continue;
        // Script objects and cubemaps share engine classes with types that are not theirs: keep exact managed kinds.
        const bool sharedClass = ClassDerivesFromClassID(object->GetClassID(), kClassIDMonoBehaviour) ||
                                 ClassDerivesFromClassID(object->GetClassID(), kClassIDCubemap);
        if (sharedClass && !gMono.mono_class_is_subclass_of(gMono.mono_object_get_class(wrapper), klass, true))
            continue;
        kept.push_back(object);
    }
    return CreateManagedObjectArray(kept, klass);
}
