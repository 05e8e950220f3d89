// Cloth: cooked cloth meshes, the cloths of a scene, and the scene side of the kit's cloth solver: particles against
// the shapes of the library's world, found through its broad phase and tested shape by shape.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <algorithm>

namespace
{
// An unchecked cast: the handle must come from CreateCloth and must not be null.
BulletCloth* C(PhysKitCloth* cloth)
{
    return static_cast<BulletCloth*>(cloth);
}

// The collision objects whose bounds meet a box.
struct BoundsCollector : btBroadphaseAabbCallback
{
    std::vector<const btCollisionObject*> objects;
    bool process(const btBroadphaseProxy* proxy) override
    {
        objects.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

// Where a sphere of `radius` at p must move to leave the primitive, and the push's normal; false when it is clear of
// it or the shape is no primitive.
bool PrimitivePush(const BulletShape& shape, const btTransform& pose, const btVector3& p, btScalar radius,
                   btVector3& out, btVector3& normal)
{
    // In the shape's own space the box is axis aligned and the capsule stands along y, so the
    // nearest point comes from simple clamping.
    const btVector3 q = pose.invXform(p);
    btVector3 closest;
    btScalar reach = radius;
    switch (shape.type)
    {
    case kPhysKitShapeSphere:
        closest = btVector3(0, 0, 0);
        reach += shape.radius;
        break;
    case kPhysKitShapeCapsule:
        // The height is the length between the cap centres. With height 2, shape radius 0.5,
        // particle radius 0.1 and q at (0.3, 1.4, 0), the nearest axis point is (0, 1, 0), the
        // distance 0.5 and the reach 0.6, so the particle moves to (0.36, 1.48, 0).
        closest = btVector3(0, btClamped(q.y(), -shape.height * btScalar(0.5), shape.height * btScalar(0.5)), 0);
        reach += shape.radius;
        break;
    case kPhysKitShapeBox:
    {
        const btVector3 h = ToBt(shape.halfExtents);
        closest = btVector3(btClamped(q.x(), -h.x(), h.x()), btClamped(q.y(), -h.y(), h.y()),
                            btClamped(q.z(), -h.z(), h.z()));
        // Clamping returns q unchanged when it lies within the box. The direction from the nearest
        // point would then have no length, so a face has to be chosen instead.
        if (closest == q)
        {
            // Inside: out through the nearest face.
            int axis = 0;
            btScalar best = BT_LARGE_FLOAT;
            for (int i = 0; i < 3; i++)
            {
                const btScalar depth = h[i] - std::fabs(q[i]);
                if (depth < best)
                {
                    best = depth;
                    axis = i;
                }
            }
            btVector3 local(0, 0, 0);
            local[axis] = q[axis] >= 0 ? 1 : -1;
            btVector3 target = q;
            // With half extents of 1, a radius of 0.1 and q at (0.9, 0, 0), the x face is nearest
            // at depth 0.1 and the target becomes (1.1, 0, 0).
            target[axis] = local[axis] * (h[axis] + radius);
            normal = pose.getBasis() * local;
            out = pose(target);
            return true;
        }
        break;
    }
    default:
        return false;
    }
    const btVector3 away = q - closest;
    const btScalar distance = away.length();
    if (distance >= reach)
        return false;
    // A particle at a sphere's centre or on a capsule's axis has no direction of its own; local up
    // is taken to avoid dividing by zero.
    const btVector3 local = distance > btScalar(1e-9) ? away / distance : btVector3(0, 1, 0);
    normal = pose.getBasis() * local;
    out = pose(closest + local * reach);
    return true;
}

// The deepest contact of a sphere at p with a convex or mesh shape, through the library's pair test.
bool GeneralPush(btCollisionWorld& world, const btCollisionObject* object, const btVector3& p, btScalar radius,
                 btVector3& out, btVector3& normal)
{
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), p));
    struct Deepest : btCollisionWorld::ContactResultCallback
    {
        const btCollisionObject* probe = nullptr;
        btScalar depth = 0;
        btVector3 normal = btVector3(0, 1, 0);
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            // Penetration is a negative distance and depth starts at 0, so separated points never
            // count. Distances of -0.02 and -0.05 leave a depth of 0.05.
            if (point.getDistance() < -depth)
            {
                depth = -point.getDistance();
                // The normal points from the second object towards the first.
                normal = a->getCollisionObject() == probe ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
            }
            return 0;
        }
    } deepest;
    deepest.probe = &probe;
    world.contactPairTest(&probe, const_cast<btCollisionObject*>(object), deepest);
    if (!(deepest.depth > 0))
        return false;
    normal = deepest.normal;
    out = p + normal * deepest.depth;
    return true;
}

