/*
 * Exercises a circular intrusive list, whose links live inside the listed objects and whose ring
 * is closed by a head node in the list. Values() reads a list through its iterators, while
 * ExpectRingIsConsistent() follows the raw links from the head, so a test that uses both notices a
 * wrong order as well as a wrong back link. Appending a node that already belongs to a list takes
 * it out of its old place first. Destroying a node or a list undoes the links to it.
 */
#include "Runtime/Utilities/IntrusiveList.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace
{
struct Item
{
    explicit Item(int value) : m_Value(value) {}
    int m_Value;
    // The node is given its owner's address, which lets iteration over the list yield Item
    // references instead of bare nodes.
    ListNode<Item> m_Node{this};
};

std::vector<int> Values(const List<Item>& list)
{
    std::vector<int> values;
    for (const Item& item : list)
        values.push_back(item.m_Value);
    return values;
}

// Every node's links agree with its neighbours' and the ring closes at the head.
void ExpectRingIsConsistent(const IntrusiveList& list)
{
    const IntrusiveListNode* head = list.Head();
    const IntrusiveListNode* node = head;
    // The walk starts on the head, so the test has to come last. An empty list takes one pass, in
    // which the head must be its own next and previous node.
    do
    {
        // A null link ends this helper before the following lines use it; the calling test still
        // goes on.
        ASSERT_NE(node->GetNext(), nullptr);
        EXPECT_EQ(node->GetNext()->GetPrev(), node);
        node = node->GetNext();
    } while (node != head);
}
} // namespace

TEST(IntrusiveListTest, AppendInsertBeforeAndCountKeepOrder)
{
    // Declared before the list and so destroyed after it: the list's destructor detaches nodes
    // that still exist.
    Item a(1), b(2), c(3);
    List<Item> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(&list.Append(a.m_Node), &a.m_Node);
    list.Append(c.m_Node);
    // The first argument is the node already in the list, the second is the one put in front of
    // it.
    list.InsertBefore(c.m_Node, b.m_Node);
    list.InsertBefore(b.m_Node, b.m_Node); // same node: nothing
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.First(), &a.m_Node);
    EXPECT_EQ(list.Last(), &c.m_Node);
    ExpectRingIsConsistent(list);

    // Re-appending a member moves it to the end.
    list.Append(a.m_Node);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 1}));
    ExpectRingIsConsistent(list);
}

TEST(IntrusiveListTest, AppendMovesANodeOutOfAnotherList)
{
    Item a(1), b(2);
    List<Item> first, second;
    first.Append(a.m_Node);
    first.Append(b.m_Node);
    second.Append(a.m_Node);
    // The node holds a single pair of links, so it can be in one list at a time: joining the
    // second has to close the gap it leaves in the first.
    EXPECT_EQ(Values(first), (std::vector<int>{2}));
    EXPECT_EQ(Values(second), (std::vector<int>{1}));
    ExpectRingIsConsistent(first);
    ExpectRingIsConsistent(second);
}

TEST(IntrusiveListTest, UnlinkDetachesAndIsHarmlessWhenDetached)
{
    Item a(1), b(2), c(3);
    List<Item> list;
    list.Append(a.m_Node);
    list.Append(b.m_Node);
    list.Append(c.m_Node);
    b.m_Node.Unlink();
    EXPECT_FALSE(b.m_Node.is_attached());
    EXPECT_EQ(b.m_Node.GetPrev(), nullptr);
    EXPECT_EQ(b.m_Node.GetNext(), nullptr);
    b.m_Node.Unlink();
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    ExpectRingIsConsistent(list);
}

