/*
 * Keeps each list as a ring closed by its head node, so linking and unlinking need no case for an
 * empty list or an end. Append, InsertBefore and LinkAfter unlink the node before LinkBetween
 * joins it to two neighbours.
 */
#include "Runtime/Utilities/IntrusiveList.h"

void IntrusiveListNode::Unlink()
{
    if (!is_attached())
        return;
    m_Prev->m_Next = m_Next;
    m_Next->m_Prev = m_Prev;
    m_Prev = nullptr;
    m_Next = nullptr;
}

void IntrusiveListNode::LinkAfter(IntrusiveListNode& other)
{
    if (&other == this || !other.is_attached())
        return;
    Unlink();
    // other.m_Next is read only after Unlink: were this node already right behind other, the
    // earlier value would link it to itself.
    LinkBetween(&other, other.m_Next);
}

void IntrusiveListNode::LinkBetween(IntrusiveListNode* prev, IntrusiveListNode* next)
{
    m_Prev = prev;
    m_Next = next;
    prev->m_Next = this;
    next->m_Prev = this;
}

IntrusiveList::IntrusiveList()
{
    m_Root.m_Prev = &m_Root;
    m_Root.m_Next = &m_Root;
}

IntrusiveListNode& IntrusiveList::Append(IntrusiveListNode& node)
{
    node.Unlink();
    node.LinkBetween(m_Root.m_Prev, &m_Root);
    return node;
}

void IntrusiveList::InsertBefore(IntrusiveListNode& position, IntrusiveListNode& node)
{
    if (&position == &node)
        return;
    node.Unlink();
    node.LinkBetween(position.m_Prev, &position);
}

void IntrusiveList::Clear()
{
    IntrusiveListNode* node = m_Root.m_Next;
    while (node != &m_Root)
    {
        IntrusiveListNode* next = node->m_Next;
        node->m_Prev = nullptr;
        node->m_Next = nullptr;
        node = next;
    }
    m_Root.m_Prev = &m_Root;
    m_Root.m_Next = &m_Root;
}

std::size_t IntrusiveList::Count() const
{
    std::size_t count = 0;
    for (const IntrusiveListNode* node = m_Root.m_Next; node != &m_Root; node = node->m_Next)
        ++count;
    return count;
}

void IntrusiveList::AppendAll(IntrusiveList& other)
{
    if (&other == this || other.empty())
        return;
    IntrusiveListNode* first = other.m_Root.m_Next;
    IntrusiveListNode* last = other.m_Root.m_Prev;
    // Splice the whole chain in one step: the nodes keep their links to each other.
    first->m_Prev = m_Root.m_Prev;
    m_Root.m_Prev->m_Next = first;
    last->m_Next = &m_Root;
    m_Root.m_Prev = last;
    // Without this reset the other head would still point at the moved nodes, and its Clear would
    // walk this ring without meeting its own end.
    other.m_Root.m_Prev = &other.m_Root;
    other.m_Root.m_Next = &other.m_Root;
}

void IntrusiveList::Swap(IntrusiveList& other)
{
    if (&other == this)
        return;
    IntrusiveList temporary;
    // With A, B here and C in other: temporary takes A, B, this list takes C, then other takes A,
    // B.
    temporary.AppendAll(*this);
    AppendAll(other);
    other.AppendAll(temporary);
}