// Answers the cloth solver's questions about one scene. It holds only a plain pointer, and its
// users create it on the stack for the length of a call, so the scene must outlive it.
class BulletClothWorld : public PhysKitClothWorld
{
public:
    explicit BulletClothWorld(BulletScene* scene) : m_Scene(scene) {}

    // Gathers objects near the whole cloth once, then tests each particle against them. Positions
    // are corrected in place, so a later shape sees what earlier ones have already pushed.
    // Particles with zero inverse mass are fixed and are never moved.
    void CollideParticles(Vector3f* positions, const Vector3f* previous, const float* inverseMasses, int count,
                          float radius, UInt16 group, float friction, float response, float dt) override
    {
        // The bounds start from the first particle, so an empty array must leave before it is
        // read.
        if (count <= 0)
            return;
        btVector3 lo = ToBt(positions[0]), hi = lo;
        for (int i = 1; i < count; i++)
        {
            lo.setMin(ToBt(positions[i]));
            hi.setMax(ToBt(positions[i]));
        }
        // Widens the box by the particle radius, or objects touched only by the particles' surface
        // would be missed.
        const btVector3 margin(radius, radius, radius);
        BoundsCollector found;
        m_Scene->world->getBroadphase()->aabbTest(lo - margin, hi + margin, found);
        for (const btCollisionObject* object : found.objects)
        {
            if (object->getUserIndex() == kBulletTriggerObject)
                continue;
            BulletActor* actor = ActorOfObject(object);
            if (actor == nullptr || (actor->actorFlags & kPhysKitActorDisableCollision) != 0)
                continue;
            // Stays null for static and kinematic actors: they push the cloth but take no impulse
            // back.
            btRigidBody* body = actor->IsSimulated() ? actor->body : nullptr;
            const btTransform actorPose = actor->ActorPose();
            bool general = false;
            for (auto& shape : actor->shapes)
            {
                if (shape->IsTrigger() || shape->IsRayShape() || !GroupsCollide(m_Scene, group, shape->group))
                    continue;
                if (shape->type == kPhysKitShapeConvex || shape->type == kPhysKitShapeMesh)
                {
                    // Convex and mesh shapes are only noted here, because the library's pair test
                    // takes the whole object and needs just one pass per actor.
                    general = true;
                    continue;
                }
                const btTransform pose = actorPose * shape->localPose;
                for (int i = 0; i < count; i++)
                {
                    btVector3 out, normal;
                    if (inverseMasses[i] > 0.0f && PrimitivePush(*shape, pose, ToBt(positions[i]), radius, out, normal))
                        Resolve(positions[i], previous[i], inverseMasses[i], out, normal, friction, response, body, dt);
                }
            }
            if (!general)
                continue;
            for (int i = 0; i < count; i++)
            {
                btVector3 out, normal;
                // The smallest radius keeps the probe sphere from shrinking to a point when the
                // cloth has no thickness.
                if (inverseMasses[i] > 0.0f &&
                    GeneralPush(*m_Scene->world, object, ToBt(positions[i]), std::max(radius, 1e-4f), out, normal))
                    Resolve(positions[i], previous[i], inverseMasses[i], out, normal, friction, response, body, dt);
            }
        }
    }

    // Places the shape in the world from its actor's pose. For a shape that is gone it returns
    // false and leaves the caller's pose untouched.
    bool GetShapePose(PhysKitShape* shape, PhysKitPose& pose) override
    {
        if (!Live(shape))
            return false;
        pose = FromBt(Sh(shape)->actor->ActorPose() * Sh(shape)->localPose);
        return true;
    }

    bool ShapeContains(PhysKitShape* shape, const Vector3f& point, float margin) override
    {
        if (!Live(shape))
            return false;
        const BulletShape* s = Sh(shape);
        const btTransform pose = s->actor->ActorPose() * s->localPose;
        btVector3 out, normal;
        if (s->type == kPhysKitShapeConvex || s->type == kPhysKitShapeMesh)
            return GeneralPush(*m_Scene->world, s->actor->object.get(), ToBt(point), std::max(margin, 1e-4f), out,
                               normal);
        return PrimitivePush(*s, pose, ToBt(point), margin, out, normal);
    }

