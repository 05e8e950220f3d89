#pragma once
// LightProbeGroup: the component that places light probes for baking. The player keeps nothing of it: the baked
// probes reach the scene through the LightProbes asset that LightmapSettings names.

#include "Runtime/GameCode/Component.h"
#include "Runtime/Serialize/TransferMacros.h"

class LightProbeGroup : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(LightProbeGroup, Component, kClassIDLightProbeGroup)
    TAVIX_DECLARE_TRANSFER(LightProbeGroup)
public:
    LightProbeGroup(MemLabel label, SInt32 creationMode);

protected:
    ~LightProbeGroup() override;
};

// Registers the class with the class registry.
void RegisterClass_LightProbeGroup();
