// The Transform's stored form.

#include "Runtime/GameCode/Transform.h"

#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

namespace
{
// Meta flags the stored type trees carry on the Transform's fields.
constexpr TransferMetaFlags kLocalValueMetaFlags = TransferMetaFlags(0x800);
constexpr TransferMetaFlags kChildrenMetaFlags = TransferMetaFlags(0x10000) | kStrongReference | kHideInEditorMask;
constexpr TransferMetaFlags kFatherMetaFlags = TransferMetaFlags(0x10000) | kHideInEditorMask;
} // namespace

template <class TransferFunction> void Transform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", kLocalValueMetaFlags);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", kLocalValueMetaFlags);
    transfer.Transfer(m_LocalScale, "m_LocalScale", kLocalValueMetaFlags);
    // Whatever the direction, the scale kind follows the scale just moved.
    UpdateScaleKind();

    // A clone gets its hierarchy links from the cloning code, not from the original.
    if (transfer.HasFlag(kSkipGameObjectComponentLink))
        return;
    transfer.Transfer(m_Children, "m_Children", kChildrenMetaFlags);
    transfer.Transfer(m_Father, "m_Father", kFatherMetaFlags);
}

TAVIX_IMPLEMENT_TRANSFER(Transform)
