#pragma once
// The camera side of the script-side terrain: while a camera culls, and before a light's shadow map is drawn, the
// engine assembly's Terrain.CullAllTerrains (with the culling mask) and Terrain.CullAllTerrainsShadowCaster (with the
// light) queue the terrains' patches. Without a scripting runtime, or an assembly without them, nothing happens.

struct CameraHooks;

// Fills the two terrain entries of the camera hooks.
void FillTerrainCameraHooks(CameraHooks& hooks);