TEST(IntrusiveListTest, TheCurrentNodeMayLeaveDuringAWalk)
{
    std::deque<Item> items; // nodes are not movable
    for (int i = 0; i < 6; ++i)
        items.emplace_back(i);
    List<Item> list, odd;
    for (Item& item : items)
        list.Append(item.m_Node);

    std::vector<int> visited;
    // The body may unlink the current node or move it to another list, so the step to the next
    // node can't depend on the current node's links afterwards. Here 0 and 3 are unlinked, 1 and 5
    // move to odd, and 2 and 4 stay; a step taken through 1 after its move would end up in odd's
    // ring.
    for (Item& item : list)
    {
        visited.push_back(item.m_Value);
        if (item.m_Value % 3 == 0)
            item.m_Node.Unlink();
        else if (item.m_Value % 2 == 1)
            odd.Append(item.m_Node);
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Values(list), (std::vector<int>{2, 4}));
    EXPECT_EQ(Values(odd), (std::vector<int>{1, 5}));
    ExpectRingIsConsistent(list);
    ExpectRingIsConsistent(odd);
}

TEST(IntrusiveListTest, ClearLeavesEveryFormerNodeDetached)
{
    Item a(1), b(2);
    List<Item> list;
    list.Append(a.m_Node);
    list.Append(b.m_Node);
    // Resetting the head alone would not do: each node's own links must be cleared too, or
    // is_attached() would stay true.
    list.Clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(a.m_Node.is_attached());
    EXPECT_FALSE(b.m_Node.is_attached());
    ExpectRingIsConsistent(list);
}

TEST(IntrusiveListTest, AppendAllMovesInOrderAndEmptiesTheOther)
{
    Item a(1), b(2), c(3), d(4);
    List<Item> list, other, empty;
    list.Append(a.m_Node);
    other.Append(b.m_Node);
    other.Append(c.m_Node);
    other.Append(d.m_Node);

    // The other list has no first or last node to splice in, so this must leave the ring as it is.
    list.AppendAll(empty);
    EXPECT_EQ(Values(list), (std::vector<int>{1}));

    list.AppendAll(other);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(other.empty());
    ExpectRingIsConsistent(list);
    ExpectRingIsConsistent(other);

    // Into an empty list.
    empty.AppendAll(list);
    EXPECT_EQ(Values(empty), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(list.empty());
    ExpectRingIsConsistent(empty);
}

TEST(IntrusiveListTest, SwapRepairsTheLinksToTheNewHead)
{
    Item a(1), b(2), c(3);
    List<Item> list, other;
    list.Append(a.m_Node);
    list.Append(b.m_Node);
    other.Append(c.m_Node);

    // The end nodes point at their head by address. Exchanging only the links stored in the two
    // heads would leave those nodes pointing at the wrong list.
    list.Swap(other);
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
    EXPECT_EQ(Values(other), (std::vector<int>{1, 2}));
    ExpectRingIsConsistent(list);
    ExpectRingIsConsistent(other);

    // With an empty list: this one ends empty, the other holds the nodes, whose first and last link to its head.
    List<Item> empty;
    other.Swap(empty);
    EXPECT_TRUE(other.empty());
    ExpectRingIsConsistent(other);
    EXPECT_EQ(Values(empty), (std::vector<int>{1, 2}));
    EXPECT_EQ(a.m_Node.GetPrev(), empty.Head());
    EXPECT_EQ(b.m_Node.GetNext(), empty.Head());
    ExpectRingIsConsistent(empty);
}

TEST(IntrusiveListTest, DestroyingANodeOrAHeadLeavesNoDanglingLinks)
{
    Item a(1);
    List<Item> list;
    list.Append(a.m_Node);
    {
        // The inner scope destroys b while it is still linked, so its destructor has to join a to
        // the head again.
        Item b(2);
        list.Append(b.m_Node);
    }
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
    ExpectRingIsConsistent(list);
    {
        // Appending moves a out of list, then the temporary head dies with a still in it. That
        // leaves a detached and list empty.
        List<Item> temporary;
        temporary.Append(a.m_Node);
    }
    EXPECT_FALSE(a.m_Node.is_attached());
    EXPECT_TRUE(list.empty());
}
