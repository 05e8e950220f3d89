// The terrain collider's tree capsules: one static actor with an upright capsule per tree whose prefab has a
// capsule collider, made while playing when the height-field shape is made, released with it.
#include "Runtime/Terrain/TerrainCollider.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

// Works all or nothing for creation failures: the first actor or shape the kit refuses releases
// every capsule made so far. A tree with a bad prototype index or a prefab without a capsule is
// only skipped. New actors are appended, so m_TreeActors must be empty on entry, which Create
// ensures by calling Cleanup first.
void TerrainCollider::CreateTreeColliders()
{
    PhysKit* kit = GetPhysKit();
    TerrainData* data = m_TerrainData;
    if (kit == nullptr || PhysicsSceneInstance() == nullptr || data == nullptr)
        return;
    const TreeDatabase& trees = data->GetTreeDatabase();
    const Vector3f size = data->GetHeightmap().GetSize();
    const Transform* transform = GetGameObject().FindComponent<Transform>();
    const Vector3f origin = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    GameObject& gameObject = GetGameObject();
    SInt32 mask = gameObject.GetMessageMask();
    if (mask == -1)
        mask = gameObject.RecomputeMessageMask();

    PhysKitActorDesc actorDesc;
    // Bit 0 wins over bit 1: a mask of 3 gives group 2, a mask of 2 gives 1 and a mask of 4 gives
    // 0.
    actorDesc.group = UInt16((mask & 1) != 0 ? 2 : (mask & 2) != 0 ? 1 : 0);
    PhysKitShapeDesc shapeDesc;
    // One descriptor serves all trees: what is set here stays the same, and the loop overwrites
    // only the size and group.
    shapeDesc.type = kPhysKitShapeCapsule;
    shapeDesc.materialIndex = UInt16(GetMaterialIndex());
    shapeDesc.userData = this;
    const int prototypeCount = int(trees.GetTreePrototypes().size());
    for (const TreeInstance& tree : trees.GetInstances())
    {
        if (tree.index < 0 || tree.index >= prototypeCount)
        {
            ErrorStringObject("Prototype for tree missing.", this);
            continue;
        }
        GameObject* prefab = trees.GetTreePrototypes()[tree.index].prefab;
        const CapsuleCollider* capsule = prefab != nullptr ? prefab->FindComponent<CapsuleCollider>() : nullptr;
        if (capsule == nullptr)
            continue;
        const float radius = std::fabs(capsule->GetRadius() * tree.widthScale);
        shapeDesc.radius = std::max(radius, 0.00001f);
        // The height passed on leaves out the two round ends. A capsule 4 high with radius 0.5
        // gives 3; one 1 high with the same radius gives 0, which is raised to 0.00001 so that the
        // value stays positive.
        shapeDesc.height =
            std::max(std::max(std::fabs(capsule->GetHeight() * tree.heightScale), 0.00001f) - 2.0f * radius, 0.00001f);
        shapeDesc.group = UInt16(prefab->GetLayer());
        const Vector3f& centre = capsule->GetCenter();
        // A tree's position is a fraction of the terrain's size: 0.5 along a side of 200 lies 100
        // from the origin. The capsule's centre is scaled like the tree itself, by width in x and
        // z and by height in y.
        actorDesc.globalPose.position =
            origin + Scale(tree.position, size) +
            Vector3f(centre.x * tree.widthScale, centre.y * tree.heightScale, centre.z * tree.widthScale);
        actorDesc.globalPose.rotation = Quaternionf::identity();
        PhysKitActor* actor = kit->CreateActor(PhysicsSceneInstance(), actorDesc);
        PhysKitShape* shape = actor != nullptr ? kit->CreateShape(actor, shapeDesc) : nullptr;
        if (shape == nullptr)
        {
            // This actor is not in m_TreeActors yet, so ReleaseTreeColliders below would miss it.
            if (actor != nullptr)
                kit->ReleaseActor(actor);
            ErrorStringObject("Could not create tree colliders. Maybe there are more Trees then PhysX can handle?",
                              this);
            ReleaseTreeColliders();
            return;
        }
        m_TreeActors.push_back(actor);
    }
}

void TerrainCollider::ReleaseTreeColliders()
{
    PhysKit* kit = GetPhysKit();
    if (kit != nullptr)
        for (PhysKitActor* actor : m_TreeActors)
            kit->ReleaseActor(actor);
    // Emptying the list lets Cleanup run several times in a row without releasing an actor twice.
    m_TreeActors.clear();
}
