// The joint and character controller bindings on the real kit, driven by C# probes (Scripts/JointProbes.cs): every
// member round-trips what a script set and reaches the component, a destroyed joint raises, and a script's walker
// moves and hears what it hit.
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Export/PhysicsScriptHooks.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptWrapper.h"

#include <string>

namespace bindingtest
{
namespace
{
// Runs the joint probes on a real physics kit, with contact reports and the controller hit hook
// connected so that scripts receive messages from the simulation.
class JointBindingTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterPhysicsClasses();
        RegisterClass_Joint();
        RegisterClass_HingeJoint();
        RegisterClass_FixedJoint();
        RegisterClass_SpringJoint();
        RegisterClass_CharacterJoint();
        RegisterClass_ConfigurableJoint();
        RegisterClass_CharacterController();
        m_Kit.Install();
    }
    void SetUp() override
    {
        // The kit is made before the base set-up, and the scene is checked after it, because
        // InstallPhysicsReports needs both.
        ASSERT_TRUE(m_Kit.Make());
        ASSERT_NO_FATAL_FAILURE(BehaviourBindingTest::SetUp());
        ASSERT_NE(PhysicsSceneInstance(), nullptr);
        InstallPhysicsReports(m_Kit.Get(), PhysicsSceneInstance());
        SetPhysicsHooks(&kHooks);
    }
    void TearDown() override
    {
        // The base tears down first, while the hooks, reports and kit are still in place. The kit
        // is released last, after the simulation state and the reports that were installed with
        // it.
        BehaviourBindingTest::TearDown();
        SetPhysicsHooks(nullptr);
        ClearPhysicsSimulationState();
        UninstallPhysicsReports();
        m_Kit.Release();
    }

    // Attaches the component before waking it, so it already has its game object when AwakeObject
    // runs. The two flags are joined as an integer, hence the cast back to AwakeMode.
    template <class T> T& Add(GameObject& gameObject)
    {
        T* component = NewResetObject<T>();
        gameObject.AttachComponent(*component);
        component->AwakeObject(AwakeMode(kAwakeFromCode | kAwakeActivation));
        return *component;
    }
    // Gives the object a rigidbody as well as a collider, since a joint test also looks up the
    // body to use as the other end.
    GameObject& NewBody(const char* name, const Vector3f& position)
    {
        GameObject& gameObject = NewTransform(name, nullptr, position)->GetGameObject();
        Add<BoxCollider>(gameObject);
        Add<Rigidbody>(gameObject);
        return gameObject;
    }
    // When a probe returns null, the exception text takes the place of the result, so a failed
    // comparison shows what was raised.
    std::string Text(const char* probe, std::initializer_list<void*> arguments)
    {
        MonoObject* result = Call(probe, arguments);
        return result != nullptr ? std::string(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str())
                                 : m_LastException;
    }

    // Only the second hook is set, the one that passes controller hits to scripts. The table is
    // static because SetPhysicsHooks is given its address.
    static inline const PhysicsHooks kHooks = {nullptr, &ControllerHitToManaged};
    BindingTestPhysKit m_Kit;
};

