#pragma once
// The calls through which cameras reach what is built on top of them: terrain culling, replacement-shader drawing,
// the image-filter chain, lens flares and the GUI layer. The player, which links them all, registers one table at
// start-up. With nothing registered (or a null entry) each call below does nothing or answers the neutral value that
// its comment names, so a camera clears, sets up its target, viewport, matrices and shader parameters and sends its
// script messages on its own.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class Camera;
class Light;
class RenderTexture;
class Shader;
struct ImageFilter;

struct CameraHooks
{
    // --- Terrains ---
    // Lets the terrain system cull its terrains for the camera being culled (mask not 0).
    void (*CullAllTerrains)(UInt32 cullingMask);
    // Lets the terrain system add its shadow casters for the light, as one-frame renderers of the camera being
    // rendered; they are dropped again once the light's shadow map is drawn.
    void (*CullTerrainShadowCasters)(const Light& light);

    // --- Drawing the culled scene ---
    // Draws the camera's culled scene with the replacement shader, by the tag.
    void (*DrawReplacementShader)(Camera& camera, Shader& shader, const EngineString& tag);

    // --- Image filters ---
    // Adds or removes a filter of the camera's chain.
    void (*AddImageFilter)(Camera& camera, const ImageFilter& filter);
    void (*RemoveImageFilter)(Camera& camera, const ImageFilter& filter);
    // Whether the camera draws into an intermediate texture; false.
    bool (*GetRenderIntoTexture)(Camera& camera);
    // Whether the camera draws to the screen and composites from there; false.
    bool (*GetUsesScreenForCompositing)(Camera& camera, bool renderIntoTexture);
    // Takes the chain's targets for this render.
    void (*PrepareImageFilters)(Camera& camera, bool renderIntoTexture, bool hdr);
    // The chain's first target; null (the camera draws into its own target texture).
    RenderTexture* (*GetImageFilterTarget)(Camera& camera);
    // Runs the chain's filters after the opaque objects or after everything, ending in finalTarget (null: screen).
    void (*RenderImageFilters)(Camera& camera, RenderTexture* finalTarget, bool afterOpaque);
    // Keep and give back the chain's source and destination of an outer camera's render around a camera rendered
    // inside it. Pushes and pops pair up.
    void (*PushRenderState)();
    void (*PopRenderState)();

    // --- Flares, GUI ---
    // Draws the lens flares for the camera when its game object has an enabled flare layer.
    void (*RenderLensFlares)(Camera& camera);
    // Draws the GUI elements when the camera's game object has an enabled GUI layer.
    void (*RenderGUILayer)(Camera& camera);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetCameraHooks(const CameraHooks* hooks);
// The registered hooks; every entry null when none are.
const CameraHooks& GetCameraHooks();
