/*
 * Turns plain occlusion descriptions into live components. Both functions take the same path:
 * create a reset object, pass null back if that fails, otherwise copy the description through the
 * setters.
 */
#include "Tools/DataForge/ForgeOcclusion.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"

OcclusionArea* ForgeOcclusionArea(const OcclusionAreaForge& description)
{
    OcclusionArea* area = NewResetObject<OcclusionArea>();
    if (area == nullptr)
        return nullptr;
    area->SetCenter(description.center);
    area->SetSize(description.size);
    area->SetTargetResolution(description.targetResolution);
    area->SetIsViewVolume(description.isViewVolume);
    area->SetIsTargetVolume(description.isTargetVolume);
    return area;
}

// Null comes back only when the object could not be created, so callers must check before
// attaching it.
OcclusionPortal* ForgeOcclusionPortal(const OcclusionPortalForge& description)
{
    OcclusionPortal* portal = NewResetObject<OcclusionPortal>();
    if (portal == nullptr)
        return nullptr;
    // Unbound and without a game object, so setting the flag reaches no scene.
    portal->SetOpen(description.open);
    portal->SetCenter(description.center);
    portal->SetSize(description.size);
    return portal;
}
