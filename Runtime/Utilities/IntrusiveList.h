#pragma once
// Intrusive doubly linked rings for objects that move between lists every frame (behaviours in their update lists,
// active game objects, coroutines, renderers). The link lives inside the object, so joining and leaving a list never
// allocates, and a node leaves its list in constant time without knowing which list holds it.
//
// Usage:
//     struct Behaviour { ListNode<Behaviour> m_Node{this}; };
//     List<Behaviour> list;
//     list.Append(behaviour.m_Node);
//     for (Behaviour& b : list) ...        // the current node may unlink itself during the walk
//     behaviour.m_Node.Unlink();

#include <cstddef>
#include <iterator>

// The link embedded in an object that can be in one list at a time. Both pointers are null while unlinked; a node
// unlinks itself when it is destroyed, so a list never points at a dead object.
class IntrusiveListNode
{
public:
    IntrusiveListNode() = default;
    ~IntrusiveListNode() { Unlink(); }
    IntrusiveListNode(const IntrusiveListNode&) = delete;
    IntrusiveListNode& operator=(const IntrusiveListNode&) = delete;

    // True while the node is in a list.
    bool is_attached() const { return m_Prev != nullptr; }
    // Joins the neighbours and clears the node's own links; nothing when unlinked.
    void Unlink();
    // Links this node right after the other one, in the other's list (first unlinking this one); nothing when the
    // other is unlinked or is this node. Lets a copy join its source's list without knowing the list.
    void LinkAfter(IntrusiveListNode& other);

    IntrusiveListNode* GetPrev() const { return m_Prev; }
    IntrusiveListNode* GetNext() const { return m_Next; }

private:
    friend class IntrusiveList;
    // Links the node (unlinked) between prev and next.
    void LinkBetween(IntrusiveListNode* prev, IntrusiveListNode* next);

    IntrusiveListNode* m_Prev = nullptr;
    IntrusiveListNode* m_Next = nullptr;
};

// A node that knows the object embedding it.
template <class T> class ListNode : public IntrusiveListNode
{
public:
    explicit ListNode(T* owner) : m_Owner(owner) {}

    T* GetOwner() const { return m_Owner; }
    T& operator*() const { return *m_Owner; }
    T* operator->() const { return m_Owner; }

private:
    T* m_Owner;
};

// The head of a ring of nodes: its prev is the last node, its next the first; an empty head points at itself in
// both. Destroying a head unlinks its nodes. Heads are not copyable (nodes point at them); Swap exchanges contents.
class IntrusiveList
{
public:
    IntrusiveList();
    ~IntrusiveList() { Clear(); }
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    bool empty() const { return m_Root.m_Next == &m_Root; }
    // Links the node at the end, first unlinking it from wherever it is; returns it.
    IntrusiveListNode& Append(IntrusiveListNode& node);
    // Links the node before the position, first unlinking it; nothing when both are the same node.
    void InsertBefore(IntrusiveListNode& position, IntrusiveListNode& node);
    // Unlinks every node and leaves the head empty.
    void Clear();
    // Number of nodes, by walking the ring.
    std::size_t Count() const;
    // Moves every node of the other list, in order, to the end of this one; the other list ends empty.
    void AppendAll(IntrusiveList& other);
    // Exchanges the contents of the two heads.
    void Swap(IntrusiveList& other);

    IntrusiveListNode* First() const { return empty() ? nullptr : m_Root.m_Next; }
    IntrusiveListNode* Last() const { return empty() ? nullptr : m_Root.m_Prev; }
    // The head node itself: the end of a walk.
    const IntrusiveListNode* Head() const { return &m_Root; }

private:
    IntrusiveListNode m_Root;
};

// A list of ListNode<T>, iterated as T. The iterator fetches the next node before the current one is handed out, so
// the current node may be unlinked (or moved to another list) during the walk; unlinking other nodes of the list
// during a walk is not supported (swap into a temporary list for that).
template <class T> class List : public IntrusiveList
{
public:
    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator(IntrusiveListNode* node) : m_Node(node), m_Next(node ? node->GetNext() : nullptr) {}
        T& operator*() const { return *static_cast<ListNode<T>*>(m_Node)->GetOwner(); }
        T* operator->() const { return static_cast<ListNode<T>*>(m_Node)->GetOwner(); }
        ListNode<T>& GetNode() const { return *static_cast<ListNode<T>*>(m_Node); }
        iterator& operator++()
        {
            m_Node = m_Next;
            m_Next = m_Node->GetNext();
            return *this;
        }
        bool operator==(const iterator& other) const { return m_Node == other.m_Node; }
        bool operator!=(const iterator& other) const { return m_Node != other.m_Node; }

    private:
        IntrusiveListNode* m_Node;
        IntrusiveListNode* m_Next;
    };

    ListNode<T>& Append(ListNode<T>& node) { return static_cast<ListNode<T>&>(IntrusiveList::Append(node)); }
    void InsertBefore(ListNode<T>& position, ListNode<T>& node) { IntrusiveList::InsertBefore(position, node); }
    void AppendAll(List<T>& other) { IntrusiveList::AppendAll(other); }
    void Swap(List<T>& other) { IntrusiveList::Swap(other); }

    iterator begin() const { return iterator(Head()->GetNext()); }
    iterator end() const { return iterator(const_cast<IntrusiveListNode*>(Head())); }
};
