#pragma once
// The occasion of a WillDeactivate call: why a component is about to stop being active. Components that keep
// something running across a scene load (coroutines, animations, sounds) test for kDeactivateForLevelLoad; physics
// bodies tell a destroyed game object from one that lives on.

#include "Runtime/Utilities/Types.h"

enum DeactivateMode : SInt32
{
    kDeactivateByCode = 0,              // made inactive by code or a script, or by its parent's deactivation
    kDeactivateForLevelLoad = 1,        // kept across a scene load, inactive while the old scene is unloaded
    kDeactivateBeforeRemoval = 2,       // only this component is destroyed while its game object is active
    kDeactivateGameObjectDestroyed = 3, // its whole game object is being destroyed
};
