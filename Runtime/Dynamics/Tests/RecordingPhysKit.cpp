#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
std::string F(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", v);
    return buffer;
}

std::string V(const Vector3f& v)
{
    return F(v.x) + "," + F(v.y) + "," + F(v.z);
}

std::string Q(const Quaternionf& q)
{
    return F(q.x) + "," + F(q.y) + "," + F(q.z) + "," + F(q.w);
}

std::string U(UInt32 v)
{
    return std::to_string(v);
}

std::string B(bool v)
{
    return v ? "true" : "false";
}

bool Finite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Finite(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

} // namespace

RecordingPhysKit::RecordingPhysKit()
{
    SetPhysKitDefaultParameters(m_Parameters);
}

RecordingPhysKit::~RecordingPhysKit() = default;

std::vector<std::string> RecordingPhysKit::CallsNamed(const char* name) const
{
    std::vector<std::string> result;
    std::string prefix = std::string(name) + "(";
    for (const std::string& call : m_Calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            result.push_back(call);
    return result;
}

std::vector<RecordingPhysKit::Scene*> RecordingPhysKit::GetScenes() const
{
    std::vector<Scene*> result;
    for (const auto& scene : m_Scenes)
        result.push_back(scene.get());
    return result;
}

std::string RecordingPhysKit::Name(const PhysKitScene* scene) const
{
    return scene ? "scene" + std::to_string(static_cast<const Scene*>(scene)->id) : "null";
}

std::string RecordingPhysKit::Name(const PhysKitActor* actor) const
{
    return actor ? "actor" + std::to_string(static_cast<const Actor*>(actor)->id) : "null";
}

std::string RecordingPhysKit::Name(const PhysKitShape* shape) const
{
    return shape ? "shape" + std::to_string(static_cast<const Shape*>(shape)->id) : "null";
}

void RecordingPhysKit::QueueTrigger(PhysKitScene* scene, PhysKitShape* trigger, PhysKitShape* other, int status)
{
    AsScene(scene)->queuedTriggers.push_back({trigger, other, status});
}

void RecordingPhysKit::QueueContact(PhysKitScene* scene, PhysKitActor* a, PhysKitActor* b, UInt32 events,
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

void RecordingPhysKit::QueueJointBreak(PhysKitScene* scene, float impulse, PhysKitJoint* joint)
{
    AsScene(scene)->queuedJointBreaks.push_back({impulse, joint});
}

// --- SDK ---

void RecordingPhysKit::SetOutputStream(PhysKitOutputStream* stream)
{
    m_Output = stream;
}

void RecordingPhysKit::SetParameter(PhysKitParameter parameter, float value)
{
    Record("SetParameter(" + std::to_string((int)parameter) + "," + F(value) + ")");
    if (parameter >= 0 && parameter < kPhysKitParameterCount)
        m_Parameters[parameter] = value;
}

float RecordingPhysKit::GetParameter(PhysKitParameter parameter) const
{
    return parameter >= 0 && parameter < kPhysKitParameterCount ? m_Parameters[parameter] : 0.0f;
}

PhysKitCCDSkeleton* RecordingPhysKit::CreateCCDSkeleton(const Vector3f*, int pointCount, const UInt32*,
                                                        int triangleCount)
{
    Record("CreateCCDSkeleton(" + std::to_string(pointCount) + "," + std::to_string(triangleCount) + ")");
    m_Skeletons.push_back(std::make_unique<PhysKitCCDSkeleton>());
    return m_Skeletons.back().get();
}

void RecordingPhysKit::ReleaseCCDSkeleton(PhysKitCCDSkeleton* skeleton)
{
    Record("ReleaseCCDSkeleton()");
    std::erase_if(m_Skeletons, [&](const auto& s) { return s.get() == skeleton; });
}

// --- Cooking ---

namespace
{
// The double's cooked form: a tag, then the number of the cooking call whose input it stands for.
constexpr UInt32 kRecordedTriangleTag = 0x49525452; // "RTRI"
constexpr UInt32 kRecordedConvexTag = 0x58564352;   // "RCVX"

bool PointsFinite(const void* points, UInt32 count)
{
    const Vector3f* p = static_cast<const Vector3f*>(points);
    for (UInt32 i = 0; i < count; ++i)
        if (!Finite(p[i]))
            return false;
    return true;
}
} // namespace

bool RecordingPhysKit::CookTriangleMesh(const PhysKitTriangleMeshDesc& desc, PhysKitStream& stream)
{
    Record("CookTriangleMesh(" + U(desc.numVertices) + "," + U(desc.numTriangles) + "," + U(desc.flags) + ")");
    if (desc.numVertices == 0 || desc.numTriangles == 0 || desc.points == nullptr || desc.triangles == nullptr ||
        desc.pointStrideBytes != 12 || desc.triangleStrideBytes != 6 || !PointsFinite(desc.points, desc.numVertices))
        return false;
    CookedMesh cooked;
    cooked.flags = desc.flags;
    const Vector3f* points = static_cast<const Vector3f*>(desc.points);
    cooked.points.assign(points, points + desc.numVertices);
    const UInt16* indices = static_cast<const UInt16*>(desc.triangles);
    cooked.indices.assign(indices, indices + desc.numTriangles * 3);
    m_Cooked.push_back(std::move(cooked));
    stream.StoreDword(kRecordedTriangleTag).StoreDword(UInt32(m_Cooked.size() - 1));
    return true;
}

bool RecordingPhysKit::CookConvexMesh(const PhysKitConvexMeshDesc& desc, PhysKitStream& stream)
{
    Record("CookConvexMesh(" + U(desc.numVertices) + "," + U(desc.numTriangles) + "," + U(desc.flags) + ")");
    if (desc.numVertices < 4 || desc.points == nullptr || desc.pointStrideBytes != 12 ||
        !PointsFinite(desc.points, desc.numVertices))
        return false;
    CookedMesh cooked;
    cooked.convex = true;
    cooked.flags = desc.flags;
    const Vector3f* points = static_cast<const Vector3f*>(desc.points);
    cooked.points.assign(points, points + desc.numVertices);
    m_Cooked.push_back(std::move(cooked));
    stream.StoreDword(kRecordedConvexTag).StoreDword(UInt32(m_Cooked.size() - 1));
    return true;
}

PhysKitTriangleMesh* RecordingPhysKit::CreateTriangleMesh(PhysKitStream& stream)
{
    const UInt32 tag = stream.ReadDword();
    const UInt32 cooked = stream.ReadDword();
    if (tag != kRecordedTriangleTag || cooked >= m_Cooked.size())
    {
        Record("CreateTriangleMesh() -> null");
        return nullptr;
    }
    auto mesh = std::make_unique<KitMesh>();
    mesh->cooked = int(cooked);
    mesh->id = m_NextID++;
    m_Meshes.push_back(std::move(mesh));
    Record("CreateTriangleMesh() -> mesh" + std::to_string(m_Meshes.back()->id));
    return m_Meshes.back().get();
}

PhysKitConvexMesh* RecordingPhysKit::CreateConvexMesh(PhysKitStream& stream)
{
    const UInt32 tag = stream.ReadDword();
    const UInt32 cooked = stream.ReadDword();
    if (tag != kRecordedConvexTag || cooked >= m_Cooked.size())
    {
        Record("CreateConvexMesh() -> null");
        return nullptr;
    }
    auto mesh = std::make_unique<KitMesh>();
    mesh->convex = true;
    mesh->cooked = int(cooked);
    mesh->id = m_NextID++;
    m_Meshes.push_back(std::move(mesh));
    Record("CreateConvexMesh() -> mesh" + std::to_string(m_Meshes.back()->id));
    return m_Meshes.back().get();
}

void RecordingPhysKit::ReleaseTriangleMesh(PhysKitTriangleMesh* mesh)
{
    const KitMesh* m = AsMesh(mesh);
    Record("ReleaseTriangleMesh(mesh" + std::to_string(m->id) + ")");
    std::erase_if(m_Meshes, [&](const auto& x) { return x.get() == m; });
}

void RecordingPhysKit::ReleaseConvexMesh(PhysKitConvexMesh* mesh)
{
    const KitMesh* m = AsMesh(mesh);
    Record("ReleaseConvexMesh(mesh" + std::to_string(m->id) + ")");
    std::erase_if(m_Meshes, [&](const auto& x) { return x.get() == m; });
}

// --- Scenes ---

PhysKitScene* RecordingPhysKit::CreateScene()
{
    auto scene = std::make_unique<Scene>();
    scene->id = m_NextID++;
    // Index 0: the default material.
    scene->materials.push_back(std::make_unique<PhysKitMaterialDesc>());
    m_Scenes.push_back(std::move(scene));
    Record("CreateScene() -> " + Name(m_Scenes.back().get()));
    return m_Scenes.back().get();
}

void RecordingPhysKit::ReleaseScene(PhysKitScene* scene)
{
    Record("ReleaseScene(" + Name(scene) + ")");
    std::erase_if(m_Scenes, [&](const auto& s) { return s.get() == scene; });
}

void RecordingPhysKit::SetGravity(PhysKitScene* scene, const Vector3f& gravity)
{
    Record("SetGravity(" + Name(scene) + "," + V(gravity) + ")");
    AsScene(scene)->gravity = gravity;
}

Vector3f RecordingPhysKit::GetGravity(PhysKitScene* scene) const
{
    return AsScene(scene)->gravity;
}

void RecordingPhysKit::SetTiming(PhysKitScene* scene, float maxTimestep, int maxIterations, bool variable)
{
    Record("SetTiming(" + Name(scene) + "," + F(maxTimestep) + "," + std::to_string(maxIterations) + "," + B(variable) +
           ")");
    Scene* s = AsScene(scene);
    s->maxTimestep = maxTimestep;
    s->maxIterations = maxIterations;
    s->variableTiming = variable;
}

void RecordingPhysKit::Simulate(PhysKitScene* scene, float elapsedTime)
{
    Record("Simulate(" + Name(scene) + "," + F(elapsedTime) + ")");
    Scene* s = AsScene(scene);
    s->simulateCount++;
    s->simulatedTime += elapsedTime;
    // Kinematic targets are reached by the step.
    for (auto& actor : s->actors)
        if (actor->hasMoveTarget)
        {
            actor->pose = actor->moveTarget;
            actor->hasMoveTarget = false;
        }
}

void RecordingPhysKit::FlushStream(PhysKitScene* scene)
{
    Record("FlushStream(" + Name(scene) + ")");
}

void RecordingPhysKit::FetchResults(PhysKitScene* scene)
{
    Record("FetchResults(" + Name(scene) + ")");
    Scene* s = AsScene(scene);
    // Detached before any report is handed over: what a report object queues (it should not) lands in the next fetch.
    auto breaks = std::move(s->queuedJointBreaks);
    s->queuedJointBreaks.clear();
    DeliverPhysKitReports(s->queuedTriggers, s->queuedContacts, s->triggerReport, s->contactReport);
    if (s->jointBreakReport)
        for (const auto& b : breaks)
            s->jointBreakReport->OnJointBreak(b.first, b.second);
}

void RecordingPhysKit::FlushCaches(PhysKitScene* scene)
{
    Record("FlushCaches(" + Name(scene) + ")");
}

int RecordingPhysKit::GetActorCount(PhysKitScene* scene) const
{
    return (int)AsScene(scene)->actors.size();
}

int RecordingPhysKit::GetStaticShapeCount(PhysKitScene* scene) const
{
    int count = 0;
    for (const auto& actor : AsScene(scene)->actors)
        if (!actor->dynamic)
            count += (int)actor->shapes.size();
    return count;
}

int RecordingPhysKit::GetJointCount(PhysKitScene*) const
{
    return 0;
}

void RecordingPhysKit::SetContactReport(PhysKitScene* scene, PhysKitContactReport* report)
{
    Record("SetContactReport(" + Name(scene) + "," + B(report != nullptr) + ")");
    AsScene(scene)->contactReport = report;
}

PhysKitContactReport* RecordingPhysKit::GetContactReport(PhysKitScene* scene) const
{
    return AsScene(scene)->contactReport;
}

void RecordingPhysKit::SetTriggerReport(PhysKitScene* scene, PhysKitTriggerReport* report)
{
    Record("SetTriggerReport(" + Name(scene) + "," + B(report != nullptr) + ")");
    AsScene(scene)->triggerReport = report;
}

PhysKitTriggerReport* RecordingPhysKit::GetTriggerReport(PhysKitScene* scene) const
{
    return AsScene(scene)->triggerReport;
}

void RecordingPhysKit::SetJointBreakReport(PhysKitScene* scene, PhysKitJointBreakReport* report)
{
    Record("SetJointBreakReport(" + Name(scene) + "," + B(report != nullptr) + ")");
    AsScene(scene)->jointBreakReport = report;
}

PhysKitJointBreakReport* RecordingPhysKit::GetJointBreakReport(PhysKitScene* scene) const
{
    return AsScene(scene)->jointBreakReport;
}

void RecordingPhysKit::SetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b, UInt32 flags)
{
    Record("SetActorGroupPairFlags(" + Name(scene) + "," + U(a) + "," + U(b) + "," + U(flags) + ")");
    AsScene(scene)->actorGroupPairFlags[{std::min(a, b), std::max(a, b)}] = flags;
}

UInt32 RecordingPhysKit::GetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b) const
{
    const auto& flags = AsScene(scene)->actorGroupPairFlags;
    auto it = flags.find({std::min(a, b), std::max(a, b)});
    return it == flags.end() ? 0 : it->second;
}

