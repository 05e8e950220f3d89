/*
 * Stands in for a physics kit by remembering what it is told and doing almost no physics of its
 * own. The kit owns scenes, cooked data, meshes and skeletons; a scene owns its actors, joints and
 * controllers, an actor its shapes, and callers get plain pointers that end with the release call.
 * Tests queue triggers, contacts and joint breaks, which FetchResults then delivers to the scene's
 * reports, while scene queries answer from lists the test has filled. Simulate only counts time
 * and carries actors to their pending move targets, so velocity and gravity are stored without
 * moving anything. Poses, flags and dimensions can therefore be read back just as they were set.
 */
#include "Runtime/Dynamics/Tests/FakePhysKit.h"

#include "Runtime/Dynamics/PhysKitFinite.h"

#include <algorithm>
#include <cmath>

FakePhysKit::FakePhysKit() = default;

FakePhysKit::~FakePhysKit() = default;

// The pointers stay owned by the kit, in order of creation. The vector is a snapshot: scenes made
// later are not in it, and a released scene leaves a dangling entry behind.
std::vector<FakePhysKit::Scene*> FakePhysKit::GetScenes() const
{
    std::vector<Scene*> result;
    for (const auto& scene : m_Scenes)
        result.push_back(scene.get());
    return result;
}

// Nothing is reported yet: the event waits in the scene until FetchResults. Both shapes must still
// exist at that time, as only their pointers are kept.
void FakePhysKit::QueueTrigger(PhysKitScene* scene, PhysKitShape* trigger, PhysKitShape* other, int status)
{
    AsScene(scene)->queuedTriggers.push_back({trigger, other, status});
}

// The contact points are copied into the queue, so the caller's vector may go away at once. The
// two actors are kept as pointers and have to live until the contact is delivered.
void FakePhysKit::QueueContact(PhysKitScene* scene, PhysKitActor* a, PhysKitActor* b, UInt32 events,
                               const std::vector<PhysKitContactPoint>& points, const Vector3f& sumNormalForce,
                               const Vector3f& sumFrictionForce, const Vector3f& preStepRelativeVelocity)
{
    PhysKitQueuedContact contact;
    contact.actors[0] = a;
    contact.actors[1] = b;
    contact.events = events;
    contact.sumNormalForce = sumNormalForce;
    contact.sumFrictionForce = sumFrictionForce;
    contact.preStepRelativeVelocity = preStepRelativeVelocity;
    contact.points = points;
    AsScene(scene)->queuedContacts.push_back(std::move(contact));
}

// The joint counts as broken from this moment, before FetchResults tells anyone. Code that reads
// the state in between already sees kPhysKitJointBroken.
void FakePhysKit::QueueJointBreak(PhysKitScene* scene, float impulse, PhysKitJoint* joint)
{
    AsJoint(joint)->state = kPhysKitJointBroken;
    AsScene(scene)->queuedJointBreaks.push_back({impulse, joint});
}

// --- SDK ---

void FakePhysKit::SetParameter(PhysKitParameter parameter, float value)
{
    StoreParameter(parameter, value);
}

// The geometry is ignored. What a caller gets is a distinct handle, enough to check which skeleton
// a shape was given.
PhysKitCCDSkeleton* FakePhysKit::CreateCCDSkeleton(const Vector3f*, int, const UInt32*, int)
{
    m_Skeletons.push_back(std::make_unique<PhysKitCCDSkeleton>());
    return m_Skeletons.back().get();
}

void FakePhysKit::ReleaseCCDSkeleton(PhysKitCCDSkeleton* skeleton)
{
    std::erase_if(m_Skeletons, [&](const auto& s) { return s.get() == skeleton; });
}

// --- Cooking ---

namespace
{
// The double's cooked form: a tag, then the number of the cooking call whose input it stands for.
constexpr UInt32 kFakeTriangleTag = 0x49525452; // "RTRI"
// The two tags differ so that a stream cooked as a triangle mesh is refused by CreateConvexMesh,
// and the other way round.
constexpr UInt32 kFakeConvexTag = 0x58564352;   // "RCVX"

// Reads the points as packed Vector3f values, so it may only be called for a stride of 12 bytes
// and a non-null pointer. Both cook functions test these earlier in the same condition, and
// short-circuiting keeps the order.
bool PointsFinite(const void* points, UInt32 count)
{
    const Vector3f* p = static_cast<const Vector3f*>(points);
    for (UInt32 i = 0; i < count; ++i)
        if (!Finite(p[i]))
            return false;
    return true;
}
} // namespace

// Accepts one layout only: points of three floats (12 bytes) and triangles of three 16-bit indices
// (6 bytes). With another stride the casts below would read the wrong data, so it is refused, as
// are empty input and points that are not finite.
bool FakePhysKit::CookTriangleMesh(const PhysKitTriangleMeshDesc& desc, PhysKitStream& stream)
{
    if (desc.numVertices == 0 || desc.numTriangles == 0 || desc.points == nullptr || desc.triangles == nullptr ||
        desc.pointStrideBytes != 12 || desc.triangleStrideBytes != 6 || !PointsFinite(desc.points, desc.numVertices))
        return false;
    CookedMesh cooked;
    cooked.flags = desc.flags;
    const Vector3f* points = static_cast<const Vector3f*>(desc.points);
    cooked.points.assign(points, points + desc.numVertices);
    const UInt16* indices = static_cast<const UInt16*>(desc.triangles);
    // Three indices for each triangle, so 2 triangles copy 6 values.
    cooked.indices.assign(indices, indices + desc.numTriangles * 3);
    m_Cooked.push_back(std::move(cooked));
    // The stream gets just a tag and the position in m_Cooked, not the geometry. Such a stream
    // makes sense only to the kit object that cooked it. The entry has to be added first, as
    // size() - 1 is then its position.
    stream.StoreDword(kFakeTriangleTag).StoreDword(UInt32(m_Cooked.size() - 1));
    return true;
}

bool FakePhysKit::CookConvexMesh(const PhysKitConvexMeshDesc& desc, PhysKitStream& stream)
{
    // Four points are the fewest that can enclose a volume. Whether they really do, or all lie in
    // one plane, is not examined.
    if (desc.numVertices < 4 || desc.points == nullptr || desc.pointStrideBytes != 12 ||
        !PointsFinite(desc.points, desc.numVertices))
        return false;
    CookedMesh cooked;
    cooked.convex = true;
    cooked.flags = desc.flags;
    const Vector3f* points = static_cast<const Vector3f*>(desc.points);
    cooked.points.assign(points, points + desc.numVertices);
    m_Cooked.push_back(std::move(cooked));
    stream.StoreDword(kFakeConvexTag).StoreDword(UInt32(m_Cooked.size() - 1));
    return true;
}

