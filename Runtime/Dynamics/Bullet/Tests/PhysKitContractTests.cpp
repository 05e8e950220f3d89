// The kit contract: what the engine's physics classes rely on of any PhysKit, checked on the Bullet kit with kit
// objects only.

#include "Runtime/Dynamics/Bullet/Tests/PhysKitContractTestSupport.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysKitCombine.h"
#include "Testing/AllocatorBytesProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using kittest::Box;
using kittest::Sphere;

// Seconds per simulation step. The tests count time in steps of this length: 25 steps are half a
// second, 50 a second, and the expected speeds and distances below are worked out from that.
constexpr float kStep = 0.02f;

using kittest::ContactEvent;
using kittest::Reports;
using kittest::TriggerEvent;

// Fixture for the tests that need a scene. A test builds actors with Static and Body, advances
// time with Step and reads what the kit reported from reports, while the kit, the scene and the
// collected errors come from the base class. Reports pile up over steps, so a test that wants only
// the latest ones clears them first.
class PhysKitContract : public kittest::KitSceneTest
{
protected:
    // The macro leaves SetUp when the base set-up fails fatally, so contact reports are not asked
    // for on a kit that may not exist.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(KitSceneTest::SetUp());
        kittest::AskForContactReports(*kit, scene, reports);
    }

    // Makes an actor that never moves by itself: the description carries no body. The position is
    // the centre of the shape, so a box with half height 0.5 needs y = -0.5 to have its top at 0.
    PhysKitActor* Static(const PhysKitShapeDesc& shape, const Vector3f& position)
    {
        PhysKitActorDesc desc;
        desc.globalPose.position = position;
        PhysKitActor* actor = kit->CreateActor(scene, desc);
        kit->CreateShape(actor, shape);
        return actor;
    }

    // The ground: a static box whose top face is at y = 0.
    PhysKitActor* Ground() { return Static(Box(Vector3f(5, 0.5f, 5)), Vector3f(0, -0.5f, 0)); }

    // Makes a dynamic actor by giving the description a body, in the fixture's scene unless
    // another is passed. The default group 2 is the one whose touching pairs report start, touch
    // and end; group 1 leaves out the touch reports and group 0 gives none.
    PhysKitActor* Body(const PhysKitShapeDesc& shape, const Vector3f& position, UInt16 group = 2,
                       PhysKitScene* where = nullptr)
    {
        PhysKitBodyDesc body;
        PhysKitActorDesc desc;
        desc.globalPose.position = position;
        desc.body = &body;
        desc.group = group;
        PhysKitActor* actor = kit->CreateActor(where ? where : scene, desc);
        kit->CreateShape(actor, shape);
        // Density 0 and total mass 1: every body made here weighs 1 whatever its shape, so a force
        // in the tests equals the acceleration it causes. The shape has to be attached first, as
        // the mass is spread over the shapes present at the call.
        kit->UpdateMassFromShapes(actor, 0.0f, 1.0f);
        return actor;
    }

    // Runs whole steps of the fixture's scene only; actors in another scene stay untouched.
    // Contact reports queued by Simulate reach the reports in FetchResults, so after each round
    // they are complete for that step.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; i++)
        {
            kit->Simulate(scene, kStep);
            kit->FlushStream(scene);
            kit->FetchResults(scene);
        }
    }

    // Steps until a contact report arrives (at most a few seconds); false when none does.
    bool StepUntilContact()
    {
        // 300 steps are 6 seconds. The loop ends after the first step that reports, so the list
        // then holds that step's contacts alone. Contacts left over from earlier make it return at
        // once without stepping.
        for (int i = 0; i < 300 && reports.contacts.empty(); i++)
            Step();
        return !reports.contacts.empty();
    }

    // Collects contact and trigger events in the order they arrive, across steps, until a test
    // clears them.
    Reports reports;
};

// Follows one touching pair through its whole life: landing, resting, and being lifted away by a
// teleport.
TEST_F(PhysKitContract, SphereFallingOntoBoxReportsExactlyStartPersistEnd)
{
    PhysKitActor* ground = Ground();
    PhysKitActor* sphere = Body(Sphere(0.5f), Vector3f(0, 2, 0));
    ASSERT_TRUE(StepUntilContact());
    // The landing step must give one event in all, not one for each actor or for each contact
    // point.
    ASSERT_EQ(reports.contacts.size(), 1u);
    // A reference into the list, valid only until the list is cleared further down.
    const ContactEvent& start = reports.contacts[0];
    EXPECT_EQ(start.events, (UInt32)kPhysKitNotifyOnStartTouch);
    // The earlier-made actor comes first; each point names its two shapes on the pair's sides.
    EXPECT_EQ(start.actors[0], ground);
    // Ground was created before the sphere, which is why it takes side 0 here and in the end
    // report.
    EXPECT_EQ(start.actors[1], sphere);
    ASSERT_FALSE(start.points.empty());
    EXPECT_EQ(start.points[0].shapes[0], kit->GetShape(ground, 0));
    EXPECT_EQ(start.points[0].shapes[1], kit->GetShape(sphere, 0));
    // The normal points from the sphere (second) towards the ground (first).
    EXPECT_LT(start.points[0].normal.y, -0.9f);
    EXPECT_NEAR(start.points[0].point.y, 0.0f, 0.05f);
    // The still ground minus the sphere that came down 1.5: sqrt(2 g 1.5) = 5.4 upwards, though the step's solve has
    // already stopped the sphere.
    EXPECT_NEAR(start.preStepRelativeVelocity.y, 5.4f, 0.3f);
    EXPECT_LT(std::fabs(kit->GetLinearVelocity(sphere).y), 1.0f);

    // From here each step must report touch alone: neither a second start nor an end while the
    // sphere settles. The earlier start event has to go first or the loop would trip over it.
    reports.contacts.clear();
    Step(30);
    ASSERT_FALSE(reports.contacts.empty());
    for (const ContactEvent& e : reports.contacts)
        EXPECT_EQ(e.events, (UInt32)kPhysKitNotifyOnTouch);
    // At rest the ground holds the sphere up: the force on the ground is the sphere's weight, downwards.
    EXPECT_NEAR(reports.contacts.back().sumNormalForce.y, -9.81f, 1.0f);

    reports.contacts.clear();
    // Teleporting to y = 10 parts the pair without any collision response. The next step must
    // notice the loss and send one end report, which carries no contact points.
    kit->SetGlobalPosition(sphere, Vector3f(0, 10, 0));
    Step();
    ASSERT_EQ(reports.contacts.size(), 1u);
    EXPECT_EQ(reports.contacts[0].events, (UInt32)kPhysKitNotifyOnEndTouch);
    EXPECT_EQ(reports.contacts[0].actors[0], ground);
    EXPECT_EQ(reports.contacts[0].actors[1], sphere);
    EXPECT_TRUE(reports.contacts[0].points.empty());
    reports.contacts.clear();
    // In these 5 steps the sphere falls only a few centimetres from y = 10, so a report now could
    // only be a repeated end.
    Step(5);
    EXPECT_TRUE(reports.contacts.empty());
}

