#include "Runtime/GameCode/CreateGameObject.h"
#include "Runtime/GameCode/Tests/ComponentRulesTestSupport.h"
#include "Testing/LogCapture.h"

using namespace componentrulestest;

namespace
{
using Names = std::vector<std::string>;

TEST_F(ComponentRulesTest, GameObjectIsActiveBeforeItsComponentsAreAdded)
{
    LogCapture log;
    GameObject* gameObject = CreateGameObjectWithComponents("Hero", {"Transform", "Camera", "Camra", "AudioSource"});
    ASSERT_NE(gameObject, nullptr);
    EXPECT_STREQ(gameObject->GetName(), "Hero");
    EXPECT_TRUE(gameObject->IsActive());
    EXPECT_LT(gameObject->GetInstanceID(), 0);
    // The misspelt name is logged as an error and the others are still added.
    EXPECT_EQ(ClassesOf(*gameObject), (Names{"Transform", "Camera", "AudioSource"}));
    EXPECT_NE(log.Text().find("Can't add component because class 'Camra' doesn't exist!"), std::string::npos);
    EXPECT_EQ(Events(), (Names{"Camera@-:reset", "Camera@Hero:awake8", "Camera@Hero:reset", "Camera@Hero:awake4",
                               "AudioSource@-:reset", "AudioSource@Hero:awake8", "AudioSource@Hero:reset",
                               "AudioSource@Hero:awake4"}));
}

TEST_F(ComponentRulesTest, GameObjectMadeInactiveWithFlagsStillGetsItsComponents)
{
    // Transform is not in the list yet comes out first, so index 1 below is the Camera.
    GameObject* gameObject = CreateGameObjectWithFlags("Hidden", false, 1, {"Camera"});
    ASSERT_NE(gameObject, nullptr);
    EXPECT_FALSE(gameObject->IsActive());
    EXPECT_EQ(gameObject->GetHideFlags(), 1);
    EXPECT_EQ(ClassesOf(*gameObject), (Names{"Transform", "Camera"}));
    EXPECT_EQ(gameObject->GetComponentAtIndex(1)->GetHideFlags(), 1);
    EXPECT_EQ(Events(),
              (Names{"Camera@-:reset", "Camera@Hidden:awake0", "Camera@Hidden:reset", "Camera@Hidden:awake4"}));

    // Cleared so that only the direct call is logged: reset first, then awake.
    Events().clear();
    ResetAndAwakeObject(*gameObject->GetComponentAtIndex(1));
    EXPECT_EQ(Events(), (Names{"Camera@Hidden:reset", "Camera@Hidden:awake0"}));
}
} // namespace
