#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/Tests/ComponentRulesTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedManager.h"

using namespace componentrulestest;

namespace
{
using Names = std::vector<std::string>;

// Looks the ID up and compares addresses only, so a freed object may be passed. The ID must be
// read while the object is still alive.
bool Alive(const Object* object, SInt32 instanceID)
{
    return Object::FindByInstanceID(instanceID) == object && object != nullptr;
}

TEST_F(ComponentRulesTest, DestructionRefusalsLeaveTheObjectAlive)
{
    GameObject* door = NewNode("Door");
    Component* body = AddComponentByClassName(*door, "Rigidbody", nullptr);
    AddComponentByClassName(*door, "HingeJoint", nullptr);
    Component* transform = door->FindComponent<Transform>();
    Object* bundle = Object::CreateObjectOfClass(AssetBundle::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    const SInt32 bodyID = body->GetInstanceID();

    struct Case
    {
        Object* object;
        bool forbidden;
        const char* error;
    };
    // The Rigidbody is refused for two different reasons: first because of the flag, then, with
    // the flag off, because the HingeJoint on the same object needs it.
    const Case cases[] = {
        {body, true,
         "Destroying object immediately is not permitted during physics trigger and contact callbacks. "
         "You must use Destroy instead."},
        {body, false, "Can't remove Rigidbody because HingeJoint depends on it"},
        {transform, false,
         "Can't destroy Transform component. If you want to destroy the game object please call "
         "'Destroy' on the game object instead."},
        {bundle, false,
         "Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy an "
         "asset bundle."},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        const SInt32 instanceID = c.object->GetInstanceID();
        SetDestroyImmediateForbidden(c.forbidden);
        DestroyObjectImmediately(c.object);
        // Cleared at once; otherwise the next case could be refused for the flag and not for its
        // own reason.
        SetDestroyImmediateForbidden(false);
        EXPECT_TRUE(Alive(c.object, instanceID)) << c.error;
        EXPECT_NE(log.Text().find(c.error), std::string::npos) << log.Text();
    }
    EXPECT_EQ(door->GetComponentCount(), 3);

    // The physics step skips the dependency check.
    Events().clear();
    DestroyObjectImmediately(body, true);
    EXPECT_EQ(Object::FindByInstanceID(bodyID), nullptr);
    EXPECT_EQ(ClassesOf(*door), (Names{"Transform", "HingeJoint"}));
    EXPECT_EQ(Events(), (Names{"Rigidbody@Door:deactivate2", "Rigidbody@Door:destroyed", "Rigidbody@Door:freed"}));
}

TEST_F(ComponentRulesTest, HierarchyIsToldEverythingBeforeAnythingIsFreedAndChildrenGoFirst)
{
    GameObject* world = NewNode("World");
    GameObject* root = NewNode("Root", world);
    GameObject* a = NewNode("A", root);
    GameObject* b = NewNode("B", root);
    GameObject* grandchild = NewNode("G", a);
    for (GameObject* gameObject : {root, a, b, grandchild})
        AddComponentByClassName(*gameObject, "Camera", nullptr);
    const SInt32 ids[] = {root->GetInstanceID(), a->GetInstanceID(), b->GetInstanceID(), grandchild->GetInstanceID()};
    Events().clear();

    // Told parents first: Root, A, G, B. Freed children first: G, A, B, Root. The 3 after
    // deactivate comes with the destruction of a whole object; a component destroyed alone gets 2.
    DestroyObjectImmediately(root);
    for (SInt32 id : ids)
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(world->FindComponent<Transform>()->GetChildrenCount(), 0);
    EXPECT_EQ(Events(),
              (Names{"Camera@Root:deactivate3", "Camera@Root:destroyed", "Camera@A:deactivate3", "Camera@A:destroyed",
                     "Camera@G:deactivate3", "Camera@G:destroyed", "Camera@B:deactivate3", "Camera@B:destroyed",
                     "Camera@G:freed", "Camera@A:freed", "Camera@B:freed", "Camera@Root:freed"}));
}

TEST_F(ComponentRulesTest, DestroyingAgainFromInsideADestructionIsRefused)
{
    GameObject* gameObject = NewNode("Twice");
    auto* camera = static_cast<Probe*>(AddComponentByClassName(*gameObject, "Camera", nullptr));
    int reentries = 0;
    // Runs while both the object and the camera are being destroyed, so each of the two calls is
    // refused and logs the message once. A second reentry would mean that a refused call had still
    // sent its notice.
    camera->m_OnDestroyed = [&](Probe& self)
    {
        ++reentries;
        DestroyObjectImmediately(self.ResolveGameObject());
        DestroyObjectImmediately(&self);
    };
    LogCapture log;
    const SInt32 id = gameObject->GetInstanceID();
    DestroyObjectImmediately(gameObject);
    EXPECT_EQ(reentries, 1);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    const std::string text = log.Text();
    const std::string twice = "Destroying object multiple times. Don't use DestroyImmediate on the same object in "
                              "OnDisable or OnDestroy.";
    ASSERT_NE(text.find(twice), std::string::npos);
    EXPECT_NE(text.find(twice, text.find(twice) + 1), std::string::npos);
}

TEST_F(ComponentRulesTest, ComponentThatDestroysItselfWhileDeactivatedEndsTheOuterCallQuietly)
{
    GameObject* gameObject = NewNode("Self");
    auto* camera = static_cast<Probe*>(AddComponentByClassName(*gameObject, "Camera", nullptr));
    const SInt32 id = camera->GetInstanceID();
    // The first deactivation destroys the component from inside; that nested call deactivates it
    // again, and the counter stops the nesting there. The count moves before the destroy, as the
    // component that holds this lambda is gone afterwards.
    camera->m_OnDeactivate = [calls = 0](Probe& self) mutable
    {
        if (calls++ == 0)
            DestroyObjectImmediately(&self);
    };
    Events().clear();
    LogCapture log;
    DestroyObjectImmediately(camera);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(ClassesOf(*gameObject), Names{"Transform"});
    EXPECT_EQ(log.Entries(), 0u) << log.Text();
    // The inner call destroyed it completely; the outer one stopped after the deactivation.
    EXPECT_EQ(Events(), (Names{"Camera@Self:deactivate2", "Camera@Self:deactivate2", "Camera@Self:destroyed",
                               "Camera@Self:freed"}));
}

class ScheduledDestroyTest : public ComponentRulesTest
{
protected:
    // Keeps the component classes of the base fixture and adds the ones the manager needs to be
    // created.
    void RegisterMoreClasses() override
    {
        ComponentRulesTest::RegisterMoreClasses();
        RegisterClass_GameManager();
        RegisterClass_GlobalGameManager();
        RegisterClass_DelayedCallManager();
    }
};

TEST_F(ScheduledDestroyTest, ScheduledDestructionRunsAtTheNextFrameRatePass)
{
    ScopedManager<DelayedCallManager> manager(kDelayedCallManagerSlot);
    GameObject* gameObject = NewNode("Doomed");
    const SInt32 id = gameObject->GetInstanceID();

    ScheduleDestroy(gameObject, 0.0f);
    // A null object is accepted and leaves nothing waiting, as the final count of 0 shows.
    ScheduleDestroy(nullptr, 0.0f);
    EXPECT_NE(Object::FindByInstanceID(id), nullptr);
    // The delay of 0 has passed, but this run point is not in the call's mask.
    manager->Update(kRunStartupFrame);
    EXPECT_NE(Object::FindByInstanceID(id), nullptr);
    manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(manager->GetCallCount(), 0u);
}
} // namespace