    void PushShape(PhysKitShape* shape, const Vector3f& point, const Vector3f& impulse) override
    {
        if (!Live(shape) || !Sh(shape)->actor->IsSimulated())
            return;
        btRigidBody* body = Sh(shape)->actor->body;
        // The library expects the point as an offset from the centre of mass, so that an impulse
        // off centre also turns the body.
        body->applyImpulse(ToBt(impulse), ToBt(point) - body->getCenterOfMassPosition());
        body->activate();
    }

private:
    // Compares addresses without following the pointer, so a shape that has already been released
    // can be asked about. The search walks every shape in the scene.
    bool Live(PhysKitShape* shape) const
    {
        for (auto& actor : m_Scene->actors)
            for (auto& s : actor->shapes)
                if (s.get() == shape)
                    return true;
        return false;
    }

    // Moves the particle out, slows its slide by the friction, and gives a body its share of the push.
    static void Resolve(Vector3f& position, const Vector3f& previous, float inverseMass, const btVector3& out,
                        const btVector3& normal, float friction, float response, btRigidBody* body, float dt)
    {
        // Taken before position is overwritten below, because the impulse on the body needs the
        // original depth.
        const btVector3 push = out - ToBt(position);
        btVector3 moved = out - ToBt(previous);
        const btVector3 slide = moved - normal * moved.dot(normal);
        // Friction removes part of the movement along the surface. Going from (0, 0.2, 0) to an
        // out of (0.5, 0, 0) with normal y, the slide is (0.5, 0, 0); a friction of 0.4 leaves the
        // particle at (0.3, 0, 0).
        position = FromBt(out - slide * friction);
        if (body != nullptr && response > 0.0f && inverseMass > 0.0f)
        {
            // Mass times distance over time gives the impulse, turned against the push. An inverse
            // mass of 10, a push of 0.01, a dt of 0.02 and a response of 1 give 0.05. dt must not
            // be zero.
            body->applyImpulse(-push * (response / inverseMass / dt), out - body->getCenterOfMassPosition());
            body->activate();
        }
    }

    BulletScene* m_Scene;
};
} // namespace

bool BulletPhysKit::CookClothMesh(const PhysKitClothMeshDesc& desc, PhysKitStream& stream)
{
    return CookPhysKitClothMesh(desc, stream);
}

// The kit owns the mesh and hands out a plain pointer. If the stream cannot be read, the half-made
// mesh is freed on return and nothing is listed.
PhysKitClothMesh* BulletPhysKit::CreateClothMesh(PhysKitStream& stream)
{
    auto mesh = std::make_unique<BulletClothMesh>();
    if (!ReadPhysKitClothMesh(stream, mesh->record))
        return nullptr;
    m_ClothMeshes.push_back(std::move(mesh));
    return m_ClothMeshes.back().get();
}

// Destroys the mesh by dropping it from the list; an unknown pointer matches nothing. Cloths store
// the mesh's address, so release them first.
void BulletPhysKit::ReleaseClothMesh(PhysKitClothMesh* mesh)
{
    std::erase_if(m_ClothMeshes, [&](const auto& m) { return m.get() == mesh; });
}

PhysKitCloth* BulletPhysKit::CreateCloth(PhysKitScene* scene, const PhysKitClothDesc& desc)
{
    BulletScene* s = S(scene);
    // Writing the density test as a negation rejects NaN together with zero and negatives; Finite
    // then rejects infinity.
    if (desc.clothMesh == nullptr || !(desc.density > 0.0f) || !Finite(desc.density) || !Finite(desc.globalPosition) ||
        !Finite(desc.globalRotation))
    {
        Error("createCloth: the cloth description is invalid");
        return nullptr;
    }
    auto cloth = std::make_unique<BulletCloth>();
    cloth->scene = s;
    cloth->mesh = static_cast<BulletClothMesh*>(desc.clothMesh);
    cloth->userData = desc.userData;
    // The cloth is not yet in the scene's list, so a failed Init leaves the scene unchanged and
    // the cloth is freed on return.
    if (!cloth->simulation.Init(cloth->mesh->record, desc))
    {
        Error("createCloth: the receive buffers cannot hold the cloth");
        return nullptr;
    }
    // Fills the receive buffers with the starting state, so the caller can read them before the
    // first step.
    cloth->simulation.WriteResults();
    s->cloths.push_back(std::move(cloth));
    return s->cloths.back().get();
}

void BulletPhysKit::ReleaseCloth(PhysKitCloth* cloth)
{
    // The scene is read first, since the erase destroys the cloth. Cloths after it move down,
    // which changes their index in GetSceneCloth.
    BulletScene* s = C(cloth)->scene;
    std::erase_if(s->cloths, [&](const auto& c) { return c.get() == cloth; });
}