// Reads back the tag and the index in the order in which cooking wrote them. A foreign tag or an
// index past the cooked list gives null. Two calls on the same cooked data give two meshes with
// IDs of their own that share one entry.
PhysKitTriangleMesh* FakePhysKit::CreateTriangleMesh(PhysKitStream& stream)
{
    const UInt32 tag = stream.ReadDword();
    const UInt32 cooked = stream.ReadDword();
    if (tag != kFakeTriangleTag || cooked >= m_Cooked.size())
        return nullptr;
    auto mesh = std::make_unique<KitMesh>();
    mesh->cooked = int(cooked);
    // Scenes, meshes, actors, shapes, joints and controllers draw from the same counter, so an ID
    // is unique across all these kinds and grows in order of creation.
    mesh->id = m_NextID++;
    m_Meshes.push_back(std::move(mesh));
    return m_Meshes.back().get();
}

// Same steps as CreateTriangleMesh with the other tag. The mesh is also marked as convex, since
// both kinds live in the one list m_Meshes.
PhysKitConvexMesh* FakePhysKit::CreateConvexMesh(PhysKitStream& stream)
{
    const UInt32 tag = stream.ReadDword();
    const UInt32 cooked = stream.ReadDword();
    if (tag != kFakeConvexTag || cooked >= m_Cooked.size())
        return nullptr;
    auto mesh = std::make_unique<KitMesh>();
    mesh->convex = true;
    mesh->cooked = int(cooked);
    mesh->id = m_NextID++;
    m_Meshes.push_back(std::move(mesh));
    return m_Meshes.back().get();
}

// Only the mesh handle goes. Its entry in m_Cooked stays, so the positions stored in other meshes
// and streams remain right. A shape that still names the mesh is not told.
void FakePhysKit::ReleaseTriangleMesh(PhysKitTriangleMesh* mesh)
{
    const KitMesh* m = AsMesh(mesh);
    std::erase_if(m_Meshes, [&](const auto& x) { return x.get() == m; });
}

void FakePhysKit::ReleaseConvexMesh(PhysKitConvexMesh* mesh)
{
    const KitMesh* m = AsMesh(mesh);
    std::erase_if(m_Meshes, [&](const auto& x) { return x.get() == m; });
}

// --- Scenes ---

PhysKitScene* FakePhysKit::CreateScene()
{
    auto scene = std::make_unique<Scene>();
    scene->id = m_NextID++;
    // Index 0: the default material.
    scene->materials.push_back(std::make_unique<PhysKitMaterialDesc>());
    m_Scenes.push_back(std::move(scene));
    return m_Scenes.back().get();
}

// Takes the scene's actors, shapes, joints and controllers with it, so pointers to them are
// invalid afterwards. Meshes and skeletons belong to the kit and survive. A pointer that is not in
// the list changes nothing.
void FakePhysKit::ReleaseScene(PhysKitScene* scene)
{
    std::erase_if(m_Scenes, [&](const auto& s) { return s.get() == scene; });
}

void FakePhysKit::SetGravity(PhysKitScene* scene, const Vector3f& gravity)
{
    AsScene(scene)->gravity = gravity;
}

Vector3f FakePhysKit::GetGravity(PhysKitScene* scene) const
{
    return AsScene(scene)->gravity;
}

// The values are kept to be read back. Simulate does not split its time by them: it counts one
// step for each call, however long that is.
void FakePhysKit::SetTiming(PhysKitScene* scene, float maxTimestep, int maxIterations, bool variable)
{
    Scene* s = AsScene(scene);
    s->maxTimestep = maxTimestep;
    s->maxIterations = maxIterations;
    s->variableTiming = variable;
}

void FakePhysKit::Simulate(PhysKitScene* scene, float elapsedTime)
{
    Scene* s = AsScene(scene);
    s->simulateCount++;
    // A test can compare the sum with the frame times it passed in. Two calls with 0.02 make a
    // count of 2 and a time of about 0.04.
    s->simulatedTime += elapsedTime;
    // Kinematic targets are reached by the step.
    for (auto& actor : s->actors)
        if (actor->hasMoveTarget)
        {
            // The whole way is covered in one step, whatever the elapsed time. The target is then
            // cleared, or a pose set later through other means would be overwritten by the next
            // step.
            actor->pose = actor->moveTarget;
            actor->hasMoveTarget = false;
        }
}

// Hands over what was queued since the last call: triggers and contacts first, joint breaks after
// them. Breaks are dropped when no report is set, as they have already been taken off the queue.
void FakePhysKit::FetchResults(PhysKitScene* scene)
{
    Scene* s = AsScene(scene);
    // Detached before any report is handed over: what a report object queues (it should not) lands in the next fetch.
    auto breaks = std::move(s->queuedJointBreaks);
    // A vector that was moved from is valid but its content is not specified, so it is emptied
    // explicitly before reports can queue anything new.
    s->queuedJointBreaks.clear();
    DeliverPhysKitReports(s->queuedTriggers, s->queuedContacts, s->triggerReport, s->contactReport);
    if (s->jointBreakReport)
        for (const auto& b : breaks)
            if (s->jointBreakReport->OnJointBreak(b.first, b.second))
                ReleaseJoint(b.second);
}

int FakePhysKit::GetActorCount(PhysKitScene* scene) const
{
    return (int)AsScene(scene)->actors.size();
}

// Counts shapes, not actors: two static actors with one and three shapes give 4, and shapes on
// dynamic actors are left out.
int FakePhysKit::GetStaticShapeCount(PhysKitScene* scene) const
{
    int count = 0;
    for (const auto& actor : AsScene(scene)->actors)
        if (!actor->dynamic)
            count += (int)actor->shapes.size();
    return count;
}

// The report object is not owned. It must outlive its use by FetchResults or be replaced before it
// goes away.
void FakePhysKit::SetContactReport(PhysKitScene* scene, PhysKitContactReport* report)
{
    AsScene(scene)->contactReport = report;
}

PhysKitContactReport* FakePhysKit::GetContactReport(PhysKitScene* scene) const
{
    return AsScene(scene)->contactReport;
}

void FakePhysKit::SetTriggerReport(PhysKitScene* scene, PhysKitTriggerReport* report)
{
    AsScene(scene)->triggerReport = report;
}

PhysKitTriggerReport* FakePhysKit::GetTriggerReport(PhysKitScene* scene) const
{
    return AsScene(scene)->triggerReport;
}

void FakePhysKit::SetJointBreakReport(PhysKitScene* scene, PhysKitJointBreakReport* report)
{
    AsScene(scene)->jointBreakReport = report;
}

