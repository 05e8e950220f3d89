// Physics objects forged into a serialized file in both byte orders and read back object by object: the settings
// reach the kit on reading, materials and colliders keep their fields, and stored pointers name the forged material.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgePhysics.h"

#include <gtest/gtest.h>

#include <memory>

using namespace serializetest;

namespace
{
// Stored pointers become recognisable instance IDs: 2 * (file ID * 100000 + path ID).
void StoredPointerToInstanceID(const SerializedPPtr& pointer, SInt32& instanceID)
{
    // A pointer to path ID 20 in file 0 becomes 2 * 20 = 40, and the same path ID in file 1
    // becomes 200040. Path ID 0 is the null pointer and stays 0 whatever its file ID. Results stay
    // distinct as long as path IDs are below 100000.
    instanceID = pointer.m_PathID == 0 ? 0 : 2 * (pointer.m_FileID * 100000 + pointer.m_PathID);
}
// The initialiser is positional: the translation from stored pointer to instance ID must stay in
// the fifth place. The table is handed over by address, so it lives at namespace scope, where it
// outlasts each test.
const PersistentManagerHooks kReadHooks = {nullptr, nullptr, nullptr, nullptr, &StoredPointerToInstanceID, nullptr};

// The material's ID also gives the expected value of the pointers to it, 2 * 20 = 40. The
// colliders use the plain numbers 21 to 23, which must match between AddObject and Read.
constexpr SInt32 kManagerPathID = 11;
constexpr SInt32 kMaterialPathID = 20;

// Each test gets a fresh registry and a running kit. Reading needs kReadHooks as well, but the
// fixture doesn't install them: the tests do so after writing and remove them after each pass,
// with TearDown as the fallback.
class PhysicsForgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Base classes stand before the classes built on them, such as Collider before BoxCollider
        // and Joint before HingeJoint. A test that forges another kind of object needs its class
        // added here.
        StartTestClassRegistry(
            {&RegisterClass_EditorExtension,   &RegisterClass_NamedObject,    &RegisterClass_GameObject,
             &RegisterClass_Component,         &RegisterClass_Transform,      &RegisterClass_GameManager,
             &RegisterClass_GlobalGameManager, &RegisterClass_PhysicsManager, &RegisterClass_PhysicMaterial,
             &RegisterClass_Collider,          &RegisterClass_BoxCollider,    &RegisterClass_SphereCollider,
             &RegisterClass_CapsuleCollider,   &RegisterClass_Rigidbody,      &RegisterClass_Mesh,
             &RegisterClass_MeshCollider,      &RegisterClass_Joint,          &RegisterClass_HingeJoint,
             &RegisterClass_FixedJoint,        &RegisterClass_SpringJoint,    &RegisterClass_CharacterJoint,
             &RegisterClass_ConfigurableJoint});
        m_Kit = std::make_unique<PhysicsForgeKit>();
    }
    void TearDown() override
    {
        // Objects are destroyed while the kit still runs and their classes are still registered;
        // the kit goes next and the registry last.
        DestroyObjectsOfClassForTests(Object::kClassID);
        // An ASSERT that fails inside a test's loop returns before the loop removes its hooks, so
        // they are removed here as well.
        SetPersistentManagerHooks(nullptr);
        m_Kit.reset();
        ResetClassRegistry();
    }
    // Returns null if ReadObject produces no object. The callers cast the result with static_cast,
    // so the path ID has to belong to the class they name.
    static Object* Read(SerializedFile& file, SInt32 pathID)
    {
        Object* object = nullptr;
        bool converted = false;
        file.ReadObject(pathID, 0, kCreateObjectDefault, true, nullptr, &converted, object);
        return object;
    }

    // Owns the kit for the length of one test; the test reaches the kit itself through
    // GetPhysKit().
    std::unique_ptr<PhysicsForgeKit> m_Kit;
};
} // namespace