PhysKitClothMesh* BulletPhysKit::GetClothMesh(PhysKitCloth* cloth) const
{
    return C(cloth)->mesh;
}

float BulletPhysKit::GetClothDensity(PhysKitCloth* cloth) const
{
    return C(cloth)->simulation.GetDensity();
}

int BulletPhysKit::GetClothCount(PhysKitScene* scene) const
{
    return (int)S(scene)->cloths.size();
}

void BulletPhysKit::SetClothParameters(PhysKitCloth* cloth, const PhysKitClothParameters& parameters)
{
    C(cloth)->simulation.SetParameters(parameters);
}

PhysKitClothParameters BulletPhysKit::GetClothParameters(PhysKitCloth* cloth) const
{
    return C(cloth)->simulation.GetParameters();
}

void BulletPhysKit::WakeUpCloth(PhysKitCloth* cloth, float wakeCounter)
{
    C(cloth)->simulation.WakeUp(wakeCounter);
}

void BulletPhysKit::PutClothToSleep(PhysKitCloth* cloth)
{
    C(cloth)->simulation.PutToSleep();
}

bool BulletPhysKit::IsClothSleeping(PhysKitCloth* cloth) const
{
    return C(cloth)->simulation.IsSleeping();
}

void BulletPhysKit::AddClothForceAtPos(PhysKitCloth* cloth, const Vector3f& position, const Vector3f& force,
                                       float radius, PhysKitForceMode mode)
{
    C(cloth)->simulation.AddForceAtPos(position, force, radius, mode);
}

// The attachment needs the scene's shapes only while it is being made, so the world adapter lives
// just for this call.
void BulletPhysKit::AttachClothToShape(PhysKitCloth* cloth, PhysKitShape* shape, UInt32 flags)
{
    BulletClothWorld world(C(cloth)->scene);
    C(cloth)->simulation.Attach(shape, flags, world);
}

void BulletPhysKit::DetachClothFromShape(PhysKitCloth* cloth, PhysKitShape* shape)
{
    C(cloth)->simulation.Detach(shape);
}

// Returns null for an index out of range. The negative check comes first, because the conversion
// to size_t would turn it into a huge number.
PhysKitCloth* BulletPhysKit::GetSceneCloth(PhysKitScene* scene, int index) const
{
    const BulletScene* s = S(scene);
    return index >= 0 && std::size_t(index) < s->cloths.size() ? s->cloths[std::size_t(index)].get() : nullptr;
}

int BulletPhysKit::GetClothParticleCount(PhysKitCloth* cloth) const
{
    return C(cloth)->simulation.GetParticleCount();
}

void* BulletPhysKit::GetClothUserData(PhysKitCloth* cloth) const
{
    return C(cloth)->userData;
}

void BulletPhysKit::SetClothPositions(PhysKitCloth* cloth, const Vector3f* positions, int count)
{
    C(cloth)->simulation.SetPositions(positions, count);
}

void BulletPhysKit::SetClothConstrainCoefficients(PhysKitCloth* cloth,
                                                  const PhysKitClothConstrainCoefficients* coefficients, int count)
{
    C(cloth)->simulation.SetConstrainCoefficients(coefficients, count);
}

void BulletPhysKit::SetClothConstrainPositions(PhysKitCloth* cloth, const Vector3f* positions, int count)
{
    C(cloth)->simulation.SetConstrainPositions(positions, count);
}

void BulletPhysKit::SetClothConstrainNormals(PhysKitCloth* cloth, const Vector3f* normals, int count)
{
    C(cloth)->simulation.SetConstrainNormals(normals, count);
}

// Advances the cloths one after another under the scene's gravity. Impulses they give to bodies
// take effect at once, so the order of the list matters. The receive buffers wait for
// DeliverClothResults.
void BulletPhysKit::StepCloths(BulletScene* s, btScalar timeStep)
{
    if (s->cloths.empty() || !(timeStep > 0))
        return;
    BulletClothWorld world(s);
    for (auto& cloth : s->cloths)
        cloth->simulation.Step(float(timeStep), s->gravity, world);
}

void BulletPhysKit::DeliverClothResults(BulletScene* s)
{
    for (auto& cloth : s->cloths)
        cloth->simulation.WriteResults();
}

// Any cloth of the scene may be attached to the shape, so each one is told to forget it.
void BulletPhysKit::ForgetClothShape(BulletScene* s, PhysKitShape* shape)
{
    for (auto& cloth : s->cloths)
        cloth->simulation.ForgetShape(shape);
}
