/*
 * Creates the asset list with the serialization memory label and transfers it after the base
 * class's fields, an order that stored data depends on.
 */
#include "Runtime/Misc/PreloadData.h"

#include "Runtime/Serialize/TransferImplementation.h"

PreloadData::PreloadData(MemLabel label, SInt32 creationMode)
    : NamedObject(label, creationMode), m_Assets(STLAllocator<PPtr<Object>>(kMemSerialization))
{
}

template <class TransferFunction> void PreloadData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Assets);
}

TAVIX_IMPLEMENT_TRANSFER(PreloadData)
TAVIX_IMPLEMENT_OBJECT_CLASS(PreloadData, kConcreteClass)
