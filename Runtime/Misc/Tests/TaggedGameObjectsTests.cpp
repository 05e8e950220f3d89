/*
 * Checks the lookup of game objects by tag: the single form returns the first match and the list
 * form returns every match, both in the order of the active list. Objects are made through the
 * transform fixture and tagged here, and whether they are active decides if they can be found.
 */
#include "Runtime/Misc/TaggedGameObjects.h"

#include "Runtime/GameCode/Tests/TransformTestSupport.h"

#include <vector>

namespace
{
constexpr UInt32 kPlayer = 6;
constexpr UInt32 kFinish = 2;

class TaggedGameObjectsTest : public transformtest::TransformTest
{
protected:
    GameObject* New(const char* name, UInt32 tag)
    {
        GameObject* gameObject = NewTransform(name)->ResolveGameObject();
        gameObject->SetTag(tag);
        return gameObject;
    }

    static std::vector<GameObject*> All(UInt32 tag)
    {
        // The result is copied into a standard vector so that an expectation can compare it with a
        // literal list.
        EngineVector<GameObject*> found;
        FindGameObjectsWithTag(tag, found);
        return std::vector<GameObject*>(found.begin(), found.end());
    }
};

TEST_F(TaggedGameObjectsTest, OnlyActiveCarriersOfTheTagInListOrder)
{
    GameObject* first = New("First", kPlayer);
    // Another tag between the two carriers shows that the search filters and does not stop at the
    // first mismatch.
    New("Goal", kFinish);
    GameObject* second = New("Second", kPlayer);
    GameObject* resting = New("Resting", kPlayer);
    resting->MakeInactive(kDeactivateByCode);
    New("Plain", 0);

    EXPECT_EQ(FindGameObjectWithTag(kPlayer), first);
    EXPECT_EQ(All(kPlayer), (std::vector<GameObject*>{first, second}));
    // A game object joins the end of the list when it becomes active again.
    first->MakeInactive(kDeactivateByCode);
    first->MakeActive();
    EXPECT_EQ(FindGameObjectWithTag(kPlayer), second);
    EXPECT_EQ(All(kPlayer), (std::vector<GameObject*>{second, first}));

    // Untagged game objects are never found, and a tag only inactive ones carry finds nothing.
    EXPECT_EQ(FindGameObjectWithTag(0), nullptr);
    EXPECT_TRUE(All(0).empty());
    New("Hidden", 7)->MakeInactive(kDeactivateByCode);
    EXPECT_EQ(FindGameObjectWithTag(7), nullptr);
    EXPECT_TRUE(All(7).empty());
}
} // namespace