PhysKitJointBreakReport* FakePhysKit::GetJointBreakReport(PhysKitScene* scene) const
{
    return AsScene(scene)->jointBreakReport;
}

// The smaller group comes first in the key, so (3, 1) and (1, 3) share one entry and the order of
// the arguments does not matter. Setting a pair again replaces its flags.
void FakePhysKit::SetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b, UInt32 flags)
{
    AsScene(scene)->actorGroupPairFlags[{std::min(a, b), std::max(a, b)}] = flags;
}

UInt32 FakePhysKit::GetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b) const
{
    const auto& flags = AsScene(scene)->actorGroupPairFlags;
    auto it = flags.find({std::min(a, b), std::max(a, b)});
    // A pair that was not set reads as 0. The lookup uses find so that asking does not add an
    // entry.
    return it == flags.end() ? 0 : it->second;
}

void FakePhysKit::SetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b, bool collide)
{
    AsScene(scene)->groupCollision.Set(a, b, collide);
}

bool FakePhysKit::GetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b) const
{
    return AsScene(scene)->groupCollision.Collide(a, b);
}

// Keyed by the two shape addresses in sorted order, so either order finds the same flags. The
// entry ends with the first of its shapes: DropShape removes it.
void FakePhysKit::SetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b, UInt32 flags)
{
    AsScene(scene)->shapePairFlags[{std::min(a, b), std::max(a, b)}] = flags;
}

UInt32 FakePhysKit::GetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b) const
{
    const auto& flags = AsScene(scene)->shapePairFlags;
    auto it = flags.find({std::min(a, b), std::max(a, b)});
    return it == flags.end() ? 0 : it->second;
}

// --- Materials ---

UInt16 FakePhysKit::CreateMaterial(PhysKitScene* scene, const PhysKitMaterialDesc& desc)
{
    // Searches from 1, as slot 0 belongs to the default material, and takes the first empty slot.
    // With 1 and 2 in use and 1 released, the next material gets index 1 again; with none free the
    // list grows by one.
    Scene* s = AsScene(scene);
    size_t index = 1;
    while (index < s->materials.size() && s->materials[index])
        index++;
    // The index has to fit the 16-bit result and must not equal the value that means invalid. The
    // test comes before the list grows, so a refusal leaves the scene unchanged.
    if (index >= kPhysKitInvalidMaterialIndex)
        return kPhysKitInvalidMaterialIndex;
    if (index == s->materials.size())
        s->materials.emplace_back();
    s->materials[index] = std::make_unique<PhysKitMaterialDesc>(desc);
    return (UInt16)index;
}

// The slot is emptied but not removed, so the indices of the other materials stay valid. Index 0
// is left alone to keep a default for shapes, and a shape that used the released index still
// carries it.
void FakePhysKit::ReleaseMaterial(PhysKitScene* scene, UInt16 index)
{
    Scene* s = AsScene(scene);
    if (index != 0 && index < s->materials.size())
        s->materials[index].reset();
}

// An empty or unknown slot is ignored and not filled: new materials come only from CreateMaterial.
// Index 0 is allowed, so the default material can be changed this way.
void FakePhysKit::LoadMaterialFromDesc(PhysKitScene* scene, UInt16 index, const PhysKitMaterialDesc& desc)
{
    if (IsMaterialIndexValid(scene, index))
        *AsScene(scene)->materials[index] = desc;
}

PhysKitMaterialDesc FakePhysKit::SaveMaterialToDesc(PhysKitScene* scene, UInt16 index) const
{
    // For an invalid index the answer is a default description, which looks the same as a real
    // material with default values. Ask IsMaterialIndexValid to tell them apart.
    return IsMaterialIndexValid(scene, index) ? *AsScene(scene)->materials[index] : PhysKitMaterialDesc();
}

bool FakePhysKit::IsMaterialIndexValid(PhysKitScene* scene, UInt16 index) const
{
    const Scene* s = AsScene(scene);
    return index < s->materials.size() && s->materials[index] != nullptr;
}

// --- Actors ---

PhysKitActor* FakePhysKit::CreateActor(PhysKitScene* scene, const PhysKitActorDesc& desc)
{
    // m_RefuseActors lets a test see how callers cope when the kit makes no actor. A pose that is
    // not finite gets the same answer, null without a message.
    if (m_RefuseActors || !Finite(desc.globalPose))
        return nullptr;
    auto actor = std::make_unique<Actor>();
    actor->scene = AsScene(scene);
    // Whether an actor is dynamic is settled here by the presence of a body description, which is
    // then copied. The caller's description is not needed after the call.
    actor->dynamic = desc.body != nullptr;
    if (desc.body)
        actor->body = *desc.body;
    actor->pose = desc.globalPose;
    actor->userData = desc.userData;
    actor->flags = desc.flags;
    actor->group = desc.group;
    actor->id = m_NextID++;
    // The pointer is taken before the move, because the unique_ptr is empty once the scene owns
    // the actor.
    Actor* result = actor.get();
    AsScene(scene)->actors.push_back(std::move(actor));
    return result;
}

// Order matters: joints let go of the actor first, then the pair flags of its shapes are removed,
// and only then is the actor freed together with the shapes it owns. Any other order would read
// freed memory or leave pointers to it.
void FakePhysKit::ReleaseActor(PhysKitActor* actor)
{
    Actor* a = AsActor(actor);
    for (auto& joint : a->scene->joints)
        for (PhysKitActor*& side : joint->desc.actors)
            if (side == a)
            {
                // The joint itself survives with an empty side. One that was simulating becomes
                // unbound, which LoadJointFromDesc can undo, while a broken one stays broken.
                side = nullptr;
                if (joint->state == kPhysKitJointSimulating)
                    joint->state = kPhysKitJointUnbound;
            }
    for (auto& shape : a->shapes)
        DropShape(shape.get());
    std::erase_if(a->scene->actors, [&](const auto& x) { return x.get() == a; });
}

// Removes the pair flags that name the shape, on either side of the key, but does not free the
// shape: the callers do that next. A leftover key could otherwise match a new shape that happens
// to get the same address.
void FakePhysKit::DropShape(Shape* shape)
{
    std::erase_if(shape->actor->scene->shapePairFlags,
                  [&](const auto& entry) { return entry.first.first == shape || entry.first.second == shape; });
}

PhysKitScene* FakePhysKit::GetActorScene(PhysKitActor* actor) const
{
    return AsActor(actor)->scene;
}

void* FakePhysKit::GetActorUserData(PhysKitActor* actor) const
{
    return AsActor(actor)->userData;
}

