#pragma once
// The physics side of the script bindings: turns a queued collision record into the managed Collision a script's
// collision message receives. Registered by the player at start-up (and by tests that send collisions to scripts).

void InstallPhysicsScriptHooks();
