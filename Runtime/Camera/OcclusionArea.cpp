/*
 * Sets the defaults and the stored layout of a component that holds a box, two volume flags and a
 * target resolution. Nothing here computes with these values; they are reset, loaded and saved.
 */
#include "Runtime/Camera/OcclusionArea.h"

#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(OcclusionArea, kConcreteClass, &OcclusionArea::InitializeClass, nullptr)

OcclusionArea::OcclusionArea(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

OcclusionArea::~OcclusionArea() = default;

void OcclusionArea::InitializeClass()
{
    // Data saved under the old field name still loads into m_TargetResolution; without this entry
    // its value would not be matched.
    SafeBinaryRead::RegisterRenamedField("OcclusionArea", "m_Resolution", "m_TargetResolution");
}

void OcclusionArea::Reset()
{
    Super::Reset();
    m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_TargetResolution = 0;
    m_IsViewVolume = true;
    m_IsTargetVolume = true;
}

template <class TransferFunction> void OcclusionArea::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    TRANSFER(m_Size);
    TRANSFER(m_Center);
    TRANSFER(m_IsViewVolume);
    TRANSFER(m_IsTargetVolume);
    // Pads after the two bools so that the integer behind them starts aligned; moving a field
    // across this point changes the stored layout.
    transfer.Align();
    TRANSFER(m_TargetResolution);
}

TAVIX_IMPLEMENT_TRANSFER(OcclusionArea)