TEST_F(PhysicsForgeTest, ForgedPhysicsObjectsReadBackInBothByteOrders)
{
    // Without a running kit the test ends here, before the reference taken from GetPhysKit()
    // further down is used.
    ASSERT_TRUE(m_Kit->IsRunning());
    PhysicMaterialForge ice;
    ice.name = "Ice";
    ice.dynamicFriction = 0.05f;
    ice.bounciness = 0.2f;
    ice.frictionCombine = kPhysKitCombineMin;
    PhysicMaterial* material = ForgePhysicMaterial(ice);

    PhysicsSettingsForge settings;
    settings.gravity = Vector3f(0.0f, -5.0f, 0.0f);
    // The manager and the box share this one material, so after reading both pointers must give
    // the same instance ID.
    settings.defaultMaterial = material;
    settings.bounceThreshold = 3.0f;
    settings.sleepVelocity = 0.25f;
    settings.solverIterationCount = 12;
    settings.raycastsHitTriggers = false;
    PhysicsManager* manager = ForgePhysicsManager(settings);

    BoxColliderForge boxDescription;
    boxDescription.size = Vector3f(20.0f, 1.0f, 20.0f);
    boxDescription.material = material;
    BoxCollider* box = ForgeBoxCollider(boxDescription);
    SphereColliderForge sphereDescription;
    sphereDescription.radius = 0.75f;
    sphereDescription.isTrigger = true;
    sphereDescription.center = Vector3f(0.0f, 1.0f, 0.0f);
    SphereCollider* sphere = ForgeSphereCollider(sphereDescription);
    CapsuleColliderForge capsuleDescription;
    capsuleDescription.height = 3.0f;
    capsuleDescription.direction = 0;
    capsuleDescription.enabled = false;
    CapsuleCollider* capsule = ForgeCapsuleCollider(capsuleDescription);

    DataForge forge;
    // The manager is added before the material it points to. Its pointer must still come back as
    // path ID 20, as writing starts only once all the objects are in the forge.
    forge.AddObject(kManagerPathID, *manager);
    forge.AddObject(kMaterialPathID, *material);
    forge.AddObject(21, *box);
    forge.AddObject(22, *sphere);
    forge.AddObject(23, *capsule);

    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        // Nothing of the forged values stays in the kit: what follows comes from the file.
        PhysKit& kit = *GetPhysKit();
        // Neither value is one the file can produce, which gives -3 and 0.0625. In the second pass
        // this also wipes out what reading the first file set, so each byte order has to prove
        // itself.
        kit.SetParameter(kPhysKitBounceThreshold, -1.0f);
        kit.SetParameter(kPhysKitDefaultSleepLinVelSquared, 1.0f);

        // Installed after writing, since only reading has stored pointers to turn into instance
        // IDs.
        SetPersistentManagerHooks(&kReadHooks);
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        auto* readManager = static_cast<PhysicsManager*>(Read(memory.file, kManagerPathID));
        ASSERT_NE(readManager, nullptr);
        EXPECT_EQ(readManager->GetGravity(), Vector3f(0.0f, -5.0f, 0.0f));
        EXPECT_EQ(readManager->GetSolverIterationCount(), 12);
        EXPECT_FALSE(readManager->GetRaycastsHitTriggers());
        // 2 * 20 = 40: the stored pointer names the forged material by its path ID, with file ID 0
        // for the same file. The ID is compared before the material has been read from this file.
        EXPECT_EQ(readManager->GetDefaultMaterial().GetInstanceID(), 2 * kMaterialPathID);
        // The kit holds the threshold negated: the forged 3 arrives as -3.
        EXPECT_FLOAT_EQ(kit.GetParameter(kPhysKitBounceThreshold), -3.0f);
        // The manager takes a velocity but the kit holds its square: 0.25 * 0.25 = 0.0625.
        EXPECT_NEAR(kit.GetParameter(kPhysKitDefaultSleepLinVelSquared), 0.0625f, 1e-6f);

        auto* readMaterial = static_cast<PhysicMaterial*>(Read(memory.file, kMaterialPathID));
        ASSERT_NE(readMaterial, nullptr);
        EXPECT_STREQ(readMaterial->GetName(), "Ice");
        // No tolerance is needed: the same float literal went in, and the file keeps its bits in
        // either byte order.
        EXPECT_EQ(readMaterial->GetDynamicFriction(), 0.05f);
        EXPECT_EQ(readMaterial->GetBounciness(), 0.2f);
        EXPECT_EQ(readMaterial->GetFrictionCombine(), kPhysKitCombineMin);

        auto* readBox = static_cast<BoxCollider*>(Read(memory.file, 21));
        ASSERT_NE(readBox, nullptr);
        EXPECT_EQ(readBox->GetSize(), Vector3f(20.0f, 1.0f, 20.0f));
        EXPECT_EQ(readBox->GetSharedMaterial().GetInstanceID(), 2 * kMaterialPathID);
        auto* readSphere = static_cast<SphereCollider*>(Read(memory.file, 22));
        ASSERT_NE(readSphere, nullptr);
        EXPECT_EQ(readSphere->GetRadius(), 0.75f);
        EXPECT_TRUE(readSphere->GetIsTrigger());
        EXPECT_EQ(readSphere->GetCenter(), Vector3f(0.0f, 1.0f, 0.0f));
        auto* readCapsule = static_cast<CapsuleCollider*>(Read(memory.file, 23));
        ASSERT_NE(readCapsule, nullptr);
        EXPECT_EQ(readCapsule->GetHeight(), 3.0f);
        EXPECT_EQ(readCapsule->GetDirection(), 0);
        EXPECT_FALSE(readCapsule->GetEnabled());

        // Destroys this pass's copies only; the forged originals are still needed to write the
        // second file and stay until TearDown.
        for (Object* object :
             {static_cast<Object*>(readManager), static_cast<Object*>(readMaterial), static_cast<Object*>(readBox),
              static_cast<Object*>(readSphere), static_cast<Object*>(readCapsule)})
            DestroyObjectInstance(object);
        // The next pass begins by writing, which is done without the read hooks, as in the first
        // pass.
        SetPersistentManagerHooks(nullptr);
    }
}

