/*
 * Physics reaches renderer and script code through one registered table of function pointers, kept
 * by pointer and checked on each call; a missing table or a null entry yields false or null.
 */
#include "Runtime/Dynamics/PhysicsHooks.h"

namespace
{
const PhysicsHooks* s_Hooks = nullptr;
} // namespace

void SetPhysicsHooks(const PhysicsHooks* hooks)
{
    s_Hooks = hooks;
}

bool CalculateLocalAABBFromRenderer(GameObject& gameObject, AABB& localBounds)
{
    return s_Hooks != nullptr && s_Hooks->CalculateLocalAABBFromRenderer != nullptr &&
           s_Hooks->CalculateLocalAABBFromRenderer(gameObject, localBounds);
}

void* ControllerHitToScript(CharacterController& controller, const ControllerHitRecord& hit)
{
    return s_Hooks != nullptr && s_Hooks->ControllerHitToScript != nullptr
               ? s_Hooks->ControllerHitToScript(controller, hit)
               : nullptr;
}
