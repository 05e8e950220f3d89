/*
 * Checks that a list gives a control the same ID pass after pass while the hints keep their order,
 * and a new one where the order changes. Pass plays one pass by rewinding the position before it
 * draws, so a second call on the same list walks the pairs the first call stored.
 */
#include "Runtime/GUI/IDList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> Pass(IDList& list, const std::vector<int>& hints)
{
    list.ResetIdx();
    std::vector<int> ids;
    for (int hint : hints)
        ids.push_back(list.CalculateNextFromHintList(hint));
    return ids;
}

TEST(IDListTest, SameHintsInTheNextPassGiveTheSameIDs)
{
    IDList list;
    const std::vector<int> first = Pass(list, {7, 7, 3, 9});
    // Fresh IDs in call order, distinct even for equal hints.
    EXPECT_EQ(first[1], first[0] + 1);
    EXPECT_EQ(first[3], first[0] + 3);
    EXPECT_EQ(Pass(list, {7, 7, 3, 9}), first);
    EXPECT_EQ(list.GetPairs().size(), 4u);
}

TEST(IDListTest, AnOutOfOrderHintIsAppendedAndSkipsThePairsBetween)
{
    IDList list;
    const std::vector<int> first = Pass(list, {1, 2, 3});
    list.ResetIdx();
    EXPECT_EQ(list.CalculateNextFromHintList(1), first[0]);
    // Hint 4 matches no pair from position 1 on, so it becomes the fourth pair and the position
    // moves past it, to 4.
    const int fresh = list.CalculateNextFromHintList(4);
    EXPECT_GT(fresh, first[2]);
    EXPECT_EQ(list.GetIdx(), 4);
    // Hint 2 now lies behind the position: it draws a new ID too.
    const int again = list.CalculateNextFromHintList(2);
    EXPECT_NE(again, first[1]);
    EXPECT_EQ(again, fresh + 1);
    EXPECT_EQ(list.GetPairs().size(), 5u);
}

TEST(IDListTest, IDsAreUniqueAcrossListsAndSkipFindsAControlFromThePosition)
{
    IDList a, b;
    const int first = a.CalculateNextFromHintList(5);
    const int second = b.CalculateNextFromHintList(5);
    EXPECT_NE(first, second);
    EXPECT_NE(first, 0);
    EXPECT_EQ(GetGUIControlIDState().nextControlID, second + 1);

    // The pair for 5 exists already, so the rewound pass reuses it and adds two, which makes three
    // pairs.
    const std::vector<int> ids = Pass(a, {5, 6, 7});
    a.ResetIdx();
    EXPECT_EQ(a.SkipToControlID(ids[2]), 2);
    EXPECT_EQ(a.GetIdx(), 2);
    // Behind the position, or unknown: the number of pairs, position kept.
    EXPECT_EQ(a.SkipToControlID(ids[0]), 3);
    EXPECT_EQ(a.SkipToControlID(-1), 3);
    EXPECT_EQ(a.GetIdx(), 2);
}
} // namespace