TEST_F(PhysicsForgeTest, ForgedMeshColliderKeepsItsFlagsAndItsMesh)
{
    // The collider's mesh pointer should come back as 2 * 30 = 60.
    constexpr SInt32 kMeshPathID = 30;
    // The mesh gets a name but no geometry, because the test is about the collider's flags and its
    // pointer to the mesh.
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetName("Rock");
    MeshColliderForge description;
    description.mesh = mesh;
    description.convex = true;
    description.smoothSphereCollisions = true;
    description.isTrigger = true;
    MeshCollider* collider = ForgeMeshCollider(description);
    ASSERT_NE(collider, nullptr);

    DataForge forge;
    // The mesh goes into the same file so that the collider's pointer has a path ID to name.
    forge.AddObject(kMeshPathID, *mesh);
    forge.AddObject(31, *collider);
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        SetPersistentManagerHooks(&kReadHooks);
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        // Only the collider is read back. Its mesh is checked by instance ID alone, which doesn't
        // need the stored mesh to be loaded.
        auto* read = static_cast<MeshCollider*>(Read(memory.file, 31));
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->GetConvex());
        EXPECT_TRUE(read->GetSmoothSphereCollisions());
        EXPECT_TRUE(read->GetIsTrigger());
        EXPECT_EQ(read->GetSharedMesh().GetInstanceID(), 2 * kMeshPathID);
        DestroyObjectInstance(read);
        SetPersistentManagerHooks(nullptr);
    }
}

