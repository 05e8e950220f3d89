// The collider and physic material bindings: scripts set and read the primitives' sizes, the shared material and its
// settings, the collider's own material instance and the closest point of a collider's bounds.
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"

#include <limits>
#include <memory>

namespace bindingtest
{
namespace
{
// Adds a component with default settings. It is attached before AwakeObject, so it already has its
// game object when it wakes, and sizes are set by the caller afterwards on a live component.
template <class T> T* AddReset(GameObject& gameObject)
{
    T* component = NewResetObject<T>();
    gameObject.AttachComponent(*component);
    component->AwakeObject(kAwakeFromCode);
    return component;
}

// Without a kit the colliders only store their settings, which is all these bindings pass on.
class ColliderBindingTest : public BindingTest
{
protected:
    // The shared class set for both fixtures; the derived fixture adds the kit on top.
    void RegisterMoreClasses() override { RegisterPhysicsClasses(); }
    static MonoObject* W(Object* object) { return GetScriptWrapper(object); }
};

// The same classes on the real kit, whose scenes the classes' start-up makes.
class ColliderKitBindingTest : public ColliderBindingTest
{
protected:
    // The kit is installed as the last step of registration, ahead of the class start-up that
    // makes the scenes on it.
    void RegisterMoreClasses() override
    {
        ColliderBindingTest::RegisterMoreClasses();
        m_Kit.Install();
    }
    void SetUp() override
    {
        // The kit has to exist before the base set-up, during which it is installed. If it cannot
        // be made, the fatal assertion ends SetUp and the test body does not run.
        ASSERT_TRUE(m_Kit.Make());
        // A fatal failure inside the base set-up returns only from that function, so it has to be
        // caught here to stop this one too.
        ASSERT_NO_FATAL_FAILURE(ColliderBindingTest::SetUp());
        ASSERT_NE(PhysicsSceneInstance(), nullptr);
    }
    void TearDown() override
    {
        // The base fixture goes first, so objects are torn down while the kit they use still
        // exists.
        ColliderBindingTest::TearDown();
        m_Kit.Release();
    }

    BindingTestPhysKit m_Kit;
};
} // namespace

TEST_F(ColliderBindingTest, ScriptsSetAndReadPrimitiveSizesAndMaterials)
{
    GameObject& gameObject = NewTransform("Shapes", nullptr, Vector3f(0, 4, 0))->GetGameObject();
    BoxCollider* box = AddReset<BoxCollider>(gameObject);
    SphereCollider* sphere = AddReset<SphereCollider>(gameObject);
    CapsuleCollider* capsule = AddReset<CapsuleCollider>(gameObject);
    PhysicMaterial* material = NewResetObject<PhysicMaterial>();
    material->SetName("Rubber");

    // A single script call sets all three shapes and the material. The checks below read the
    // engine objects directly, so setters are tested apart from getters.
    Call("ShapeColliders", {W(box), W(sphere), W(capsule), W(material)});
    ASSERT_EQ(m_LastException, "");
    EXPECT_EQ(box->GetSize(), Vector3f(1, 2, 3));
    EXPECT_EQ(box->GetCenter(), Vector3f(0, 1, 0));
    EXPECT_EQ(sphere->GetRadius(), 2.5f);
    EXPECT_EQ(capsule->GetHeight(), 3.0f);
    EXPECT_EQ(capsule->GetDirection(), 0);
    EXPECT_EQ(box->GetSharedMaterial().Get(), material);
    EXPECT_EQ(material->GetBounciness(), 0.75f);
    EXPECT_EQ(material->GetFrictionCombine(), 2);

    // Without a shape the closest point of the bounds is the Transform's position.
    const std::vector<float> expected = {1, 2, 3, 1, 2.5f, 0.25f, 3, 0, 0.75f, 2, 1, 0, 4, 0};
    // The last three values are the closest point, (0, 4, 0), where the object was placed. The
    // box's size and the height of its centre lead the list.
    EXPECT_EQ(Floats("ColliderSettings", {W(box), W(sphere), W(capsule), W(material)}), expected);

    MonoObject* name = Call("OwnMaterialName", {W(box)});
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(name)), "Rubber (Instance)");
    // Asking for the collider's own material made a copy, with (Instance) added to the name, and
    // put it in the shared material's place.
    EXPECT_NE(box->GetSharedMaterial().Get(), material);
}