void RecordingPhysKit::SetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b, bool collide)
{
    Record("SetGroupCollisionFlag(" + Name(scene) + "," + U(a) + "," + U(b) + "," + B(collide) + ")");
    AsScene(scene)->groupCollision.Set(a, b, collide);
}

bool RecordingPhysKit::GetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b) const
{
    return AsScene(scene)->groupCollision.Collide(a, b);
}

void RecordingPhysKit::SetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b, UInt32 flags)
{
    Record("SetShapePairFlags(" + Name(scene) + "," + Name(a) + "," + Name(b) + "," + U(flags) + ")");
    AsScene(scene)->shapePairFlags[{std::min(a, b), std::max(a, b)}] = flags;
}

UInt32 RecordingPhysKit::GetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b) const
{
    const auto& flags = AsScene(scene)->shapePairFlags;
    auto it = flags.find({std::min(a, b), std::max(a, b)});
    return it == flags.end() ? 0 : it->second;
}

// --- Materials ---

UInt16 RecordingPhysKit::CreateMaterial(PhysKitScene* scene, const PhysKitMaterialDesc& desc)
{
    Scene* s = AsScene(scene);
    size_t index = 1;
    while (index < s->materials.size() && s->materials[index])
        index++;
    if (index >= kPhysKitInvalidMaterialIndex)
        return kPhysKitInvalidMaterialIndex;
    if (index == s->materials.size())
        s->materials.emplace_back();
    s->materials[index] = std::make_unique<PhysKitMaterialDesc>(desc);
    Record("CreateMaterial(" + Name(scene) + ") -> " + std::to_string(index));
    return (UInt16)index;
}

