// Shapes: descriptions, library shapes, their place in the actor's compound, and their settings.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btUniformScalingShape.h>

#include <algorithm>

namespace
{
// Turns shape descriptions into BulletShape records, which their actor owns, and gives each record
// a Bullet collision shape of its own. Attach puts that library shape in one of three places: a
// trigger gets its own collision object, a solid shape becomes a child of the actor's compound,
// and a wheel or swept capsule that is no trigger goes in neither. Size changes go through
// Rebuild, which detaches, remakes and attaches again, while pose changes go through PlaceShape,
// which moves the shape where it is. The stored localPose is the library's frame, so pose setters
// multiply libraryOffset in and pose getters take it out.
void TagShape(btCollisionShape* shape, BulletShape* owner)
{
    // ShapeOf trusts the user pointer only when the index holds the kit's tag, so the two must be
    // set together on a new library shape.
    shape->setUserPointer(owner);
    shape->setUserIndex(kBulletKitShapeTag);
}

// Mesh shapes wrap the cooked mesh's shared library shape, so that each carries its own tag.
std::unique_ptr<btCollisionShape> MakeLibraryShape(const BulletShape& shape)
{
    // Reads sizes and mesh pointers from the record, so these must be filled in before the call.
    // The mesh cases dereference their pointer without a check.
    switch (shape.type)
    {
    case kPhysKitShapeBox:
        return std::make_unique<btBoxShape>(ToBt(shape.halfExtents));
    case kPhysKitShapeSphere:
        return std::make_unique<btSphereShape>(shape.radius);
    case kPhysKitShapeCapsule:
        // Bullet's capsule height is the distance between the centres of its two caps: radius 0.5
        // and height 1 make a capsule 2 long.
        return std::make_unique<btCapsuleShape>(shape.radius, shape.height);
    case kPhysKitShapeConvex:
        // The wrapper keeps a bare pointer to the hull, so the convex mesh must outlive the shape.
        return std::make_unique<btUniformScalingShape>(shape.convexMesh->hull.get(), btScalar(1));
    case kPhysKitShapeMesh:
        return std::make_unique<btScaledBvhTriangleMeshShape>(shape.triangleMesh->tree.get(), btVector3(1, 1, 1));
    case kPhysKitShapeWheel:
        // Only bounds and single-shape ray tests see it; the step casts the wheel itself.
        return std::make_unique<btSphereShape>(shape.wheel.radius);
    case kPhysKitShapeHeightField:
        return MakeHeightFieldLibraryShape(shape);
    }
    return nullptr;
}
} // namespace

float ShapeVolume(const BulletShape& shape)
{
    constexpr float kPi = 3.14159265f;
    switch (shape.type)
    {
    case kPhysKitShapeBox:
        // Each edge is twice its half extent, hence the 8: half extents 1, 2 and 3 give 2 * 4 * 6
        // = 48.
        return 8.0f * shape.halfExtents.x * shape.halfExtents.y * shape.halfExtents.z;
    case kPhysKitShapeSphere:
        return 4.0f / 3.0f * kPi * shape.radius * shape.radius * shape.radius;
    case kPhysKitShapeCapsule:
        // The two round caps add up to one full sphere: radius 1 and height 2 give about 6.28 +
        // 4.19 = 10.47.
        return kPi * shape.radius * shape.radius * shape.height +
               4.0f / 3.0f * kPi * shape.radius * shape.radius * shape.radius;
    case kPhysKitShapeConvex:
        return shape.convexMesh->volume;
    case kPhysKitShapeMesh:
    case kPhysKitShapeWheel:
    case kPhysKitShapeHeightField:
        // A triangle mesh or a height field encloses nothing and a wheel is no solid: none adds mass.
        return 0.0f;
    }
    return 0.0f;
}

// Compares by pointer and answers -1 when the shape is no child. Look the index up afresh each
// time, because Bullet fills a removed child's slot with the last child.
int ChildIndex(const btCompoundShape* compound, const btCollisionShape* child)
{
    for (int i = 0; i < compound->getNumChildShapes(); i++)
        if (compound->getChildShape(i) == child)
            return i;
    return -1;
}