void FakePhysKit::SetActorUserData(PhysKitActor* actor, void* userData)
{
    AsActor(actor)->userData = userData;
}

bool FakePhysKit::IsDynamic(PhysKitActor* actor) const
{
    return AsActor(actor)->dynamic;
}

// Gives the body as it stands now, including later changes to mass, velocity and flags, not as it
// was at creation.
void FakePhysKit::SaveBodyToDesc(PhysKitActor* actor, PhysKitBodyDesc& desc) const
{
    desc = AsActor(actor)->body;
}

void FakePhysKit::SetActorGroup(PhysKitActor* actor, UInt16 group)
{
    AsActor(actor)->group = group;
}

UInt16 FakePhysKit::GetActorGroup(PhysKitActor* actor) const
{
    return AsActor(actor)->group;
}

void FakePhysKit::RaiseActorFlag(PhysKitActor* actor, UInt32 flag)
{
    AsActor(actor)->flags |= flag;
}

void FakePhysKit::ClearActorFlag(PhysKitActor* actor, UInt32 flag)
{
    // Clears just the bits given and keeps the rest. Actor flags and body flags are two separate
    // sets, so the same bit value may be on in one and off in the other.
    AsActor(actor)->flags &= ~flag;
}

bool FakePhysKit::ReadActorFlag(PhysKitActor* actor, UInt32 flag) const
{
    // True as soon as one of the bits asked for is set. With a mask of several bits it does not
    // tell whether all of them are.
    return (AsActor(actor)->flags & flag) != 0;
}

void FakePhysKit::RaiseBodyFlag(PhysKitActor* actor, UInt32 flag)
{
    AsActor(actor)->body.flags |= flag;
}

void FakePhysKit::ClearBodyFlag(PhysKitActor* actor, UInt32 flag)
{
    AsActor(actor)->body.flags &= ~flag;
}

bool FakePhysKit::ReadBodyFlag(PhysKitActor* actor, UInt32 flag) const
{
    return (AsActor(actor)->body.flags & flag) != 0;
}

UInt32 FakePhysKit::GetBodyFlags(PhysKitActor* actor) const
{
    return AsActor(actor)->body.flags;
}

// Setting a pose cancels a pending move. Without that, the next Simulate would carry the actor off
// to the old target.
void FakePhysKit::SetGlobalPose(PhysKitActor* actor, const PhysKitPose& pose)
{
    AsActor(actor)->pose = pose;
    AsActor(actor)->hasMoveTarget = false;
}

// The rotation is kept, but a pending move is dropped as a whole, including any target rotation it
// held.
void FakePhysKit::SetGlobalPosition(PhysKitActor* actor, const Vector3f& position)
{
    AsActor(actor)->pose.position = position;
    AsActor(actor)->hasMoveTarget = false;
}

void FakePhysKit::SetGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    AsActor(actor)->pose.rotation = rotation;
    AsActor(actor)->hasMoveTarget = false;
}

PhysKitPose FakePhysKit::GetGlobalPose(PhysKitActor* actor) const
{
    return AsActor(actor)->pose;
}

Vector3f FakePhysKit::GetGlobalPosition(PhysKitActor* actor) const
{
    return AsActor(actor)->pose.position;
}

Quaternionf FakePhysKit::GetGlobalOrientation(PhysKitActor* actor) const
{
    return AsActor(actor)->pose.rotation;
}

// Only notes the target: GetGlobalPose returns the old pose until Simulate has run. A second call
// before the step replaces the first.
void FakePhysKit::MoveGlobalPose(PhysKitActor* actor, const PhysKitPose& pose)
{
    Actor* a = AsActor(actor);
    a->moveTarget = pose;
    a->hasMoveTarget = true;
}

void FakePhysKit::MoveGlobalPosition(PhysKitActor* actor, const Vector3f& position)
{
    Actor* a = AsActor(actor);
    // The part not given comes from the current pose, or from a target already pending.
    // MoveGlobalPosition followed by MoveGlobalOrientation therefore ends in one target with both,
    // and neither call undoes the other.
    if (!a->hasMoveTarget)
        a->moveTarget = a->pose;
    a->moveTarget.position = position;
    a->hasMoveTarget = true;
}

void FakePhysKit::MoveGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    Actor* a = AsActor(actor);
    if (!a->hasMoveTarget)
        a->moveTarget = a->pose;
    a->moveTarget.rotation = rotation;
    a->hasMoveTarget = true;
}

void FakePhysKit::SetMass(PhysKitActor* actor, float mass)
{
    AsActor(actor)->body.mass = mass;
}

float FakePhysKit::GetMass(PhysKitActor* actor) const
{
    // A static actor reports 0 even if a mass was stored through SetMass, since it has no body
    // that the mass could belong to.
    return AsActor(actor)->dynamic ? AsActor(actor)->body.mass : 0.0f;
}

void FakePhysKit::SetMassSpaceInertiaTensor(PhysKitActor* actor, const Vector3f& inertia)
{
    AsActor(actor)->body.massSpaceInertia = inertia;
}

Vector3f FakePhysKit::GetMassSpaceInertiaTensor(PhysKitActor* actor) const
{
    return AsActor(actor)->body.massSpaceInertia;
}

void FakePhysKit::SetCMassOffsetLocalPosition(PhysKitActor* actor, const Vector3f& position)
{
    AsActor(actor)->body.massLocalPose.position = position;
}

void FakePhysKit::SetCMassOffsetLocalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    AsActor(actor)->body.massLocalPose.rotation = rotation;
}

Vector3f FakePhysKit::GetCMassLocalPosition(PhysKitActor* actor) const
{
    return AsActor(actor)->body.massLocalPose.position;
}

Quaternionf FakePhysKit::GetCMassLocalOrientation(PhysKitActor* actor) const
{
    return AsActor(actor)->body.massLocalPose.rotation;
}

// The offset is stored in the actor's own space, so it is rotated before the position is added. An
// actor at (0, 5, 0) without rotation and with offset (1, 0, 0) gives (1, 5, 0).
Vector3f FakePhysKit::GetCMassGlobalPosition(PhysKitActor* actor) const
{
    const Actor* a = AsActor(actor);
    return a->pose.position + QuaternionRotateVector(a->pose.rotation, a->body.massLocalPose.position);
}

// The density is ignored and no mass is worked out from the shapes. A positive total is taken as
// the mass, while 0 or less leaves mass, inertia and centre as they were.
void FakePhysKit::UpdateMassFromShapes(PhysKitActor* actor, float, float totalMass)
{
    if (totalMass > 0.0f)
        AsActor(actor)->body.mass = totalMass;
}

