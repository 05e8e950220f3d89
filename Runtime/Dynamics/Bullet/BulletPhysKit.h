#pragma once
// The PhysKit that runs on the rigid-body library. The player creates one at start-up and hands it to the physics
// manager.

class PhysKit;

// A new kit, or null when the library cannot start; the caller owns it.
PhysKit* CreateBulletPhysKit();

// Sends every allocation of the library through the engine's memory manager under the "Physics" label. Call it once,
// at start-up before any kit or library object exists, and only in programs that use the library through the kit
// alone: a block that the library took before the call must not be freed after it.
void RouteBulletMemoryToEngine();