// An invalid description returns null before the actor is touched. Otherwise the actor owns the
// record, and the returned pointer stays good until the shape is released, even as the list grows.
PhysKitShape* BulletPhysKit::CreateShape(PhysKitActor* actor, const PhysKitShapeDesc& desc)
{
    BulletActor* a = A(actor);
    if (!IsShapeDescValid(desc))
    {
        Error("createShape: the shape description is invalid");
        return nullptr;
    }
    auto shape = std::make_unique<BulletShape>();
    shape->actor = a;
    shape->type = desc.type;
    shape->halfExtents = desc.dimensions;
    shape->radius = desc.radius;
    shape->height = desc.height;
    shape->localPose = PoseToBt(desc.localPose);
    shape->flags = desc.flags;
    shape->group = desc.group;
    shape->material = desc.materialIndex;
    shape->density = desc.density;
    shape->mass = desc.mass;
    shape->userData = desc.userData;
    shape->ccdSkeleton = desc.ccdSkeleton;
    if (desc.type == kPhysKitShapeConvex)
        shape->convexMesh = static_cast<BulletConvexMesh*>(desc.convexMesh);
    if (desc.type == kPhysKitShapeMesh)
        shape->triangleMesh = static_cast<BulletTriangleMesh*>(desc.triangleMesh);
    shape->meshFlags = desc.meshFlags;
    shape->capsuleFlags = desc.capsuleFlags;
    shape->wheel = desc.wheel;
    if (desc.type == kPhysKitShapeHeightField)
    {
        shape->heightField = static_cast<BulletHeightField*>(desc.heightField);
        shape->heightFieldScale = Vector3f(desc.rowScale, desc.heightScale, desc.columnScale);
        shape->materialIndexHighBits = desc.materialIndexHighBits;
        shape->holeMaterial = desc.holeMaterial;
        // Half the grid's extent along rows and columns: 5 rows at row scale 2 span 0 to 8, so the
        // centre lies at 4.
        shape->libraryOffset.setOrigin(btVector3((shape->heightField->rows - 1) * 0.5f * desc.rowScale, 0,
                                                 (shape->heightField->columns - 1) * 0.5f * desc.columnScale));
        // Multiplied on the right, so that the offset turns with the shape's own rotation.
        shape->localPose = shape->localPose * shape->libraryOffset;
    }
    shape->id = m_NextID++;
    shape->shape = MakeLibraryShape(*shape);
    TagShape(shape->shape.get(), shape.get());
    // Taken before the move below, which leaves the local pointer empty.
    BulletShape* result = shape.get();
    a->shapes.push_back(std::move(shape));
    Attach(result);
    UpdateCCD(a);
    return result;
}

// Detaches the shape, clears the scene's records that name it, and destroys it last, since the
// clearing compares against its pointer and id.
void BulletPhysKit::ReleaseShape(PhysKitShape* shape)
{
    BulletShape* s = Sh(shape);
    BulletActor* a = s->actor;
    BulletScene* scene = a->scene;
    Detach(s);
    std::erase_if(scene->shapePairFlags,
                  [&](const auto& entry) { return entry.first.first == s->id || entry.first.second == s->id; });
    std::erase_if(scene->overlapping,
                  [&](const auto& entry) { return entry.second.first == s || entry.second.second == s; });
    std::erase_if(scene->pendingTriggers,
                  [&](const PhysKitQueuedTrigger& t) { return t.trigger == s || t.other == s; });
    std::erase_if(scene->rayTouches, [&](const BulletScene::RayTouch& t) { return t.caster == s || t.hit == s; });
    // Queued contacts stay in the queue and lose only their pointer to this shape, so whoever
    // reads the points must expect null.
    for (PhysKitQueuedContact& c : scene->pendingContacts)
        for (PhysKitContactPoint& p : c.points)
            for (PhysKitShape*& pointShape : p.shapes)
                if (pointShape == s)
                    pointShape = nullptr;
    ForgetClothShape(scene, s);
    // A wheel resting on the shape must not keep naming it.
    for (auto& other : scene->actors)
        for (auto& wheel : other->shapes)
            if (wheel->contact.otherShape == s)
            {
                wheel->contact = PhysKitWheelContact();
                wheel->grounded = false;
            }
    // Destroys the record; from here on only the actor pointer saved at the top may be used. The
    // CCD update follows, so that it sees the list without this shape.
    std::erase_if(a->shapes, [&](const auto& x) { return x.get() == s; });
    UpdateCCD(a);
}

PhysKitActor* BulletPhysKit::GetShapeActor(PhysKitShape* shape) const
{
    return Sh(shape)->actor;
}

PhysKitShapeType BulletPhysKit::GetShapeType(PhysKitShape* shape) const
{
    return Sh(shape)->type;
}

void* BulletPhysKit::GetShapeUserData(PhysKitShape* shape) const
{
    return Sh(shape)->userData;
}

void BulletPhysKit::SetShapeUserData(PhysKitShape* shape, void* userData)
{
    Sh(shape)->userData = userData;
}

