// The Physics queries and layer calls from C# probes (Scripts/PhysicsQueryProbes.cs) on the real kit: layer masks
// choose what rays, sweeps and overlaps see; hit arrays carry the colliders' own script objects; queries that point
// nowhere or carry numbers that are not finite find nothing; the collision filters reach the simulation.
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Export/ScriptPhysicsRecords.h"
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/LogCapture.h"

#include <string>

namespace bindingtest
{
namespace
{
constexpr int kAllLayers = -1;
constexpr int kDefaultLayers = ~(1 << 2);

// Three flat boxes stacked under the probes' origin (0, 10, 0): "Ghost" on the ignore-raycast layer 2 with its top at
// 6.1, "Shelf" on layer 8 with its top at 3.1, "Ground" on layer 0 with its top at 0.5.
class PhysicsQueryBindingTest : public PhysicsWorldBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        PhysicsWorldBindingTest::RegisterMoreClasses();
        RegisterClass_Mesh();
        RegisterClass_MeshCollider();
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhysicsWorldBindingTest::SetUp());
        m_Ground = &NewBox("Ground", Vector3f(0, 0, 0), Vector3f(10, 1, 10), 0);
        m_Shelf = &NewBox("Shelf", Vector3f(0, 3, 0), Vector3f(2, 0.2f, 2), 8);
        m_Ghost = &NewBox("Ghost", Vector3f(0, 6, 0), Vector3f(2, 0.2f, 2), 2);
    }
    std::string Text(const char* probe, std::initializer_list<void*> arguments = {})
    {
        MonoObject* result = Call(probe, arguments);
        return result != nullptr ? std::string(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str())
                                 : m_LastException;
    }

    BoxCollider* m_Ground = nullptr;
    BoxCollider* m_Shelf = nullptr;
    BoxCollider* m_Ghost = nullptr;
    Vector3f m_Origin = Vector3f(0, 10, 0);
};

TEST_F(PhysicsQueryBindingTest, RaysSeeOnlyTheLayersOfTheirMask)
{
    struct Case
    {
        int mask;
        const char* expected; // closest hit, whether anything is hit within 100, every hit
    } const cases[] = {
        {kDefaultLayers, "Shelf@6.9 True [Ground@9.5 Shelf@6.9]"},
        {kAllLayers, "Ghost@3.9 True [Ghost@3.9 Ground@9.5 Shelf@6.9]"},
        {1 << 0, "Ground@9.5 True [Ground@9.5]"},
        {1 << 8, "Shelf@6.9 True [Shelf@6.9]"},
        {1 << 5, "none False []"},
        {0, "none False []"},
    };
    for (const Case& c : cases)
    {
        int mask = c.mask;
        EXPECT_EQ(Text("CastDown", {&m_Origin, &mask}), c.expected) << c.mask;
    }
    // Without a mask the default layers are used.
    EXPECT_EQ(Text("CastDownDefault", {&m_Origin}), "Shelf@6.9 [Ground@9.5 Shelf@6.9]");
    // A line stops at its end.
    Vector3f above = Vector3f(0, 4, 0);
    Vector3f between = Vector3f(0, 1, 0);
    EXPECT_EQ(Text("Lines", {&above, &m_Origin}), "False none");
    EXPECT_EQ(Text("Lines", {&m_Origin, &between}), "True Shelf@6.9");
}

TEST_F(PhysicsQueryBindingTest, HitArraysCarryTheCollidersOwnScriptObjects)
{
    auto* hits = reinterpret_cast<MonoArray*>(Call("RaycastAllDown", {&m_Origin}));
    ASSERT_NE(hits, nullptr) << m_LastException;
    ASSERT_EQ(GetManagedArrayLength(hits), 3);
    const auto* records = static_cast<const ScriptRaycastHit*>(ManagedArrayData(hits));
    int seen = 0;
    for (int i = 0; i < 3; ++i)
    {
        if (records[i].collider == GetScriptWrapper(m_Ground))
        {
            seen |= 1;
            EXPECT_NEAR(records[i].point.y, 0.5f, 1e-3f);
            EXPECT_NEAR(records[i].normal.y, 1.0f, 1e-3f);
        }
        seen |= records[i].collider == GetScriptWrapper(m_Shelf) ? 2 : 0;
        seen |= records[i].collider == GetScriptWrapper(m_Ghost) ? 4 : 0;
    }
    EXPECT_EQ(seen, 7);

    float radius = 2.0f;
    Vector3f shelfTop = Vector3f(0, 3.5f, 0);
    auto* colliders = reinterpret_cast<MonoArray*>(Call("OverlapAll", {&shelfTop, &radius}));
    ASSERT_NE(colliders, nullptr) << m_LastException;
    ASSERT_EQ(GetManagedArrayLength(colliders), 1);
    EXPECT_EQ(static_cast<MonoObject**>(ManagedArrayData(colliders))[0], GetScriptWrapper(m_Shelf));
}

