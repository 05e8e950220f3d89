/*
 * Defines how the two test classes are serialized and registers them. One Transfer template per
 * class serves each transfer direction, so the order of its lines is the stored layout, and moving
 * a line changes the bytes.
 */
#include "Tools/DataForge/ForgeFixtures.h"

#include "Runtime/Serialize/TransferExample.h"
#include "Runtime/Serialize/TransferImplementation.h"

ForgeItem::ForgeItem(MemLabel label, SInt32 creationMode) : Object(label, creationMode), m_Numbers(kMemSerialization) {}

template <class TransferFunction> void ForgeItem::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    TRANSFER(m_Value);
    TRANSFER(m_Flag);
    // After the 4-byte value and the 1-byte flag the short would start 5 bytes in; the padding
    // moves it to an aligned place.
    transfer.Align();
    TRANSFER(m_Short);
    transfer.Align();
    TRANSFER(m_Scale);
    TRANSFER(m_Stamp);
    TRANSFER(m_Name);
    transfer.Align();
    TRANSFER(m_Numbers);
    TRANSFER(m_Link);
}

TAVIX_IMPLEMENT_TRANSFER(ForgeItem)
TAVIX_IMPLEMENT_OBJECT_CLASS(ForgeItem, kConcreteClass)

ForgeSmallItem::ForgeSmallItem(MemLabel label, SInt32 creationMode) : Object(label, creationMode) {}

// The fields take 4 + 4 + 8 bytes, so the 8-byte key already starts at offset 8 and no padding is
// needed.
template <class TransferFunction> void ForgeSmallItem::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Index);
    TRANSFER(m_Weight);
    TRANSFER(m_Key);
}

TAVIX_IMPLEMENT_TRANSFER(ForgeSmallItem)
TAVIX_IMPLEMENT_OBJECT_CLASS(ForgeSmallItem, kConcreteClass)

void RegisterForgeFixtureClasses()
{
    RegisterClass_TransferExample();
    RegisterClass_ForgeItem();
    RegisterClass_ForgeSmallItem();
}