// Joints are components made without a game object here; what matters is that every kind's stored form reads back in
// both byte orders.
TEST_F(PhysicsForgeTest, ForgedJointsReadBackInBothByteOrders)
{
    constexpr SInt32 kBodyPathID = 40;
    // The body serves as the target of the hinge's pointer; it is added to the file for that and
    // isn't read back on its own.
    Rigidbody* body = NewResetObject<Rigidbody>();
    HingeJoint* hinge = NewResetObject<HingeJoint>();
    hinge->SetConnectedBody(body); // stored as a pointer into the file
    JointMotor motor;
    motor.targetVelocity = 45.0f;
    // A number rather than a bool, hence the comparison with 1 after reading.
    motor.freeSpin = 1;
    hinge->SetMotor(motor);
    hinge->SetUseMotor(true);
    hinge->SetBreakTorque(300.0f);
    FixedJoint* fixed = NewResetObject<FixedJoint>();
    // From here on each joint gets a few values that differ from those of the others, so a field
    // lost on the way can be traced to its kind.
    fixed->SetBreakForce(80.0f);
    SpringJoint* spring = NewResetObject<SpringJoint>();
    spring->SetMaxDistance(2.5f);
    spring->SetAnchor(Vector3f(0.0f, 1.0f, 0.0f));
    CharacterJoint* character = NewResetObject<CharacterJoint>();
    SoftJointLimit swing;
    swing.limit = 25.0f;
    swing.bounciness = 0.5f;
    character->SetSwing2Limit(swing);
    ConfigurableJoint* configurable = NewResetObject<ConfigurableJoint>();
    // The first argument is the index that GetMotion(0) asks for after reading, the second the
    // value stored there.
    configurable->SetMotion(0, 0);
    configurable->SetSwapBodies(true);
    // A half turn about y. It already has unit length, with components of exactly 0 and 1, so the
    // exact comparison below would hold even if the rotation were normalised on the way.
    configurable->SetTargetRotation(Quaternionf(0.0f, 1.0f, 0.0f, 0.0f));

    DataForge forge;
    forge.AddObject(kBodyPathID, *body);
    forge.AddObject(41, *hinge);
    forge.AddObject(42, *fixed);
    forge.AddObject(43, *spring);
    forge.AddObject(44, *character);
    forge.AddObject(45, *configurable);
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        SetPersistentManagerHooks(&kReadHooks);
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        // All five are read before the first check. If one is missing, the ASSERT ends the test
        // and TearDown destroys those that did arrive.
        auto* readHinge = static_cast<HingeJoint*>(Read(memory.file, 41));
        auto* readFixed = static_cast<FixedJoint*>(Read(memory.file, 42));
        auto* readSpring = static_cast<SpringJoint*>(Read(memory.file, 43));
        auto* readCharacter = static_cast<CharacterJoint*>(Read(memory.file, 44));
        auto* readConfigurable = static_cast<ConfigurableJoint*>(Read(memory.file, 45));
        ASSERT_NE(readHinge, nullptr);
        ASSERT_NE(readFixed, nullptr);
        ASSERT_NE(readSpring, nullptr);
        ASSERT_NE(readCharacter, nullptr);
        ASSERT_NE(readConfigurable, nullptr);
        // Motor settings and the use-motor switch are separate fields of the hinge, so each is
        // checked by itself.
        EXPECT_EQ(readHinge->GetMotor().targetVelocity, 45.0f);
        EXPECT_EQ(readHinge->GetMotor().freeSpin, 1);
        EXPECT_TRUE(readHinge->GetUseMotor());
        EXPECT_EQ(readHinge->GetBreakTorque(), 300.0f);
        EXPECT_EQ(readFixed->GetBreakForce(), 80.0f);
        EXPECT_EQ(readSpring->GetMaxDistance(), 2.5f);
        EXPECT_EQ(readSpring->GetAnchor(), Vector3f(0.0f, 1.0f, 0.0f));
        EXPECT_EQ(readCharacter->GetSwing2Limit().bounciness, 0.5f);
        EXPECT_EQ(readConfigurable->GetMotion(0), 0);
        EXPECT_TRUE(readConfigurable->GetSwapBodies());
        EXPECT_EQ(readConfigurable->GetTargetRotation(), Quaternionf(0.0f, 1.0f, 0.0f, 0.0f));
        // The joints read in this pass go before the next file is read; the forged joints and the
        // body stay, as the second pass writes them again.
        for (Object* object :
             {static_cast<Object*>(readHinge), static_cast<Object*>(readFixed), static_cast<Object*>(readSpring),
              static_cast<Object*>(readCharacter), static_cast<Object*>(readConfigurable)})
            DestroyObjectInstance(object);
        SetPersistentManagerHooks(nullptr);
    }
}
