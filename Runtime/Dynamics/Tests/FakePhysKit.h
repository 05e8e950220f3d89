/*
 * Keeps a whole physics world as plain structs and hands each out as the base handle type that the
 * engine knows, so a test can cast a handle back and read what was stored. Ownership runs
 * downwards: the kit owns scenes, a scene its actors, joints and controllers, an actor its shapes;
 * pointers going up are raw. A test first prepares the kit (refusals, query answers, queued
 * reports), then runs engine code, then looks at the structs. Queues and pair flags belong to one
 * scene, whereas query answers, controller move flags and cooked meshes belong to the kit and are
 * shared by its scenes.
 */
#pragma once
// FakePhysKit: a PhysKit that simulates nothing. It keeps every value it is given, so that its getters answer what the
// engine set, and answers scene queries from what the test set. Tests make reports happen by queueing them; the next
// FetchResults of the scene hands them to the installed report objects, as the real kit does after its step.
// Operations it does not model answer as the null kit does. RecordingPhysKit records the calls on top of it.

#include "Runtime/Dynamics/PhysKitGroupCollision.h"
#include "Runtime/Dynamics/PhysKitReportQueue.h"
#include "Runtime/Dynamics/Tests/NullPhysKit.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class FakePhysKit : public NullPhysKit
{
public:
    struct Scene;
    struct Actor;
    struct Shape;

    struct Shape : PhysKitShape
    {
        // The actor holds this shape in its shapes list, so this is a raw pointer back to the
        // owner; if it owned the actor as well, each would try to delete the other.
        Actor* actor = nullptr;
        // There are no separate fields for flags, group, material, local pose, dimensions or user
        // data, so the description is where a shape keeps them. A new shape setter and its getter
        // have to use the same member of it.
        PhysKitShapeDesc desc;
        int id = 0;
        // Wheels: what the test lets GetWheelAxleSpeed and GetWheelContact answer (no contact while null).
        float axleSpeed = 0.0f;
        PhysKitWheelContact wheelContact;
    };

    struct Actor : PhysKitActor
    {
        Scene* scene = nullptr;
        // The body below is a plain member and exists for a static actor too, so its presence says
        // nothing; this flag is what tells the two kinds apart.
        bool dynamic = false;
        PhysKitBodyDesc body;
        PhysKitPose pose;
        // Kept apart from pose, so that a requested move can be told from the place where the
        // actor stands. The value means something only while hasMoveTarget is true.
        PhysKitPose moveTarget;
        bool hasMoveTarget = false;
        void* userData = nullptr;
        UInt32 flags = 0;
        UInt16 group = 0;
        bool sleeping = false;
        // Each shape is allocated by itself, so the PhysKitShape pointers handed to the engine
        // stay valid when the vector grows. Removing an entry destroys the shape, and pointers to
        // it, such as pair flag keys or query lists, then dangle.
        std::vector<std::unique_ptr<Shape>> shapes;
        int id = 0;
    };

    struct Joint : PhysKitJoint
    {
        Scene* scene = nullptr;
        PhysKitJointDesc desc;
        PhysKitJointState state = kPhysKitJointSimulating;
        int id = 0;
    };

    struct Controller : PhysKitController
    {
        Scene* scene = nullptr;
        Actor* actor = nullptr;
        PhysKitControllerDesc desc;
        Vector3f position;
        Vector3f filteredPosition;
        bool collide = true;
        int id = 0;
    };

    struct Scene : PhysKitScene
    {
        Vector3f gravity;
        // Both operands have to be floating point: in integers 1 / 60 would be 0 instead of about
        // 0.0167. This and the next two values hold until SetTiming replaces them.
        float maxTimestep = 1.0f / 60.0f;
        int maxIterations = 8;
        bool variableTiming = false;
        // The scene borrows its three report objects, and null means none is installed. Whoever
        // installs one must keep it alive until it is replaced or the scene is released, since
        // FetchResults calls through these pointers.
        PhysKitContactReport* contactReport = nullptr;
        PhysKitTriggerReport* triggerReport = nullptr;
        PhysKitJointBreakReport* jointBreakReport = nullptr;
        // Members are destroyed in reverse order of declaration, so controllers and joints go
        // before the actors. Moving actors below them would leave a controller's actor pointer
        // dangling while the rest of the scene is torn down.
        std::vector<std::unique_ptr<Actor>> actors;
        std::vector<std::unique_ptr<Joint>> joints;
        std::vector<std::unique_ptr<Controller>> controllers;
        // CreateMaterial hands out indices that shapes store, so an entry must not be erased:
        // removing index 1 of 0, 1, 2 would turn material 2 into 1. A null pointer in the slot
        // keeps the later indices in place.
        std::vector<std::unique_ptr<PhysKitMaterialDesc>> materials; // null: a released index
        PhysKitGroupCollision groupCollision;
        // A std::pair compares first with first and second with second, so (1, 2) and (2, 1) are
        // two keys. SetActorGroupPairFlags and GetActorGroupPairFlags must therefore agree on how
        // they order the two groups.
        std::map<std::pair<UInt16, UInt16>, UInt32> actorGroupPairFlags;
        // The keys are addresses and keep nothing alive. An entry has to leave the map with either
        // of its shapes, because a later shape may be given the same address and would then
        // inherit the old flags. The order of the two matters here as it does for groups.
        std::map<std::pair<const PhysKitShape*, const PhysKitShape*>, UInt32> shapePairFlags;
        int simulateCount = 0;
        float simulatedTime = 0.0f;
        int id = 0;
        // Reports the next FetchResults delivers.
        std::vector<PhysKitQueuedTrigger> queuedTriggers;
        std::vector<PhysKitQueuedContact> queuedContacts;
        std::vector<std::pair<float, PhysKitJoint*>> queuedJointBreaks;
    };

    // What one cooking call received (points as given, triangles as index triples).
    struct CookedMesh
    {
        bool convex = false;
        UInt32 flags = 0;
        std::vector<Vector3f> points;
        // Sixteen bits per index, so a recorded triangle can name points 0 to 65535 and no others.
        std::vector<UInt16> indices;
    };

    // One struct serves as both mesh handle types, so a pointer to one base can differ in address
    // from a pointer to the other. Convert with static_cast from the right base type, as AsMesh
    // does; going through void* or reinterpret_cast could land on the wrong address.
    struct KitMesh : PhysKitTriangleMesh, PhysKitConvexMesh
    {
        bool convex = false;
        // An index and not a pointer, because the vector of cooked meshes moves its elements when
        // it grows. Entries therefore must not be erased or reordered while a KitMesh refers to
        // them.
        int cooked = 0; // index into the cooked meshes
        int id = 0;
    };

    FakePhysKit();
    ~FakePhysKit() override;

    // --- Test side ---
    // The scenes made so far, live ones only, in creation order.
    std::vector<Scene*> GetScenes() const;
    // These casts are unchecked. They hold for handles that this fake made itself; a handle from
    // another kit would give undefined behaviour rather than null. A null handle stays null.
    static Scene* AsScene(PhysKitScene* scene) { return static_cast<Scene*>(scene); }
    static Actor* AsActor(PhysKitActor* actor) { return static_cast<Actor*>(actor); }
    static Shape* AsShape(PhysKitShape* shape) { return static_cast<Shape*>(shape); }
    static Joint* AsJoint(PhysKitJoint* joint) { return static_cast<Joint*>(joint); }
    static Controller* AsController(PhysKitController* controller) { return static_cast<Controller*>(controller); }
    // What MoveController answers; the fake moves the controller by the whole motion.
    void SetControllerMoveFlags(UInt32 flags) { m_ControllerMoveFlags = flags; }
    // Reports for the scene's next FetchResults.
    void QueueTrigger(PhysKitScene* scene, PhysKitShape* trigger, PhysKitShape* other, int status);
    void QueueContact(PhysKitScene* scene, PhysKitActor* a, PhysKitActor* b, UInt32 events,
                      const std::vector<PhysKitContactPoint>& points = {}, const Vector3f& sumNormalForce = Vector3f(),
                      const Vector3f& sumFrictionForce = Vector3f(),
                      const Vector3f& preStepRelativeVelocity = Vector3f());
    // The joint breaks at once; the next FetchResults reports it and releases it when the report answers true.
    void QueueJointBreak(PhysKitScene* scene, float impulse, PhysKitJoint* joint);
    // Makes CreateActor / CreateScene answer null, as a kit that refuses does.
    void SetRefuseActors(bool refuse) { m_RefuseActors = refuse; }
    // Every cooking call's input, in order, and the cooked meshes made from streams and not yet released.
    const std::vector<CookedMesh>& GetCookedMeshes() const { return m_Cooked; }
    int GetLiveMeshCount() const { return (int)m_Meshes.size(); }
    // The static type of the argument picks the right base of KitMesh. A KitMesh pointer converts
    // to both bases equally well, so passing one, or a bare nullptr, is ambiguous and does not
    // compile.
    static const KitMesh* AsMesh(const PhysKitTriangleMesh* mesh) { return static_cast<const KitMesh*>(mesh); }
    static const KitMesh* AsMesh(const PhysKitConvexMesh* mesh) { return static_cast<const KitMesh*>(mesh); }
    // What the scene queries answer: ray queries these hits (the closest query the first), sweeps these sweep hits,
    // the overlap query these candidates, and the exact overlap test true for the shapes listed as overlapping.
    void SetQueryHits(std::vector<PhysKitRaycastHit> hits) { m_QueryHits = std::move(hits); }
    // Ray hits and sweep hits are separate lists, so setting one leaves the other as it was. Each
    // setter replaces its whole list; to go back to finding nothing, set an empty one.
    void SetQuerySweepHits(std::vector<PhysKitSweepHit> hits) { m_QuerySweepHits = std::move(hits); }
    // With candidates {A, B} and overlapping {B}, OverlapSphereShapes reports both, while
    // ShapeOverlapsSphere is true for B alone. That lets a test check that a caller does the exact
    // test after the coarse one.
    void SetQueryOverlaps(std::vector<PhysKitShape*> candidates, std::vector<PhysKitShape*> overlapping)
    {
        m_QueryCandidates = std::move(candidates);
        m_QueryOverlapping = std::move(overlapping);
    }

    // --- What the fake models; every other operation answers as the null kit does ---
    void SetParameter(PhysKitParameter parameter, float value) override;
    PhysKitCCDSkeleton* CreateCCDSkeleton(const Vector3f* points, int pointCount, const UInt32* triangles,
                                          int triangleCount) override;
    void ReleaseCCDSkeleton(PhysKitCCDSkeleton* skeleton) override;
    // A mesh is made in two calls: cooking turns a description into a stream, and
    // CreateTriangleMesh gets that stream and nothing else. Any link from a KitMesh back to its
    // CookedMesh has to pass through the stream.
    bool CookTriangleMesh(const PhysKitTriangleMeshDesc& desc, PhysKitStream& stream) override;
    bool CookConvexMesh(const PhysKitConvexMeshDesc& desc, PhysKitStream& stream) override;
    PhysKitTriangleMesh* CreateTriangleMesh(PhysKitStream& stream) override;
    PhysKitConvexMesh* CreateConvexMesh(PhysKitStream& stream) override;
    void ReleaseTriangleMesh(PhysKitTriangleMesh* mesh) override;
    void ReleaseConvexMesh(PhysKitConvexMesh* mesh) override;
    PhysKitScene* CreateScene() override;
    void ReleaseScene(PhysKitScene* scene) override;
    void SetGravity(PhysKitScene* scene, const Vector3f& gravity) override;
    Vector3f GetGravity(PhysKitScene* scene) const override;
    void SetTiming(PhysKitScene* scene, float maxTimestep, int maxIterations, bool variable) override;
    void Simulate(PhysKitScene* scene, float elapsedTime) override;
    // Queued reports come out here and not in Simulate, so a test has to queue them before this
    // call. The report objects run inside it and can call the kit again, so a change here has to
    // reckon with actors, shapes or joints being released halfway through delivery.
    void FetchResults(PhysKitScene* scene) override;
    int GetActorCount(PhysKitScene* scene) const override;
    int GetStaticShapeCount(PhysKitScene* scene) const override;
    void SetContactReport(PhysKitScene* scene, PhysKitContactReport* report) override;
    PhysKitContactReport* GetContactReport(PhysKitScene* scene) const override;
    void SetTriggerReport(PhysKitScene* scene, PhysKitTriggerReport* report) override;
    PhysKitTriggerReport* GetTriggerReport(PhysKitScene* scene) const override;
    void SetJointBreakReport(PhysKitScene* scene, PhysKitJointBreakReport* report) override;
    PhysKitJointBreakReport* GetJointBreakReport(PhysKitScene* scene) const override;
    void SetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b, UInt32 flags) override;
    UInt32 GetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b) const override;
    void SetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b, bool collide) override;
    bool GetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b) const override;
    void SetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b, UInt32 flags) override;
    UInt32 GetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b) const override;
    UInt16 CreateMaterial(PhysKitScene* scene, const PhysKitMaterialDesc& desc) override;
    void ReleaseMaterial(PhysKitScene* scene, UInt16 index) override;
    void LoadMaterialFromDesc(PhysKitScene* scene, UInt16 index, const PhysKitMaterialDesc& desc) override;
    PhysKitMaterialDesc SaveMaterialToDesc(PhysKitScene* scene, UInt16 index) const override;
    bool IsMaterialIndexValid(PhysKitScene* scene, UInt16 index) const override;
    PhysKitActor* CreateActor(PhysKitScene* scene, const PhysKitActorDesc& desc) override;
    void ReleaseActor(PhysKitActor* actor) override;
    PhysKitScene* GetActorScene(PhysKitActor* actor) const override;
    void* GetActorUserData(PhysKitActor* actor) const override;
    void SetActorUserData(PhysKitActor* actor, void* userData) override;
    bool IsDynamic(PhysKitActor* actor) const override;
    void SaveBodyToDesc(PhysKitActor* actor, PhysKitBodyDesc& desc) const override;
    void SetActorGroup(PhysKitActor* actor, UInt16 group) override;
    UInt16 GetActorGroup(PhysKitActor* actor) const override;
    void RaiseActorFlag(PhysKitActor* actor, UInt32 flag) override;
    void ClearActorFlag(PhysKitActor* actor, UInt32 flag) override;
    bool ReadActorFlag(PhysKitActor* actor, UInt32 flag) const override;
    void RaiseBodyFlag(PhysKitActor* actor, UInt32 flag) override;
    void ClearBodyFlag(PhysKitActor* actor, UInt32 flag) override;
    bool ReadBodyFlag(PhysKitActor* actor, UInt32 flag) const override;
    UInt32 GetBodyFlags(PhysKitActor* actor) const override;
    void SetGlobalPose(PhysKitActor* actor, const PhysKitPose& pose) override;
    void SetGlobalPosition(PhysKitActor* actor, const Vector3f& position) override;
    void SetGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation) override;
    PhysKitPose GetGlobalPose(PhysKitActor* actor) const override;
    Vector3f GetGlobalPosition(PhysKitActor* actor) const override;
    Quaternionf GetGlobalOrientation(PhysKitActor* actor) const override;
    void MoveGlobalPose(PhysKitActor* actor, const PhysKitPose& pose) override;
    void MoveGlobalPosition(PhysKitActor* actor, const Vector3f& position) override;
    void MoveGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation) override;
    void SetMass(PhysKitActor* actor, float mass) override;
    float GetMass(PhysKitActor* actor) const override;
    void SetMassSpaceInertiaTensor(PhysKitActor* actor, const Vector3f& inertia) override;
    Vector3f GetMassSpaceInertiaTensor(PhysKitActor* actor) const override;
    void SetCMassOffsetLocalPosition(PhysKitActor* actor, const Vector3f& position) override;
    void SetCMassOffsetLocalOrientation(PhysKitActor* actor, const Quaternionf& rotation) override;
    Vector3f GetCMassLocalPosition(PhysKitActor* actor) const override;
    Quaternionf GetCMassLocalOrientation(PhysKitActor* actor) const override;
    Vector3f GetCMassGlobalPosition(PhysKitActor* actor) const override;
    void UpdateMassFromShapes(PhysKitActor* actor, float density, float totalMass) override;
    void SetLinearDamping(PhysKitActor* actor, float damping) override;
    float GetLinearDamping(PhysKitActor* actor) const override;
    void SetAngularDamping(PhysKitActor* actor, float damping) override;
    float GetAngularDamping(PhysKitActor* actor) const override;
    void SetLinearVelocity(PhysKitActor* actor, const Vector3f& velocity) override;
    Vector3f GetLinearVelocity(PhysKitActor* actor) const override;
    void SetAngularVelocity(PhysKitActor* actor, const Vector3f& velocity) override;
    Vector3f GetAngularVelocity(PhysKitActor* actor) const override;
    Vector3f GetPointVelocity(PhysKitActor* actor, const Vector3f& worldPoint) const override;
    Vector3f GetLocalPointVelocity(PhysKitActor* actor, const Vector3f& localPoint) const override;
    void WakeUp(PhysKitActor* actor, float wakeCounter) override;
    void PutToSleep(PhysKitActor* actor) override;
    bool IsSleeping(PhysKitActor* actor) const override;
    void SetSleepLinearVelocity(PhysKitActor* actor, float velocity) override;
    float GetSleepLinearVelocity(PhysKitActor* actor) const override;
    void SetSleepAngularVelocity(PhysKitActor* actor, float velocity) override;
    float GetSleepAngularVelocity(PhysKitActor* actor) const override;
    void SetSolverIterationCount(PhysKitActor* actor, int count) override;
    int GetSolverIterationCount(PhysKitActor* actor) const override;
    void SetMaxAngularVelocity(PhysKitActor* actor, float maxAngularVelocity) override;
    float GetMaxAngularVelocity(PhysKitActor* actor) const override;
    int GetShapeCount(PhysKitActor* actor) const override;
    PhysKitShape* GetShape(PhysKitActor* actor, int index) const override;
    PhysKitShape* CreateShape(PhysKitActor* actor, const PhysKitShapeDesc& desc) override;
    void ReleaseShape(PhysKitShape* shape) override;
    PhysKitActor* GetShapeActor(PhysKitShape* shape) const override;
    PhysKitShapeType GetShapeType(PhysKitShape* shape) const override;
    void* GetShapeUserData(PhysKitShape* shape) const override;
    void SetShapeUserData(PhysKitShape* shape, void* userData) override;
    void SetShapeFlag(PhysKitShape* shape, UInt32 flags, bool value) override;
    UInt32 GetShapeFlags(PhysKitShape* shape) const override;
    void SetShapeGroup(PhysKitShape* shape, UInt16 group) override;
    UInt16 GetShapeGroup(PhysKitShape* shape) const override;
    void SetShapeMaterial(PhysKitShape* shape, UInt16 materialIndex) override;
    UInt16 GetShapeMaterial(PhysKitShape* shape) const override;
    PhysKitCCDSkeleton* GetShapeCCDSkeleton(PhysKitShape* shape) const override;
    void SetShapeLocalPose(PhysKitShape* shape, const PhysKitPose& pose) override;
    PhysKitPose GetShapeLocalPose(PhysKitShape* shape) const override;
    void SetShapeGlobalPose(PhysKitShape* shape, const PhysKitPose& pose) override;
    PhysKitPose GetShapeGlobalPose(PhysKitShape* shape) const override;
    void SetBoxDimensions(PhysKitShape* shape, const Vector3f& halfExtents) override;
    Vector3f GetBoxDimensions(PhysKitShape* shape) const override;
    void SetSphereRadius(PhysKitShape* shape, float radius) override;
    float GetSphereRadius(PhysKitShape* shape) const override;
    void SetCapsuleRadius(PhysKitShape* shape, float radius) override;
    float GetCapsuleRadius(PhysKitShape* shape) const override;
    void SetCapsuleHeight(PhysKitShape* shape, float height) override;
    float GetCapsuleHeight(PhysKitShape* shape) const override;
    PhysKitTriangleMesh* GetShapeTriangleMesh(PhysKitShape* shape) const override;
    PhysKitConvexMesh* GetShapeConvexMesh(PhysKitShape* shape) const override;
    UInt32 GetShapeMeshFlags(PhysKitShape* shape) const override;
    void GetShapeWorldBounds(PhysKitShape* shape, Vector3f& outMin, Vector3f& outMax) const override;
    bool RaycastClosestShape(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                             UInt32 groupMask, PhysKitRaycastHit& hit) override;
    bool RaycastAnyShape(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                         UInt32 groupMask) override;
    int RaycastAllShapes(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                         UInt32 groupMask, PhysKitRaycastReport& report) override;
    // hits is the caller's array with room for maxHits entries, so a list from SetQuerySweepHits
    // that is longer than that cannot be written out in full.
    int LinearCapsuleSweep(PhysKitScene* scene, const Vector3f& p0, const Vector3f& p1, float radius,
                           const Vector3f& motion, UInt32 sweepFlags, UInt32 groupMask, PhysKitSweepHit* hits,
                           int maxHits) override;
    bool CheckOverlapSphere(PhysKitScene* scene, const Vector3f& center, float radius, UInt32 groupMask) override;
    bool CheckOverlapCapsule(PhysKitScene* scene, const Vector3f& p0, const Vector3f& p1, float radius,
                             UInt32 groupMask) override;
    int OverlapSphereShapes(PhysKitScene* scene, const Vector3f& center, float radius, UInt32 groupMask,
                            PhysKitShapeReport& report) override;
    bool ShapeOverlapsSphere(PhysKitShape* shape, const Vector3f& center, float radius) const override;
    int GetJointCount(PhysKitScene* scene) const override;
    PhysKitJoint* CreateJoint(PhysKitScene* scene, const PhysKitJointDesc& desc) override;
    void ReleaseJoint(PhysKitJoint* joint) override;
    PhysKitJointState GetJointState(PhysKitJoint* joint) const override;
    PhysKitJointType GetJointType(PhysKitJoint* joint) const override;
    void SaveJointToDesc(PhysKitJoint* joint, PhysKitJointDesc& desc) const override;
    void LoadJointFromDesc(PhysKitJoint* joint, const PhysKitJointDesc& desc) override;
    void SetJointBreakable(PhysKitJoint* joint, float maxForce, float maxTorque) override;
    void* GetJointUserData(PhysKitJoint* joint) const override;
    PhysKitController* CreateController(PhysKitScene* scene, const PhysKitControllerDesc& desc) override;
    void ReleaseController(PhysKitController* controller) override;
    PhysKitActor* GetControllerActor(PhysKitController* controller) const override;
    void* GetControllerUserData(PhysKitController* controller) const override;
    UInt32 MoveController(PhysKitController* controller, const Vector3f& motion, UInt32 activeGroups,
                          float minDistance) override;
    void SetControllerPosition(PhysKitController* controller, const Vector3f& position) override;
    Vector3f GetControllerPosition(PhysKitController* controller) const override;
    Vector3f GetControllerFilteredPosition(PhysKitController* controller) const override;
    void UpdateControllers(PhysKitScene* scene) override;
    void SetControllerRadius(PhysKitController* controller, float radius) override;
    void SetControllerHeight(PhysKitController* controller, float height) override;
    void SetControllerStepOffset(PhysKitController* controller, float stepOffset) override;
    void SetControllerCollision(PhysKitController* controller, bool collide) override;
    void SetWheelDesc(PhysKitShape* shape, const PhysKitWheelDesc& desc) override;
    PhysKitWheelDesc GetWheelDesc(PhysKitShape* shape) const override;
    float GetWheelAxleSpeed(PhysKitShape* shape) const override;
    bool GetWheelContact(PhysKitShape* shape, PhysKitWheelContact& contact) const override;

private:
    void DropShape(Shape* shape);

    // Left to the default reverse order, meshes and skeletons are destroyed before the scenes, so
    // a destructor in Scene, Actor or Shape must not follow a mesh or skeleton pointer.
    std::vector<std::unique_ptr<Scene>> m_Scenes;
    std::vector<std::unique_ptr<PhysKitCCDSkeleton>> m_Skeletons;
    std::vector<CookedMesh> m_Cooked;
    std::vector<std::unique_ptr<KitMesh>> m_Meshes;
    bool m_RefuseActors = false;
    // One value for the whole kit and not one per controller: set it again between calls if two
    // controllers are to answer differently.
    UInt32 m_ControllerMoveFlags = 0;
    // Starts at 1 while the id in each struct defaults to 0, so a number taken from here can be
    // told from an id that was not set.
    int m_NextID = 1;
    std::vector<PhysKitRaycastHit> m_QueryHits;
    std::vector<PhysKitSweepHit> m_QuerySweepHits;
    // The shapes in this list and the next are owned by their actors. A test that releases one has
    // to set the lists again before the next query.
    std::vector<PhysKitShape*> m_QueryCandidates;
    std::vector<PhysKitShape*> m_QueryOverlapping;
};
