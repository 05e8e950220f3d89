#pragma once
// Destroying objects at once and after a delay: the checks that refuse a destruction, the order in which a component
// leaves its game object, and a game object destroyed with its components and its whole Transform hierarchy (every
// destroy notification runs before anything is freed; children are freed before their parents). Scripts may destroy
// objects from inside the notifications, so every step looks its object up again by instance ID. Main thread only.

#include "Runtime/Utilities/Types.h"

class Object;
class GameObject;

// Destroys the object now; null does nothing. Refusals are logged as errors and leave the object alive: during
// physics callbacks, an object already being destroyed, a component others depend on (unless the dependency check is
// skipped), an asset bundle.
void DestroyObjectImmediately(Object* object, bool skipDependencyCheck = false);
// Tells the whole hierarchy (parents before children), detaches the game object from its parent, then destroys the
// game objects of the hierarchy with their components (children before parents).
void DestroyGameObjectHierarchy(GameObject& gameObject);

// Queues the object's destruction as a delayed call after the delay in seconds (at both frame-rate run points).
void ScheduleDestroy(Object* object, float delaySeconds);
// The delayed call's body: DestroyObjectImmediately with the dependency check.
void DestroyObjectCallback(Object* object, void* userData);
