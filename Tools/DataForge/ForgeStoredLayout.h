#pragma once
// An object written in a layout of the test's choosing rather than its class's current one: an older version of a
// class, so a reader's conversion is tested on a file the forge wrote. The layout is a struct with a Transfer
// routine that declares the old version and fields; its persistent pointers to objects of the forge are stored as
// any other's:
//
//     struct OldBundle { DECLARE_SERIALIZE(OldBundle) EngineString name; PPtr<Object> main; ... };  // SetVersion(1)
//     forge.AddObjectInLayout(1, kClassIDAssetBundle, std::make_shared<ForgeLayoutOf<OldBundle>>("AssetBundle", old));

#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Tools/DataForge/DataForge.h"

template <class Layout> class ForgeLayoutOf final : public ForgeStoredLayout
{
public:
    // className types the root node, as the class's own tree does.
    ForgeLayoutOf(const char* className, const Layout& value) : m_ClassName(className), m_Value(value) {}

    void BuildTree(TypeTree& tree) const override
    {
        TypeTreeBuilder builder(tree, kNoTransferInstructionFlags);
        builder.EnterNode("Base", m_ClassName, &m_Value, kNoTransferFlags);
        m_Value.Transfer(builder);
        builder.LeaveNode();
    }
    void Write(BinaryWrite& transfer) const override { m_Value.Transfer(transfer); }

private:
    const char* m_ClassName;
    // Transfer routines are not const: the writers only read it.
    mutable Layout m_Value;
};
