#pragma once
// The physics side of the script bindings: turns a queued collision record into the managed Collision a script's
// collision message receives. Registered by the player at start-up (and by tests that send collisions to scripts).

void InstallPhysicsScriptHooks();

class CharacterController;
struct ControllerHitRecord;
// The managed ControllerColliderHit that "OnControllerColliderHit" hands to scripts for a controller's hit; null
// without a scripting runtime. The player registers it with the physics hooks.
void* ControllerHitToManaged(CharacterController& controller, const ControllerHitRecord& hit);