TEST_F(ColliderKitBindingTest, ScriptsRaycastAColliderAndReadItsBounds)
{
    GameObject& wall = NewTransform("Wall", nullptr, Vector3f(0, 0, 10))->GetGameObject();
    BoxCollider* box = AddReset<BoxCollider>(wall);
    // The wall stands at z = 10 and is 2 deep, so its front face is at z = 9.
    box->SetSize(Vector3f(4, 4, 2));
    ASSERT_NE(box->GetShapeIfExists(), nullptr);

    float far = 100.0f;
    std::vector<float> hit = Floats("RaycastBox", {W(box), &far});
    ASSERT_EQ(hit.size(), 7u);
    EXPECT_EQ(hit[0], 1.0f);
    // Distance and hit point both give 9, the front face. The normal's z is -1, facing back along
    // the ray.
    EXPECT_NEAR(hit[1], 9.0f, 1e-3f);
    EXPECT_NEAR(hit[2], 9.0f, 1e-3f);
    EXPECT_NEAR(hit[3], -1.0f, 1e-3f);
    EXPECT_EQ(hit[4], 1.0f);
    // The bounds are centred at z = 10 and reach 1 to each side, half the depth of 2. The extent
    // gets a wider tolerance than the centre.
    EXPECT_NEAR(hit[5], 10.0f, 1e-3f);
    EXPECT_NEAR(hit[6], 1.0f, 0.05f);

    // Ends half a unit before the face at 9, so nothing may be hit.
    float shortOfIt = 8.5f;
    EXPECT_EQ(Floats("RaycastBox", {W(box), &shortOfIt})[0], 0.0f);
    // An infinite length has to work as a ray without end, not be rejected.
    float infinite = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Floats("RaycastBox", {W(box), &infinite})[0], 1.0f);
}

TEST_F(ColliderKitBindingTest, ScriptsChangeThePhysicsSettingsAndMakeMaterials)
{
    PhysicsManager* manager = NewObject<PhysicsManager>();
    // The settings need a manager in the slot. It is taken out again at the end, so teardown does
    // not find this test's manager there.
    SetManagerSlot(kPhysicsManagerSlot, manager);
    float gravityY = -4.0f;
    int iterations = 500;
    const std::vector<float> expected = {-4.0f, 3.0f, 0.2f, 9.0f, 100.0f, 0.0f};
    const std::vector<float> settings = Floats("PhysicsSettings", {&gravityY, &iterations});
    ASSERT_EQ(settings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(settings[i], expected[i], 1e-5f) << i;
    // The new gravity has to reach the scene that already exists, not just the manager's stored
    // value.
    EXPECT_EQ(m_Kit->GetGravity(PhysicsSceneInstance()), Vector3f(0.0f, -4.0f, 0.0f));
    // The kit holds the bounce threshold negated: scripts read 3 and the kit has -3.
    EXPECT_EQ(m_Kit->GetParameter(kPhysKitBounceThreshold), -3.0f);

    float bounciness = 0.5f;
    MonoObject* made = Call("NewMaterial", {CreateManagedString("Jelly"), &bounciness});
    ASSERT_NE(made, nullptr);
    auto* material = ScriptWrapperToObject<PhysicMaterial>(made);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Jelly");
    // A valid index means the material was also made in the kit, which the next check relies on to
    // look it up.
    ASSERT_NE(material->GetMaterialIndex(), kNoPhysicMaterialIndex);
    // Read back from the kit's scene, where the script's bounciness is called restitution.
    EXPECT_EQ(m_Kit->SaveMaterialToDesc(PhysicsSceneInstance(), UInt16(material->GetMaterialIndex())).restitution,
              0.5f);
    SetManagerSlot(kPhysicsManagerSlot, nullptr);
}
} // namespace bindingtest
