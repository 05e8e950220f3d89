#pragma once
// The searches scripts make by managed type: engine objects of a type and the components of a game object. A type
// of the engine assembly stands for its engine class; any other type is a script class, matched against the script
// instances of script components (interfaces counted). Main thread only.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class GameObject;
class Component;

// The engine class of a managed class: for a class of the "TavixEngine" namespace the engine class of that name
// ("ScriptableObject" stands for "MonoBehaviour"), else the same for its base classes; -1 when none has one.
SInt32 GetEngineClassIDOfManagedClass(MonoClass* klass);

// The first component of the game object that matches the type (inactive game objects included); null when none.
Component* FindFirstObjectOfType(GameObject& gameObject, MonoReflectionType* type);
// By class name: for an engine component class its first component of that class or a derived one, else for the
// registered script of that class its first script component running that class or a derived one; null when none.
Component* GetComponentByName(GameObject& gameObject, const EngineString& className);
// Every matching component of the game object (and of its descendants when recursive; game objects that are not
// active only when includeInactive) as a new array of the type (typedArray) or of Component.
MonoArray* ManagedComponentsOfType(GameObject& gameObject, MonoReflectionType* type, bool typedArray, bool recursive,
                                   bool includeInactive);

enum FindObjectsMode
{
    // Every loaded object but those hidden with the bit of value 4.
    kFindAssetsToo = 0,
    // And only objects of the scene: not from a file, of game objects and components active ones.
    kFindSceneObjects = 1,
    // Every loaded object, those hidden with the bit of value 4 included.
    kFindHiddenToo = 2
};
// A new array of the type with the wrappers of the matching objects in instance-ID order; null, after the logged
// error, for a null type or one that does not stand for engine objects.
MonoArray* FindAllObjectsOfType(MonoReflectionType* type, FindObjectsMode mode);
