#pragma once
// Game objects found by tag: searches of the list of active tagged game objects, in its order (the order in which
// they last joined it). Untagged (tag 0) and inactive game objects are in no list searched here, so they are never
// found. The searches call no scripts and change nothing. Main thread only.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/Types.h"

class Behaviour;
class GameObject;

// The tag of the scene's main camera.
inline constexpr UInt32 kMainCameraTag = 5;

// The first active game object with the tag; null when none.
GameObject* FindGameObjectWithTag(UInt32 tag);
// Appends every active game object with the tag, in list order.
void FindGameObjectsWithTag(UInt32 tag, EngineVector<GameObject*>& gameObjects);
// For each active game object with the tag, in list order, its first component of the class (or derived from it);
// the first of those that is enabled, or null. Camera.main is this with the main-camera tag and the camera class.
Behaviour* FindFirstEnabledBehaviourWithTag(UInt32 tag, SInt32 classID);
