/*
 * Gives a graph search its two working stores, both emptied between searches without freeing
 * memory. The pool hands out nodes in order from a fixed array and chains them by 16-bit index.
 * The open list keeps only pointers to nodes, smallest total first, and owns none of them. When
 * the total of a node in the heap falls, Update must follow, or Pop may return the wrong node.
 */
#include "External/Recast/Detour/NavSearchNodes.h"

#include "External/Recast/Detour/NavAlloc.h"

#include <cstring>
#include <new>

SearchNodePool* SearchNodePool::Create(int capacity, int bucketCount)
{
    // Indices are 16-bit and 0xFFFF ends a chain, so the largest capacity, 65534, has 65533 as its
    // last index. The power of two lets Bucket mask instead of divide.
    if (capacity < 1 || capacity >= 65535 || bucketCount < 1 || (bucketCount & (bucketCount - 1)) != 0)
        return nullptr;
    void* memory = NavAlloc(sizeof(SearchNodePool));
    if (memory == nullptr)
        return nullptr;
    SearchNodePool* pool = new (memory) SearchNodePool();
    pool->m_Nodes = static_cast<SearchNode*>(NavAlloc(sizeof(SearchNode) * capacity));
    pool->m_Next = static_cast<UInt16*>(NavAlloc(sizeof(UInt16) * capacity));
    pool->m_First = static_cast<UInt16*>(NavAlloc(sizeof(UInt16) * bucketCount));
    pool->m_Capacity = capacity;
    pool->m_BucketCount = bucketCount;
    if (pool->m_Nodes == nullptr || pool->m_Next == nullptr || pool->m_First == nullptr)
    {
        Destroy(pool);
        return nullptr;
    }
    pool->Clear();
    return pool;
}

void SearchNodePool::Destroy(SearchNodePool* pool)
{
    if (pool == nullptr)
        return;
    NavFree(pool->m_Nodes);
    NavFree(pool->m_Next);
    NavFree(pool->m_First);
    pool->~SearchNodePool();
    NavFree(pool);
}

void SearchNodePool::Clear()
{
    // Bytes of 0xFF make each bucket kSearchNodeNone. Nodes and m_Next may stay stale, because
    // Acquire rewrites both for a slot before a chain reaches it.
    std::memset(m_First, 0xFF, sizeof(UInt16) * m_BucketCount);
    m_Used = 0;
}

UInt32 SearchNodePool::Bucket(PolyId a) const
{
    a += ~(a << 15);
    a ^= (a >> 10);
    a += (a << 3);
    a ^= (a >> 6);
    a += ~(a << 11);
    a ^= (a >> 16);
    return a & static_cast<UInt32>(m_BucketCount - 1);
}

SearchNode* SearchNodePool::Find(PolyId id) const
{
    for (UInt16 i = m_First[Bucket(id)]; i != kSearchNodeNone; i = m_Next[i])
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
    return nullptr;
}

SearchNode* SearchNodePool::Acquire(PolyId id)
{
    const UInt32 bucket = Bucket(id);
    for (UInt16 i = m_First[bucket]; i != kSearchNodeNone; i = m_Next[i])
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
    if (m_Used >= m_Capacity)
        return nullptr;
    const UInt16 i = static_cast<UInt16>(m_Used++);
    SearchNode& node = m_Nodes[i];
    node.position[0] = node.position[1] = node.position[2] = 0;
    node.cost = node.total = 0;
    node.parentAndFlags = 0;
    node.id = id;
    // The new node becomes the head of its chain, so the old head must be saved before m_First is
    // overwritten.
    m_Next[i] = m_First[bucket];
    m_First[bucket] = i;
    return &node;
}

SearchOpenList* SearchOpenList::Create(int capacity)
{
    if (capacity < 1)
        return nullptr;
    void* memory = NavAlloc(sizeof(SearchOpenList));
    if (memory == nullptr)
        return nullptr;
    SearchOpenList* list = new (memory) SearchOpenList();
    list->m_Heap = static_cast<SearchNode**>(NavAlloc(sizeof(SearchNode*) * (capacity + 1)));
    list->m_Capacity = capacity;
    list->m_Size = 0;
    if (list->m_Heap == nullptr)
    {
        Destroy(list);
        return nullptr;
    }
    return list;
}

void SearchOpenList::Destroy(SearchOpenList* list)
{
    if (list == nullptr)
        return;
    NavFree(list->m_Heap);
    list->~SearchOpenList();
    NavFree(list);
}

void SearchOpenList::BubbleUp(int i, SearchNode* node)
{
    int parent = (i - 1) / 2;
    while (i > 0 && m_Heap[parent]->total > node->total)
    {
        m_Heap[i] = m_Heap[parent];
        i = parent;
        parent = (i - 1) / 2;
    }
    m_Heap[i] = node;
}

// Sinks the hole at i to a leaf by lifting the smaller child each time, without comparing against
// node, then lets BubbleUp raise node from there to its place.
void SearchOpenList::TrickleDown(int i, SearchNode* node)
{
    int child = i * 2 + 1;
    while (child < m_Size)
    {
        if (child + 1 < m_Size && m_Heap[child]->total > m_Heap[child + 1]->total)
            ++child;
        m_Heap[i] = m_Heap[child];
        i = child;
        child = i * 2 + 1;
    }
    BubbleUp(i, node);
}

void SearchOpenList::Push(SearchNode* node)
{
    // The pool holds at most capacity nodes and each is open at most once, so the heap cannot overflow.
    if (m_Size > m_Capacity)
        return;
    ++m_Size;
    BubbleUp(m_Size - 1, node);
}

SearchNode* SearchOpenList::Pop()
{
    if (m_Size == 0)
        return nullptr;
    SearchNode* result = m_Heap[0];
    --m_Size;
    // m_Size is already reduced, so the last entry lies outside the heap and is the node to place
    // again.
    TrickleDown(0, m_Heap[m_Size]);
    return result;
}

void SearchOpenList::Update(SearchNode* node)
{
    // Nodes do not know their heap position, hence the scan. Only BubbleUp runs, so a total that
    // rose would not be sorted; a node not in the heap changes nothing.
    for (int i = 0; i < m_Size; ++i)
        if (m_Heap[i] == node)
        {
            BubbleUp(i, node);
            return;
        }
}