void FakePhysKit::SetLinearDamping(PhysKitActor* actor, float damping)
{
    AsActor(actor)->body.linearDamping = damping;
}

float FakePhysKit::GetLinearDamping(PhysKitActor* actor) const
{
    return AsActor(actor)->body.linearDamping;
}

void FakePhysKit::SetAngularDamping(PhysKitActor* actor, float damping)
{
    AsActor(actor)->body.angularDamping = damping;
}

float FakePhysKit::GetAngularDamping(PhysKitActor* actor) const
{
    return AsActor(actor)->body.angularDamping;
}

void FakePhysKit::SetLinearVelocity(PhysKitActor* actor, const Vector3f& velocity)
{
    AsActor(actor)->body.linearVelocity = velocity;
}

// Static actors answer with a zero vector, whatever was stored. The setter does not make this
// distinction, so a value set on one cannot be read back.
Vector3f FakePhysKit::GetLinearVelocity(PhysKitActor* actor) const
{
    return AsActor(actor)->dynamic ? AsActor(actor)->body.linearVelocity : Vector3f();
}

void FakePhysKit::SetAngularVelocity(PhysKitActor* actor, const Vector3f& velocity)
{
    AsActor(actor)->body.angularVelocity = velocity;
}

Vector3f FakePhysKit::GetAngularVelocity(PhysKitActor* actor) const
{
    return AsActor(actor)->dynamic ? AsActor(actor)->body.angularVelocity : Vector3f();
}

Vector3f FakePhysKit::GetPointVelocity(PhysKitActor* actor, const Vector3f& worldPoint) const
{
    const Actor* a = AsActor(actor);
    if (!a->dynamic)
        return Vector3f();
    // The lever arm starts at the centre of mass and not at the actor's origin, because the body
    // turns about the former.
    Vector3f r = worldPoint - GetCMassGlobalPosition(actor);
    const Vector3f& w = a->body.angularVelocity;
    // Linear velocity plus the cross product of angular velocity and lever arm. With w = (0, 0, 2)
    // and r = (1, 0, 0) the turning part is (0, 2, 0).
    return a->body.linearVelocity + Vector3f(w.y * r.z - w.z * r.y, w.z * r.x - w.x * r.z, w.x * r.y - w.y * r.x);
}

Vector3f FakePhysKit::GetLocalPointVelocity(PhysKitActor* actor, const Vector3f& localPoint) const
{
    const Actor* a = AsActor(actor);
    // The local point is relative to the actor's origin, so the pose alone takes it into the
    // world. GetPointVelocity then accounts for the centre of mass.
    return GetPointVelocity(actor, a->pose.position + QuaternionRotateVector(a->pose.rotation, localPoint));
}

void FakePhysKit::WakeUp(PhysKitActor* actor, float wakeCounter)
{
    AsActor(actor)->sleeping = false;
    AsActor(actor)->body.wakeUpCounter = wakeCounter;
}

// Velocities are cleared as well, so a later WakeUp finds the body at rest and does not bring back
// its old motion. Sleeping does not hold back a pending move target in Simulate.
void FakePhysKit::PutToSleep(PhysKitActor* actor)
{
    Actor* a = AsActor(actor);
    a->sleeping = true;
    a->body.wakeUpCounter = 0.0f;
    a->body.linearVelocity = Vector3f();
    a->body.angularVelocity = Vector3f();
}

bool FakePhysKit::IsSleeping(PhysKitActor* actor) const
{
    return AsActor(actor)->sleeping;
}

void FakePhysKit::SetSleepLinearVelocity(PhysKitActor* actor, float velocity)
{
    AsActor(actor)->body.sleepLinearVelocity = velocity;
}

float FakePhysKit::GetSleepLinearVelocity(PhysKitActor* actor) const
{
    float v = AsActor(actor)->body.sleepLinearVelocity;
    // A negative value means none was set for this body, so the kit-wide parameter applies. That
    // one is stored squared: 0.04 there means a velocity of 0.2 here.
    return v < 0.0f ? std::sqrt(GetParameter(kPhysKitDefaultSleepLinVelSquared)) : v;
}

void FakePhysKit::SetSleepAngularVelocity(PhysKitActor* actor, float velocity)
{
    AsActor(actor)->body.sleepAngularVelocity = velocity;
}

float FakePhysKit::GetSleepAngularVelocity(PhysKitActor* actor) const
{
    float v = AsActor(actor)->body.sleepAngularVelocity;
    // The same fallback as for the linear threshold, with the squared angular parameter.
    return v < 0.0f ? std::sqrt(GetParameter(kPhysKitDefaultSleepAngVelSquared)) : v;
}

void FakePhysKit::SetSolverIterationCount(PhysKitActor* actor, int count)
{
    AsActor(actor)->body.solverIterationCount = count;
}

int FakePhysKit::GetSolverIterationCount(PhysKitActor* actor) const
{
    return AsActor(actor)->body.solverIterationCount;
}

void FakePhysKit::SetMaxAngularVelocity(PhysKitActor* actor, float maxAngularVelocity)
{
    AsActor(actor)->body.maxAngularVelocity = maxAngularVelocity;
}

float FakePhysKit::GetMaxAngularVelocity(PhysKitActor* actor) const
{
    float v = AsActor(actor)->body.maxAngularVelocity;
    // Negative again means not set, but this parameter is a plain velocity and needs no square
    // root.
    return v < 0.0f ? GetParameter(kPhysKitMaxAngularVelocity) : v;
}

int FakePhysKit::GetShapeCount(PhysKitActor* actor) const
{
    return (int)AsActor(actor)->shapes.size();
}

PhysKitShape* FakePhysKit::GetShape(PhysKitActor* actor, int index) const
{
    const Actor* a = AsActor(actor);
    // An index out of range gives null. Releasing a shape moves the later ones down by one, so a
    // loop that releases by index should run from the end.
    return index >= 0 && index < (int)a->shapes.size() ? a->shapes[index].get() : nullptr;
}

// --- Shapes ---

PhysKitShape* FakePhysKit::CreateShape(PhysKitActor* actor, const PhysKitShapeDesc& desc)
{
    // An invalid description gives null and leaves the actor as it was. This is the only place
    // where shape dimensions are checked; the setters further down store what they get.
    if (!IsShapeDescValid(desc))
        return nullptr;
    auto shape = std::make_unique<Shape>();
    shape->actor = AsActor(actor);
    // The description becomes the shape's state, and the getters and setters work on this copy.
    // Meshes and skeletons in it are still pointers, and the shape does not own them.
    shape->desc = desc;
    shape->id = m_NextID++;
    Shape* result = shape.get();
    AsActor(actor)->shapes.push_back(std::move(shape));
    return result;
}