TEST_F(PhysKitContract, MoreTouchingPairsThanTheScenePoolsAllReportAndHold)
{
    // A ground wide enough for a 20 x 20 grid of spheres: 400 touching pairs, past the scene's pooled 256.
    Static(Box(Vector3f(25, 0.5f, 25)), Vector3f(0, -0.5f, 0));
    // Centres are 2 apart, from -19 to 19, with radius 0.4. Neighbours keep a gap of 1.2 and never
    // touch each other, so the number of pairs is exactly one with the ground for each sphere.
    constexpr int kSide = 20;
    std::vector<PhysKitActor*> spheres;
    for (int i = 0; i < kSide * kSide; i++)
        spheres.push_back(Body(Sphere(0.4f), Vector3f(float(i % kSide) * 2 - 19, 0.45f, float(i / kSide) * 2 - 19)));
    Step(60);
    // A resting sphere reports again in each step, so the set counts spheres rather than events.
    // The second actor is the sphere because the ground was made first.
    std::set<PhysKitActor*> touching;
    for (const ContactEvent& e : reports.contacts)
        touching.insert(e.actors[1]);
    EXPECT_EQ(touching.size(), spheres.size());
    // Reporting is not enough: each pair must also be solved. A sphere whose contact was dropped
    // would sink through the ground, while a held one rests with its centre one radius, 0.4, above
    // it.
    for (PhysKitActor* sphere : spheres)
        EXPECT_NEAR(kit->GetGlobalPosition(sphere).y, 0.4f, 0.05f);
}

// Drops the same sphere three times, changing only its actor group, and compares the kinds of
// event that arrive.
TEST_F(PhysKitContract, ActorGroupsChooseTheReportedEvents)
{
    struct Case
    {
        UInt16 group;
        std::vector<UInt32> expected; // distinct events in order of first appearance
    } cases[] = {
        {0, {}},
        {1, {kPhysKitNotifyOnStartTouch, kPhysKitNotifyOnEndTouch}},
        {2, {kPhysKitNotifyOnStartTouch, kPhysKitNotifyOnTouch, kPhysKitNotifyOnEndTouch}},
    };
    Ground();
    // The spheres land at x = -3, 0 and 3, all on the ground box, which reaches from -5 to 5.
    float x = -3.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.group);
        reports.contacts.clear();
        PhysKitActor* sphere = Body(Sphere(0.5f), Vector3f(x, 1, 0), c.group);
        // The sphere's bottom starts 0.5 above the ground and lands after about 0.32 s, so 80
        // steps (1.6 s) leave plenty of touching steps. The lift to y = 20 then brings out the end
        // event.
        Step(80);
        kit->SetGlobalPosition(sphere, Vector3f(x, 20, 0));
        Step(2);
        // Runs of equal events shrink to one entry: start, touch, touch, end becomes start, touch,
        // end. Only neighbours are merged, so a second start after a touch would show up as an
        // extra entry and fail the comparison.
        std::vector<UInt32> seen;
        for (const ContactEvent& e : reports.contacts)
            if (seen.empty() || seen.back() != e.events)
                seen.push_back(e.events);
        EXPECT_EQ(seen, c.expected);
        // Released only after the end event has been collected, so the next case starts without a
        // touching pair and its reports concern its own sphere.
        kit->ReleaseActor(sphere);
        x += 3.0f;
    }
}

TEST_F(PhysKitContract, TriggerReportsEnterStayLeaveAndDoesNotCollide)
{
    // Half extents of 2, 1 and 2: the zone spans y from -1 to 1. A sphere of radius 0.25 falling
    // from y = 2 overlaps it while its centre is between 1.25 and -1.25.
    PhysKitShapeDesc triggerDesc = Box(Vector3f(2, 1, 2));
    triggerDesc.flags |= kPhysKitTriggerEnable;
    PhysKitActor* zone = Static(triggerDesc, Vector3f(0, 0, 0));
    PhysKitActor* sphere = Body(Sphere(0.25f), Vector3f(0, 2, 0));
    Step(60);
    // Free fall through the zone: no contact, no push.
    EXPECT_LT(kit->GetGlobalPosition(sphere).y, -2.0f);
    // 60 steps of free fall give 9.81 * 1.2 = 11.8 downwards. Any push by the zone on the way
    // would leave the sphere slower than that.
    EXPECT_NEAR(kit->GetLinearVelocity(sphere).y, -9.81f * 60 * kStep, 0.2f);
    EXPECT_TRUE(reports.contacts.empty());

    // Enter, at least one stay, and leave. The checks below read the first, the last and
    // everything between, so with fewer events they would be meaningless.
    ASSERT_GE(reports.triggers.size(), 3u);
    EXPECT_EQ(reports.triggers.front().status, kPhysKitTriggerOnEnter);
    EXPECT_EQ(reports.triggers.back().status, kPhysKitTriggerOnLeave);
    for (size_t i = 1; i + 1 < reports.triggers.size(); i++)
        EXPECT_EQ(reports.triggers[i].status, kPhysKitTriggerOnStay);
    for (const TriggerEvent& e : reports.triggers)
    {
        EXPECT_EQ(e.trigger, kit->GetShape(zone, 0));
        EXPECT_EQ(e.other, kit->GetShape(sphere, 0));
    }
}

