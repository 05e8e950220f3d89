#pragma once
// Script assets and behaviours made by code, as the script fixtures make them. Apart from the fixture base because
// it names the engine's script classes, for which some fixtures stand in classes of their own.

#include "Runtime/Utilities/Types.h"

class GameObject;
class MonoBehaviour;
class MonoScript;

// A script asset of a class of a game assembly, bound as code binds one.
MonoScript* NewTestScript(const char* assembly, const char* nameSpace, const char* className,
                          SInt32 executionOrder = 0);
// A behaviour made by code running the script, attached to the game object (and so awoken when it is active).
MonoBehaviour* AttachTestScript(GameObject& gameObject, MonoScript* script);
