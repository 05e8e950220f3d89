#pragma once
// PreloadData: the list, in order, of the assets a scene's shared-asset file loads before the scene's own objects.
// It sits at local ID 1 of that file; the loading thread reads it first and loads what it names.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"

class PreloadData : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(PreloadData, NamedObject, kClassIDPreloadData)
    TAVIX_DECLARE_TRANSFER(PreloadData)
public:
    PreloadData(MemLabel label, SInt32 creationMode);

    EngineVector<PPtr<Object>> m_Assets;

protected:
    ~PreloadData() override = default;
};

void RegisterClass_PreloadData();