void RecordingPhysKit::ReleaseMaterial(PhysKitScene* scene, UInt16 index)
{
    Record("ReleaseMaterial(" + Name(scene) + "," + U(index) + ")");
    Scene* s = AsScene(scene);
    if (index != 0 && index < s->materials.size())
        s->materials[index].reset();
}

void RecordingPhysKit::LoadMaterialFromDesc(PhysKitScene* scene, UInt16 index, const PhysKitMaterialDesc& desc)
{
    Record("LoadMaterialFromDesc(" + Name(scene) + "," + U(index) + "," + F(desc.dynamicFriction) + "," +
           F(desc.staticFriction) + "," + F(desc.restitution) + ")");
    if (IsMaterialIndexValid(scene, index))
        *AsScene(scene)->materials[index] = desc;
}

PhysKitMaterialDesc RecordingPhysKit::SaveMaterialToDesc(PhysKitScene* scene, UInt16 index) const
{
    return IsMaterialIndexValid(scene, index) ? *AsScene(scene)->materials[index] : PhysKitMaterialDesc();
}

bool RecordingPhysKit::IsMaterialIndexValid(PhysKitScene* scene, UInt16 index) const
{
    const Scene* s = AsScene(scene);
    return index < s->materials.size() && s->materials[index] != nullptr;
}

// --- Actors ---

PhysKitActor* RecordingPhysKit::CreateActor(PhysKitScene* scene, const PhysKitActorDesc& desc)
{
    if (m_RefuseActors || !Finite(desc.globalPose.position) || !Finite(desc.globalPose.rotation))
    {
        Record("CreateActor(" + Name(scene) + ") -> null");
        return nullptr;
    }
    auto actor = std::make_unique<Actor>();
    actor->scene = AsScene(scene);
    actor->dynamic = desc.body != nullptr;
    if (desc.body)
        actor->body = *desc.body;
    actor->pose = desc.globalPose;
    actor->userData = desc.userData;
    actor->flags = desc.flags;
    actor->group = desc.group;
    actor->id = m_NextID++;
    Actor* result = actor.get();
    AsScene(scene)->actors.push_back(std::move(actor));
    Record("CreateActor(" + Name(scene) + "," + (result->dynamic ? "dynamic" : "static") + ") -> " + Name(result));
    return result;
}