// Three bodies fall side by side so that exactly one event is expected in total; any stay, leave
// or trigger-against-trigger report would raise the count.
TEST_F(PhysKitContract, TriggerFlagsChooseStatusesAndTriggersIgnoreEachOther)
{
    PhysKitShapeDesc enterOnly = Box(Vector3f(2, 1, 2));
    // Only the enter flag is set, so this zone must stay silent about the sphere staying in it and
    // leaving it.
    enterOnly.flags |= kPhysKitTriggerOnEnter;
    Static(enterOnly, Vector3f(0, 0, 0));
    PhysKitShapeDesc sphereTrigger = Sphere(0.25f);
    sphereTrigger.flags |= kPhysKitTriggerEnable;
    // At x = 3 the sphere's edge is at 2.75, clear of the zone, which ends at x = 2.
    PhysKitActor* onlyTrigger = Body(sphereTrigger, Vector3f(3, 2, 0)); // a trigger body falling through nothing
    Body(Sphere(0.25f), Vector3f(0, 2, 0));    // a solid body falling through the enter-only zone
    // At x = 0.8 it overlaps the zone but keeps 0.3 clear of the solid sphere at x = 0. Any closer
    // than 0.5 between centres, and this trigger would meet the solid body and add reports of its
    // own.
    Body(sphereTrigger, Vector3f(0.8f, 2, 0)); // a trigger body falling through the zone: trigger against trigger
    Step(60);
    ASSERT_EQ(reports.triggers.size(), 1u);
    EXPECT_EQ(reports.triggers[0].status, kPhysKitTriggerOnEnter);
    // A body with no solid shape still falls, its trigger along with it.
    EXPECT_LT(kit->GetGlobalPosition(onlyTrigger).y, -2.0f);
    Vector3f lo, hi;
    // The actor's position alone would not show a shape left behind, so the bounds of the trigger
    // shape itself are checked as well.
    kit->GetShapeWorldBounds(kit->GetShape(onlyTrigger, 0), lo, hi);
    EXPECT_LT(hi.y, -1.5f);
}

// Takes one resting sphere through the ways of waking it, putting it to sleep again in between.
TEST_F(PhysKitContract, BodiesSleepAtRestAndWakeByCounterForceOrTeleport)
{
    Ground();
    PhysKitActor* sphere = Body(Sphere(0.5f), Vector3f(0, 0.6f, 0));
    EXPECT_FALSE(kit->IsSleeping(sphere));
    Step(150);
    ASSERT_TRUE(kit->IsSleeping(sphere));
    // Exactly zero: a sleeping body keeps no leftover speed from settling.
    EXPECT_EQ(kit->GetLinearVelocity(sphere).y, 0.0f);

    // A wake counter of 0.4 s keeps a resting body awake for 20 steps of 0.02 s, and not much longer.
    kit->WakeUp(sphere, kPhysKitDefaultWakeCounter);
    EXPECT_FALSE(kit->IsSleeping(sphere));
    // 15 steps are 0.3 s, still inside the 0.4 s counter; 15 more make 0.6 s, past it.
    Step(15);
    EXPECT_FALSE(kit->IsSleeping(sphere));
    Step(15);
    EXPECT_TRUE(kit->IsSleeping(sphere));

    // The last argument decides whether the force wakes the body. With false a sleeping body stays
    // asleep, with true it wakes; a force of 1 against a weight of 9.81 cannot lift the sphere
    // either way.
    kit->AddForce(sphere, Vector3f(0, 1, 0), kPhysKitForce, false);
    EXPECT_TRUE(kit->IsSleeping(sphere));
    kit->AddForce(sphere, Vector3f(0, 1, 0), kPhysKitForce, true);
    EXPECT_FALSE(kit->IsSleeping(sphere));

    kit->PutToSleep(sphere);
    EXPECT_TRUE(kit->IsSleeping(sphere));
    kit->SetGlobalPosition(sphere, Vector3f(0, 3, 0));
    EXPECT_FALSE(kit->IsSleeping(sphere));
    // The flag alone could lie, so a few steps check that the woken sphere really falls.
    Step(5);
    EXPECT_LT(kit->GetGlobalPosition(sphere).y, 3.0f);

    // A sleeping body saved and made again sleeps.
    Step(200);
    ASSERT_TRUE(kit->IsSleeping(sphere));
    PhysKitBodyDesc saved;
    kit->SaveBodyToDesc(sphere, saved);
    // Sleep is stored in the saved description as a wake counter of 0.
    EXPECT_EQ(saved.wakeUpCounter, 0.0f);
}

// A scene that nobody simulates serves as a parking place: its actors must keep pose and velocity
// exactly, and can be saved there and made again elsewhere.
TEST_F(PhysKitContract, NeverSteppedSceneKeepsActorsAsTheyAre)
{
    PhysKitScene* parked = kit->CreateScene();
    PhysKitActor* body = Body(Sphere(0.5f), Vector3f(1, 2, 3), 0, parked);
    kit->SetLinearVelocity(body, Vector3f(0, 4, 0));
    // Steps the fixture's scene, not the parked one. The exact comparison with 2.0 below would
    // catch even a single step of gravity or of the upward speed.
    Step(10);
    kit->FlushCaches(parked);
    EXPECT_EQ(kit->GetGlobalPosition(body).y, 2.0f);
    PhysKitBodyDesc saved;
    kit->SaveBodyToDesc(body, saved);
    EXPECT_EQ(saved.linearVelocity.y, 4.0f);

    // Moving it into the stepped scene carries its state along.
    PhysKitActorDesc desc;
    // The pose and the body state are taken before the release, since the old actor cannot be
    // asked afterwards.
    desc.globalPose = kit->GetGlobalPose(body);
    desc.body = &saved;
    kit->ReleaseActor(body);
    PhysKitActor* moved = kit->CreateActor(scene, desc);
    ASSERT_NE(moved, nullptr);
    kit->CreateShape(moved, Sphere(0.5f));
    EXPECT_EQ(kit->GetLinearVelocity(moved).y, 4.0f);
    // No mass update follows the new shape here: the mass comes from the saved body description
    // and adding the shape must not change it.
    EXPECT_EQ(kit->GetMass(moved), saved.mass);
    Step();
    // At 4 upwards, one step of 0.02 s lifts the actor by almost 0.08, so the velocity is not only
    // stored but used by the step.
    EXPECT_GT(kit->GetGlobalPosition(moved).y, 2.0f);
    kit->ReleaseScene(parked);
}

