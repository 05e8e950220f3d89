#pragma once
// What stands behind the script calls that add components to a game object and create game objects: the component
// rules (AddComponent.h) applied to what a script passes. A refusal is not an error here: its text is logged as a
// plain log entry against the game object and the script receives null. The script bindings turn the managed
// arguments into these and the results into the objects scripts see. Main thread, inside script calls.

#include "Runtime/Mono/MonoTypes.h"

class GameObject;
class Component;

// Adds the engine class or script class of that name (with the components it requires); null after logging the
// refusal. A script whose Awake destroys its component or game object also gives null, with nothing logged; the game
// object may then be gone.
Component* AddComponentByName(GameObject& gameObject, const char* className);
// Adds a component of the managed type: a type of the engine assembly by its engine class, any other type as a script
// component of that class (a script is made for a class that has none); null after logging the refusal. A null type
// gives null and logs nothing.
Component* AddComponentByType(GameObject& gameObject, MonoReflectionType* type);
// A new active game object with a Transform, named by the text; null selects "New Game Object" (an empty text is a
// name).
GameObject* CreateGameObjectWithName(const char* name);
