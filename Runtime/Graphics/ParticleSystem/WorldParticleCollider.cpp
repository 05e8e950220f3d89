/*
 * Bounces an emitter's particles off the colliders of the physics scene, and works out the bounds
 * of what a game object draws. Update casts a ray along each particle's last step, changes or
 * removes the particles that hit, and gathers the game objects they struck. Messages go out after
 * that pass, because handlers may change the particle array or destroy the objects involved. The
 * two bounds functions are independent of the collider and prefer an enabled renderer over the
 * mesh in the filter.
 */
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <cmath>
#include <vector>

TAVIX_IMPLEMENT_OBJECT_CLASS(WorldParticleCollider, kConcreteClass)

namespace
{
// The game object a particle hit, kept by instance ID until the pass is over.
struct PendingCollision
{
    SInt32 hitGameObject;
};

// Both IDs are resolved again for each message, so once a handler has destroyed either object the
// remaining messages between the two are dropped.
void SendParticleCollision(SInt32 receiverID, SInt32 otherID)
{
    auto* receiver = dynamic_cast<GameObject*>(Object::FindByInstanceID(receiverID));
    auto* other = dynamic_cast<GameObject*>(Object::FindByInstanceID(otherID));
    if (receiver == nullptr || other == nullptr)
        return;
    MessageArgument argument = MessageArgument::Reference(kClassIDGameObject, other);
    receiver->SendMessageToComponents(kOnParticleCollision, argument);
}
} // namespace

