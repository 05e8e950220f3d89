/*
 * Builds live physics objects from plain descriptions and, where physics has no kit yet, supplies
 * a Bullet one for as long as a PhysicsForgeKit lives. The forging functions share one pattern:
 * create a reset object, return null if that fails, then push each described value through its
 * setter. Box, sphere and capsule colliders get their common fields from one template and add
 * their shape afterwards.
 */
#include "Tools/DataForge/ForgePhysics.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"

namespace
{
// Sets what the three primitive colliders have in common. T needs SetCenter, and the mesh
// description neither derives from ColliderForge nor has a centre, so ForgeMeshCollider repeats
// the other setters itself.
template <class T> T* ForgeCollider(const ColliderForge& description)
{
    T* collider = NewResetObject<T>();
    if (collider == nullptr)
        return nullptr;
    collider->SetMaterial(PPtr<PhysicMaterial>(description.material));
    collider->SetIsTrigger(description.isTrigger);
    collider->SetEnabled(description.enabled);
    collider->SetCenter(description.center);
    return collider;
}
} // namespace

PhysicsForgeKit::PhysicsForgeKit()
{
    // With a kit already installed m_Kit stays null, and that null later tells the destructor to
    // leave the kit alone. Of two nested PhysicsForgeKits, only the outer one tears down.
    if (GetPhysKit() != nullptr)
        return;
    m_Kit = CreateBulletPhysKit();
    if (m_Kit == nullptr)
        return;
    SetPhysKit(m_Kit);
    PhysicsManager::InitializeClass();
}

PhysicsForgeKit::~PhysicsForgeKit()
{
    // Null in two cases: another kit was there first, or creating one failed. Neither leaves
    // anything to undo.
    if (m_Kit == nullptr)
        return;
    // Undoes the constructor in reverse: class cleanup runs while the kit is still registered, and
    // the global pointer is cleared before the delete so GetPhysKit cannot return a freed kit.
    PhysicsManager::CleanupClass();
    SetPhysKit(nullptr);
    delete m_Kit;
}

bool PhysicsForgeKit::IsRunning() const
{
    // Asks for the global kit rather than m_Kit, so it is also true when an earlier kit is in use.
    return GetPhysKit() != nullptr;
}

PhysicsManager* ForgePhysicsManager(const PhysicsSettingsForge& settings)
{
    PhysicsManager* manager = NewResetObject<PhysicsManager>();
    if (manager == nullptr)
        return nullptr;
    manager->SetGravity(settings.gravity);
    manager->SetDefaultMaterial(PPtr<PhysicMaterial>(settings.defaultMaterial));
    manager->SetBounceThreshold(settings.bounceThreshold);
    manager->SetSleepVelocity(settings.sleepVelocity);
    manager->SetSleepAngularVelocity(settings.sleepAngularVelocity);
    manager->SetMaxAngularVelocity(settings.maxAngularVelocity);
    manager->SetMinPenetrationForPenalty(settings.minPenetrationForPenalty);
    manager->SetSolverIterationCount(settings.solverIterationCount);
    manager->SetRaycastsHitTriggers(settings.raycastsHitTriggers);
    return manager;
}

PhysicMaterial* ForgePhysicMaterial(const PhysicMaterialForge& description)
{
    PhysicMaterial* material = NewResetObject<PhysicMaterial>();
    if (material == nullptr)
        return nullptr;
    material->SetName(description.name.c_str());
    material->SetDynamicFriction(description.dynamicFriction);
    material->SetStaticFriction(description.staticFriction);
    material->SetBounciness(description.bounciness);
    material->SetFrictionCombine(description.frictionCombine);
    material->SetBounceCombine(description.bounceCombine);
    material->SetFrictionDirection2(description.frictionDirection2);
    material->SetDynamicFriction2(description.dynamicFriction2);
    material->SetStaticFriction2(description.staticFriction2);
    return material;
}

BoxCollider* ForgeBoxCollider(const BoxColliderForge& description)
{
    // A null from the template skips the shape setter and is returned as it is; the sphere and
    // capsule versions do the same.
    BoxCollider* box = ForgeCollider<BoxCollider>(description);
    if (box != nullptr)
        box->SetSize(description.size);
    return box;
}

SphereCollider* ForgeSphereCollider(const SphereColliderForge& description)
{
    SphereCollider* sphere = ForgeCollider<SphereCollider>(description);
    if (sphere != nullptr)
        sphere->SetRadius(description.radius);
    return sphere;
}

CapsuleCollider* ForgeCapsuleCollider(const CapsuleColliderForge& description)
{
    CapsuleCollider* capsule = ForgeCollider<CapsuleCollider>(description);
    if (capsule != nullptr)
    {
        capsule->SetRadius(description.radius);
        capsule->SetHeight(description.height);
        capsule->SetDirection(description.direction);
    }
    return capsule;
}

MeshCollider* ForgeMeshCollider(const MeshColliderForge& description)
{
    MeshCollider* collider = NewResetObject<MeshCollider>();
    if (collider == nullptr)
        return nullptr;
    collider->SetMaterial(PPtr<PhysicMaterial>(description.material));
    collider->SetIsTrigger(description.isTrigger);
    collider->SetEnabled(description.enabled);
    collider->SetSharedMesh(PPtr<Mesh>(description.mesh));
    collider->SetConvex(description.convex);
    collider->SetSmoothSphereCollisions(description.smoothSphereCollisions);
    return collider;
}