TEST_F(PhysKitContract, CombineModesOfTwoMaterialsDecideTheBounce)
{
    // When the two modes differ, one of them decides for both. Minimum and multiply each win over
    // average, and maximum wins over multiply: 0.2 * 0.6 = 0.12 in the third line, but the larger
    // 0.6 in the last.
    EXPECT_FLOAT_EQ(PhysKitCombine(0.2f, kPhysKitCombineAverage, 0.6f, kPhysKitCombineAverage), 0.4f);
    EXPECT_FLOAT_EQ(PhysKitCombine(0.2f, kPhysKitCombineMin, 0.6f, kPhysKitCombineAverage), 0.2f);
    EXPECT_FLOAT_EQ(PhysKitCombine(0.2f, kPhysKitCombineAverage, 0.6f, kPhysKitCombineMultiply), 0.12f);
    EXPECT_FLOAT_EQ(PhysKitCombine(0.2f, kPhysKitCombineMultiply, 0.6f, kPhysKitCombineMax), 0.6f);

    struct Case
    {
        int ballMode;
        int groundMode;
        // With values 1 and 0 the modes are easy to tell apart: average gives 0.5, minimum and
        // multiply give 0, maximum gives 1.
        float restitution; // of ball 1 and ground 0 combined
    } cases[] = {
        {kPhysKitCombineAverage, kPhysKitCombineAverage, 0.5f},
        {kPhysKitCombineMin, kPhysKitCombineAverage, 0.0f},
        {kPhysKitCombineAverage, kPhysKitCombineMultiply, 0.0f},
        {kPhysKitCombineAverage, kPhysKitCombineMax, 1.0f},
    };
    PhysKitMaterialDesc groundMaterial;
    PhysKitMaterialDesc ballMaterial;
    ballMaterial.restitution = 1.0f;
    UInt16 groundIndex = kit->CreateMaterial(scene, groundMaterial);
    UInt16 ballIndex = kit->CreateMaterial(scene, ballMaterial);
    ASSERT_NE(groundIndex, ballIndex);
    PhysKitShapeDesc groundShape = Box(Vector3f(50, 0.5f, 5));
    groundShape.materialIndex = groundIndex;
    Static(groundShape, Vector3f(0, -0.5f, 0));
    float x = -20.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.restitution);
        groundMaterial.restitutionCombineMode = c.groundMode;
        ballMaterial.restitutionCombineMode = c.ballMode;
        // The materials are changed in place under their old indices. The ground shape was made
        // once before the loop and has to pick up the new combine mode without being made again.
        kit->LoadMaterialFromDesc(scene, groundIndex, groundMaterial);
        kit->LoadMaterialFromDesc(scene, ballIndex, ballMaterial);
        PhysKitShapeDesc ballShape = Sphere(0.25f);
        ballShape.materialIndex = ballIndex;
        // The ball's bottom is 2 above the ground, so it hits at about sqrt(2 * 9.81 * 2) = 6.3
        // after some 32 steps, well within the 60 below.
        PhysKitActor* ball = Body(ballShape, Vector3f(x, 2.25f, 0));
        float impact = 0.0f, rebound = 0.0f;
        for (int i = 0; i < 60; i++)
        {
            // Speed is sampled around each step because the bounce happens inside one. Free fall
            // changes it by about -0.2 a step, so a rise of more than 1 can only be the impact.
            float before = kit->GetLinearVelocity(ball).y;
            Step();
            float after = kit->GetLinearVelocity(ball).y;
            // The impact is the one step whose velocity jumps upwards instead of growing downwards.
            if (after > before + 1.0f && impact == 0.0f)
            {
                // A non-zero impact also marks the bounce as found, so later, smaller bounces do
                // not overwrite it.
                impact = -before;
                // A ball that stops dead may keep a slight downward speed; that counts as no
                // rebound rather than a negative one.
                rebound = std::max(0.0f, after);
            }
        }
        // Makes sure an impact was seen at a plausible speed, and keeps the division below from
        // dividing by 0.
        ASSERT_GT(impact, 5.0f);
        EXPECT_NEAR(rebound / impact, c.restitution, 0.15f);
        kit->ReleaseActor(ball);
        x += 10.0f;
    }
}

TEST_F(PhysKitContract, FrictionFollowsTheMaterialsAndItsSwitch)
{
    PhysKitMaterialDesc rough;
    rough.dynamicFriction = rough.staticFriction = 0.5f;
    // Keeps the friction of 0.5 and only adds the flag, so the difference between the two boxes
    // comes from the switch and not from the numbers. The ground stays rough: the flag on one side
    // is enough.
    PhysKitMaterialDesc frictionless = rough;
    frictionless.flags = kPhysKitMaterialDisableFriction;
    UInt16 roughIndex = kit->CreateMaterial(scene, rough);
    UInt16 slipIndex = kit->CreateMaterial(scene, frictionless);
    PhysKitShapeDesc ground = Box(Vector3f(50, 0.5f, 50));
    ground.materialIndex = roughIndex;
    Static(ground, Vector3f(0, -0.5f, 0));
    PhysKitShapeDesc box = Box(Vector3f(0.5f, 0.5f, 0.5f));
    box.materialIndex = roughIndex;
    PhysKitActor* sliding = Body(box, Vector3f(0, 0.5f, 0));
    box.materialIndex = slipIndex;
    PhysKitActor* slipping = Body(box, Vector3f(0, 0.5f, 10));
    // Lets both boxes settle on the ground before they get their speed. They are 10 apart in z and
    // slide along x, so they do not meet.
    Step(5);
    kit->SetLinearVelocity(sliding, Vector3f(4, 0, 0));
    kit->SetLinearVelocity(slipping, Vector3f(4, 0, 0));
    Step(25); // half a second
    // mu g t = 0.5 * 9.81 * 0.5 = 2.45 lost by the rough box; nothing by the slippery one.
    EXPECT_NEAR(kit->GetLinearVelocity(sliding).x, 4.0f - 2.45f, 0.4f);
    EXPECT_NEAR(kit->GetLinearVelocity(slipping).x, 4.0f, 0.05f);
}

TEST_F(PhysKitContract, StaticFrictionHoldsWhatDynamicFrictionWouldLetSlide)
{
    // A push of 0.4 g on a box of mass 1: more than a dynamic friction of 0.2 resists, less than a static 0.6.
    PhysKitMaterialDesc grippy;
    // With mass 1 the push is 3.9, the static limit 0.6 * 9.81 = 5.9 and the dynamic resistance
    // 0.2 * 9.81 = 2.0. The same push therefore leaves a resting box in place and speeds up a
    // moving one.
    grippy.staticFriction = 0.6f;
    grippy.dynamicFriction = 0.2f;
    PhysKitShapeDesc ground = Box(Vector3f(50, 0.5f, 50));
    ground.materialIndex = kit->CreateMaterial(scene, grippy);
    Static(ground, Vector3f(0, -0.5f, 0));
    PhysKitShapeDesc boxShape = Box(Vector3f(0.5f, 0.5f, 0.5f));
    boxShape.materialIndex = ground.materialIndex;
    PhysKitActor* resting = Body(boxShape, Vector3f(0, 0.5f, 0));
    PhysKitActor* sliding = Body(boxShape, Vector3f(0, 0.5f, 10));
    Step(10);
    // The starting speed is the only difference in treatment between the two boxes; it puts this
    // one under dynamic friction from the start.
    kit->SetLinearVelocity(sliding, Vector3f(2, 0, 0));
    for (int i = 0; i < 25; i++)
    {
        // Applied again before each of the 25 steps, so that the push lasts the whole half second.
        kit->AddForce(resting, Vector3f(0.4f * 9.81f, 0, 0), kPhysKitForce, true);
        kit->AddForce(sliding, Vector3f(0.4f * 9.81f, 0, 0), kPhysKitForce, true);
        Step();
    }
    EXPECT_NEAR(kit->GetGlobalPosition(resting).x, 0.0f, 0.02f);
    // Sliding, it speeds up by (0.4 - 0.2) g over half a second.
    EXPECT_NEAR(kit->GetLinearVelocity(sliding).x, 2.0f + 0.2f * 9.81f * 0.5f, 0.3f);
}