WorldParticleCollider::WorldParticleCollider(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

void WorldParticleCollider::Reset()
{
    Super::Reset();
    m_BounceFactor = 0.5f;
    m_CollisionEnergyLoss = 0.0f;
    // All 32 bits are set, so by default the mask passed to the raycast leaves nothing out.
    m_CollidesWith = BitField(0xFFFFFFFFu);
    m_SendCollisionMessage = false;
    m_MinKillVelocity = 0.0f;
}

// Expects positions at the end of the step and looks back by velocity * deltaTime. Removal does
// not keep the order of the particles.
void WorldParticleCollider::Update(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime)
{
    PhysicsManager* physics = PhysicsManager::Instance();
    GameObject* gameObject = ResolveGameObject();
    if (physics == nullptr || gameObject == nullptr)
        return;
    // Squared once so that the loop needs no square root. At 0 it removes nothing, as no squared
    // speed is below 0.
    const float killSquared = m_MinKillVelocity * m_MinKillVelocity;
    // Local-space particles are tested in world space through the rigid matrix of the Transform (no scale).
    const bool local = !info.useWorldSpace;
    Matrix4x4f rigid = Matrix4x4f::identity;
    Matrix4x4f inverseRigid = Matrix4x4f::identity;
    if (local)
        if (const Transform* transform = gameObject->FindComponent<Transform>())
        {
            rigid = transform->GetRigidWorldMatrix();
            InvertAffineMatrix4x4(rigid, inverseRigid);
        }
    std::vector<PendingCollision> collisions;

    UInt32 i = 0;
    while (i < particles.size())
    {
        Particle& p = particles[i];
        const Vector3f step = local ? rigid.TransformVector(p.velocity * deltaTime) : p.velocity * deltaTime;
        const float length = Magnitude(step);
        // Also keeps the division by length below away from zero.
        if (length < 0.00001f)
        {
            ++i;
            continue;
        }
        const Vector3f position = local ? rigid.TransformPoint(p.position) : p.position;
        RaycastHit hit;
        // The ray starts where the step began and runs half a size past its end, so a particle
        // whose edge touches counts as a hit. A step of 1 with size 0.2 gives a ray of 1.1.
        if (!physics->Raycast(Ray(position - step, step / length), length + p.size * 0.5f, hit, m_CollidesWith.m_Bits))
        {
            ++i;
            continue;
        }
        // The factor scales the whole velocity, so sliding along the surface slows down as well.
        const Vector3f velocity = (local ? rigid.TransformVector(p.velocity) : p.velocity) * m_BounceFactor;
        const Vector3f reflected = velocity - hit.normal * (2.0f * Dot(velocity, hit.normal));
        // Half a size would just touch the surface. The extra 0.01 sizes leave a small gap.
        const Vector3f placed = hit.point + hit.normal * (p.size * 0.51f);
        p.position = local ? inverseRigid.TransformPoint(placed) : placed;
        p.velocity = local ? inverseRigid.TransformVector(reflected) : reflected;
        // Recorded before the removal check, so a particle that dies in this collision still
        // reports it.
        if (m_SendCollisionMessage && hit.collider != nullptr)
            if (GameObject* other = hit.collider->ResolveGameObject())
                collisions.push_back({other->GetInstanceID()});
        p.energy -= m_CollisionEnergyLoss;
        // Written as a negation so that a NaN energy also removes the particle.
        if (!(p.energy > 0.0f) || SqrMagnitude(p.velocity) < killSquared)
        {
            // The last particle takes over this slot and i stays put, so that particle is tested
            // next.
            p = particles.back();
            particles.pop_back();
            continue;
        }
        info.particleBox.Encapsulate(p.position);
        ++i;
    }

    // Handlers may destroy either game object, this collider or the emitter: everything is looked up again.
    const SInt32 selfID = gameObject->GetInstanceID();
    // The list and selfID are locals and the loop reads no member, so it can go on after this
    // collider has been destroyed.
    for (const PendingCollision& collision : collisions)
    {
        SendParticleCollision(selfID, collision.hitGameObject);
        SendParticleCollision(collision.hitGameObject, selfID);
    }
}

bool ComputeLocalAABBFromRenderer(GameObject& gameObject, AABB& bounds)
{
    auto* renderer = static_cast<Renderer*>(gameObject.FindComponentDerived(kClassIDRenderer));
    if (renderer != nullptr && renderer->IsActive() && renderer->GetEnabled())
    {
        const TransformInfo& info = renderer->GetTransformInfo();
        const Transform* transform = gameObject.FindComponent<Transform>();
        const Matrix4x4f worldToLocal =
            transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
        // The renderer's matrix takes its box to world space and worldToLocal brings it into the
        // game object's space, so the two may differ.
        bounds = TransformBounds(info.localAABB, worldToLocal * info.worldMatrix);
        return true;
    }
    const MeshFilter* filter = gameObject.FindComponent<MeshFilter>();
    if (const Mesh* mesh = filter != nullptr ? filter->GetSharedMesh().Get() : nullptr)
    {
        bounds = mesh->GetBounds();
        return true;
    }
    bounds = AABB(Vector3f::zero, Vector3f::zero);
    return false;
}

// World-space counterpart with the same order of choice. With nothing to draw it returns an empty
// box at the world origin, not at the object's position.
AABB GetGameObjectWorldBounds(GameObject& gameObject)
{
    auto* renderer = static_cast<Renderer*>(gameObject.FindComponentDerived(kClassIDRenderer));
    if (renderer != nullptr && renderer->IsActive() && renderer->GetEnabled())
    {
        AABB bounds;
        renderer->GetWorldAABB(bounds);
        return bounds;
    }
    const MeshFilter* filter = gameObject.FindComponent<MeshFilter>();
    if (const Mesh* mesh = filter != nullptr ? filter->GetSharedMesh().Get() : nullptr)
    {
        const Transform* transform = gameObject.FindComponent<Transform>();
        return TransformBounds(mesh->GetBounds(),
                               transform != nullptr ? transform->GetLocalToWorldMatrixInto() : Matrix4x4f::identity);
    }
    return AABB(Vector3f::zero, Vector3f::zero);
}

template <class TransferFunction> void WorldParticleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BounceFactor, "m_BounceFactor");
    transfer.Transfer(m_CollisionEnergyLoss, "m_CollisionEnergyLoss");
    transfer.Transfer(m_CollidesWith, "m_CollidesWith");
    transfer.Transfer(m_SendCollisionMessage, "m_SendCollisionMessage");
    // Pads after the bool so that the float behind it starts aligned. The order of these calls is
    // part of the stored layout.
    transfer.Align();
    transfer.Transfer(m_MinKillVelocity, "m_MinKillVelocity");
}

TAVIX_IMPLEMENT_TRANSFER(WorldParticleCollider)