// The pair flags go first, while the shape still knows its actor and scene. Erasing it from the
// actor's list then frees it. The actor stays, even without any shapes left.
void FakePhysKit::ReleaseShape(PhysKitShape* shape)
{
    Shape* s = AsShape(shape);
    DropShape(s);
    std::erase_if(s->actor->shapes, [&](const auto& x) { return x.get() == s; });
}

PhysKitActor* FakePhysKit::GetShapeActor(PhysKitShape* shape) const
{
    return AsShape(shape)->actor;
}

PhysKitShapeType FakePhysKit::GetShapeType(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.type;
}

void* FakePhysKit::GetShapeUserData(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.userData;
}

void FakePhysKit::SetShapeUserData(PhysKitShape* shape, void* userData)
{
    AsShape(shape)->desc.userData = userData;
}

// Takes a mask, so several flags can be switched with one call. Bits outside the mask keep their
// state.
void FakePhysKit::SetShapeFlag(PhysKitShape* shape, UInt32 flags, bool value)
{
    if (value)
        AsShape(shape)->desc.flags |= flags;
    else
        AsShape(shape)->desc.flags &= ~flags;
}

UInt32 FakePhysKit::GetShapeFlags(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.flags;
}

void FakePhysKit::SetShapeGroup(PhysKitShape* shape, UInt16 group)
{
    AsShape(shape)->desc.group = group;
}

UInt16 FakePhysKit::GetShapeGroup(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.group;
}

void FakePhysKit::SetShapeMaterial(PhysKitShape* shape, UInt16 materialIndex)
{
    // The index is stored without asking whether the scene has such a material, so a wrong one
    // shows up only when it is read back.
    AsShape(shape)->desc.materialIndex = materialIndex;
}

UInt16 FakePhysKit::GetShapeMaterial(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.materialIndex;
}

PhysKitCCDSkeleton* FakePhysKit::GetShapeCCDSkeleton(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.ccdSkeleton;
}

void FakePhysKit::SetShapeLocalPose(PhysKitShape* shape, const PhysKitPose& pose)
{
    AsShape(shape)->desc.localPose = pose;
}

PhysKitPose FakePhysKit::GetShapeLocalPose(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.localPose;
}

// The shape is stored relative to its actor, so the actor's pose is taken out first. With an
// unrotated actor at (0, 5, 0), a world position of (0, 3, 0) is kept as (0, -2, 0). The actor
// itself does not move.
void FakePhysKit::SetShapeGlobalPose(PhysKitShape* shape, const PhysKitPose& pose)
{
    const Actor* a = AsShape(shape)->actor;
    Quaternionf inv = Inverse(a->pose.rotation);
    PhysKitPose local;
    local.position = QuaternionRotateVector(inv, pose.position - a->pose.position);
    local.rotation = inv * pose.rotation;
    AsShape(shape)->desc.localPose = local;
}

// The reverse of SetShapeGlobalPose: rotate the local position by the actor, then add the actor's
// position. It is worked out on each call, so it follows the actor without any update.
PhysKitPose FakePhysKit::GetShapeGlobalPose(PhysKitShape* shape) const
{
    const Shape* s = AsShape(shape);
    PhysKitPose pose;
    pose.position =
        s->actor->pose.position + QuaternionRotateVector(s->actor->pose.rotation, s->desc.localPose.position);
    pose.rotation = s->actor->pose.rotation * s->desc.localPose.rotation;
    return pose;
}

void FakePhysKit::SetBoxDimensions(PhysKitShape* shape, const Vector3f& halfExtents)
{
    // The value is meant as half extents, the same measure that GetShapeWorldBounds reads. A box 2
    // wide has an X of 1.
    AsShape(shape)->desc.dimensions = halfExtents;
}

Vector3f FakePhysKit::GetBoxDimensions(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.dimensions;
}

void FakePhysKit::SetSphereRadius(PhysKitShape* shape, float radius)
{
    AsShape(shape)->desc.radius = radius;
}

float FakePhysKit::GetSphereRadius(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.radius;
}

void FakePhysKit::SetCapsuleRadius(PhysKitShape* shape, float radius)
{
    AsShape(shape)->desc.radius = radius;
}

float FakePhysKit::GetCapsuleRadius(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.radius;
}

void FakePhysKit::SetCapsuleHeight(PhysKitShape* shape, float height)
{
    AsShape(shape)->desc.height = height;
}

float FakePhysKit::GetCapsuleHeight(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.height;
}

PhysKitTriangleMesh* FakePhysKit::GetShapeTriangleMesh(PhysKitShape* shape) const
{
    const Shape* s = AsShape(shape);
    // The type is tested first, so a shape of another kind gives null even if its description
    // happens to carry a mesh pointer.
    return s->desc.type == kPhysKitShapeMesh ? s->desc.triangleMesh : nullptr;
}

PhysKitConvexMesh* FakePhysKit::GetShapeConvexMesh(PhysKitShape* shape) const
{
    const Shape* s = AsShape(shape);
    return s->desc.type == kPhysKitShapeConvex ? s->desc.convexMesh : nullptr;
}

UInt32 FakePhysKit::GetShapeMeshFlags(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.meshFlags;
}

void FakePhysKit::GetShapeWorldBounds(PhysKitShape* shape, Vector3f& outMin, Vector3f& outMax) const
{
    // The box around the shape's own bounds, turned into the world: exact for unrotated shapes.
    const Shape* s = AsShape(shape);
    // Works in two stages: first the half size in the shape's own axes, then that box turned into
    // world axes. The result is centred on the shape's world position.
    Vector3f half;
    switch (s->desc.type)
    {
    case kPhysKitShapeBox:
        half = s->desc.dimensions;
        break;
    case kPhysKitShapeSphere:
        half = Vector3f(s->desc.radius, s->desc.radius, s->desc.radius);
        break;
    case kPhysKitShapeWheel:
        half = Vector3f(s->desc.wheel.radius, s->desc.wheel.radius, s->desc.wheel.radius);
        break;
    case kPhysKitShapeCapsule:
        // The height covers only the cylinder between the caps, so a cap is added at each end.
        // Radius 0.5 and height 3 give a half length of 0.5 + 1.5 = 2 along Y.
        half = Vector3f(s->desc.radius, s->desc.radius + s->desc.height * 0.5f, s->desc.radius);
        break;
    case kPhysKitShapeConvex:
    case kPhysKitShapeMesh:
    {
        // The box around the shape's origin that holds every cooked point.
        const KitMesh* mesh =
            s->desc.type == kPhysKitShapeMesh ? AsMesh(s->desc.triangleMesh) : AsMesh(s->desc.convexMesh);
        // Takes the largest distance from the origin on each axis, so the box is symmetric about
        // it. Points with X from 0 to 4 give a half size of 4 and a box from -4 to 4, larger than
        // needed but sure to hold them all.
        for (const Vector3f& p : m_Cooked[mesh->cooked].points)
            for (int axis = 0; axis < 3; axis++)
                half[axis] = std::max(half[axis], std::fabs(p[axis]));
        break;
    }
    case kPhysKitShapeHeightField:
        // The fake keeps no samples, so a height field has no extent of its own here.
        break;
    }
    PhysKitPose pose = GetShapeGlobalPose(shape);
    Vector3f extent;
    // Each half axis is turned on its own and the absolute parts are added up, which gives the
    // tightest world box around the turned one. Half sizes (1, 2, 3) turned by 90 degrees about Y
    // become (3, 2, 1).
    for (int axis = 0; axis < 3; axis++)
    {
        Vector3f unit;
        unit[axis] = half[axis];
        Vector3f turned = QuaternionRotateVector(pose.rotation, unit);
        extent.x += std::fabs(turned.x);
        extent.y += std::fabs(turned.y);
        extent.z += std::fabs(turned.z);
    }
    outMin = pose.position - extent;
    outMax = pose.position + extent;
}