TEST_F(PhysKitContract, GroupCollisionAndPairFlagsLetShapesPass)
{
    // Groups collide unless told otherwise. 0 and 31 are the two ends of the valid range.
    EXPECT_TRUE(kit->GetGroupCollisionFlag(scene, 0, 31));
    PhysKitShapeDesc groundShape = Box(Vector3f(20, 0.5f, 5));
    groundShape.group = 8;
    PhysKitActor* ground = Static(groundShape, Vector3f(0, -0.5f, 0));

    // The switch belongs to the unordered pair: set as (9, 8), it reads back as (8, 9), and group
    // 8 against itself stays on.
    kit->SetGroupCollisionFlag(scene, 9, 8, false);
    EXPECT_FALSE(kit->GetGroupCollisionFlag(scene, 8, 9));
    EXPECT_TRUE(kit->GetGroupCollisionFlag(scene, 8, 8));
    PhysKitShapeDesc ghost = Sphere(0.5f);
    ghost.group = 9;
    PhysKitActor* passing = Body(ghost, Vector3f(-5, 1, 0));
    // A body of two shapes is filtered shape by shape: its ghost passes, its solid sphere lands.
    PhysKitActor* twoShapes = Body(ghost, Vector3f(-10, 1, 0));
    PhysKitShapeDesc solid = Sphere(0.25f);
    // Offset by 2 along x, so the solid sphere hangs beside the ghost at x = -8. It becomes shape
    // 1 of the actor, the ghost being shape 0.
    solid.localPose.position = Vector3f(2, 0, 0);
    kit->CreateShape(twoShapes, solid);
    // Body computed the mass from the ghost alone, so it is worked out again now that both shapes
    // are attached.
    kit->UpdateMassFromShapes(twoShapes, 0.0f, 1.0f);
    PhysKitActor* ignored = Body(Sphere(0.5f), Vector3f(0, 1, 0));
    PhysKitActor* landing = Body(Sphere(0.5f), Vector3f(5, 1, 0));
    // Pair flags work on two single shapes, whatever their groups, and the order in which the
    // shapes are named does not matter, as the next check shows.
    kit->SetShapePairFlags(scene, kit->GetShape(ground, 0), kit->GetShape(ignored, 0), kPhysKitIgnorePair);
    EXPECT_EQ(kit->GetShapePairFlags(scene, kit->GetShape(ignored, 0), kit->GetShape(ground, 0)),
              (UInt32)kPhysKitIgnorePair);
    Step(50);
    EXPECT_LT(kit->GetGlobalPosition(passing).y, -1.0f);
    EXPECT_LT(kit->GetGlobalPosition(ignored).y, -1.0f);
    EXPECT_NEAR(kit->GetGlobalPosition(landing).y, 0.5f, 0.05f);
    Vector3f lo, hi;
    // The body tips over, held up at one end only, so its position says little. The bounds of each
    // shape show that the solid sphere lies on the ground while the ghost has sunk into it.
    kit->GetShapeWorldBounds(kit->GetShape(twoShapes, 1), lo, hi);
    EXPECT_NEAR(lo.y, 0.0f, 0.05f);
    kit->GetShapeWorldBounds(kit->GetShape(twoShapes, 0), lo, hi);
    EXPECT_LT(lo.y, -0.1f);
    // Shapes that pass must not report either: contacts may name only the landed sphere and the
    // two-shape body, and for the latter only its solid shape.
    for (const ContactEvent& e : reports.contacts)
    {
        EXPECT_TRUE(e.actors[1] == landing || e.actors[1] == twoShapes);
        for (const PhysKitContactPoint& p : e.points)
            EXPECT_EQ(p.shapes[1], e.actors[1] == landing ? kit->GetShape(landing, 0) : kit->GetShape(twoShapes, 1));
    }

    // Turned back on, a pair collides again at once.
    kit->SetShapePairFlags(scene, kit->GetShape(ground, 0), kit->GetShape(landing, 0), kPhysKitIgnorePair);
    // The sphere was resting on the ground when its pair was ignored. In 0.4 s it falls about 0.8,
    // from 0.5 to below 0, so a contact that already exists has to be given up too.
    Step(20);
    EXPECT_LT(kit->GetGlobalPosition(landing).y, 0.0f);
    kit->SetShapePairFlags(scene, kit->GetShape(ground, 0), kit->GetShape(landing, 0), 0);
    // Lifted above the ground again first, because by now it has sunk into the box and would not
    // land from above.
    kit->SetGlobalPosition(landing, Vector3f(5, 1, 0));
    Step(50);
    EXPECT_NEAR(kit->GetGlobalPosition(landing).y, 0.5f, 0.05f);

    // One past the last group: the call is refused with an error message.
    kit->SetGroupCollisionFlag(scene, 32, 0, false);
    EXPECT_FALSE(errors.messages.empty());
}

