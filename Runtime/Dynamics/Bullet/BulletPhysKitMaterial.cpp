// Materials, and how their combined friction and restitution reach the library's contact points.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"
#include "Runtime/Dynamics/PhysKitCombine.h"

#include <algorithm>

namespace
{
// A material by index; a released or unknown one counts as the default material.
const PhysKitMaterialDesc& MaterialAt(const BulletScene* scene, UInt16 index)
{
    // Slot 0 is the fallback, so it must exist before any lookup; CreateMaterial starts at 1 and
    // ReleaseMaterial refuses 0, which keeps it in place. The returned reference points into the
    // vector, so it must not be held across a CreateMaterial call that grows it.
    const std::vector<BulletMaterial>& materials = scene->materials;
    if (index < materials.size() && materials[index].live)
        return materials[index].desc;
    return materials[0].desc;
}
} // namespace

const PhysKitMaterialDesc& MaterialOf(const BulletShape* shape)
{
    // The scene is reached through the actor, so the shape must already be attached to one.
    return MaterialAt(shape->actor->scene, shape->material);
}

const PhysKitMaterialDesc& MaterialOf(const BulletShape* shape, int face)
{
    return MaterialAt(shape->actor->scene, SurfaceMaterialIndex(shape, face));
}

// Friction and restitution of each new contact point from the two shapes' materials.
namespace
{
// A point on a triangle of a mesh shape names the triangle where the kit expects the shape: the shape is the
// triangle's parent, and inside an actor's compound the child index goes back into the point.
const BulletShape* KitShapeOfPoint(const btCollisionObjectWrapper* wrap, int& index)
{
    if (const BulletShape* shape = ShapeOf(wrap->getCollisionShape()))
        return shape;
    const btCollisionObjectWrapper* parent = wrap->m_parent;
    const BulletShape* mesh = parent != nullptr ? ShapeOf(parent->getCollisionShape()) : nullptr;
    // Without a compound above the mesh the point's index is left as it came. Inside a compound it
    // must be the child's index, because solveConstraints later finds the shape again from the
    // object and this index.
    if (mesh != nullptr && parent->m_parent != nullptr && parent->m_parent->getCollisionShape()->isCompound())
        index = parent->m_index;
    return mesh;
}
} // namespace

// A point on a height field keeps the face number of its triangle as its part id, for the material of its cell.
bool CombineMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int partId0, int,
                      const btCollisionObjectWrapper* wrap1, int partId1, int)
{
    // The point's own index is passed by reference and may be rewritten here, ahead of the solver
    // pass that reads it.
    const BulletShape* a = KitShapeOfPoint(wrap0, point.m_index0);
    const BulletShape* b = KitShapeOfPoint(wrap1, point.m_index1);
    if (!a || !b)
        return false;
    const PhysKitMaterialDesc& ma = MaterialOf(a, partId0);
    const PhysKitMaterialDesc& mb = MaterialOf(b, partId1);
    // One side asking for no friction is enough. Otherwise the point starts with dynamic friction,
    // and solveConstraints swaps in the static value while the contact holds.
    if ((ma.flags | mb.flags) & kPhysKitMaterialDisableFriction)
        point.m_combinedFriction = 0.0f;
    else
        point.m_combinedFriction = std::max(0.0f, PhysKitCombine(ma.dynamicFriction, ma.frictionCombineMode,
                                                                 mb.dynamicFriction, mb.frictionCombineMode));
    // Restitution is held to 0..1, while friction has only a lower bound, so a combined friction
    // of 1.5 stays 1.5.
    point.m_combinedRestitution =
        std::clamp(PhysKitCombine(ma.restitution, ma.restitutionCombineMode, mb.restitution, mb.restitutionCombineMode),
                   0.0f, 1.0f);
    return true;
}

namespace
{
// Below this sliding speed a contact holds with static friction; above it slides with dynamic friction.
constexpr float kStaticFrictionSpeed = 0.1f;

btVector3 VelocityAt(const btCollisionObject* object, const btVector3& point)
{
    const btRigidBody* body = btRigidBody::upcast(object);
    if (!body)
        return btVector3(0, 0, 0);
    // The library wants the offset from the centre of mass in world axes, not a world position;
    // the spin's share of the velocity comes from that offset.
    return body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition());
}
} // namespace

