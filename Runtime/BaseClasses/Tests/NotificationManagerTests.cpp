#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_Calls;

struct Watcher
{
    const char* name;
    NotificationManager* manager = nullptr;
    void* unsubscribeOnCall = nullptr; // user data this watcher removes when called
    Object* lastTarget = nullptr;
};

void Record(Object* target, void* userData)
{
    Watcher& watcher = *static_cast<Watcher*>(userData);
    watcher.lastTarget = target;
    s_Calls.push_back(watcher.name);
    if (watcher.unsubscribeOnCall != nullptr)
        watcher.manager->Unsubscribe(kOnDestroyedComponent, watcher.unsubscribeOnCall);
}

class NotificationManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_Component, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_NotificationManager});
        s_Calls.clear();
        m_TriggerID = kOnTriggerEnter.m_MessageID;
        m_Manager = NewObject<NotificationManager>();
        SetManagerSlot(kNotificationManagerSlot, m_Manager);
    }
    void TearDown() override
    {
        // The watchers live on the test's stack: nobody is told about the clean-up.
        SetManagerSlot(kNotificationManagerSlot, nullptr);
        DestroyObjectsOfClassForTests(Object::kClassID);
        ResetClassRegistry();
        // Other tests of this program expect the unnumbered state of a start-up without this manager.
        kOnDestroyedComponent.m_MessageID = -1;
    }
    NotificationManager* m_Manager = nullptr;
    SInt32 m_TriggerID = 0;
};
} // namespace

TEST_F(NotificationManagerTest, NumbersOnlyTheNotificationsByTheirNames)
{
    // "OnDestroyedComponent" is the only notification, so it ranks first; ordinary messages keep their numbers.
    EXPECT_EQ(kOnDestroyedComponent.m_MessageID, 0);
    EXPECT_EQ(kOnTriggerEnter.m_MessageID, m_TriggerID);
    EXPECT_EQ(NotificationManager::Instance(), m_Manager);
    EXPECT_STREQ(m_Manager->GetName(), "NotificationManager");

    // A message without the notification option has no observers to keep.
    Watcher watcher{"ignored"};
    m_Manager->Subscribe(kOnTriggerEnter, &Record, &watcher, nullptr);
    m_Manager->Notify(kOnTriggerEnter, nullptr);
    EXPECT_EQ(m_Manager->GetObserverCount(kOnTriggerEnter), 0u);
    EXPECT_TRUE(s_Calls.empty());
}

TEST_F(NotificationManagerTest, DestroyingAComponentTellsEveryObserverOfItInOrder)
{
    Component* watched = NewObject<Component>();
    Component* other = NewObject<Component>();
    Watcher first{"first"}, second{"second"}, unrelated{"unrelated"}, nullWatcher{"null"};
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &first, watched);
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &unrelated, other);
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &second, watched);
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &nullWatcher, nullptr);

    DestroyObjectInstance(watched);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(first.lastTarget, watched); // identity only: the object is being destroyed

    // An observer of the null target hears only notifications raised for null.
    s_Calls.clear();
    m_Manager->Notify(kOnDestroyedComponent, nullptr);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"null"}));

    // Without a manager nothing is told and nothing fails.
    s_Calls.clear();
    SetManagerSlot(kNotificationManagerSlot, nullptr);
    DestroyObjectInstance(other);
    EXPECT_TRUE(s_Calls.empty());
}

TEST_F(NotificationManagerTest, UnsubscribeRemovesEveryTargetOfTheUserData)
{
    Component* targets[3] = {NewObject<Component>(), NewObject<Component>(), NewObject<Component>()};
    Watcher watcher{"watcher"}, other{"other"};
    for (Component* target : targets)
        m_Manager->Subscribe(kOnDestroyedComponent, &Record, &watcher, target);
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &other, targets[0]);
    EXPECT_EQ(m_Manager->GetObserverCount(kOnDestroyedComponent), 4u);

    EXPECT_TRUE(m_Manager->Unsubscribe(kOnDestroyedComponent, &watcher));
    EXPECT_FALSE(m_Manager->Unsubscribe(kOnDestroyedComponent, &watcher));
    EXPECT_EQ(m_Manager->GetObserverCount(kOnDestroyedComponent), 1u);
    for (Component* target : targets)
        DestroyObjectInstance(target);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"other"}));
}

TEST_F(NotificationManagerTest, ObserversRemovedByACallbackAreNotCalled)
{
    Component* watched = NewObject<Component>();
    Watcher second{"second"}, third{"third"};
    // The first observer removes the second (as an animation destroyed from a callback would) and itself.
    Watcher first{"first", m_Manager, &second};
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &first, watched);
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &second, watched);
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &third, watched);
    Watcher self{"self", m_Manager, nullptr};
    self.unsubscribeOnCall = &self;
    m_Manager->Subscribe(kOnDestroyedComponent, &Record, &self, watched);

    m_Manager->Notify(kOnDestroyedComponent, watched);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"first", "third", "self"}));
    s_Calls.clear();
    m_Manager->Notify(kOnDestroyedComponent, watched);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"first", "third"}));
}