// A kinematic box is driven against a dynamic one, after checking that nothing but its target
// moves it.
TEST_F(PhysKitContract, KinematicActorsMoveToTheirTargetAndPush)
{
    PhysKitActor* pusher = Body(Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0, 0.5f, 0));
    kit->RaiseBodyFlag(pusher, kPhysKitBodyKinematic);
    Ground();
    // The faces start 0.2 apart (0.5 and 0.7), so the pusher is tested alone before it makes
    // contact.
    PhysKitActor* box = Body(Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(1.2f, 0.5f, 0));
    Step(10);
    // Kinematic bodies ignore gravity and forces.
    EXPECT_NEAR(kit->GetGlobalPosition(pusher).y, 0.5f, 1e-5f);
    kit->AddForce(pusher, Vector3f(1000, 0, 0), kPhysKitForce, true);
    Step();
    EXPECT_NEAR(kit->GetGlobalPosition(pusher).x, 0.0f, 1e-5f);
    for (int i = 1; i <= 25; i++)
    {
        // Each target is 0.04 further on and is set anew before its step, which must reach it: 25
        // targets end at x = 1, a speed of 2.
        kit->MoveGlobalPosition(pusher, Vector3f(0.04f * i, 0.5f, 0));
        Step();
    }
    EXPECT_NEAR(kit->GetGlobalPosition(pusher).x, 1.0f, 1e-4f);
    // The pusher's front face ends at 1.5, so a box of half width 0.5 pushed ahead of it has its
    // centre near 2. The margin of 0.1 allows for slight overlap.
    EXPECT_GT(kit->GetGlobalPosition(box).x, 1.9f);
}

TEST_F(PhysKitContract, BodySettingsHoldInTheStep)
{
    // Frozen axes.
    PhysKitActor* frozen = Body(Sphere(0.5f), Vector3f(0, 5, 0));
    // Freezing works in two places: a velocity set along the frozen axis is dropped at once,
    // before any step, and gravity does not move the body along it afterwards. The free x axis
    // still covers 1 * 0.2 s = 0.2.
    kit->RaiseBodyFlag(frozen, kPhysKitBodyFrozenPosY);
    kit->SetLinearVelocity(frozen, Vector3f(1, 3, 0));
    EXPECT_EQ(kit->GetLinearVelocity(frozen).y, 0.0f);
    Step(10);
    EXPECT_EQ(kit->GetGlobalPosition(frozen).y, 5.0f);
    EXPECT_NEAR(kit->GetGlobalPosition(frozen).x, 0.2f, 1e-4f);

    // No gravity.
    PhysKitActor* floating = Body(Sphere(0.5f), Vector3f(10, 5, 0));
    kit->RaiseBodyFlag(floating, kPhysKitBodyDisableGravity);
    Step(10);
    EXPECT_EQ(kit->GetGlobalPosition(floating).y, 5.0f);

    // The angular speed limit, default from the SDK parameter.
    PhysKitActor* spinner = Body(Sphere(0.5f), Vector3f(20, 5, 0));
    EXPECT_EQ(kit->GetMaxAngularVelocity(spinner), 7.0f);
    // The limit takes effect in the step, which cuts 100 down to 7. With the limit raised to 50
    // the speed has to be set again, since the first step has already reduced it.
    kit->SetAngularVelocity(spinner, Vector3f(0, 100, 0));
    Step();
    EXPECT_NEAR(kit->GetAngularVelocity(spinner).y, 7.0f, 1e-3f);
    kit->SetMaxAngularVelocity(spinner, 50.0f);
    kit->SetAngularVelocity(spinner, Vector3f(0, 100, 0));
    Step();
    EXPECT_NEAR(kit->GetAngularVelocity(spinner).y, 50.0f, 1e-3f);

    // Per-actor values read back as set; new actors take the SDK's defaults.
    kit->SetSolverIterationCount(spinner, 12);
    EXPECT_EQ(kit->GetSolverIterationCount(spinner), 12);
    EXPECT_NEAR(kit->GetSleepLinearVelocity(spinner), 0.15f, 1e-6f);
    // The parameter holds the square of the speed: 0.04 gives new actors a threshold of 0.2.
    kit->SetParameter(kPhysKitDefaultSleepLinVelSquared, 0.04f);
    EXPECT_NEAR(kit->GetSleepLinearVelocity(Body(Sphere(1), Vector3f(30, 5, 0))), 0.2f, 1e-6f);

    // Mass from shapes: a 1 x 2 x 3 box of density 1 weighs 6; scaled to a total mass it keeps its centre.
    PhysKitActor* heavy = Body(Box(Vector3f(0.5f, 1, 1.5f)), Vector3f(40, 5, 0));
    // The arguments are density, then total mass, and the one given as 0 is left unused. The half
    // extents 0.5, 1 and 1.5 make a volume of 1 * 2 * 3 = 6.
    kit->UpdateMassFromShapes(heavy, 1.0f, 0.0f);
    EXPECT_NEAR(kit->GetMass(heavy), 6.0f, 1e-4f);
    kit->UpdateMassFromShapes(heavy, 0.0f, 3.0f);
    EXPECT_NEAR(kit->GetMass(heavy), 3.0f, 1e-4f);
    EXPECT_NEAR(kit->GetCMassLocalPosition(heavy).x, 0.0f, 1e-5f);

    // A centre of mass off the actor's origin leaves the actor's pose where it was.
    kit->SetCMassOffsetLocalPosition(heavy, Vector3f(0, 1, 0));
    EXPECT_NEAR(kit->GetGlobalPosition(heavy).y, 5.0f, 1e-5f);
    EXPECT_NEAR(kit->GetCMassGlobalPosition(heavy).y, 6.0f, 1e-5f);
}

TEST_F(PhysKitContract, ContinuousCollisionNeedsASkeletonAndTheSwitch)
{
    // A thin wall and small fast spheres: without continuous collision they pass through it in one step.
    kit->SetGravity(scene, Vector3f());
    Static(Box(Vector3f(0.05f, 5, 5)), Vector3f(0, 0, 0));
    // The corners of an octahedron, each 0.1 from the centre like the surface of the sphere it
    // stands for. Eight triangles use them, three indices each.
    const Vector3f points[6] = {{0, -0.1f, 0}, {-0.1f, 0, 0}, {0, 0, -0.1f}, {0.1f, 0, 0}, {0, 0, 0.1f}, {0, 0.1f, 0}};
    const UInt32 triangles[24] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
    PhysKitCCDSkeleton* skeleton = kit->CreateCCDSkeleton(points, 6, triangles, 8);
    ASSERT_NE(skeleton, nullptr);
    // Fires a sphere from x = -1 at 150 a second, which is 3 per step. The first step ends near x
    // = 2, beyond the wall 0.1 thick, without ever overlapping it at the end of a step.
    auto shoot = [&](bool withSkeleton, float z)
    {
        PhysKitShapeDesc shape = Sphere(0.1f);
        shape.ccdSkeleton = withSkeleton ? skeleton : nullptr;
        PhysKitActor* bullet = Body(shape, Vector3f(-1, 0, z));
        kit->SetLinearVelocity(bullet, Vector3f(150, 0, 0));
        return bullet;
    };
    // With the switch off, a skeleton on the shape must make no difference.
    kit->SetParameter(kPhysKitContinuousCD, 0.0f);
    PhysKitActor* switchedOff = shoot(true, -3);
    PhysKitActor* plain = shoot(false, 0);
    Step(3);
    EXPECT_GT(kit->GetGlobalPosition(switchedOff).x, 1.0f);
    EXPECT_GT(kit->GetGlobalPosition(plain).x, 1.0f);
    kit->SetParameter(kPhysKitContinuousCD, 1.0f);
    PhysKitActor* caught = shoot(true, 3);
    PhysKitActor* stillPlain = shoot(false, 6);
    Step(3);
    // Stopped on the near side of the wall, where without the check it would be some 9 further on
    // after three steps.
    EXPECT_LT(kit->GetGlobalPosition(caught).x, 0.0f);
    EXPECT_GT(kit->GetGlobalPosition(stillPlain).x, 1.0f);
    EXPECT_EQ(kit->GetShapeCCDSkeleton(kit->GetShape(caught, 0)), skeleton);
    // Six points allow indices 0 to 5, so 6 is one too many and no skeleton is made.
    const UInt32 outOfRange[3] = {0, 1, 6};
    EXPECT_EQ(kit->CreateCCDSkeleton(points, 6, outOfRange, 1), nullptr);
}

