// The stored form of behaviours.

#include "Runtime/GameCode/Behaviour.h"

#include "Runtime/Serialize/TransferImplementation.h"

template <class TransferFunction> void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", TransferMetaFlags(0x100) | kHideInEditorMask);
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(Behaviour)

// Every behaviour class's routine starts with Behaviour's, from other files.
TAVIX_INSTANTIATE_TRANSFER(Behaviour)