// Treats flags as a mask and leaves the other bits alone: with 0101 stored and mask 0011, setting
// gives 0111 and clearing gives 0100.
void BulletPhysKit::SetShapeFlag(PhysKitShape* shape, UInt32 flags, bool value)
{
    BulletShape* s = Sh(shape);
    bool wasTrigger = s->IsTrigger();
    UInt32 next = value ? (s->flags | flags) : (s->flags & ~flags);
    if (next == s->flags)
        return;
    if (wasTrigger != ((next & kPhysKitTriggerEnable) != 0))
    {
        // Moving between the actor's compound and an object of its own.
        Detach(s);
        // Attach chooses the shape's place from these flags, so they must be stored before it
        // runs.
        s->flags = next;
        // Overlaps recorded under the old role are dropped, whichever side of the pair the shape
        // was on. Trigger reports already queued are kept.
        std::erase_if(s->actor->scene->overlapping,
                      [&](const auto& entry) { return entry.second.first == s || entry.second.second == s; });
        Attach(s);
    }
    else
        s->flags = next;
}

UInt32 BulletPhysKit::GetShapeFlags(PhysKitShape* shape) const
{
    return Sh(shape)->flags;
}

void BulletPhysKit::SetShapeGroup(PhysKitShape* shape, UInt16 group)
{
    BulletShape* s = Sh(shape);
    // Groups 0 to 31 pass; 32 and above are refused and the old group stays.
    if (group >= 32)
    {
        Error("setGroup: group must be below 32");
        return;
    }
    if (s->group == group)
        return;
    s->group = group;
    Reinsert(s->actor);
}

UInt16 BulletPhysKit::GetShapeGroup(PhysKitShape* shape) const
{
    return Sh(shape)->group;
}

void BulletPhysKit::SetShapeMaterial(PhysKitShape* shape, UInt16 materialIndex)
{
    if (materialIndex == kPhysKitInvalidMaterialIndex)
    {
        Error("setMaterial: invalid material index");
        return;
    }
    BulletShape* s = Sh(shape);
    s->material = materialIndex;
    // Contact points keep the values they were made with; new ones take the new material.
    RefreshPairs(s->actor);
}

UInt16 BulletPhysKit::GetShapeMaterial(PhysKitShape* shape) const
{
    return Sh(shape)->material;
}

PhysKitCCDSkeleton* BulletPhysKit::GetShapeCCDSkeleton(PhysKitShape* shape) const
{
    return Sh(shape)->ccdSkeleton;
}

void BulletPhysKit::SetShapeLocalPose(PhysKitShape* shape, const PhysKitPose& pose)
{
    if (!Finite(pose))
    {
        Error("setLocalPose: the pose is not finite");
        return;
    }
    BulletShape* s = Sh(shape);
    // The caller's pose leaves the height field offset out, so it is added here; for other shapes
    // the offset is the identity.
    s->localPose = PoseToBt(pose) * s->libraryOffset;
    PlaceShape(s);
}

PhysKitPose BulletPhysKit::GetShapeLocalPose(PhysKitShape* shape) const
{
    const BulletShape* s = Sh(shape);
    return FromBt(s->localPose * s->libraryOffset.inverse());
}

void BulletPhysKit::SetShapeGlobalPose(PhysKitShape* shape, const PhysKitPose& pose)
{
    if (!Finite(pose))
    {
        Error("setGlobalPose: the pose is not finite");
        return;
    }
    BulletShape* s = Sh(shape);
    // Goes from world to actor frame first: with an unrotated actor at x = 10, a global x of 12 is
    // stored as a local 2.
    s->localPose = s->actor->ActorPose().inverse() * PoseToBt(pose) * s->libraryOffset;
    PlaceShape(s);
}

PhysKitPose BulletPhysKit::GetShapeGlobalPose(PhysKitShape* shape) const
{
    const BulletShape* s = Sh(shape);
    return FromBt(s->actor->ActorPose() * s->localPose * s->libraryOffset.inverse());
}

void BulletPhysKit::SetBoxDimensions(PhysKitShape* shape, const Vector3f& halfExtents)
{
    BulletShape* s = Sh(shape);
    // A box may be flat, as zero extents pass; the sphere and capsule setters refuse zero.
    if (s->type != kPhysKitShapeBox || !Finite(halfExtents) || halfExtents.x < 0.0f || halfExtents.y < 0.0f ||
        halfExtents.z < 0.0f)
    {
        Error("setDimensions: invalid box dimensions");
        return;
    }
    s->halfExtents = halfExtents;
    Rebuild(s);
}

Vector3f BulletPhysKit::GetBoxDimensions(PhysKitShape* shape) const
{
    return Sh(shape)->halfExtents;
}

void BulletPhysKit::SetSphereRadius(PhysKitShape* shape, float radius)
{
    BulletShape* s = Sh(shape);
    // The radius must be finite and above zero; on refusal the shape keeps its old size.
    if (s->type != kPhysKitShapeSphere || !Finite(radius) || radius <= 0.0f)
    {
        Error("setRadius: invalid sphere radius");
        return;
    }
    s->radius = radius;
    Rebuild(s);
}

float BulletPhysKit::GetSphereRadius(PhysKitShape* shape) const
{
    return Sh(shape)->radius;
}

