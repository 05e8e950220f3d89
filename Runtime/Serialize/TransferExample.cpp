/*
 * Lists the fields once, base class first, in stored order; the macro at the end turns this one
 * template into the entries of every back end.
 */
#include "Runtime/Serialize/TransferExample.h"

#include "Runtime/Serialize/TransferImplementation.h"

TransferExample::TransferExample(MemLabel label, SInt32 creationMode)
    : Object(label, creationMode), m_Samples(kMemSerialization), m_Bytes(kMemSerialization)
{
}

template <class TransferFunction> void TransferExample::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);

    TRANSFER(m_Enabled);
    TRANSFER(m_Layer);
    // Two one-byte fields precede this, so from a multiple of 4 it adds two bytes before
    // m_Priority.
    transfer.Align();
    TRANSFER(m_Priority);
    transfer.Align();
    TRANSFER(m_Mask);
    TRANSFER(m_Stamp);
    TRANSFER(m_Weight);
    TRANSFER(m_Precise);

    TRANSFER(m_Title);
    transfer.Align();
    TRANSFER(m_Range);
    TRANSFER(m_Ranges);
    TRANSFER(m_Samples);
    TRANSFER(m_Tags);
    transfer.Align();
    TRANSFER(m_Lookup);
    transfer.Align();
    // Count and elements take 4 bytes each, so no Align is needed.
    TRANSFER(m_Ids);

    // The target is a dependency (it travels with this object); the links are mere references.
    transfer.Transfer(m_Target, "m_Target", kStrongReference);
    TRANSFER(m_Links);

    transfer.TransferTypeless("m_Bytes", m_Bytes);
}

TAVIX_IMPLEMENT_TRANSFER(TransferExample)
TAVIX_IMPLEMENT_OBJECT_CLASS(TransferExample, kConcreteClass)