TEST_F(JointBindingTest, EveryJointMemberRoundTripsAndReachesTheComponent)
{
    GameObject& door = NewBody("Door", Vector3f(0, 0, 0));
    GameObject& frame = NewBody("Frame", Vector3f(2, 0, 0));
    HingeJoint& hinge = Add<HingeJoint>(door);
    // The text begins with "other" and ends with "none": the connected body is set, read and then
    // cleared, which is why the native joint holds no body afterwards.
    EXPECT_EQ(Text("HingeRoundTrip", {GetScriptWrapper(&hinge), GetScriptWrapper(frame.FindComponent<Rigidbody>())}),
              "other (0,0,1) (0,2,0) 50 60 90/7/True 30/-30/0.25 9 TrueTrueFalse none");
    // The native side must agree with the text: freeSpin 1 is the True in 90/7/True, and minBounce
    // is the last part of 30/-30/0.25.
    EXPECT_EQ(hinge.GetMotor().freeSpin, 1);
    EXPECT_EQ(hinge.GetLimits().minBounce, 0.25f);
    EXPECT_EQ(hinge.GetConnectedBody(), nullptr);
    EXPECT_TRUE(hinge.GetUseLimits());

    GameObject& bob = NewBody("Bob", Vector3f(0, 5, 0));
    SpringJoint& spring = Add<SpringJoint>(bob);
    EXPECT_EQ(Text("SpringRoundTrip", {GetScriptWrapper(&spring)}), "11 12 3 1");
    EXPECT_EQ(spring.GetDamper(), 12.0f);

    CharacterJoint& limb = Add<CharacterJoint>(bob);
    // The four limits share 0.5/2/3 and differ only in their first number, -10, 20, 30 and 40, so
    // a getter bound to the wrong limit would show up.
    EXPECT_EQ(Text("CharacterRoundTrip", {GetScriptWrapper(&limb)}),
              "(0,0,1) -10/0.5/2/3 20/0.5/2/3 30/0.5/2/3 40/0.5/2/3 1 (1,2,3) PositionAndVelocity/4/5/6");
    // Mode 3 is what the script reads as PositionAndVelocity.
    EXPECT_EQ(limb.GetRotationDrive().mode, 3);

    ConfigurableJoint& slider = Add<ConfigurableJoint>(frame);
    // The six drives share 4/5 and end in 1 to 6, so each one can be told from the others even
    // where the modes repeat.
    EXPECT_EQ(Text("ConfigurableRoundTrip", {GetScriptWrapper(&slider)}),
              "(1,0,0) LockedLimitedFreeLimitedLockedLocked 1/0.5/2/3 40/0.5/2/3 -40/0.5/2/3 5/0.5/2/3 6/0.5/2/3 "
              "Position/4/5/1 Velocity/4/5/2 None/4/5/3 Position/4/5/4 Position/4/5/5 Velocity/4/5/6 (1,1,1) (2,2,2) "
              "1 (3,3,3) Slerp PositionOnly 0.5 7 TrueTrue");
    EXPECT_TRUE(slider.GetSwapBodies());
    // Motions count from zero: index 1 is the second in the text, Limited, whose native value is
    // 1.
    EXPECT_EQ(slider.GetMotion(1), 1);
}

TEST_F(JointBindingTest, EveryMemberOfADestroyedJointRaises)
{
    GameObject& door = NewBody("Door", Vector3f(0, 0, 0));
    HingeJoint& hinge = Add<HingeJoint>(door);
    // The wrapper is fetched while the joint still exists. After the destruction the hinge
    // reference must not be used, but the managed object can still be handed to the probe.
    MonoObject* wrapper = GetScriptWrapper(&hinge);
    DestroyObjectImmediately(&hinge);
    const std::string raised = "NullReferenceException()";
    // The same exception is expected four times, separated by spaces, so one raising access is not
    // enough to pass.
    EXPECT_EQ(Text("DestroyedJoint", {wrapper}), raised + " " + raised + " " + raised + " " + raised);
}

TEST_F(JointBindingTest, AScriptWalksItsControllerAndHearsWhatItHit)
{
    // The box is 1 high and centred at -0.5, so its top lies at y = 0 and the walker starts 0.1
    // above it.
    GameObject& floor = NewTransform("Floor", nullptr, Vector3f(0, -0.5f, 0))->GetGameObject();
    Add<BoxCollider>(floor).SetSize(Vector3f(20, 1, 20));
    // The wall is 0.2 thick and centred at x = 1.5, so the face towards the walker is at 1.5 - 0.1
    // = 1.4.
    GameObject& wall = NewTransform("Wall", nullptr, Vector3f(1.5f, 1, 0))->GetGameObject();
    Add<BoxCollider>(wall).SetSize(Vector3f(0.2f, 2, 4));
    GameObject& walker = NewTransform("Walker", nullptr, Vector3f(0, 0.1f, 0))->GetGameObject();
    CharacterController& controller = Add<CharacterController>(walker);
    // The script goes on before the walk, because the trace read below comes from the hits it
    // hears.
    AddScript(walker, "HitEars");
    EXPECT_EQ(Text("WalkController", {GetScriptWrapper(&controller)}), "0.4 1.8 (0,0.9,0) 50 0.25 True 5 True 5");
    const std::string heard = TakeTrace();
    // The wall's entry is matched whole, while the floor's is matched only up to its last comma,
    // so the final part of that one is left open.
    EXPECT_NE(heard.find("Walker.Hit(Wall,Walker,n-1.0)"), std::string::npos) << heard;
    EXPECT_NE(heard.find("Walker.Hit(Floor,Walker,"), std::string::npos) << heard;
    // Stopped by the wall, its skin and radius short of it.
    EXPECT_NEAR(walker.FindComponent<Transform>()->GetPosition().x, 1.4f - 0.4f - 0.08f, 0.02f);
}
} // namespace
} // namespace bindingtest