TEST_F(PhysicsQueryBindingTest, SweepsAndOverlapsSeeOnlyTheLayersOfTheirMask)
{
    // A sphere of radius 0.5 from 10 down meets the shelf's top (3.1) after 6.4; the capsule's lower end is the
    // same sphere.
    float radius = 0.5f;
    int mask = kDefaultLayers;
    EXPECT_EQ(Text("Sweeps", {&m_Origin, &radius, &mask}),
              "sphere Shelf@6.4 capsule Shelf@6.4 all [Ground@9 Shelf@6.4] sphereAll [Ground@9 Shelf@6.4]");
    mask = 1 << 0;
    EXPECT_EQ(Text("Sweeps", {&m_Origin, &radius, &mask}),
              "sphere Ground@9 capsule Ground@9 all [Ground@9] sphereAll [Ground@9]");

    Vector3f onShelf = Vector3f(0, 3.3f, 0);
    mask = kAllLayers;
    EXPECT_EQ(Text("Overlaps", {&onShelf, &radius, &mask}), "[Shelf] True True");
    mask = 1 << 0;
    EXPECT_EQ(Text("Overlaps", {&onShelf, &radius, &mask}), "[] False False");
    radius = 3.0f;
    mask = kAllLayers;
    EXPECT_EQ(Text("Overlaps", {&onShelf, &radius, &mask}), "[Ghost Ground Shelf] True True");
}

TEST_F(PhysicsQueryBindingTest, QueriesThatPointNowhereOrAreNotFiniteFindNothing)
{
    // In order: a zero direction (Raycast with a hit record, RaycastAll, the plain test), then a NaN origin, a NaN
    // direction, an infinite origin, a NaN distance (single and all), NaN and infinite sphere radii, a NaN capsule
    // end, a NaN overlap radius, an infinite overlap centre, an infinite check radius and a NaN check end.
    EXPECT_EQ(Text("Refusals"), "none [] False none none none none [] none none [] [] [] False False");
}

TEST_F(PhysicsQueryBindingTest, LayerCollisionCallsReachTheManager)
{
    int a = 8;
    int b = 9;
    EXPECT_EQ(Text("LayerPairs", {&a, &b}), "True True False");
    EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(8, 9));

    LogCapture log;
    a = 3;
    b = 40;
    Text("LayerPairs", {&a, &b});
    EXPECT_EQ(m_LastException, "");
    EXPECT_NE(log.Text().find("layer numbers must be between 0 and 32"), std::string::npos) << log.Text();
}

TEST_F(PhysicsQueryBindingTest, IgnoreCollisionNeedsBothCollidersAndLetsABodyFallThrough)
{
    // A box body resting 1 above the shelf falls through it once the pair is ignored, and lands on the ground.
    BoxCollider& crate = NewBox("Crate", Vector3f(0, 4.5f, 0), Vector3f(1, 1, 1), 0);
    Rigidbody& body = AddBody(crate.GetGameObject());
    bool ignore = true;
    EXPECT_EQ(Text("IgnorePair", {GetScriptWrapper(&crate), nullptr, &ignore}), "NullReferenceException()");
    EXPECT_EQ(Text("IgnorePair", {nullptr, GetScriptWrapper(m_Shelf), &ignore}), "NullReferenceException()");
    EXPECT_EQ(Text("IgnorePair", {GetScriptWrapper(&crate), GetScriptWrapper(m_Shelf), &ignore}), "done");
    for (int step = 0; step < 150; ++step)
        PhysicsSimulate();
    EXPECT_NEAR(body.GetPosition().y, 1.0f, 0.05f);
}

TEST_F(PhysicsQueryBindingTest, HitsOnAScriptMadeMeshColliderCarryItsTextureCoordinates)
{
    // A box has none.
    EXPECT_EQ(Text("TexCoordsDown", {&m_Origin}), "0 (0,0) (0,0)");

    // The mesh floor at height 2, hit at x = 2, z = 1 inside its first triangle: the first set runs 0..1 over the
    // 10 units, so (0.7, 0.6); the second set runs 0..2, or falls back to the first when the mesh lacks it.
    Vector3f origin = Vector3f(2, 10, 1);
    for (bool secondSet : {true, false})
    {
        float height = 2.0f;
        MonoObject* collider = Call("MeshFloor", {&height, &secondSet});
        ASSERT_NE(collider, nullptr) << m_LastException;
        auto* meshCollider = ScriptWrapperToObject<MeshCollider>(collider);
        ASSERT_NE(meshCollider, nullptr);
        EXPECT_TRUE(meshCollider->GetSmoothSphereCollisions());
        EXPECT_EQ(Text("MeshColliderState", {collider}), "True False True");
        EXPECT_EQ(Text("TexCoordsDown", {&origin}), secondSet ? "0 (0.7,0.6) (1.4,1.2)" : "0 (0.7,0.6) (0.7,0.6)");

        // Without a mesh there is no shape: the ray reaches the ground.
        Call("DropMesh", {collider});
        EXPECT_EQ(Text("MeshColliderState", {collider}), "False False True");
        EXPECT_EQ(Text("CastDownDefault", {&origin}), "Ground@9.5 [Ground@9.5]");
    }
}
} // namespace
} // namespace bindingtest
