#pragma once
// Game objects made by code with a name and a list of component class names. The creation order decides which awake
// calls the components receive: the game object is awoken and activated before its components are added, so each
// added component is awoken as part of an active game object. Main thread only.

#include "Runtime/Utilities/Types.h"

#include <initializer_list>

class Object;
class GameObject;

// A new game object (run-time instance ID), reset, named, awoken with mode 4 and activated, then given the named
// components in order (refusals logged as errors; a null name ends the list). Null only when memory ran out.
GameObject* CreateGameObjectWithComponents(const char* name, std::initializer_list<const char*> componentNames);
// The same with the hide flags set before the reset; activated only when active is set, components added either way.
GameObject* CreateGameObjectWithFlags(const char* name, bool active, SInt32 hideFlags,
                                      std::initializer_list<const char*> componentNames);
// Reset, reset from siblings and awake with mode 0: makes an object recompute its state after its data changed.
void ResetAndAwakeObject(Object& object);