// --- Scene queries: answered from what the test set ---

bool FakePhysKit::RaycastClosestShape(PhysKitScene*, const Vector3f&, const Vector3f&, float, UInt32,
                                      PhysKitRaycastHit& hit)
{
    // The first entry counts as the closest: nothing is sorted or compared with the ray, so the
    // test has to put it in front. On a miss the hit is reset, which keeps an older result from
    // showing through.
    hit = m_QueryHits.empty() ? PhysKitRaycastHit() : m_QueryHits.front();
    return !m_QueryHits.empty();
}

bool FakePhysKit::RaycastAnyShape(PhysKitScene*, const Vector3f&, const Vector3f&, float, UInt32)
{
    // Shares its list with the closest-hit query, so both agree on whether there is a hit.
    return !m_QueryHits.empty();
}

int FakePhysKit::RaycastAllShapes(PhysKitScene*, const Vector3f&, const Vector3f&, float, UInt32,
                                  PhysKitRaycastReport& report)
{
    int count = 0;
    for (const PhysKitRaycastHit& hit : m_QueryHits)
    {
        // Counted before the report is asked, so the hit at which it stops is included. If it
        // stops at the second of three hits, the result is 2.
        ++count;
        if (!report.OnHit(hit))
            break;
    }
    return count;
}

int FakePhysKit::LinearCapsuleSweep(PhysKitScene*, const Vector3f&, const Vector3f&, float, const Vector3f&,
                                    UInt32 sweepFlags, UInt32, PhysKitSweepHit* hits, int maxHits)
{
    // Without the all-hits flag at most one hit is wanted, the first in the list.
    const int wanted = (sweepFlags & kPhysKitSweepAllHits) != 0 ? int(m_QuerySweepHits.size())
                                                                : std::min<int>(1, int(m_QuerySweepHits.size()));
    // Limits the copy to the room in the caller's array: three hits and maxHits 2 write two. The
    // lower bound of 0 turns a negative maxHits into an empty result.
    const int count = std::max(0, std::min(wanted, maxHits));
    std::copy_n(m_QuerySweepHits.begin(), count, hits);
    return count;
}

bool FakePhysKit::CheckOverlapSphere(PhysKitScene*, const Vector3f&, float, UInt32)
{
    // True if the test has named any overlapping shape at all. The position and size of the sphere
    // play no part.
    return !m_QueryOverlapping.empty();
}

bool FakePhysKit::CheckOverlapCapsule(PhysKitScene*, const Vector3f&, const Vector3f&, float, UInt32)
{
    return !m_QueryOverlapping.empty();
}

int FakePhysKit::OverlapSphereShapes(PhysKitScene*, const Vector3f&, float, UInt32, PhysKitShapeReport& report)
{
    int count = 0;
    // These are candidates only, kept in a list apart from the overlapping shapes. A caller
    // narrows them down with ShapeOverlapsSphere, so a test can offer a candidate that turns out
    // not to overlap.
    for (PhysKitShape* shape : m_QueryCandidates)
    {
        ++count;
        if (!report.OnShape(shape))
            break;
    }
    return count;
}

bool FakePhysKit::ShapeOverlapsSphere(PhysKitShape* shape, const Vector3f&, float) const
{
    // The answer is membership in the list the test filled, whatever sphere is asked about.
    return std::find(m_QueryOverlapping.begin(), m_QueryOverlapping.end(), shape) != m_QueryOverlapping.end();
}

// --- Joints: each keeps its description, as the real kit does ---

int FakePhysKit::GetJointCount(PhysKitScene* scene) const
{
    return (int)AsScene(scene)->joints.size();
}

PhysKitJoint* FakePhysKit::CreateJoint(PhysKitScene* scene, const PhysKitJointDesc& desc)
{
    // Unlike CreateShape, a refused joint also reports an error, so a test that provokes this has
    // to expect the message.
    if (!IsJointDescValid(desc))
    {
        Error("createJoint: joint descriptor is invalid");
        return nullptr;
    }
    auto joint = std::make_unique<Joint>();
    joint->scene = AsScene(scene);
    joint->desc = desc;
    joint->id = m_NextID++;
    AsScene(scene)->joints.push_back(std::move(joint));
    return AsScene(scene)->joints.back().get();
}

// A break still waiting in the queue is removed before the joint is freed, so a later FetchResults
// does not hand a dead pointer to the report.
void FakePhysKit::ReleaseJoint(PhysKitJoint* joint)
{
    Joint* j = AsJoint(joint);
    std::erase_if(j->scene->queuedJointBreaks, [&](const auto& b) { return b.second == joint; });
    std::erase_if(j->scene->joints, [&](const auto& x) { return x.get() == j; });
}

PhysKitJointState FakePhysKit::GetJointState(PhysKitJoint* joint) const
{
    return AsJoint(joint)->state;
}

PhysKitJointType FakePhysKit::GetJointType(PhysKitJoint* joint) const
{
    return AsJoint(joint)->desc.type;
}

// Gives the current description. If an attached actor has been released, that side is null in it,
// and the caller has to fill it in before loading it again.
void FakePhysKit::SaveJointToDesc(PhysKitJoint* joint, PhysKitJointDesc& desc) const
{
    desc = AsJoint(joint)->desc;
}

