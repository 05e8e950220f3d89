#pragma once
// Terrain assets for data files: a TerrainData of rolling hills (octaves of gradient noise), painted with splat
// layers by height and slope, made into a live engine object that a DataForge writes like any other:
//
//     TerrainForge hills;
//     hills.resolution = 129;
//     hills.size = Vector3f(200, 30, 200);
//     hills.layers = {{grassTexture, Vector2f(10, 10)}, {rockTexture, Vector2f(8, 8)}};
//     TerrainData* data = ForgeTerrainData(hills);
//
// Details and trees are optional: detail prototypes painted over the grid by noise, and trees scattered over the
// ground from the tree prototypes, in turn:
//
//     hills.detailResolution = 64;
//     hills.detailPrototypes = {grass};      // DetailPrototype records
//     hills.treePrototypes = {oak, pine};    // TreePrototype records
//     hills.treeCount = 40;
//
// A wind zone is made from its description without a game object; the caller attaches it:
//
//     WindZoneForge breeze;
//     breeze.windMain = 0.6f;
//     windObject.AttachComponent(*ForgeWindZone(breeze));
//
// The layer textures are the caller's; the alpha textures and the base map are made with the asset and named by it.
// Every forged object has a run-time instance ID; the caller destroys the asset (and with it what it made) after
// writing.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Utilities/EngineString.h"

#include <vector>

class TerrainData;
class Texture2D;
class WindZone;

struct TerrainLayerForge
{
    Texture2D* texture = nullptr;
    Vector2f tileSize = Vector2f(15.0f, 15.0f);
};

struct TerrainForge
{
    EngineString name = "Terrain";
    int resolution = 65; // samples a side, as the height field adjusts it
    Vector3f size = Vector3f(64.0f, 16.0f, 64.0f);
    // Noise: the first octave's period in samples, each next octave half the period and half the height.
    float noisePeriod = 24.0f;
    int octaves = 3;
    float baseHeight = 0.2f; // normalised height under the noise
    float noiseHeight = 0.6f;
    // Layer 0 covers the low ground, layer 1 the heights above splitHeight (normalised), layer 2 (when there is
    // one) the slopes steeper than steepSlope degrees.
    std::vector<TerrainLayerForge> layers;
    float splitHeight = 0.5f;
    float steepSlope = 30.0f;
    int alphamapResolution = 32;
    int baseMapResolution = 32;
    // Detail layers: every prototype is painted where the noise favours it, up to maxDetailDensity a sample.
    int detailResolution = 0;
    int detailResolutionPerPatch = 8;
    std::vector<DetailPrototype> detailPrototypes;
    int maxDetailDensity = 4;
    // Trees, standing on the ground, spread by a fixed seed and cycling through the prototypes.
    std::vector<TreePrototype> treePrototypes;
    int treeCount = 0;
};

struct WindZoneForge
{
    int mode = 0; // WindZone::kDirectional; any other value blows spherically
    float radius = 20.0f;
    float windMain = 1.0f;
    float windTurbulence = 1.0f;
    float windPulseMagnitude = 0.5f;
    float windPulseFrequency = 0.01f;
};

// The normalised height the forge gives sample (x, y) of a terrain.
float TerrainForgeHeight(const TerrainForge& forge, int x, int y);

TerrainData* ForgeTerrainData(const TerrainForge& forge);

WindZone* ForgeWindZone(const WindZoneForge& description);

// A square RGBA32 texture of two colours in a checker of cells texels a side, with mip maps.
Texture2D* ForgeCheckerTexture(const char* name, int size, int cells, ColorRGBA32 a, ColorRGBA32 b);