// Casts rays straight at one given shape, the ground box with its top at y = 0, so from y = 3
// downwards the distance is 3.
TEST_F(PhysKitContract, RaycastAgainstOneShape)
{
    PhysKitActor* ground = Ground();
    PhysKitShape* shape = kit->GetShape(ground, 0);
    PhysKitRaycastHit hit;
    ASSERT_TRUE(kit->RaycastShape(shape, Vector3f(1, 3, 1), Vector3f(0, -1, 0), 10.0f, hit));
    EXPECT_NEAR(hit.distance, 3.0f, 1e-3f);
    EXPECT_NEAR(hit.worldImpact.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.worldNormal.y, 1.0f, 1e-3f);
    EXPECT_EQ(hit.shape, shape);
    // The largest float stands for a ray without end. Its square no longer fits in a float, yet
    // the hit must still be found.
    EXPECT_TRUE(
        kit->RaycastShape(shape, Vector3f(1, 3, 1), Vector3f(0, -1, 0), std::numeric_limits<float>::max(), hit));
    // A ray too short to reach the face and one pointing away are ordinary misses: false, and no
    // error. A length of 0 is a bad argument, refused with one message.
    EXPECT_FALSE(kit->RaycastShape(shape, Vector3f(1, 3, 1), Vector3f(0, -1, 0), 2.5f, hit));
    EXPECT_FALSE(kit->RaycastShape(shape, Vector3f(1, 3, 1), Vector3f(0, 1, 0), 10.0f, hit));
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_FALSE(kit->RaycastShape(shape, Vector3f(1, 3, 1), Vector3f(0, -1, 0), 0.0f, hit));
    EXPECT_EQ(errors.messages.size(), 1u);
}

// Sweeps an actor along a motion without stepping the scene or moving the actor.
TEST_F(PhysKitContract, LinearSweepFindsWhatLiesAlongTheMotion)
{
    PhysKitActor* ground = Ground();
    PhysKitActor* mover = Body(Sphere(0.5f), Vector3f(0, 5, 0));
    PhysKitActor* blocker = Body(Sphere(0.5f), Vector3f(0, 2.5f, 0));
    PhysKitSweepHit hits[4];
    const Vector3f down(0, -10, 0);
    ASSERT_EQ(kit->LinearSweep(mover, down, kPhysKitSweepStatics | kPhysKitSweepDynamics, hits, 4), 1);
    // The time is a fraction of the motion. The spheres touch when their centres are 1 apart, at y
    // = 3.5: 1.5 of the 10 travelled gives 0.15.
    EXPECT_NEAR(hits[0].t, 0.15f, 1e-3f);
    EXPECT_EQ(hits[0].hitShape, kit->GetShape(blocker, 0));
    EXPECT_EQ(hits[0].sweepShape, kit->GetShape(mover, 0));
    EXPECT_NEAR(hits[0].normal.y, 1.0f, 1e-3f);

    ASSERT_EQ(kit->LinearSweep(mover, down, kPhysKitSweepStatics, hits, 4), 1);
    // With dynamic actors left out, the blocker is passed over and the mover reaches the ground
    // with its centre at 0.5: 4.5 / 10 = 0.45.
    EXPECT_NEAR(hits[0].t, 0.45f, 1e-3f);
    EXPECT_EQ(hits[0].hitShape, kit->GetShape(ground, 0));

    ASSERT_EQ(
        kit->LinearSweep(mover, down, kPhysKitSweepStatics | kPhysKitSweepDynamics | kPhysKitSweepAllHits, hits, 4), 2);
    // All hits come back nearest first. With room for only one, as below, the count returned is
    // limited to that room.
    EXPECT_LT(hits[0].t, hits[1].t);
    EXPECT_EQ(
        kit->LinearSweep(mover, down, kPhysKitSweepStatics | kPhysKitSweepDynamics | kPhysKitSweepAllHits, hits, 1), 1);
    // Nothing lies above the mover, so 0 also shows that it does not find its own shape.
    EXPECT_EQ(kit->LinearSweep(mover, Vector3f(0, 10, 0), kPhysKitSweepStatics | kPhysKitSweepDynamics, hits, 4), 0);
}

// A refused call must leave the earlier finite state as it was: a single NaN let into the
// simulation would spread through all later arithmetic on the body.
TEST_F(PhysKitContract, NonFiniteInputIsRefusedAndReported)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PhysKitActor* body = Body(Sphere(0.5f), Vector3f(0, 5, 0));
    // Gives the body a known finite velocity, so the check below can tell a kept value from one
    // that was reset to 0.
    kit->SetLinearVelocity(body, Vector3f(1, 0, 0));
    kit->SetLinearVelocity(body, Vector3f(nan, 0, 0));
    kit->AddForce(body, Vector3f(0, nan, 0), kPhysKitImpulse, true);
    kit->SetGlobalPosition(body, Vector3f(0, nan, 0));
    EXPECT_EQ(kit->GetLinearVelocity(body).x, 1.0f);
    EXPECT_EQ(kit->GetGlobalPosition(body).y, 5.0f);

    PhysKitMaterialDesc material;
    material.dynamicFriction = nan;
    EXPECT_EQ(kit->CreateMaterial(scene, material), kPhysKitInvalidMaterialIndex);
    kit->SetParameter(kPhysKitBounceThreshold, nan);
    // The threshold still has the value it had before the refused call.
    EXPECT_EQ(kit->GetParameter(kPhysKitBounceThreshold), -2.0f);
    kit->Simulate(scene, nan);
    EXPECT_EQ(errors.messages.size(), 4u);
    // An ordinary step after the refused one shows that nothing non-finite was left behind in the
    // scene.
    Step();
    EXPECT_TRUE(std::isfinite(kit->GetGlobalPosition(body).y));
}

