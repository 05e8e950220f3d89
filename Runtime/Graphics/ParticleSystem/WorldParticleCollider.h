#pragma once
// WorldParticleCollider (class 76): bounces the particles of the legacy emitter on its game object off the colliders
// of the physics scene, with one ray query per moving particle per step. A particle that hits is reflected, placed
// at the contact, loses energy and may be removed when too slow. The "OnParticleCollision" messages of a pass are
// sent after it, so a handler that clears the particles or destroys the emitter cannot pull the array from under
// the pass.
//
// Also here: the bounds of what a game object draws, which colliders and script bounds ask for.

#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"

class AABB;
class GameObject;

class WorldParticleCollider : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(WorldParticleCollider, Component, kClassIDWorldParticleCollider)
    TAVIX_DECLARE_TRANSFER(WorldParticleCollider)
public:
    WorldParticleCollider(MemLabel label, SInt32 creationMode);

    void Reset() override;

    // The collision pass of one step, then its messages.
    void Update(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime);

    float m_BounceFactor = 0.5f;
    float m_CollisionEnergyLoss = 0.0f;
    BitField m_CollidesWith{0xFFFFFFFFu};
    bool m_SendCollisionMessage = false;
    float m_MinKillVelocity = 0.0f;

protected:
    ~WorldParticleCollider() override = default;
};

// The bounds of the game object in its own space: its active, enabled renderer's, else its mesh filter's mesh box;
// false (and a zero box) when it draws nothing.
bool ComputeLocalAABBFromRenderer(GameObject& gameObject, AABB& bounds);
// The bounds of the game object in world space, found the same way; a zero box when it draws nothing.
AABB GetGameObjectWorldBounds(GameObject& gameObject);

void RegisterClass_WorldParticleCollider();
