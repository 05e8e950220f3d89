#pragma once
// The calls through which physics reaches libraries above it. The player registers them at start-up; with nothing
// registered (or a null entry) a new collider finds no bounds to fit and keeps its plain defaults.

class AABB;
class GameObject;

struct PhysicsHooks
{
    // The local bounds of what the game object draws (its renderer or mesh); false when it draws nothing.
    bool (*CalculateLocalAABBFromRenderer)(GameObject& gameObject, AABB& localBounds);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetPhysicsHooks(const PhysicsHooks* hooks);
// The local bounds through the registered hook; false without one.
bool CalculateLocalAABBFromRenderer(GameObject& gameObject, AABB& localBounds);