// Puts each description to the validity check and to shape creation, which have to agree, then
// reads back and changes the shapes that were made.
TEST_F(PhysKitContract, ShapeDescriptionsAreCheckedAndReadBack)
{
    struct Case
    {
        const char* name;
        PhysKitShapeDesc desc;
        bool valid;
    };
    PhysKitShapeDesc capsule;
    capsule.type = kPhysKitShapeCapsule;
    capsule.radius = 0.5f;
    capsule.height = 1.0f;
    std::vector<Case> cases = {{"box", Box(Vector3f(1, 2, 3)), true},
                               {"flat box", Box(Vector3f(1, 0, 1)), true},
                               {"sphere", Sphere(0.5f), true},
                               {"capsule", capsule, true},
                               {"negative box", Box(Vector3f(-1, 1, 1)), false},
                               {"zero sphere", Sphere(0.0f), false}};
    // Each of the following cases spoils a single field of an otherwise good description, so a
    // refusal can be put down to that field.
    Case nan{"nan pose", Sphere(1), false};
    nan.desc.localPose.position.x = std::numeric_limits<float>::quiet_NaN();
    cases.push_back(nan);
    Case group{"group 32", Sphere(1), false};
    group.desc.group = 32;
    cases.push_back(group);
    Case material{"no material", Sphere(1), false};
    material.desc.materialIndex = kPhysKitInvalidMaterialIndex;
    cases.push_back(material);
    // A capsule needs a height above 0, whereas the box above may have a half extent of 0.
    Case flatCapsule{"flat capsule", capsule, false};
    flatCapsule.desc.height = 0.0f;
    cases.push_back(flatCapsule);

    // No body is set, so the actor is static and its shapes count in the scene's static shape
    // total.
    PhysKitActorDesc actorDesc;
    PhysKitActor* actor = kit->CreateActor(scene, actorDesc);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kit->IsShapeDescValid(c.desc), c.valid);
        EXPECT_EQ(kit->CreateShape(actor, c.desc) != nullptr, c.valid);
    }
    // Box, flat box, sphere and capsule were accepted; a refused shape must not be counted or stay
    // on the actor.
    EXPECT_EQ(kit->GetStaticShapeCount(scene), 4);

    PhysKitShape* box = kit->GetShape(actor, 0);
    kit->SetBoxDimensions(box, Vector3f(2, 2, 2));
    EXPECT_EQ(kit->GetBoxDimensions(box).x, 2.0f);
    Vector3f lo, hi;
    // The actor sits at the origin, so half extents of 2 give bounds from -2 to 2. The bounds have
    // to follow the new size without a step.
    kit->GetShapeWorldBounds(box, lo, hi);
    EXPECT_NEAR(lo.x, -2.0f, 1e-4f);
    EXPECT_NEAR(hi.y, 2.0f, 1e-4f);
    kit->SetShapeFlag(box, kPhysKitTriggerEnable, true);
    EXPECT_EQ(kit->GetShapeFlags(box) & kPhysKitTriggerEnable, (UInt32)kPhysKitTriggerEnable);
    EXPECT_EQ(kit->GetShapeCount(actor), 4);

    // A bad actor description is refused.
    actorDesc.globalPose.position.y = std::numeric_limits<float>::infinity();
    EXPECT_EQ(kit->CreateActor(scene, actorDesc), nullptr);
}

TEST_F(PhysKitContract, ReleasingTouchingActorsEndsTheirPairsSilently)
{
    PhysKitActor* ground = Ground();
    PhysKitActor* sphere = Body(Sphere(0.5f), Vector3f(0, 0.6f, 0));
    ASSERT_TRUE(StepUntilContact());
    // Released between the step and the fetch: the queued report goes with it.
    kit->Simulate(scene, kStep);
    // The step has queued a touch report naming this sphere. Delivering it in the fetch would hand
    // out a pointer to a released actor.
    kit->ReleaseActor(sphere);
    // Removes the start report from the landing, so anything found below was delivered after the
    // release.
    reports.contacts.clear();
    kit->FetchResults(scene);
    Step(3);
    EXPECT_TRUE(reports.contacts.empty());
    EXPECT_EQ(kit->GetActorCount(scene), 1);
    kit->ReleaseActor(ground);
    EXPECT_EQ(kit->GetActorCount(scene), 0);
}

TEST_F(PhysKitContract, ZeroStepMovesNothingButReports)
{
    Ground();
    // Centre at 0.49 with radius 0.5: the sphere starts 0.01 deep in the ground, so there is a
    // contact to find although no time passes. It must not be pushed out either, hence the exact
    // comparison.
    PhysKitActor* sphere = Body(Sphere(0.5f), Vector3f(0, 0.49f, 0));
    kit->Simulate(scene, 0.0f);
    kit->FetchResults(scene);
    EXPECT_EQ(kit->GetGlobalPosition(sphere).y, 0.49f);
    ASSERT_EQ(reports.contacts.size(), 1u);
    EXPECT_EQ(reports.contacts[0].events, (UInt32)kPhysKitNotifyOnStartTouch);
}
// Not a fixture case: the memory of the library must be routed before any of its objects exists.
TEST(PhysKitMemory, LibraryMemoryGoesThroughThePhysicsLabel)
{
    RouteBulletMemoryToEngine();
    // Counts from this point on, so it has to be in place before the kit and the scene allocate
    // anything.
    AllocatorBytesProbe probe(kMemPhysics);
    std::unique_ptr<PhysKit> kit(CreateBulletPhysKit());
    PhysKitScene* scene = kit->CreateScene();
    // A scene's collision pools alone take a few hundred kilobytes.
    EXPECT_GT(probe.GainedBytes(), 200000);
    // The scene goes before the kit that made it, and the kit's memory is given back by the reset.
    kit->ReleaseScene(scene);
    kit.reset();
    // The bound is not 0, which leaves room for memory that stays allocated after the kit is gone,
    // but the bulk taken by the scene must have been returned.
    EXPECT_LT(probe.GainedBytes(), 100000);
}
} // namespace
