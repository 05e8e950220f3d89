/*
 * Describes a terrain by its noise, size and resolution values, and searches that same description
 * for a point to release a ball. Nothing is cached: each drop query rebuilds the description and
 * samples its heights again, so editing a terrain value can also move the ball.
 */
#include "Tools/DataForge/DemoGame/ForgeDemoHills.h"

#include "Runtime/Terrain/Heightmap.h"

#include <cmath>

TerrainForge DemoHillsForge()
{
    TerrainForge hills;
    hills.name = "Hills";
    hills.resolution = 65;
    hills.size = kDemoHillsSize;
    hills.noisePeriod = 28.0f;
    hills.octaves = 3;
    hills.baseHeight = 0.1f;
    hills.noiseHeight = 0.9f;
    hills.splitHeight = 0.55f;
    hills.steepSlope = 25.0f;
    hills.alphamapResolution = 64;
    hills.baseMapResolution = 64;
    return hills;
}

Vector3f DemoHillBallDrop()
{
    const TerrainForge hills = DemoHillsForge();
    const int samples = Heightmap::GetAdjustedSize(hills.resolution);
    const float stepX = hills.size.x / float(samples - 1), stepZ = hills.size.z / float(samples - 1);
    // The slope of a sample from its neighbours' heights, the largest in the middle half of the grid.
    float steepest = -1.0f;
    int bestX = samples / 2, bestY = samples / 2;
    // With 65 samples this visits 16 to 47 on both axes, so the neighbours read at 15 and 48 stay
    // inside the grid.
    for (int y = samples / 4; y < samples * 3 / 4; ++y)
        for (int x = samples / 4; x < samples * 3 / 4; ++x)
        {
            const float dx = (TerrainForgeHeight(hills, x + 1, y) - TerrainForgeHeight(hills, x - 1, y)) *
                             hills.size.y / (2.0f * stepX);
            const float dz = (TerrainForgeHeight(hills, x, y + 1) - TerrainForgeHeight(hills, x, y - 1)) *
                             hills.size.y / (2.0f * stepZ);
            // The squared gradient is enough for finding the largest, and the strict comparison
            // below keeps the first of equal slopes.
            const float slope = dx * dx + dz * dz;
            if (slope > steepest)
            {
                steepest = slope;
                bestX = x;
                bestY = y;
            }
        }
    const float height = TerrainForgeHeight(hills, bestX, bestY) * hills.size.y;
    return kDemoHillsPosition +
           Vector3f(float(bestX) * stepX, height + 2.0f * kDemoHillBallRadius, float(bestY) * stepZ);
}
