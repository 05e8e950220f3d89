#pragma once
// TypeTree: one node of the description of a class's serialized layout. A class's tree has one node per field its
// transfer routine transfers, in transfer order and nested as the routine nests them; the root is named "Base" and
// typed with the class name. Files store the trees of their classes (WriteTypeTree / ReadTypeTree); readers compare
// a stored tree with the running class's tree (IsEqualTypeTree) to choose the fast binary reader.
//
// A node owns its children (a list, so the parent pointers of the children stay valid while siblings are added);
// destroying a node destroys its subtree. m_ByteSize is the fixed size of the field's data, -1 when it varies, and
// never includes alignment padding: a node whose size excludes padding carries kChildAligns.
//
// Readers memoise what they work out about a node (which stored child answers which requested field) in a list on
// the node, built on first use. The memos are never copied with a node and are dropped when its children are reset
// or replaced; a tree is not changed in place while readers still use it.

#include "Runtime/Serialize/StoredBytesCursor.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <atomic>

template <typename T> class dynamic_array;

// One memo in a node's list. The reader that made it defines the rest of the record and how to destroy it; kind
// and key tell its memos apart.
struct TypeTreeReadMemo
{
    TypeTreeReadMemo* next = nullptr;
    void (*destroy)(TypeTreeReadMemo* memo) = nullptr;
    UInt32 kind = 0;
    const void* key = nullptr;
};

class TypeTree
{
public:
    using TypeTreeList = EngineList<TypeTree>;

    TypeTree();
    TypeTree(const TypeTree& other);
    TypeTree& operator=(const TypeTree& other);
    ~TypeTree();

    // Back to the state of a new node: default values, empty names, no children.
    void Reset();
    // Appends a default child whose parent is this node and returns it.
    TypeTree& AddChild();
    // True when the AlignAfter flag is set.
    bool AlignsAfter() const { return (m_MetaFlags & kAlignAfter) != 0; }

    TypeTreeList m_Children;
    TypeTree* m_Parent;
    EngineString m_Type;
    EngineString m_Name;
    SInt32 m_ByteSize;
    SInt32 m_Index;
    SInt32 m_IsArray;
    SInt32 m_Version;
    UInt32 m_MetaFlags;
    SInt32 m_ByteOffset;
    void* m_DirectPointer;

    // The newest memo of the node (null when none). Memos are pushed whole with PublishReadMemo and stay unchanged
    // until the node drops them, so readers on several threads may walk the list while one publishes.
    const TypeTreeReadMemo* FirstReadMemo() const { return m_ReadMemos.load(std::memory_order_acquire); }
    void PublishReadMemo(TypeTreeReadMemo* memo) const;

private:
    void ReparentChildren();
    void DropReadMemos();

    mutable std::atomic<TypeTreeReadMemo*> m_ReadMemos{nullptr};
};

// True when both trees describe the same layout: byte size, name, type, version, the AlignAfter bit and the children
// (pairwise, recursively). Index, is-array, byte offset, direct pointer and other meta flags are not compared.
bool IsEqualTypeTree(const TypeTree& a, const TypeTree& b);

// The node reached from root by field names separated by "." ("m_LocalScale.y"), or null. An empty component (a
// trailing or doubled ".") finds nothing.
const TypeTree* FindTypeTreeNodeByPath(const TypeTree& root, const char* path);

// Stored trees. A stored node is: type name and field name (zero-terminated), byte size; format 2: 4 skipped bytes
// and the index; format 3: no index; others: the index; then is-array and version; every format but 3: the meta
// flags; then the child count and the children. ReadTypeTree reads numbers in the cursor's byte order, advances it,
// and refuses (false, with one error, the cursor failed) a tree deeper than 50 levels, a node with more than 5000
// children or more than its bytes can hold, or numbers that run past the end. A name that runs to the end without a
// zero byte is taken up to the end.
bool ReadTypeTree(TypeTree& node, StoredBytesCursor& cursor, SInt32 fileVersion);
// Appends the stored form of the tree in the node layout of the format version, big-endian when swap is set.
void WriteTypeTree(const TypeTree& node, dynamic_array<UInt8>& out, SInt32 fileVersion, bool swap);

// The limits a stored tree must keep.
constexpr int kMaxStoredTypeTreeDepth = 50;
constexpr UInt32 kMaxStoredTypeTreeChildren = 5000;