void RecordingPhysKit::ReleaseActor(PhysKitActor* actor)
{
    Record("ReleaseActor(" + Name(actor) + ")");
    Actor* a = AsActor(actor);
    for (auto& shape : a->shapes)
        DropShape(shape.get());
    std::erase_if(a->scene->actors, [&](const auto& x) { return x.get() == a; });
}

void RecordingPhysKit::DropShape(Shape* shape)
{
    std::erase_if(shape->actor->scene->shapePairFlags,
                  [&](const auto& entry) { return entry.first.first == shape || entry.first.second == shape; });
}

PhysKitScene* RecordingPhysKit::GetActorScene(PhysKitActor* actor) const
{
    return AsActor(actor)->scene;
}

void* RecordingPhysKit::GetActorUserData(PhysKitActor* actor) const
{
    return AsActor(actor)->userData;
}

void RecordingPhysKit::SetActorUserData(PhysKitActor* actor, void* userData)
{
    AsActor(actor)->userData = userData;
}

bool RecordingPhysKit::IsDynamic(PhysKitActor* actor) const
{
    return AsActor(actor)->dynamic;
}

void RecordingPhysKit::SaveBodyToDesc(PhysKitActor* actor, PhysKitBodyDesc& desc) const
{
    desc = AsActor(actor)->body;
}

void RecordingPhysKit::SetActorGroup(PhysKitActor* actor, UInt16 group)
{
    Record("SetActorGroup(" + Name(actor) + "," + U(group) + ")");
    AsActor(actor)->group = group;
}

UInt16 RecordingPhysKit::GetActorGroup(PhysKitActor* actor) const
{
    return AsActor(actor)->group;
}

void RecordingPhysKit::RaiseActorFlag(PhysKitActor* actor, UInt32 flag)
{
    Record("RaiseActorFlag(" + Name(actor) + "," + U(flag) + ")");
    AsActor(actor)->flags |= flag;
}

void RecordingPhysKit::ClearActorFlag(PhysKitActor* actor, UInt32 flag)
{
    Record("ClearActorFlag(" + Name(actor) + "," + U(flag) + ")");
    AsActor(actor)->flags &= ~flag;
}

bool RecordingPhysKit::ReadActorFlag(PhysKitActor* actor, UInt32 flag) const
{
    return (AsActor(actor)->flags & flag) != 0;
}

void RecordingPhysKit::RaiseBodyFlag(PhysKitActor* actor, UInt32 flag)
{
    Record("RaiseBodyFlag(" + Name(actor) + "," + U(flag) + ")");
    AsActor(actor)->body.flags |= flag;
}

void RecordingPhysKit::ClearBodyFlag(PhysKitActor* actor, UInt32 flag)
{
    Record("ClearBodyFlag(" + Name(actor) + "," + U(flag) + ")");
    AsActor(actor)->body.flags &= ~flag;
}

bool RecordingPhysKit::ReadBodyFlag(PhysKitActor* actor, UInt32 flag) const
{
    return (AsActor(actor)->body.flags & flag) != 0;
}

UInt32 RecordingPhysKit::GetBodyFlags(PhysKitActor* actor) const
{
    return AsActor(actor)->body.flags;
}

void RecordingPhysKit::SetGlobalPose(PhysKitActor* actor, const PhysKitPose& pose)
{
    Record("SetGlobalPose(" + Name(actor) + "," + V(pose.position) + "," + Q(pose.rotation) + ")");
    AsActor(actor)->pose = pose;
    AsActor(actor)->hasMoveTarget = false;
}

void RecordingPhysKit::SetGlobalPosition(PhysKitActor* actor, const Vector3f& position)
{
    Record("SetGlobalPosition(" + Name(actor) + "," + V(position) + ")");
    AsActor(actor)->pose.position = position;
    AsActor(actor)->hasMoveTarget = false;
}

void RecordingPhysKit::SetGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    Record("SetGlobalOrientation(" + Name(actor) + "," + Q(rotation) + ")");
    AsActor(actor)->pose.rotation = rotation;
    AsActor(actor)->hasMoveTarget = false;
}

PhysKitPose RecordingPhysKit::GetGlobalPose(PhysKitActor* actor) const
{
    return AsActor(actor)->pose;
}

Vector3f RecordingPhysKit::GetGlobalPosition(PhysKitActor* actor) const
{
    return AsActor(actor)->pose.position;
}

Quaternionf RecordingPhysKit::GetGlobalOrientation(PhysKitActor* actor) const
{
    return AsActor(actor)->pose.rotation;
}

void RecordingPhysKit::MoveGlobalPose(PhysKitActor* actor, const PhysKitPose& pose)
{
    Record("MoveGlobalPose(" + Name(actor) + "," + V(pose.position) + "," + Q(pose.rotation) + ")");
    Actor* a = AsActor(actor);
    a->moveTarget = pose;
    a->hasMoveTarget = true;
}

void RecordingPhysKit::MoveGlobalPosition(PhysKitActor* actor, const Vector3f& position)
{
    Record("MoveGlobalPosition(" + Name(actor) + "," + V(position) + ")");
    Actor* a = AsActor(actor);
    if (!a->hasMoveTarget)
        a->moveTarget = a->pose;
    a->moveTarget.position = position;
    a->hasMoveTarget = true;
}

void RecordingPhysKit::MoveGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    Record("MoveGlobalOrientation(" + Name(actor) + "," + Q(rotation) + ")");
    Actor* a = AsActor(actor);
    if (!a->hasMoveTarget)
        a->moveTarget = a->pose;
    a->moveTarget.rotation = rotation;
    a->hasMoveTarget = true;
}

