// Physics messages reaching real C# scripts (Scripts/PhysicsProbes.cs) from the real kit: bodies fall onto colliders,
// rest and leave; triggers report; each side hears the other side and the other's velocity relative to its own.
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Export/PhysicsScriptHooks.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Testing/LogCapture.h"

#include <memory>
#include <string>

namespace bindingtest
{
namespace
{
class PhysicsMessageBindingTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterPhysicsClasses();
        RegisterClass_ConstantForce();
        RegisterClass_WheelCollider();
        m_Kit.Install();
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_Kit.Make());
        ASSERT_NO_FATAL_FAILURE(BehaviourBindingTest::SetUp());
        ASSERT_NE(PhysicsSceneInstance(), nullptr);
        InstallPhysicsReports(m_Kit.Get(), PhysicsSceneInstance());
        InstallPhysicsScriptHooks();
    }
    void TearDown() override
    {
        BehaviourBindingTest::TearDown();
        ClearPhysicsSimulationState();
        UninstallPhysicsReports();
        m_Kit.Release();
    }

    // A static floor: a 10 x 1 x 10 box whose top is at y = 0.5.
    GameObject& NewFloor(const char* name)
    {
        Transform* transform = NewTransform(name, nullptr, Vector3f::zero);
        BoxCollider& box = Add<BoxCollider>(transform->GetGameObject());
        box.SetSize(Vector3f(10, 1, 10));
        return transform->GetGameObject();
    }
    // A ball of radius 0.5 with a body at the height.
    GameObject& NewBall(const char* name, float height)
    {
        Transform* transform = NewTransform(name, nullptr, Vector3f(0, height, 0));
        Add<SphereCollider>(transform->GetGameObject());
        Add<Rigidbody>(transform->GetGameObject());
        return transform->GetGameObject();
    }
    template <class T> static T& Add(GameObject& gameObject)
    {
        T* component = NewResetObject<T>();
        gameObject.AttachComponent(*component);
        return *component;
    }
    // Fixed steps until something is traced (at most the count); what was traced.
    std::string StepUntilTraced(int maximum)
    {
        std::string traced;
        for (int step = 0; step < maximum && traced.empty(); ++step)
        {
            PhysicsSimulate();
            traced = TakeTrace();
        }
        return traced;
    }
    // Moves the body high above everything, still and awake; what the next few steps trace.
    std::string LiftAway(Rigidbody& body)
    {
        body.SetPosition(Vector3f(0, 5, 0));
        body.SetVelocity(Vector3f::zero);
        body.WakeUp();
        return StepUntilTraced(5);
    }
    std::string Steps(int count)
    {
        std::string traced;
        for (int step = 0; step < count; ++step)
        {
            PhysicsSimulate();
            const std::string more = TakeTrace();
            if (!more.empty())
                traced += (traced.empty() ? "" : " ") + more;
        }
        return traced;
    }

    BindingTestPhysKit m_Kit;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The number right after the marker, e.g. the relative velocity after "(Floor,none,v".
float NumberAfter(const std::string& text, const std::string& marker)
{
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? 0.0f : std::stof(text.substr(at + marker.size()));
}

TEST_F(PhysicsMessageBindingTest, ABallFallsOntoAFloorRestsAndLeavesAndBothSidesHearIt)
{
    GameObject& floor = NewFloor("Floor");
    GameObject& ball = NewBall("Ball", 2.0f);
    AddScript(floor, "ContactEars");
    AddScript(ball, "ContactEars");

    // The first contact: both sides hear "OnCollisionEnter" in the same step, each naming the other side.
    const std::string landing = StepUntilTraced(100);
    ASSERT_TRUE(Contains(landing, "Ball.Enter(Floor,none,v")) << landing;
    ASSERT_TRUE(Contains(landing, "Floor.Enter(Ball,Ball,v")) << landing;
    // The ball came down at about sqrt(2 g h) = 4.4 for h = 1: from its side the floor comes up at that speed; from
    // the floor's side the ball goes down.
    const float fromBall = NumberAfter(landing, "Ball.Enter(Floor,none,v");
    const float fromFloor = NumberAfter(landing, "Floor.Enter(Ball,Ball,v");
    EXPECT_GT(fromBall, 3.5f) << landing;
    EXPECT_FLOAT_EQ(fromFloor, -fromBall) << landing;
    // Contact points from each side's point of view: its own collider first, the normal towards it.
    EXPECT_TRUE(Contains(landing, "|Ball>Floor|n1.0)")) << landing;
    EXPECT_TRUE(Contains(landing, "|Floor>Ball|n-1.0)")) << landing;

    // Resting: no script handles "OnCollisionStay", so nothing more is reported while the contact lasts.
    EXPECT_EQ(Steps(50), "");
    Rigidbody& body = *ball.FindComponent<Rigidbody>();
    EXPECT_NEAR(body.GetPosition().y, 1.0f, 0.05f);
    EXPECT_NEAR(ball.FindComponent<Transform>()->GetPosition().y, 1.0f, 0.05f);

    // Lifted away, the contact ends for both.
    const std::string leaving = LiftAway(body);
    EXPECT_TRUE(Contains(leaving, "Ball.Exit(Floor,none,")) << leaving;
    EXPECT_TRUE(Contains(leaving, "Floor.Exit(Ball,Ball,")) << leaving;
}

