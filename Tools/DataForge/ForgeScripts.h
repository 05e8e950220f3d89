#pragma once
// Script assets and the behaviours that name them, made for writing with the forge. Writing needs no managed
// runtime: the assets are not bound and the behaviours get no script instance; both are bound when the player reads
// them.
//
//     MonoScript* script = ForgeScriptAsset("Spinner", "Demo", "Game.dll");
//     MonoBehaviour* behaviour = ForgeScriptBehaviour(*gameObject, *script);
//     forge.AddObject(1, *script);
//     forge.AddObject(2, *behaviour);

#include "Runtime/Utilities/Types.h"

class GameObject;
class MonoBehaviour;
class MonoScript;

// A script asset naming the class; its name is the class name.
MonoScript* ForgeScriptAsset(const char* className, const char* nameSpace, const char* assemblyName,
                             SInt32 executionOrder = 0);
// An enabled behaviour of the script attached to the game object.
MonoBehaviour* ForgeScriptBehaviour(GameObject& gameObject, MonoScript& script);