void RecordingPhysKit::SetMass(PhysKitActor* actor, float mass)
{
    Record("SetMass(" + Name(actor) + "," + F(mass) + ")");
    AsActor(actor)->body.mass = mass;
}

float RecordingPhysKit::GetMass(PhysKitActor* actor) const
{
    return AsActor(actor)->dynamic ? AsActor(actor)->body.mass : 0.0f;
}

void RecordingPhysKit::SetMassSpaceInertiaTensor(PhysKitActor* actor, const Vector3f& inertia)
{
    Record("SetMassSpaceInertiaTensor(" + Name(actor) + "," + V(inertia) + ")");
    AsActor(actor)->body.massSpaceInertia = inertia;
}

Vector3f RecordingPhysKit::GetMassSpaceInertiaTensor(PhysKitActor* actor) const
{
    return AsActor(actor)->body.massSpaceInertia;
}

void RecordingPhysKit::SetCMassOffsetLocalPosition(PhysKitActor* actor, const Vector3f& position)
{
    Record("SetCMassOffsetLocalPosition(" + Name(actor) + "," + V(position) + ")");
    AsActor(actor)->body.massLocalPose.position = position;
}

void RecordingPhysKit::SetCMassOffsetLocalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    Record("SetCMassOffsetLocalOrientation(" + Name(actor) + "," + Q(rotation) + ")");
    AsActor(actor)->body.massLocalPose.rotation = rotation;
}

Vector3f RecordingPhysKit::GetCMassLocalPosition(PhysKitActor* actor) const
{
    return AsActor(actor)->body.massLocalPose.position;
}

Quaternionf RecordingPhysKit::GetCMassLocalOrientation(PhysKitActor* actor) const
{
    return AsActor(actor)->body.massLocalPose.rotation;
}

Vector3f RecordingPhysKit::GetCMassGlobalPosition(PhysKitActor* actor) const
{
    const Actor* a = AsActor(actor);
    return a->pose.position + QuaternionRotateVector(a->pose.rotation, a->body.massLocalPose.position);
}

void RecordingPhysKit::UpdateMassFromShapes(PhysKitActor* actor, float density, float totalMass)
{
    Record("UpdateMassFromShapes(" + Name(actor) + "," + F(density) + "," + F(totalMass) + ")");
    if (totalMass > 0.0f)
        AsActor(actor)->body.mass = totalMass;
}

void RecordingPhysKit::SetLinearDamping(PhysKitActor* actor, float damping)
{
    Record("SetLinearDamping(" + Name(actor) + "," + F(damping) + ")");
    AsActor(actor)->body.linearDamping = damping;
}

float RecordingPhysKit::GetLinearDamping(PhysKitActor* actor) const
{
    return AsActor(actor)->body.linearDamping;
}

void RecordingPhysKit::SetAngularDamping(PhysKitActor* actor, float damping)
{
    Record("SetAngularDamping(" + Name(actor) + "," + F(damping) + ")");
    AsActor(actor)->body.angularDamping = damping;
}

float RecordingPhysKit::GetAngularDamping(PhysKitActor* actor) const
{
    return AsActor(actor)->body.angularDamping;
}

void RecordingPhysKit::SetLinearVelocity(PhysKitActor* actor, const Vector3f& velocity)
{
    Record("SetLinearVelocity(" + Name(actor) + "," + V(velocity) + ")");
    AsActor(actor)->body.linearVelocity = velocity;
}

Vector3f RecordingPhysKit::GetLinearVelocity(PhysKitActor* actor) const
{
    return AsActor(actor)->dynamic ? AsActor(actor)->body.linearVelocity : Vector3f();
}

void RecordingPhysKit::SetAngularVelocity(PhysKitActor* actor, const Vector3f& velocity)
{
    Record("SetAngularVelocity(" + Name(actor) + "," + V(velocity) + ")");
    AsActor(actor)->body.angularVelocity = velocity;
}

Vector3f RecordingPhysKit::GetAngularVelocity(PhysKitActor* actor) const
{
    return AsActor(actor)->dynamic ? AsActor(actor)->body.angularVelocity : Vector3f();
}

Vector3f RecordingPhysKit::GetPointVelocity(PhysKitActor* actor, const Vector3f& worldPoint) const
{
    const Actor* a = AsActor(actor);
    if (!a->dynamic)
        return Vector3f();
    Vector3f r = worldPoint - GetCMassGlobalPosition(actor);
    const Vector3f& w = a->body.angularVelocity;
    return a->body.linearVelocity + Vector3f(w.y * r.z - w.z * r.y, w.z * r.x - w.x * r.z, w.x * r.y - w.y * r.x);
}

Vector3f RecordingPhysKit::GetLocalPointVelocity(PhysKitActor* actor, const Vector3f& localPoint) const
{
    const Actor* a = AsActor(actor);
    return GetPointVelocity(actor, a->pose.position + QuaternionRotateVector(a->pose.rotation, localPoint));
}

void RecordingPhysKit::AddForce(PhysKitActor* actor, const Vector3f& force, PhysKitForceMode mode, bool wakeUp)
{
    Record("AddForce(" + Name(actor) + "," + V(force) + "," + std::to_string((int)mode) + "," + B(wakeUp) + ")");
}

void RecordingPhysKit::AddLocalForce(PhysKitActor* actor, const Vector3f& force, PhysKitForceMode mode, bool wakeUp)
{
    Record("AddLocalForce(" + Name(actor) + "," + V(force) + "," + std::to_string((int)mode) + "," + B(wakeUp) + ")");
}

void RecordingPhysKit::AddTorque(PhysKitActor* actor, const Vector3f& torque, PhysKitForceMode mode, bool wakeUp)
{
    Record("AddTorque(" + Name(actor) + "," + V(torque) + "," + std::to_string((int)mode) + "," + B(wakeUp) + ")");
}