TEST_F(PhysicsMessageBindingTest, TheGroundHearsAWheelLandRestAndLiftOff)
{
    GameObject& ground = NewFloor("Ground");
    AddScript(ground, "ContactEars");
    AddScript(ground, "StayEars");
    // A cart held up only by the wheel on its child: the cart's box never reaches the ground.
    Transform* cart = NewTransform("Cart", nullptr, Vector3f(0, 2, 0));
    Add<BoxCollider>(cart->GetGameObject()).SetSize(Vector3f(0.5f, 0.2f, 0.5f));
    Rigidbody& body = Add<Rigidbody>(cart->GetGameObject());
    body.SetMass(10.0f);
    body.SetFreezeRotation(true);
    AddScript(cart->GetGameObject(), "ContactEars");
    MakeSmallStiffWheel(Add<WheelCollider>(NewTransform("Wheel", cart, Vector3f::zero)->GetGameObject()));

    // Each side hears the other's actor (named by its first collider); the contact point names the wheel.
    const std::string landing = StepUntilTraced(100);
    EXPECT_TRUE(Contains(landing, "Ground.Enter(Cart,Cart,v")) << landing;
    EXPECT_TRUE(Contains(landing, "|Ground>Wheel|n-1.0)")) << landing;
    EXPECT_TRUE(Contains(landing, "Cart.Enter(Ground,none,v")) << landing;
    EXPECT_TRUE(Contains(landing, "|Wheel>Ground|n1.0)")) << landing;

    const std::string resting = Steps(20);
    EXPECT_TRUE(Contains(resting, "Ground.Stay(Cart) Ground.Stay(Cart)")) << resting;
    EXPECT_FALSE(Contains(resting, "Exit")) << resting;
    EXPECT_GT(cart->GetPosition().y, 1.0f) << "the wheel holds the cart up";

    const std::string leaving = LiftAway(body);
    EXPECT_TRUE(Contains(leaving, "Ground.Exit(Cart,Cart,")) << leaving;
    EXPECT_TRUE(Contains(leaving, "Cart.Exit(Ground,none,")) << leaving;
}

TEST_F(PhysicsMessageBindingTest, PersistingContactsAreReportedOnlyToAnObjectWhoseScriptAsks)
{
    NewFloor("Floor");
    GameObject& ball = NewBall("Ball", 1.5f);
    AddScript(ball, "StayEars");
    const std::string traced = Steps(60);
    EXPECT_TRUE(Contains(traced, "Ball.Stay(Floor) Ball.Stay(Floor)")) << traced;
}

TEST_F(PhysicsMessageBindingTest, ABallFallingThroughATriggerEntersAndLeavesIt)
{
    NewFloor("Floor");
    Transform* zone = NewTransform("Zone", nullptr, Vector3f(0, 3, 0));
    BoxCollider& zoneBox = Add<BoxCollider>(zone->GetGameObject());
    zoneBox.SetIsTrigger(true);
    AddScript(zone->GetGameObject(), "TriggerEars");
    GameObject& ball = NewBall("Ball", 5.0f);
    AddScript(ball, "TriggerEars");

    const std::string traced = Steps(100);
    const std::size_t enter = traced.find("Zone.TriggerEnter(Ball)");
    const std::size_t exit = traced.find("Zone.TriggerExit(Ball)");
    ASSERT_NE(enter, std::string::npos) << traced;
    ASSERT_NE(exit, std::string::npos) << traced;
    EXPECT_LT(enter, exit);
    EXPECT_TRUE(Contains(traced, "Ball.TriggerEnter(Zone)")) << traced;
    EXPECT_TRUE(Contains(traced, "Ball.TriggerExit(Zone)")) << traced;
    // The ball fell through: the trigger did not hold it up.
    EXPECT_NEAR(ball.FindComponent<Transform>()->GetPosition().y, 1.0f, 0.05f);
}

TEST_F(PhysicsMessageBindingTest, AScriptSweepsItsBodyDownOntoTheFloor)
{
    NewFloor("Floor");
    GameObject& ball = NewBall("Ball", 3.0f);
    MonoBehaviour* sweeper = AddScript(ball, "Sweeper");
    ASSERT_NE(sweeper, nullptr);
    // The ball's bottom (y = 2.5) is 2 above the floor's top.
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(CallScript(*sweeper, "Sweep"))), "Floor:2.0");
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(CallScript(*sweeper, "SweepShort"))), "none");
}

TEST_F(PhysicsMessageBindingTest, AScriptDestroysWhatItHitsOnlyDeferred)
{
    GameObject& floor = NewFloor("Floor");
    const SInt32 floorID = floor.GetInstanceID();
    GameObject& ball = NewBall("Ball", 2.0f);
    AddScript(ball, "Wrecker");
    LogCapture log;
    const std::string traced = StepUntilTraced(100);
    EXPECT_EQ(traced, "Ball.Wreck(alive)");
    EXPECT_TRUE(Contains(log.Text(), "Destroying object immediately is not permitted during physics trigger and "
                                     "contact callbacks. You must use Destroy instead."))
        << log.Text();
    ASSERT_NE(Object::FindByInstanceID(floorID), nullptr);
    // The deferred destruction runs with the delayed calls; the ball then falls on.
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::FindByInstanceID(floorID), nullptr);
    const float before = ball.FindComponent<Transform>()->GetPosition().y;
    Steps(10);
    EXPECT_LT(ball.FindComponent<Transform>()->GetPosition().y, before - 0.1f);
}
} // namespace
} // namespace bindingtest
