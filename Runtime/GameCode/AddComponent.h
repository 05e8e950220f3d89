#pragma once
// The rules for putting components on a game object and taking them off: required components are added first,
// most classes may sit on a game object only once, a component that others depend on cannot be removed. Every
// refusal is a message text that the caller logs or hands to the script; nothing here throws. Script components
// (class MonoBehaviour) are added with their script asset, checked for a usable class, and bring the components
// their class declares as required. Main thread only.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <initializer_list>

class Object;
class GameObject;
class Component;
class MonoScript;

// Adds a component of the class (a script component with the script) after the components it requires; null on a
// refusal, whose text goes to message when given. The game object keeps required components added before a refusal.
// A script's Awake may destroy what it was added to: then the result is null, no message is given, and the game
// object may be gone (callers keep its instance ID, not the reference).
Component* AddComponentWithRequirements(GameObject& gameObject, SInt32 classID, MonoScript* script,
                                        EngineString* message);
// The same by name: an engine component class (the prefix "TavixEngine." is dropped), else the script class of that
// name; null with the message of the refusal.
Component* AddComponentByClassName(GameObject& gameObject, const char* name, EngineString* message);
// Adds each name in order, logging every refusal as an error; a null name ends the list.
void AddComponentsByName(GameObject& gameObject, std::initializer_list<const char*> names);
// Creates the component, attaches it and awakes it as code-made components are: reset, attach (awake 8 on an active
// game object, else 0), the script, reset again, reset from siblings, awake 4. Null with a message when the class
// cannot be produced; null without one when its script's Awake destroyed it.
Component* ProduceComponentForAdd(GameObject& gameObject, SInt32 classID, MonoScript* script, EngineString* message);
// Empty when the game object has a component of the required class or of a class derived from it, or when the class
// is concrete (it can be added); otherwise the refusal naming every concrete class that would do.
EngineString CheckRequiredClassNotAbstract(GameObject& gameObject, SInt32 requiredClassID);

// True (message empty) when the component may be taken off its game object; false with the reason otherwise (no
// reason when it is not on a game object's list).
bool CanRemoveComponent(Component& component, EngineString* message);
// The first component of the class or a class derived from it; for script components, the first whose script
// class is the script's class or derives from it (null without a script).
Component* GetComponentOfClass(GameObject& gameObject, SInt32 classID, MonoScript* script);
// "null", or "<name> (<type name>)" with the engine's script-side type name.
EngineString DescribeObject(Object* object);
