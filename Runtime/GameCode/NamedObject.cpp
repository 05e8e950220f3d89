/*
 * Stores an asset's name and passes it through the transfer functions right after the base class's
 * data.
 */
#include "Runtime/GameCode/NamedObject.h"

#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(NamedObject, kAbstractClass)

void NamedObject::SetName(const char* name)
{
    // The comparison and the assignment below both need a real C string.
    if (name == nullptr)
        name = "";
    if (m_Name != name)
        m_Name = name;
}

template <class TransferFunction> void NamedObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(NamedObject)
// Every asset class's routine starts with this one, from other files.
TAVIX_INSTANTIATE_TRANSFER(NamedObject)
