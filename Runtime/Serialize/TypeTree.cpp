/*
 * Implements the type-tree node and the functions that compare, search, read and write whole
 * trees. A node owns its children, which point back at it, so copying has to repair those links.
 * It also owns a linked list of read memos, pushed to atomically and thrown away when the node is
 * reset, assigned, given a child or destroyed. ReadTypeTree and WriteTypeTree visit a parent
 * before its children and must agree on the version-dependent list of fields.
 */
#include "Runtime/Serialize/TypeTree.h"

#include "Runtime/Serialize/StoredBytesCursor.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>

TypeTree::TypeTree() : m_Children(STLAllocator<TypeTree>(kMemTypeTree))
{
    Reset();
}

// The copy starts as a root without a parent and does not take over the source's read memos, which
// belong to the source node.
TypeTree::TypeTree(const TypeTree& other)
    : m_Children(other.m_Children), m_Parent(nullptr), m_Type(other.m_Type), m_Name(other.m_Name),
      m_ByteSize(other.m_ByteSize), m_Index(other.m_Index), m_IsArray(other.m_IsArray), m_Version(other.m_Version),
      m_MetaFlags(other.m_MetaFlags), m_ByteOffset(other.m_ByteOffset), m_DirectPointer(other.m_DirectPointer)
{
    ReparentChildren();
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    if (this == &other)
        return *this;
    // m_Parent is left out of the assignment: the node keeps its place in its own tree while its
    // contents are replaced.
    m_Children = other.m_Children;
    m_Type = other.m_Type;
    m_Name = other.m_Name;
    m_ByteSize = other.m_ByteSize;
    m_Index = other.m_Index;
    m_IsArray = other.m_IsArray;
    m_Version = other.m_Version;
    m_MetaFlags = other.m_MetaFlags;
    m_ByteOffset = other.m_ByteOffset;
    m_DirectPointer = other.m_DirectPointer;
    ReparentChildren();
    DropReadMemos();
    return *this;
}

TypeTree::~TypeTree()
{
    DropReadMemos();
}

// A lock-free push that hands ownership of the memo to this node. A failed exchange loads the
// current head, so next has to be set again on each try. The release half of the exchange makes
// the memo's contents visible to threads that acquire the list.
void TypeTree::PublishReadMemo(TypeTreeReadMemo* memo) const
{
    TypeTreeReadMemo* head = m_ReadMemos.load(std::memory_order_acquire);
    do
        memo->next = head;
    while (!m_ReadMemos.compare_exchange_weak(head, memo, std::memory_order_acq_rel, std::memory_order_acquire));
}

// Detaches the whole list in one step and then destroys it. No other thread may still be using a
// memo from this node at that point.
void TypeTree::DropReadMemos()
{
    TypeTreeReadMemo* memo = m_ReadMemos.exchange(nullptr, std::memory_order_acq_rel);
    while (memo != nullptr)
    {
        // Read before destroy, after which the memo may no longer be touched.
        TypeTreeReadMemo* next = memo->next;
        memo->destroy(memo);
        memo = next;
    }
}

void TypeTree::ReparentChildren()
{
    // One level is enough, because copying a child has already relinked that child's own children.
    for (TypeTree& child : m_Children)
        child.m_Parent = this;
}

void TypeTree::Reset()
{
    m_Children.clear();
    // Resetting also cuts the link upward, so a node reset inside a tree no longer knows its
    // parent.
    m_Parent = nullptr;
    m_Type.clear();
    m_Name.clear();
    m_ByteSize = -1;
    m_Index = -1;
    m_IsArray = 0;
    m_Version = 1;
    m_MetaFlags = 0;
    m_ByteOffset = -1;
    m_DirectPointer = nullptr;
    DropReadMemos();
}

TypeTree& TypeTree::AddChild()
{
    // A memo's answers assume the children it saw.
    DropReadMemos();
    m_Children.emplace_back();
    TypeTree& child = m_Children.back();
    child.m_Parent = this;
    return child;
}

bool IsEqualTypeTree(const TypeTree& a, const TypeTree& b)
{
    // Compares the layout that matters for stored bytes. Index, array mark, offset, pointer and
    // the meta flags other than alignment may differ between equal trees. The equal child counts
    // checked here keep the iterator below in range.
    if (a.m_ByteSize != b.m_ByteSize || a.m_Name != b.m_Name || a.m_Type != b.m_Type || a.m_Version != b.m_Version ||
        a.AlignsAfter() != b.AlignsAfter() || a.m_Children.size() != b.m_Children.size())
        return false;
    auto ia = a.m_Children.begin();
    for (const TypeTree& childB : b.m_Children)
    {
        if (!IsEqualTypeTree(*ia, childB))
            return false;
        ++ia;
    }
    return true;
}

// The path starts at the root's children and leaves out the root's own name. For "m_Pos.x" the
// first round matches the 5 characters "m_Pos", the second looks for "x" among that node's
// children. Of several children with the same name the first one wins.
const TypeTree* FindTypeTreeNodeByPath(const TypeTree& root, const char* path)
{
    const TypeTree* node = &root;
    for (;;)
    {
        const char* separator = std::strchr(path, '.');
        std::size_t length = separator != nullptr ? std::size_t(separator - path) : std::strlen(path);
        const TypeTree* found = nullptr;
        // An empty segment matches nothing, so "", "a." and "a..b" all give null.
        if (length != 0)
        {
            for (const TypeTree& child : node->m_Children)
            {
                if (child.m_Name.size() == length && std::memcmp(child.m_Name.data(), path, length) == 0)
                {
                    found = &child;
                    break;
                }
            }
        }
        if (found == nullptr || separator == nullptr)
            return found;
        node = found;
        path = separator + 1;
    }
}