void RecordingPhysKit::AddLocalTorque(PhysKitActor* actor, const Vector3f& torque, PhysKitForceMode mode, bool wakeUp)
{
    Record("AddLocalTorque(" + Name(actor) + "," + V(torque) + "," + std::to_string((int)mode) + "," + B(wakeUp) + ")");
}

void RecordingPhysKit::AddForceAtPos(PhysKitActor* actor, const Vector3f& force, const Vector3f& worldPosition,
                                     PhysKitForceMode mode, bool wakeUp)
{
    Record("AddForceAtPos(" + Name(actor) + "," + V(force) + "," + V(worldPosition) + "," + std::to_string((int)mode) +
           "," + B(wakeUp) + ")");
}

void RecordingPhysKit::WakeUp(PhysKitActor* actor, float wakeCounter)
{
    Record("WakeUp(" + Name(actor) + "," + F(wakeCounter) + ")");
    AsActor(actor)->sleeping = false;
    AsActor(actor)->body.wakeUpCounter = wakeCounter;
}

void RecordingPhysKit::PutToSleep(PhysKitActor* actor)
{
    Record("PutToSleep(" + Name(actor) + ")");
    Actor* a = AsActor(actor);
    a->sleeping = true;
    a->body.wakeUpCounter = 0.0f;
    a->body.linearVelocity = Vector3f();
    a->body.angularVelocity = Vector3f();
}

bool RecordingPhysKit::IsSleeping(PhysKitActor* actor) const
{
    return AsActor(actor)->sleeping;
}

void RecordingPhysKit::SetSleepLinearVelocity(PhysKitActor* actor, float velocity)
{
    Record("SetSleepLinearVelocity(" + Name(actor) + "," + F(velocity) + ")");
    AsActor(actor)->body.sleepLinearVelocity = velocity;
}

float RecordingPhysKit::GetSleepLinearVelocity(PhysKitActor* actor) const
{
    float v = AsActor(actor)->body.sleepLinearVelocity;
    return v < 0.0f ? std::sqrt(m_Parameters[kPhysKitDefaultSleepLinVelSquared]) : v;
}

void RecordingPhysKit::SetSleepAngularVelocity(PhysKitActor* actor, float velocity)
{
    Record("SetSleepAngularVelocity(" + Name(actor) + "," + F(velocity) + ")");
    AsActor(actor)->body.sleepAngularVelocity = velocity;
}

float RecordingPhysKit::GetSleepAngularVelocity(PhysKitActor* actor) const
{
    float v = AsActor(actor)->body.sleepAngularVelocity;
    return v < 0.0f ? std::sqrt(m_Parameters[kPhysKitDefaultSleepAngVelSquared]) : v;
}

void RecordingPhysKit::SetSolverIterationCount(PhysKitActor* actor, int count)
{
    Record("SetSolverIterationCount(" + Name(actor) + "," + std::to_string(count) + ")");
    AsActor(actor)->body.solverIterationCount = count;
}

int RecordingPhysKit::GetSolverIterationCount(PhysKitActor* actor) const
{
    return AsActor(actor)->body.solverIterationCount;
}

void RecordingPhysKit::SetMaxAngularVelocity(PhysKitActor* actor, float maxAngularVelocity)
{
    Record("SetMaxAngularVelocity(" + Name(actor) + "," + F(maxAngularVelocity) + ")");
    AsActor(actor)->body.maxAngularVelocity = maxAngularVelocity;
}

float RecordingPhysKit::GetMaxAngularVelocity(PhysKitActor* actor) const
{
    float v = AsActor(actor)->body.maxAngularVelocity;
    return v < 0.0f ? m_Parameters[kPhysKitMaxAngularVelocity] : v;
}

int RecordingPhysKit::GetShapeCount(PhysKitActor* actor) const
{
    return (int)AsActor(actor)->shapes.size();
}

PhysKitShape* RecordingPhysKit::GetShape(PhysKitActor* actor, int index) const
{
    const Actor* a = AsActor(actor);
    return index >= 0 && index < (int)a->shapes.size() ? a->shapes[index].get() : nullptr;
}

int RecordingPhysKit::LinearSweep(PhysKitActor* actor, const Vector3f& motion, UInt32 sweepFlags, PhysKitSweepHit*,
                                  int maxHits)
{
    Record("LinearSweep(" + Name(actor) + "," + V(motion) + "," + U(sweepFlags) + "," + std::to_string(maxHits) + ")");
    return 0;
}

// --- Shapes ---

bool RecordingPhysKit::IsShapeDescValid(const PhysKitShapeDesc& desc) const
{
    if (!Finite(desc.localPose.position) || !Finite(desc.localPose.rotation) || desc.group >= 32 ||
        desc.materialIndex == kPhysKitInvalidMaterialIndex)
        return false;
    switch (desc.type)
    {
    case kPhysKitShapeBox:
        return Finite(desc.dimensions) && desc.dimensions.x >= 0.0f && desc.dimensions.y >= 0.0f &&
               desc.dimensions.z >= 0.0f;
    case kPhysKitShapeSphere:
        return std::isfinite(desc.radius) && desc.radius > 0.0f;
    case kPhysKitShapeCapsule:
        return std::isfinite(desc.radius) && desc.radius > 0.0f && std::isfinite(desc.height) && desc.height > 0.0f;
    case kPhysKitShapeMesh:
        return desc.triangleMesh != nullptr;
    case kPhysKitShapeConvex:
        return desc.convexMesh != nullptr;
    }
    return false;
}

