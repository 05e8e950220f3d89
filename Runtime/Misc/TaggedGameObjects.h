#pragma once
// Game objects found by tag: searches of the list of active tagged game objects, in its order (the order in which
// they last joined it). Untagged (tag 0) and inactive game objects are in no list searched here, so they are never
// found. The searches call no scripts and change nothing. Main thread only.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/Types.h"

class GameObject;

// The first active game object with the tag; null when none.
GameObject* FindGameObjectWithTag(UInt32 tag);
// Appends every active game object with the tag, in list order.
void FindGameObjectsWithTag(UInt32 tag, EngineVector<GameObject*>& gameObjects);
