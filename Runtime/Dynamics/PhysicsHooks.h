#pragma once
// The calls through which physics reaches libraries above it. The player registers them at start-up; with nothing
// registered (or a null entry) a new collider finds no bounds to fit and keeps its plain defaults.

class AABB;
class GameObject;
class CharacterController;
struct ControllerHitRecord;

struct PhysicsHooks
{
    // The local bounds of what the game object draws (its renderer or mesh); false when it draws nothing.
    bool (*CalculateLocalAABBFromRenderer)(GameObject& gameObject, AABB& localBounds);
    // The argument "OnControllerColliderHit" carries for a controller's hit: the scripts' ControllerColliderHit.
    void* (*ControllerHitToScript)(CharacterController& controller, const ControllerHitRecord& hit);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetPhysicsHooks(const PhysicsHooks* hooks);
// The local bounds through the registered hook; false without one.
bool CalculateLocalAABBFromRenderer(GameObject& gameObject, AABB& localBounds);
// The message argument for a controller hit through the registered hook; null without one.
void* ControllerHitToScript(CharacterController& controller, const ControllerHitRecord& hit);
