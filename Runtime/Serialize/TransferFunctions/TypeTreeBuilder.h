#pragma once
// TypeTreeBuilder: the back end that records a type-tree node for every field a transfer routine transfers instead
// of moving data. The caller gives the root node; the first EnterNode fills the root itself, later ones append
// children to the current node. Sizes add up as nodes close (-1 once any part varies); kAlignAfter marks the
// fields after which the sequential back ends pad, and kChildAligns climbs from such a field to the root.

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

class Object;

class TypeTreeBuilder : public TransferBase
{
public:
    // objectData / objectSize: the object whose fields are recorded, so that fields inside it get m_ByteOffset.
    TypeTreeBuilder(TypeTree& root, UInt32 flags, const void* objectData = nullptr, SInt32 objectSize = 0);

    static constexpr bool IsGeneratingTypeTree() { return true; }

    // --- What transfer routines call ---
    template <typename T> void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        EnterNode(name, SerializeTraits<T>::GetTypeString(), &data, metaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        LeaveNode();
    }
    // A 32-bit field under the type name its stored layout gives it ("int" or "unsigned int").
    template <typename Integer>
    void TransferAsInt(Integer& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        EnterNode(name, StoredIntTypeName<Integer>(), &data, metaFlags);
        TransferBasicData(data);
        LeaveNode();
    }
    void SetVersion(SInt32 version)
    {
        TransferBase::SetVersion(version);
        SetNodeVersion(version);
    }
    void Align();
    // A raw byte block: "TypelessData" {size, data}, always followed by padding.
    void TransferTypeless(const char* name, dynamic_array<UInt8>& bytes, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        EnterTypelessData(name, SInt32(bytes.size()), metaFlags);
        EndTypelessData();
    }

    // --- What SerializeTraits call ---
    template <typename T> void TransferBasicData(T&) { SetByteSize(SInt32(sizeof(T))); }
    template <typename Container> void TransferSTLStyleArray(Container&, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        // The element node describes one element whether or not the container holds any.
        using Element = typename NonConstContainerValueType<typename Container::value_type>::Type;
        EnterArrayNode("Array", "Array", nullptr, metaFlags);
        Element element{};
        Transfer(element, "data", metaFlags);
        LeaveArrayNode();
    }
    template <typename Container>
    void TransferSTLStyleMap(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        TransferSTLStyleArray(data, metaFlags);
    }
    template <typename T> void TransferPPtr(PPtr<T>&)
    {
        SInt32 fileID = 0;
        SInt32 pathID = 0;
        Transfer(fileID, "m_FileID", kHideInEditorMask);
        Transfer(pathID, "m_PathID", kHideInEditorMask);
    }

    // --- Node construction ---
    void EnterNode(const char* name, const char* typeName, const void* data, UInt32 metaFlags);
    void LeaveNode();
    void SetByteSize(SInt32 size);
    void SetNodeVersion(SInt32 version);
    void EnterArrayNode(const char* name, const char* typeName, const void* countData, UInt32 metaFlags);
    void LeaveArrayNode();
    void EnterTypelessData(const char* name, SInt32 count, UInt32 metaFlags);
    void EndTypelessData() { m_InsideTypelessData = false; }

    TypeTree* GetCurrentNode() const { return m_Current; }

private:
    TypeTree& m_Root;
    TypeTree* m_Current;
    const UInt8* m_ObjectData;
    SInt32 m_ObjectSize;
    SInt32 m_NextIndex;
    bool m_InsideTypelessData;
};

// Resets tree to a default node and records the object's layout into it through its TransferTypeTree entry.
void GenerateTypeTree(Object& object, TypeTree& tree, UInt32 flags);
