#pragma once
// The PhysKit that runs on the rigid-body library. The player creates one at start-up and hands it to the physics
// manager.

class PhysKit;

// A new kit, or null when the library cannot start; the caller owns it.
PhysKit* CreateBulletPhysKit();
