#pragma once
// The demo's baked light, forged rather than baked: the Ground's lightmap, a sky light with soft contact shadows
// under the Capsule and the Ball, and a probe grid over the play area that reads warm near the Sun and cool far from
// it, which lights the moving objects that ask for probes. The lightmap settings name both.

#include "Runtime/Math/Vector3.h"

class ForgedObjects;
class LightProbes;
class LightmapSettings;
class Mesh;
class Texture2D;

struct DemoLighting
{
    Texture2D* groundLightmap = nullptr;
    LightProbes* probes = nullptr;
    LightmapSettings* settings = nullptr; // single lightmaps, the Ground's as set 0, the probes
};

// Gives the ground mesh a second uv set (its first, so each face maps the whole lightmap) and forges the lightmap of
// its top face as the Ground's transform (position, scale) places it, then the probes and the settings. False (with
// a log) when a texture or the probe asset cannot be made.
bool ForgeDemoLighting(ForgedObjects& objects, Mesh& groundMesh, const Vector3f& groundPosition,
                       const Vector3f& groundScale, DemoLighting& out);