PhysKitShape* RecordingPhysKit::CreateShape(PhysKitActor* actor, const PhysKitShapeDesc& desc)
{
    if (!IsShapeDescValid(desc))
    {
        Record("CreateShape(" + Name(actor) + ") -> null");
        return nullptr;
    }
    auto shape = std::make_unique<Shape>();
    shape->actor = AsActor(actor);
    shape->desc = desc;
    shape->id = m_NextID++;
    Shape* result = shape.get();
    AsActor(actor)->shapes.push_back(std::move(shape));
    Record("CreateShape(" + Name(actor) + "," + std::to_string((int)desc.type) + ") -> " + Name(result));
    return result;
}

void RecordingPhysKit::ReleaseShape(PhysKitShape* shape)
{
    Record("ReleaseShape(" + Name(shape) + ")");
    Shape* s = AsShape(shape);
    DropShape(s);
    std::erase_if(s->actor->shapes, [&](const auto& x) { return x.get() == s; });
}

PhysKitActor* RecordingPhysKit::GetShapeActor(PhysKitShape* shape) const
{
    return AsShape(shape)->actor;
}

PhysKitShapeType RecordingPhysKit::GetShapeType(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.type;
}

void* RecordingPhysKit::GetShapeUserData(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.userData;
}

void RecordingPhysKit::SetShapeUserData(PhysKitShape* shape, void* userData)
{
    AsShape(shape)->desc.userData = userData;
}

void RecordingPhysKit::SetShapeFlag(PhysKitShape* shape, UInt32 flags, bool value)
{
    Record("SetShapeFlag(" + Name(shape) + "," + U(flags) + "," + B(value) + ")");
    if (value)
        AsShape(shape)->desc.flags |= flags;
    else
        AsShape(shape)->desc.flags &= ~flags;
}

UInt32 RecordingPhysKit::GetShapeFlags(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.flags;
}

void RecordingPhysKit::SetShapeGroup(PhysKitShape* shape, UInt16 group)
{
    Record("SetShapeGroup(" + Name(shape) + "," + U(group) + ")");
    AsShape(shape)->desc.group = group;
}

UInt16 RecordingPhysKit::GetShapeGroup(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.group;
}

void RecordingPhysKit::SetShapeMaterial(PhysKitShape* shape, UInt16 materialIndex)
{
    Record("SetShapeMaterial(" + Name(shape) + "," + U(materialIndex) + ")");
    AsShape(shape)->desc.materialIndex = materialIndex;
}

UInt16 RecordingPhysKit::GetShapeMaterial(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.materialIndex;
}

PhysKitCCDSkeleton* RecordingPhysKit::GetShapeCCDSkeleton(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.ccdSkeleton;
}

void RecordingPhysKit::SetShapeLocalPose(PhysKitShape* shape, const PhysKitPose& pose)
{
    Record("SetShapeLocalPose(" + Name(shape) + "," + V(pose.position) + "," + Q(pose.rotation) + ")");
    AsShape(shape)->desc.localPose = pose;
}

PhysKitPose RecordingPhysKit::GetShapeLocalPose(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.localPose;
}

void RecordingPhysKit::SetShapeGlobalPose(PhysKitShape* shape, const PhysKitPose& pose)
{
    Record("SetShapeGlobalPose(" + Name(shape) + "," + V(pose.position) + "," + Q(pose.rotation) + ")");
    const Actor* a = AsShape(shape)->actor;
    Quaternionf inv = Inverse(a->pose.rotation);
    PhysKitPose local;
    local.position = QuaternionRotateVector(inv, pose.position - a->pose.position);
    local.rotation = inv * pose.rotation;
    AsShape(shape)->desc.localPose = local;
}

PhysKitPose RecordingPhysKit::GetShapeGlobalPose(PhysKitShape* shape) const
{
    const Shape* s = AsShape(shape);
    PhysKitPose pose;
    pose.position =
        s->actor->pose.position + QuaternionRotateVector(s->actor->pose.rotation, s->desc.localPose.position);
    pose.rotation = s->actor->pose.rotation * s->desc.localPose.rotation;
    return pose;
}

void RecordingPhysKit::SetBoxDimensions(PhysKitShape* shape, const Vector3f& halfExtents)
{
    Record("SetBoxDimensions(" + Name(shape) + "," + V(halfExtents) + ")");
    AsShape(shape)->desc.dimensions = halfExtents;
}

Vector3f RecordingPhysKit::GetBoxDimensions(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.dimensions;
}

void RecordingPhysKit::SetSphereRadius(PhysKitShape* shape, float radius)
{
    Record("SetSphereRadius(" + Name(shape) + "," + F(radius) + ")");
    AsShape(shape)->desc.radius = radius;
}

float RecordingPhysKit::GetSphereRadius(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.radius;
}

void RecordingPhysKit::SetCapsuleRadius(PhysKitShape* shape, float radius)
{
    Record("SetCapsuleRadius(" + Name(shape) + "," + F(radius) + ")");
    AsShape(shape)->desc.radius = radius;
}

float RecordingPhysKit::GetCapsuleRadius(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.radius;
}

void RecordingPhysKit::SetCapsuleHeight(PhysKitShape* shape, float height)
{
    Record("SetCapsuleHeight(" + Name(shape) + "," + F(height) + ")");
    AsShape(shape)->desc.height = height;
}

float RecordingPhysKit::GetCapsuleHeight(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.height;
}

PhysKitTriangleMesh* RecordingPhysKit::GetShapeTriangleMesh(PhysKitShape* shape) const
{
    const Shape* s = AsShape(shape);
    return s->desc.type == kPhysKitShapeMesh ? s->desc.triangleMesh : nullptr;
}

PhysKitConvexMesh* RecordingPhysKit::GetShapeConvexMesh(PhysKitShape* shape) const
{
    const Shape* s = AsShape(shape);
    return s->desc.type == kPhysKitShapeConvex ? s->desc.convexMesh : nullptr;
}

UInt32 RecordingPhysKit::GetShapeMeshFlags(PhysKitShape* shape) const
{
    return AsShape(shape)->desc.meshFlags;
}

