#pragma once
// Occlusion areas and portals for data files, made from plain descriptions into live components that a DataForge
// writes like any other. They are made without a game object; the caller attaches them and destroys them after
// writing.
//
//     OcclusionPortalForge door;
//     door.open = false;
//     doorObject.AttachComponent(*ForgeOcclusionPortal(door));

#include "Runtime/Math/Vector3.h"

class OcclusionArea;
class OcclusionPortal;

struct OcclusionAreaForge
{
    Vector3f center = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f size = Vector3f(1.0f, 1.0f, 1.0f);
    int targetResolution = 0;
    bool isViewVolume = true;
    bool isTargetVolume = true;
};

struct OcclusionPortalForge
{
    bool open = true;
    Vector3f center = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f size = Vector3f(1.0f, 1.0f, 1.0f);
};

OcclusionArea* ForgeOcclusionArea(const OcclusionAreaForge& description);
OcclusionPortal* ForgeOcclusionPortal(const OcclusionPortalForge& description);