// Runs once the step's contacts exist and before the library solves them, so the friction written
// here is what this solve uses.
void KitWorld::solveConstraints(btContactSolverInfo& info)
{
    // Points that persist between steps keep their old combined values, so a material change
    // forces one pass over every actor contact. The flag is cleared first, and later steps go back
    // to the shortcut below.
    bool all = materialsChanged;
    materialsChanged = false;
    int manifoldCount = m_dispatcher1->getNumManifolds();
    for (int m = 0; m < manifoldCount; m++)
    {
        btPersistentManifold* manifold = m_dispatcher1->getManifoldByIndexInternal(m);
        const btCollisionObject* o0 = manifold->getBody0();
        const btCollisionObject* o1 = manifold->getBody1();
        if (o0->getUserIndex() != kBulletActorObject || o1->getUserIndex() != kBulletActorObject)
            continue;
        // Two plain shapes whose materials have one friction each keep what their points were made with.
        if (!all && !o0->getCollisionShape()->isCompound() && !o1->getCollisionShape()->isCompound())
        {
            // With static equal to dynamic friction on both sides, the holding and sliding
            // branches would combine to the same number, so there is nothing to update.
            const BulletShape* a = ShapeOf(o0->getCollisionShape());
            const BulletShape* b = ShapeOf(o1->getCollisionShape());
            if (a && b && MaterialOf(a).staticFriction == MaterialOf(a).dynamicFriction &&
                MaterialOf(b).staticFriction == MaterialOf(b).dynamicFriction)
                continue;
        }
        for (int i = 0; i < manifold->getNumContacts(); i++)
        {
            btManifoldPoint& point = manifold->getContactPoint(i);
            const BulletShape* a = ChildOf(o0, point.m_index0);
            const BulletShape* b = ChildOf(o1, point.m_index1);
            if (!a || !b)
                continue;
            const PhysKitMaterialDesc& ma = MaterialOf(a, point.m_partId0);
            const PhysKitMaterialDesc& mb = MaterialOf(b, point.m_partId1);
            // Restitution does not depend on sliding speed, so it needs rewriting only after a
            // material change.
            if (all)
                point.m_combinedRestitution = std::clamp(PhysKitCombine(ma.restitution, ma.restitutionCombineMode,
                                                                        mb.restitution, mb.restitutionCombineMode),
                                                         0.0f, 1.0f);
            if ((ma.flags | mb.flags) & kPhysKitMaterialDisableFriction)
            {
                point.m_combinedFriction = 0.0f;
                continue;
            }
            // Only motion along the surface counts. With normal (0, 1, 0) and relative velocity
            // (0.06, -3, 0), sliding is (0.06, 0, 0); its square 0.0036 is below 0.01, so the
            // contact holds despite the fast approach. At 0.2 the square is 0.04 and it slides.
            btVector3 relative =
                VelocityAt(o0, point.getPositionWorldOnA()) - VelocityAt(o1, point.getPositionWorldOnB());
            const btVector3& n = point.m_normalWorldOnB;
            btVector3 sliding = relative - n * relative.dot(n);
            bool holding = sliding.length2() < kStaticFrictionSpeed * kStaticFrictionSpeed;
            float friction = holding ? PhysKitCombine(ma.staticFriction, ma.frictionCombineMode, mb.staticFriction,
                                                      mb.frictionCombineMode)
                                     : PhysKitCombine(ma.dynamicFriction, ma.frictionCombineMode, mb.dynamicFriction,
                                                      mb.frictionCombineMode);
            point.m_combinedFriction = std::max(0.0f, friction);
        }
    }
    btDiscreteDynamicsWorld::solveConstraints(info);
}

UInt16 BulletPhysKit::CreateMaterial(PhysKitScene* scene, const PhysKitMaterialDesc& desc)
{
    BulletScene* s = S(scene);
    if (!MaterialDescValid(desc))
    {
        Error("createMaterial: the material description is not finite");
        return kPhysKitInvalidMaterialIndex;
    }
    // Takes the lowest released slot before growing the vector: with 1 and 3 live and 2 released,
    // the answer is 2. A shape still holding a released index therefore reads whatever material is
    // created there next.
    size_t index = 1;
    while (index < s->materials.size() && s->materials[index].live)
        index++;
    // The index is checked at full width before the cast to UInt16, so it can neither wrap nor
    // equal the value that means failure.
    if (index >= kPhysKitInvalidMaterialIndex)
    {
        Error("createMaterial: no material index left");
        return kPhysKitInvalidMaterialIndex;
    }
    if (index == s->materials.size())
        s->materials.emplace_back();
    s->materials[index].desc = desc;
    s->materials[index].live = true;
    return (UInt16)index;
}

void BulletPhysKit::ReleaseMaterial(PhysKitScene* scene, UInt16 index)
{
    BulletScene* s = S(scene);
    if (index == 0 || index >= s->materials.size())
        return;
    // The entry is only marked dead, not erased, so the indices after it keep their meaning.
    // Shapes using it read slot 0 from now on.
    s->materials[index].live = false;
    static_cast<KitWorld*>(s->world.get())->materialsChanged = true;
}

void BulletPhysKit::LoadMaterialFromDesc(PhysKitScene* scene, UInt16 index, const PhysKitMaterialDesc& desc)
{
    // A bad description is reported, but an index that is not live is ignored without an error.
    // Slot 0 can be changed here too, and with it what every released index resolves to.
    if (!MaterialDescValid(desc))
    {
        Error("loadFromDesc: the material description is not finite");
        return;
    }
    if (IsMaterialIndexValid(scene, index))
    {
        S(scene)->materials[index].desc = desc;
        static_cast<KitWorld*>(S(scene)->world.get())->materialsChanged = true;
    }
}

PhysKitMaterialDesc BulletPhysKit::SaveMaterialToDesc(PhysKitScene* scene, UInt16 index) const
{
    // A dead index gives a default-built description, not the slot 0 material that contacts would
    // use for it.
    return IsMaterialIndexValid(scene, index) ? S(scene)->materials[index].desc : PhysKitMaterialDesc();
}

bool BulletPhysKit::IsMaterialIndexValid(PhysKitScene* scene, UInt16 index) const
{
    const BulletScene* s = S(scene);
    return index < s->materials.size() && s->materials[index].live;
}

bool BulletPhysKit::MaterialDescValid(const PhysKitMaterialDesc& d)
{
    // Only finiteness is required. Negative friction or restitution above 1 is accepted here and
    // clamped after combining.
    return Finite(d.dynamicFriction) && Finite(d.staticFriction) && Finite(d.restitution) &&
           Finite(d.dynamicFrictionV) && Finite(d.staticFrictionV) && Finite(d.dirOfAnisotropy);
}
