/*
 * Adds a component type with no serialized state of its own: Transfer only forwards to the base
 * class, so just the Component data is stored.
 */
#include "Runtime/Graphics/LightProbeGroup.h"

#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(LightProbeGroup, kConcreteClass)

LightProbeGroup::LightProbeGroup(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

LightProbeGroup::~LightProbeGroup() = default;

template <class TransferFunction> void LightProbeGroup::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(LightProbeGroup)
