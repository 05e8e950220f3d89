/*
 * Turns one run of an object's transfer routine into a tree that describes its stored layout.
 * GenerateTypeTree resets the tree and starts the run; the routine then opens and closes a node
 * around a field, with m_Current as the cursor that EnterNode moves down and LeaveNode moves back
 * up. Sizes and alignment summaries reach the parent on closing, so an EnterNode needs its
 * matching LeaveNode, and a size must be set while its node is still open.
 */
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"

TypeTreeBuilder::TypeTreeBuilder(TypeTree& root, UInt32 flags, const void* objectData, SInt32 objectSize)
    : TransferBase(flags), m_Root(root), m_Current(nullptr), m_ObjectData(static_cast<const UInt8*>(objectData)),
      m_ObjectSize(objectSize), m_NextIndex(0), m_InsideTypelessData(false)
{
}

void TypeTreeBuilder::EnterNode(const char* name, const char* typeName, const void* data, UInt32 metaFlags)
{
    TypeTree* node;
    if (m_Current != nullptr)
    {
        // Flags are inherited downward; the alignment summary belongs to each node alone.
        UInt32 inherited = (metaFlags | m_Current->m_MetaFlags) & ~UInt32(kChildAligns);
        node = &m_Current->AddChild();
        node->m_MetaFlags = inherited;
    }
    else
    {
        node = &m_Root;
        node->m_Parent = nullptr;
        node->m_MetaFlags = metaFlags;
    }
    node->m_Name = name;
    node->m_Type = typeName;
    node->m_ByteSize = 0;

    // Indices number the nodes in the order they open, from 0 at the root. A skipped node gets -1
    // without using up a number, and because flags are inherited its subtree is skipped with it.
    if ((node->m_MetaFlags & kOptionalIndex) != 0 && HasFlag(kOmitOptionalIndices))
        node->m_Index = -1;
    else
        node->m_Index = m_NextIndex++;

    const UInt8* address = static_cast<const UInt8*>(data);
    // Array elements are described through a temporary outside the object, so they fail this range
    // test and keep the default offset of -1. An object size of 0 rejects any address.
    if (m_ObjectData != nullptr && address != nullptr && address >= m_ObjectData &&
        address - m_ObjectData < m_ObjectSize)
        node->m_ByteOffset = SInt32(address - m_ObjectData);
    node->m_DirectPointer = const_cast<void*>(data);
    m_Current = node;
}

void TypeTreeBuilder::LeaveNode()
{
    TypeTree* closed = m_Current;
    TypeTree* parent = closed->m_Parent;
    if (closed == &m_Root || parent == nullptr)
    {
        m_Current = nullptr;
        return;
    }
    if (closed->m_ByteSize == -1 || parent->m_ByteSize == -1)
        parent->m_ByteSize = -1;
    else
        parent->m_ByteSize += closed->m_ByteSize;
    if ((closed->m_MetaFlags & kChildAligns) != 0)
        parent->m_MetaFlags |= kChildAligns;
    m_Current = parent;
}

void TypeTreeBuilder::SetByteSize(SInt32 size)
{
    m_Current->m_ByteSize = size;
}

void TypeTreeBuilder::SetNodeVersion(SInt32 version)
{
    m_Current->m_Version = version;
}

void TypeTreeBuilder::EnterArrayNode(const char* name, const char* typeName, const void* countData, UInt32 metaFlags)
{
    (void)countData;
    EnterNode(name, typeName, nullptr, metaFlags);
    m_Current->m_IsArray = 1;
    SInt32 size = 0;
    EnterNode("size", "SInt32", nullptr, kNoTransferFlags);
    TransferBasicData(size);
    LeaveNode();
}

void TypeTreeBuilder::LeaveArrayNode()
{
    // Overrides the sum built up so far, which is 4 bytes for the size plus one element and would
    // pass for a fixed length. Closing then spreads the -1 to the ancestors.
    m_Current->m_ByteSize = -1;
    LeaveNode();
}

void TypeTreeBuilder::Align()
{
    if (m_Current == nullptr || m_Current->m_Children.empty())
        return;
    // This child is already closed, so its own children do not inherit the flag.
    m_Current->m_Children.back().m_MetaFlags |= kAlignAfter;
    m_Current->m_MetaFlags |= kChildAligns;
}

void TypeTreeBuilder::EnterTypelessData(const char* name, SInt32 count, UInt32 metaFlags)
{
    (void)count;
    EnterNode(name, "TypelessData", nullptr, metaFlags);
    m_Current->m_IsArray = 1;
    EnterNode("size", "SInt32", nullptr, kNoTransferFlags);
    SetByteSize(4);
    LeaveNode();
    EnterNode("data", "UInt8", nullptr, metaFlags);
    SetByteSize(1);
    LeaveNode();
    m_InsideTypelessData = true;
    m_Current->m_ByteSize = -1;
    LeaveNode();
    // Runs after the block is closed, so the mark lands on the block itself and not on its data
    // child.
    Align();
}

void GenerateTypeTree(Object& object, TypeTree& tree, UInt32 flags)
{
    tree.Reset();
    const ClassRecord* record = Object::FindClassRecord(object.GetClassID());
    SInt32 size = record != nullptr ? record->size : 0;
    TypeTreeBuilder builder(tree, flags, &object, size);
    object.TransferTypeTree(builder);
}