void BulletPhysKit::SetCapsuleRadius(PhysKitShape* shape, float radius)
{
    BulletShape* s = Sh(shape);
    if (s->type != kPhysKitShapeCapsule || !Finite(radius) || radius <= 0.0f)
    {
        Error("setRadius: invalid capsule radius");
        return;
    }
    s->radius = radius;
    Rebuild(s);
}

float BulletPhysKit::GetCapsuleRadius(PhysKitShape* shape) const
{
    return Sh(shape)->radius;
}

void BulletPhysKit::SetCapsuleHeight(PhysKitShape* shape, float height)
{
    BulletShape* s = Sh(shape);
    if (s->type != kPhysKitShapeCapsule || !Finite(height) || height <= 0.0f)
    {
        Error("setHeight: invalid capsule height");
        return;
    }
    s->height = height;
    Rebuild(s);
}

float BulletPhysKit::GetCapsuleHeight(PhysKitShape* shape) const
{
    return Sh(shape)->height;
}

void BulletPhysKit::GetShapeWorldBounds(PhysKitShape* shape, Vector3f& outMin, Vector3f& outMax) const
{
    const BulletShape* s = Sh(shape);
    btVector3 lo, hi;
    // Uses localPose with its offset left in, because the library shape is centred on that frame.
    s->shape->getAabb(s->actor->ActorPose() * s->localPose, lo, hi);
    outMin = FromBt(lo);
    outMax = FromBt(hi);
}

// Expects a shape that is not attached yet, with its flags and library shape already set.
void BulletPhysKit::Attach(BulletShape* s)
{
    BulletActor* a = s->actor;
    RefreshPairs(a);
    if (s->IsTrigger())
    {
        s->triggerObject = std::make_unique<btCollisionObject>();
        s->triggerObject->setCollisionShape(s->shape.get());
        // Overlaps are still detected with these flags, but the solver applies no forces for them.
        s->triggerObject->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                            btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // Bullet skips pairs in which both objects are inactive, so a trigger that never sleeps is
        // still tested against sleeping bodies.
        s->triggerObject->forceActivationState(DISABLE_DEACTIVATION);
        s->triggerObject->setUserPointer(s);
        s->triggerObject->setUserIndex(kBulletTriggerObject);
        s->triggerObject->setWorldTransform(a->ActorPose() * s->localPose);
        // A broadphase handle means that the actor is in the world; the trigger joins only then.
        if (a->object->getBroadphaseHandle())
            a->scene->world->addCollisionObject(s->triggerObject.get());
        a->triggerCount++;
    }
    else if (!s->IsRayShape())
    {
        // Children are placed relative to the mass frame: with that frame at y = 1, a shape at y =
        // 3 becomes a child at y = 2.
        a->compound->addChildShape(a->massLocal.inverse() * s->localPose, s->shape.get());
        UpdateCollisionShape(a);
    }
    UpdateBounds(a);
}

void BulletPhysKit::Detach(BulletShape* s)
{
    BulletActor* a = s->actor;
    RefreshPairs(a);
    // Goes by the object that exists rather than by the flags, so it undoes what Attach really
    // did.
    if (s->triggerObject)
    {
        // The world holds a bare pointer to the object, so it must be taken out before the reset
        // below destroys it.
        if (s->triggerObject->getBroadphaseHandle())
            a->scene->world->removeCollisionObject(s->triggerObject.get());
        s->triggerObject.reset();
        a->triggerCount--;
    }
    else if (!s->IsRayShape())
    {
        int index = ChildIndex(a->compound.get(), s->shape.get());
        if (index >= 0)
            a->compound->removeChildShapeByIndex(index);
        UpdateCollisionShape(a);
    }
    UpdateBounds(a);
}

// A new library shape after a size change; the old one goes once nothing refers to it.
void BulletPhysKit::Rebuild(BulletShape* s)
{
    // Must come first: it finds the compound's child by the old library shape's pointer, and the
    // assignment below destroys that shape.
    Detach(s);
    s->shape = MakeLibraryShape(*s);
    TagShape(s->shape.get(), s);
    Attach(s);
}

// Call it after localPose has changed. The trigger object or compound child is kept and only
// moved.
void BulletPhysKit::PlaceShape(BulletShape* s)
{
    BulletActor* a = s->actor;
    if (s->triggerObject)
        s->triggerObject->setWorldTransform(a->ActorPose() * s->localPose);
    else
    {
        // A wheel or swept capsule has no child, so the index is -1 and only the refreshes below
        // run.
        int index = ChildIndex(a->compound.get(), s->shape.get());
        if (index >= 0)
            a->compound->updateChildTransform(index, a->massLocal.inverse() * s->localPose, true);
        RefreshPairs(a);
        UpdateCollisionShape(a);
    }
    UpdateBounds(a);
}