namespace
{
// The fewest bytes a stored node can take in each layout: two empty names and its numbers, children not counted.
UInt64 MinimumStoredNodeBytes(SInt32 version)
{
    // Each empty name still takes its terminator, hence the 2. The results are 30 bytes for
    // version 2, 18 for version 3 and 26 for the others; a field added to the format must be
    // counted here too.
    const UInt64 numbers = version == 2 ? 7 : version == 3 ? 4 : 6; // 4-byte fields, the child count included
    return 2 + 4 * numbers;
}

// Reads stored trees. Every number is checked against the bytes left: a tree cut short is refused like a tree that
// breaks the limits, with one error.
class StoredTypeTreeReader
{
public:
    StoredTypeTreeReader(StoredBytesCursor& cursor, SInt32 version) : m_Cursor(cursor), m_Version(version) {}

    bool ReadNode(TypeTree& node, int depth)
    {
        m_Cursor.ReadString(node.m_Type);
        m_Cursor.ReadString(node.m_Name);
        m_Cursor.Read(node.m_ByteSize);
        if (m_Version == 2)
            m_Cursor.Skip(4);
        // Version 3 stores neither index nor meta flags, so the node keeps the values it came
        // with: -1 and 0 for a new child.
        if (m_Version != 3)
            m_Cursor.Read(node.m_Index);
        m_Cursor.Read(node.m_IsArray);
        m_Cursor.Read(node.m_Version);
        if (m_Version != 3)
            m_Cursor.Read(node.m_MetaFlags);
        SInt32 childCount = 0;
        // The minimum node size ties the count to the bytes left: in version 3, 100 bytes can hold
        // at most 5 children. The unsigned cast below turns a count of -1 into 4294967295, so one
        // comparison covers negative and excessive counts.
        m_Cursor.ReadCount(childCount, MinimumStoredNodeBytes(m_Version));
        // The root counts as depth 1.
        if (m_Cursor.HasFailed() || depth > kMaxStoredTypeTreeDepth || UInt32(childCount) > kMaxStoredTypeTreeChildren)
            return Fail();
        for (SInt32 i = 0; i < childCount; ++i)
        {
            // The level that failed has already logged the error, so the levels above just pass
            // the result on.
            if (!ReadNode(node.AddChild(), depth + 1))
                return false;
        }
        return true;
    }

private:
    bool Fail()
    {
        ErrorString("Fatal error while reading file. Header is invalid!");
        return m_Cursor.Fail();
    }

    StoredBytesCursor& m_Cursor;
    SInt32 m_Version;
};

// Appends n bytes; the array grows geometrically so that writing a tree stays linear.
void AppendBytes(dynamic_array<UInt8>& out, const void* data, UInt32 n)
{
    UInt32 at = out.size();
    // At least doubles the capacity: with 10 bytes used of 16, appending 10 more needs 20 and
    // reserves 32.
    if (at + n > out.capacity() && !out.reserve(std::max(at + n, out.capacity() * 2)))
        return;
    out.resize_raw(at + n);
    std::memcpy(out.data() + at, data, n);
}

template <typename T> void AppendNumber(dynamic_array<UInt8>& out, T value, bool swap)
{
    // value is a by-value copy, so swapping it leaves the node unchanged.
    if (swap)
        SwapEndianBytes(value);
    AppendBytes(out, &value, sizeof(T));
}

void AppendString(dynamic_array<UInt8>& out, const EngineString& text)
{
    // The extra byte is the terminator, which marks where the name ends since no length is stored.
    AppendBytes(out, text.c_str(), UInt32(text.size()) + 1);
}
} // namespace

bool ReadTypeTree(TypeTree& node, StoredBytesCursor& cursor, SInt32 fileVersion)
{
    // Pass a fresh node: children are appended to those it already has. After a failure it holds
    // whatever was read up to then.
    return StoredTypeTreeReader(cursor, fileVersion).ReadNode(node, 1);
}

void WriteTypeTree(const TypeTree& node, dynamic_array<UInt8>& out, SInt32 fileVersion, bool swap)
{
    AppendString(out, node.m_Type);
    AppendString(out, node.m_Name);
    AppendNumber(out, node.m_ByteSize, swap);
    // Fills the 4 bytes that the reader skips in version 2.
    if (fileVersion == 2)
        AppendNumber(out, SInt32(0), swap);
    if (fileVersion != 3)
        AppendNumber(out, node.m_Index, swap);
    AppendNumber(out, node.m_IsArray, swap);
    AppendNumber(out, node.m_Version, swap);
    if (fileVersion != 3)
        AppendNumber(out, node.m_MetaFlags, swap);
    AppendNumber(out, SInt32(node.m_Children.size()), swap);
    for (const TypeTree& child : node.m_Children)
        WriteTypeTree(child, out, fileVersion, swap);
}