void FakePhysKit::LoadJointFromDesc(PhysKitJoint* joint, const PhysKitJointDesc& desc)
{
    Joint* j = AsJoint(joint);
    // The type is fixed at creation. A description of another type or an invalid one is reported,
    // and the joint keeps its old values.
    if (desc.type != j->desc.type || !IsJointDescValid(desc))
    {
        Error("loadFromDesc: joint descriptor is invalid");
        return;
    }
    j->desc = desc;
    // Loading binds an unbound joint again, for instance after ReleaseActor had emptied one side
    // and a new actor was filled in. A broken joint keeps its state and cannot be mended this way.
    if (j->state == kPhysKitJointUnbound)
        j->state = kPhysKitJointSimulating;
}

// The limits are only stored. No force is measured against them, so a break comes about through
// QueueJointBreak.
void FakePhysKit::SetJointBreakable(PhysKitJoint* joint, float maxForce, float maxTorque)
{
    AsJoint(joint)->desc.maxForce = maxForce;
    AsJoint(joint)->desc.maxTorque = maxTorque;
}

void* FakePhysKit::GetJointUserData(PhysKitJoint* joint) const
{
    // Accepts a null joint and answers null, which the other joint getters do not.
    return joint != nullptr ? AsJoint(joint)->desc.userData : nullptr;
}

// --- Controllers: a capsule actor and a position that moves by the whole motion ---

PhysKitController* FakePhysKit::CreateController(PhysKitScene* scene, const PhysKitControllerDesc& desc)
{
    // The conditions are written as negated comparisons so that not-a-number is refused too: every
    // comparison with it is false. Radius and height must be above zero, while skin width and step
    // offset may be zero.
    if (!(desc.radius > 0.0f) || !(desc.height > 0.0f) || !(desc.skinWidth >= 0.0f) || !(desc.stepOffset >= 0.0f))
    {
        Error("createController: controller descriptor is invalid");
        return nullptr;
    }
    // The actor is made first, so a refusal there ends the call with no half-made controller in
    // the scene.
    PhysKitActor* actor = CreateControllerActor(scene, desc);
    if (actor == nullptr)
        return nullptr;
    auto controller = std::make_unique<Controller>();
    controller->scene = AsScene(scene);
    controller->actor = AsActor(actor);
    controller->desc = desc;
    // Both positions start out equal, so the filtered one is valid before the first
    // UpdateControllers.
    controller->position = controller->filteredPosition = desc.position;
    controller->id = m_NextID++;
    AsScene(scene)->controllers.push_back(std::move(controller));
    return AsScene(scene)->controllers.back().get();
}

// The scene's actor list owns the capsule actor and the controller only points to it, so it has to
// be released separately. That comes first, while the controller can still be read.
void FakePhysKit::ReleaseController(PhysKitController* controller)
{
    Controller* c = AsController(controller);
    ReleaseActor(c->actor);
    std::erase_if(c->scene->controllers, [&](const auto& x) { return x.get() == c; });
}

PhysKitActor* FakePhysKit::GetControllerActor(PhysKitController* controller) const
{
    return AsController(controller)->actor;
}

void* FakePhysKit::GetControllerUserData(PhysKitController* controller) const
{
    return AsController(controller)->desc.userData;
}

UInt32 FakePhysKit::MoveController(PhysKitController* controller, const Vector3f& motion, UInt32, float minDistance)
{
    // A motion shorter than the minimum is dropped and reports no collision. With a minimum of
    // 0.001, a motion of length 0.0005 leaves the position as it is.
    if (Magnitude(motion) < minDistance)
        return 0;
    // The whole motion is applied, with nothing in its way. The returned flags are those the test
    // has chosen and do not depend on the motion, and the capsule actor's pose is not moved along.
    AsController(controller)->position += motion;
    return m_ControllerMoveFlags;
}

void FakePhysKit::SetControllerPosition(PhysKitController* controller, const Vector3f& position)
{
    // Sets the exact position only. The filtered one keeps its old value until UpdateControllers,
    // as it does after MoveController.
    AsController(controller)->position = position;
}

Vector3f FakePhysKit::GetControllerPosition(PhysKitController* controller) const
{
    return AsController(controller)->position;
}

Vector3f FakePhysKit::GetControllerFilteredPosition(PhysKitController* controller) const
{
    return AsController(controller)->filteredPosition;
}

// Brings the filtered positions up to date in one jump, without smoothing. A caller that reads
// them has to make this call after moving, or it sees the place before the move.
void FakePhysKit::UpdateControllers(PhysKitScene* scene)
{
    for (auto& controller : AsScene(scene)->controllers)
        controller->filteredPosition = controller->position;
}

void FakePhysKit::SetControllerRadius(PhysKitController* controller, float radius)
{
    // Changes the controller's description but not the shape on its actor, and does not repeat the
    // range checks of CreateController. The same holds for the height.
    AsController(controller)->desc.radius = radius;
}

void FakePhysKit::SetControllerHeight(PhysKitController* controller, float height)
{
    AsController(controller)->desc.height = height;
}

void FakePhysKit::SetControllerStepOffset(PhysKitController* controller, float stepOffset)
{
    AsController(controller)->desc.stepOffset = stepOffset;
}

void FakePhysKit::SetControllerCollision(PhysKitController* controller, bool collide)
{
    AsController(controller)->collide = collide;
}

void FakePhysKit::SetWheelDesc(PhysKitShape* shape, const PhysKitWheelDesc& desc)
{
    // A shape of another type or an invalid description is ignored without a message, so the wheel
    // keeps its last valid settings.
    if (AsShape(shape)->desc.type == kPhysKitShapeWheel && IsWheelDescValid(desc))
        AsShape(shape)->desc.wheel = desc;
}

PhysKitWheelDesc FakePhysKit::GetWheelDesc(PhysKitShape* shape) const
{
    // For other shape types the answer is a default description, so callers need not check the
    // type before reading.
    return AsShape(shape)->desc.type == kPhysKitShapeWheel ? AsShape(shape)->desc.wheel : PhysKitWheelDesc();
}

float FakePhysKit::GetWheelAxleSpeed(PhysKitShape* shape) const
{
    // Returns the stored speed. Simulate does not turn wheels, so stepping the scene leaves it
    // unchanged.
    return AsShape(shape)->axleSpeed;
}

bool FakePhysKit::GetWheelContact(PhysKitShape* shape, PhysKitWheelContact& contact) const
{
    // A contact without another shape stands for a wheel in the air. The caller's contact is then
    // left untouched, so it may be read only after a result of true.
    if (AsShape(shape)->wheelContact.otherShape == nullptr)
        return false;
    contact = AsShape(shape)->wheelContact;
    return true;
}
