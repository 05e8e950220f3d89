#pragma once
// What stands behind the script calls that add components to a game object and create game objects: they turn the
// managed arguments into engine ones, apply the component rules (AddComponent.h), and hand back the managed object
// that scripts see. A refusal is not an error here: its text is logged as a plain log entry against the game object
// and the script receives null. Main thread, inside script calls.

#include "Runtime/Mono/MonoTypes.h"

class GameObject;

// Adds the engine class or script class of that name (with the components it requires); its managed object or null.
MonoObject* AddComponentByName(GameObject* gameObject, MonoString* className);
// Adds a component of the managed type: an engine type of the engine assembly by its class, any other type as a
// script component of that class (a script is made for a class that has none); its managed object or null. A null
// type gives null and logs nothing.
MonoObject* AddComponentByType(GameObject* gameObject, MonoReflectionType* type);
// A new active game object with a Transform, named by the string ("New Game Object" for a null string; an empty
// string is a name).
GameObject* CreateGameObjectWithName(MonoString* name);