void RecordingPhysKit::GetShapeWorldBounds(PhysKitShape* shape, Vector3f& outMin, Vector3f& outMax) const
{
    // The box around the shape's own bounds, turned into the world: exact for unrotated shapes.
    const Shape* s = AsShape(shape);
    Vector3f half;
    switch (s->desc.type)
    {
    case kPhysKitShapeBox:
        half = s->desc.dimensions;
        break;
    case kPhysKitShapeSphere:
        half = Vector3f(s->desc.radius, s->desc.radius, s->desc.radius);
        break;
    case kPhysKitShapeCapsule:
        half = Vector3f(s->desc.radius, s->desc.radius + s->desc.height * 0.5f, s->desc.radius);
        break;
    case kPhysKitShapeConvex:
    case kPhysKitShapeMesh:
    {
        // The box around the shape's origin that holds every cooked point.
        const KitMesh* mesh =
            s->desc.type == kPhysKitShapeMesh ? AsMesh(s->desc.triangleMesh) : AsMesh(s->desc.convexMesh);
        for (const Vector3f& p : m_Cooked[mesh->cooked].points)
            for (int axis = 0; axis < 3; axis++)
                half[axis] = std::max(half[axis], std::fabs(p[axis]));
        break;
    }
    }
    PhysKitPose pose = GetShapeGlobalPose(shape);
    Vector3f extent;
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

bool RecordingPhysKit::RaycastShape(PhysKitShape* shape, const Vector3f& origin, const Vector3f& direction,
                                    float maxDistance, PhysKitRaycastHit& hit) const
{
    // Records only; queries against the double never hit.
    const_cast<RecordingPhysKit*>(this)->Record("RaycastShape(" + Name(shape) + "," + V(origin) + "," + V(direction) +
                                                "," + F(maxDistance) + ")");
    hit = PhysKitRaycastHit();
    return false;
}

// --- Scene queries: recorded, answered from what the test set ---

bool RecordingPhysKit::RaycastClosestShape(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                           float maxDistance, UInt32 groupMask, PhysKitRaycastHit& hit)
{
    Record("RaycastClosestShape(" + Name(scene) + "," + V(origin) + "," + V(direction) + "," + F(maxDistance) + "," +
           U(groupMask) + ")");
    hit = m_QueryHits.empty() ? PhysKitRaycastHit() : m_QueryHits.front();
    return !m_QueryHits.empty();
}

bool RecordingPhysKit::RaycastAnyShape(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                       float maxDistance, UInt32 groupMask)
{
    Record("RaycastAnyShape(" + Name(scene) + "," + V(origin) + "," + V(direction) + "," + F(maxDistance) + "," +
           U(groupMask) + ")");
    return !m_QueryHits.empty();
}

int RecordingPhysKit::RaycastAllShapes(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                       float maxDistance, UInt32 groupMask, PhysKitRaycastReport& report)
{
    Record("RaycastAllShapes(" + Name(scene) + "," + V(origin) + "," + V(direction) + "," + F(maxDistance) + "," +
           U(groupMask) + ")");
    int count = 0;
    for (const PhysKitRaycastHit& hit : m_QueryHits)
    {
        ++count;
        if (!report.OnHit(hit))
            break;
    }
    return count;
}

int RecordingPhysKit::LinearCapsuleSweep(PhysKitScene* scene, const Vector3f& p0, const Vector3f& p1, float radius,
                                         const Vector3f& motion, UInt32 sweepFlags, UInt32 groupMask,
                                         PhysKitSweepHit* hits, int maxHits)
{
    Record("LinearCapsuleSweep(" + Name(scene) + "," + V(p0) + "," + V(p1) + "," + F(radius) + "," + V(motion) + "," +
           U(sweepFlags) + "," + U(groupMask) + "," + std::to_string(maxHits) + ")");
    const int wanted = (sweepFlags & kPhysKitSweepAllHits) != 0 ? int(m_QuerySweepHits.size())
                                                                : std::min<int>(1, int(m_QuerySweepHits.size()));
    const int count = std::max(0, std::min(wanted, maxHits));
    std::copy_n(m_QuerySweepHits.begin(), count, hits);
    return count;
}

bool RecordingPhysKit::CheckOverlapSphere(PhysKitScene* scene, const Vector3f& center, float radius, UInt32 groupMask)
{
    Record("CheckOverlapSphere(" + Name(scene) + "," + V(center) + "," + F(radius) + "," + U(groupMask) + ")");
    return !m_QueryOverlapping.empty();
}

bool RecordingPhysKit::CheckOverlapCapsule(PhysKitScene* scene, const Vector3f& p0, const Vector3f& p1, float radius,
                                           UInt32 groupMask)
{
    Record("CheckOverlapCapsule(" + Name(scene) + "," + V(p0) + "," + V(p1) + "," + F(radius) + "," + U(groupMask) +
           ")");
    return !m_QueryOverlapping.empty();
}

int RecordingPhysKit::OverlapSphereShapes(PhysKitScene* scene, const Vector3f& center, float radius, UInt32 groupMask,
                                          PhysKitShapeReport& report)
{
    Record("OverlapSphereShapes(" + Name(scene) + "," + V(center) + "," + F(radius) + "," + U(groupMask) + ")");
    int count = 0;
    for (PhysKitShape* shape : m_QueryCandidates)
    {
        ++count;
        if (!report.OnShape(shape))
            break;
    }
    return count;
}

bool RecordingPhysKit::ShapeOverlapsSphere(PhysKitShape* shape, const Vector3f&, float) const
{
    return std::find(m_QueryOverlapping.begin(), m_QueryOverlapping.end(), shape) != m_QueryOverlapping.end();
}

void* RecordingPhysKit::GetJointUserData(PhysKitJoint*) const
{
    return nullptr;
}
