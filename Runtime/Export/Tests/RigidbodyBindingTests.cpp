// The rigid body bindings on the real kit, driven by C# probes (Scripts/RigidbodyProbes.cs): forces and velocities
// reach the body, settings round-trip, sweeps report every hit, and a destroyed body raises except where a sweep has
// nothing to sweep along.
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsEvents.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Export/PhysicsScriptHooks.h"
#include "Runtime/Export/ScriptPhysicsRecords.h"
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptCollisionHooks.h"
#include "Runtime/Mono/ScriptWrapper.h"

#include <cmath>
#include <string>

namespace bindingtest
{
namespace
{
class RigidbodyBindingTest : public PhysicsWorldBindingTest
{
protected:
    // A ball of radius 0.5 with a body at the height.
    Rigidbody& NewBall(const char* name, float height)
    {
        GameObject& gameObject = NewTransform(name, nullptr, Vector3f(0, height, 0))->GetGameObject();
        SphereCollider* sphere = NewResetObject<SphereCollider>();
        gameObject.AttachComponent(*sphere);
        return AddBody(gameObject);
    }
    std::string Text(const char* probe, Rigidbody& body) { return Text(probe, GetScriptWrapper(&body)); }
    std::string Text(const char* probe, MonoObject* argument)
    {
        MonoObject* result = Call(probe, {argument});
        return result != nullptr ? std::string(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str())
                                 : m_LastException;
    }
};

TEST_F(RigidbodyBindingTest, ForcesAndVelocitiesFromAScriptMoveTheBody)
{
    Rigidbody& body = NewBall("Ball", 10.0f);
    Call("PushBody", {GetScriptWrapper(&body)});
    ASSERT_EQ(m_LastException, "");
    EXPECT_FLOAT_EQ(body.GetMass(), 2.0f);
    EXPECT_FALSE(body.GetUseGravity());

    PhysicsSimulate();
    // The set velocity (1, 0, 0), plus (0, 0, 2) as a velocity change and an impulse of (0, 4, 0) on 2 kg; the spin
    // is a velocity change too. One fixed step of 0.02 s moves the body by the velocity times the step.
    const Vector3f velocity = body.GetVelocity();
    EXPECT_NEAR(velocity.x, 1.0f, 1e-4f);
    EXPECT_NEAR(velocity.y, 2.0f, 1e-4f);
    EXPECT_NEAR(velocity.z, 2.0f, 1e-4f);
    EXPECT_NEAR(body.GetAngularVelocity().y, 3.0f, 1e-4f);
    EXPECT_EQ(Text("BodyMotion", body), "(1,2,2) (0,3,0) (0.02,10.04,0.04)");
}

TEST_F(RigidbodyBindingTest, SettingsSetByAScriptReadBack)
{
    Rigidbody& body = NewBall("Ball", 10.0f);
    // The density of 2 over a sphere of radius 0.5 gives its mass.
    const float mass = 2.0f * 4.0f / 3.0f * float(M_PI) * 0.125f;
    char massText[16];
    std::snprintf(massText, sizeof(massText), "%.3f", mass);
    EXPECT_EQ(Text("BodySettings", body),
              std::string("True 66 1 1 12 (0,0.25,0) 0.5 20 False ") + massText + " True False");
    EXPECT_EQ(body.GetSolverIterationCount(), 12);
    EXPECT_EQ(body.GetInterpolation(), 1);
}

TEST_F(RigidbodyBindingTest, SweepTestAllReportsEveryColliderBelowWithTheirScriptObjects)
{
    BoxCollider& upper = NewBox("Upper", Vector3f(0, 0, 0), Vector3f(10, 1, 10));
    BoxCollider& lower = NewBox("Lower", Vector3f(0, -5, 0), Vector3f(10, 1, 10));
    Rigidbody& body = NewBall("Ball", 3.0f);
    float far = 100.0f;
    auto* hits = reinterpret_cast<MonoArray*>(Call("SweepAllDown", {GetScriptWrapper(&body), &far}));
    ASSERT_NE(hits, nullptr) << m_LastException;
    ASSERT_EQ(GetManagedArrayLength(hits), 2);
    const auto* records = static_cast<const ScriptRaycastHit*>(ManagedArrayData(hits));
    // The ball's bottom (y = 2.5) is 2 above the upper top and 7 above the lower one, in whichever order.
    const bool upperFirst = records[0].collider == GetScriptWrapper(&upper);
    const ScriptRaycastHit& a = records[upperFirst ? 0 : 1];
    const ScriptRaycastHit& b = records[upperFirst ? 1 : 0];
    EXPECT_EQ(a.collider, GetScriptWrapper(&upper));
    EXPECT_EQ(b.collider, GetScriptWrapper(&lower));
    EXPECT_NEAR(a.distance, 2.0f, 0.02f);
    EXPECT_NEAR(b.distance, 7.0f, 0.02f);
    EXPECT_NEAR(a.normal.y, 1.0f, 1e-3f);

    float near = 1.0f;
    hits = reinterpret_cast<MonoArray*>(Call("SweepAllDown", {GetScriptWrapper(&body), &near}));
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(GetManagedArrayLength(hits), 0);
}

TEST_F(RigidbodyBindingTest, ADestroyedBodyRaisesUnlessTheSweepHasNoDirection)
{
    Rigidbody& body = NewBall("Ball", 3.0f);
    MonoObject* wrapper = GetScriptWrapper(&body);
    DestroyObjectInstance(&body);
    MonoObject* result = Call("DeadBody", {wrapper});
    ASSERT_NE(result, nullptr) << m_LastException;
    EXPECT_EQ(std::string(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str()),
              "NullReferenceException() NullReferenceException() False NullReferenceException() 0 "
              "NullReferenceException()");
}
TEST_F(RigidbodyBindingTest, ACollisionSeenFromEitherSideNamesTheOtherBodyAndFlipsItsVectors)
{
    InstallPhysicsScriptHooks();
    BoxCollider& a = NewBox("A", Vector3f(0, 1, 0), Vector3f(1, 1, 1));
    BoxCollider& b = NewBox("B", Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Collision record;
    record.rigidbody[0] = &AddBody(a.GetGameObject());
    record.rigidbody[1] = &AddBody(b.GetGameObject());
    record.collider[0] = &a;
    record.collider[1] = &b;
    record.relativeVelocity = Vector3f(0, -3, 0);
    ContactPoint contact;
    contact.collider[0] = &a;
    contact.collider[1] = &b;
    contact.normal = Vector3f(0, 1, 0);
    record.contacts.push_back(contact);
    contact.normal = Vector3f(0, 0, 1);
    record.contacts.push_back(contact);

    // Side 1: body B receives, so the other is A, the velocity is as stored and the normals turn towards B.
    record.side = 1;
    MonoObject* seenByB = CollisionRecordToScript(&record);
    ASSERT_NE(seenByB, nullptr);
    EXPECT_EQ(Text("CollisionText", seenByB), "A,A,(0,-3,0),B>A (0,-1,0),B>A (0,0,-1)");
    record.side = 0;
    MonoObject* seenByA = CollisionRecordToScript(&record);
    ASSERT_NE(seenByA, nullptr);
    EXPECT_EQ(Text("CollisionText", seenByA), "B,B,(0,3,0),A>B (0,1,0),A>B (0,0,1)");
}
} // namespace
} // namespace bindingtest
