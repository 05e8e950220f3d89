#pragma once
// The storage of a search: a pool of nodes found by polygon id through a small hash, and the open list, a binary
// heap on the nodes' totals. Both are sized once and reused by every search.

#include "External/Recast/Detour/NavTileSet.h"

constexpr UInt32 kSearchNodeParentMask = 0x3FFFFFFFu;
constexpr UInt32 kSearchNodeOpen = 0x40000000u;
constexpr UInt32 kSearchNodeClosed = 0x80000000u;
constexpr UInt16 kSearchNodeNone = 0xFFFF;

struct SearchNode
{
    float position[3];
    float cost;
    float total;
    // Parent's pool index + 1 in the low 30 bits (0: none), then the open and closed flags.
    UInt32 parentAndFlags;
    PolyId id;

    UInt32 Parent() const { return parentAndFlags & kSearchNodeParentMask; }
    void SetParent(UInt32 parent) { parentAndFlags = (parentAndFlags & ~kSearchNodeParentMask) | parent; }
    bool Is(UInt32 flag) const { return (parentAndFlags & flag) != 0; }
    void Set(UInt32 flag) { parentAndFlags |= flag; }
    void Clear(UInt32 flag) { parentAndFlags &= ~flag; }
};

class SearchNodePool
{
public:
    // Null on failure. Capacity below 65535, bucket count a power of two.
    static SearchNodePool* Create(int capacity, int bucketCount);
    static void Destroy(SearchNodePool* pool);

    void Clear();
    // The node of the id, or a fresh one; null when every node is in use.
    SearchNode* Acquire(PolyId id);
    SearchNode* Find(PolyId id) const;
    // Index + 1 of a node (0 for null), and back.
    UInt32 IndexOf(const SearchNode* node) const { return node != nullptr ? UInt32(node - m_Nodes) + 1 : 0; }
    SearchNode* NodeAt(UInt32 index) const { return index != 0 ? &m_Nodes[index - 1] : nullptr; }
    int GetCapacity() const { return m_Capacity; }
    int GetUsedCount() const { return m_Used; }

private:
    UInt32 Bucket(PolyId id) const;

    SearchNode* m_Nodes;
    UInt16* m_Next;
    UInt16* m_First;
    int m_Capacity;
    int m_BucketCount;
    int m_Used;
};

class SearchOpenList
{
public:
    static SearchOpenList* Create(int capacity);
    static void Destroy(SearchOpenList* list);

    void Clear() { m_Size = 0; }
    bool Empty() const { return m_Size == 0; }
    void Push(SearchNode* node);
    SearchNode* Pop();
    // Re-sorts a node whose total fell.
    void Update(SearchNode* node);
    int GetCapacity() const { return m_Capacity; }

private:
    void BubbleUp(int i, SearchNode* node);
    void TrickleDown(int i, SearchNode* node);

    SearchNode** m_Heap;
    int m_Capacity;
    int m_Size;
};
