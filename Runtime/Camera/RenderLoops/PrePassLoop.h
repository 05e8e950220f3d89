#pragma once
// PrePassLoop: the deferred lighting path for a camera's opaque list. A base pass draws every object whose shader has
// a deferred subshader into a normals buffer, with the target's depth, and tags each pixel in the stencil buffer
// (lightmapped or probe-lit, beyond the shadow distance, light-excluded layer). A lighting pass then draws one
// screen-space shape per visible light into a light buffer, the stencil test keeping each light to the pixels it may
// light; a final pass draws the objects again, reading the light buffer. Objects without a deferred subshader come
// back as leftovers for the forward path, which draws them after this one.
//
// One per RenderLoop; its batcher keeps its storage between frames. Main thread only.

#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Filters/Renderer/DrawBatcher.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class Light;
class Material;
class Matrix4x4f;
class RenderLoop;
class RenderTexture;
class Vector3f;
class Vector4f;
struct ShadowBounds;

class PrePassLoop
{
public:
    explicit PrePassLoop(RenderLoop& context);
    PrePassLoop(const PrePassLoop&) = delete;
    PrePassLoop& operator=(const PrePassLoop&) = delete;

    RenderLoop& m_Context;
    dynamic_array<RenderObjectEntry>* m_Objects = nullptr;
    DrawBatcher m_Batcher;
};

PrePassLoop* CreatePrePassLoop(RenderLoop& context);
void DeletePrePassLoop(PrePassLoop* loop);

// What one run of the path hands back to the render loop: the objects the forward path must draw, and the textures
// made on the way (all listed on the render loop, which gives them back after the camera).
struct PrePassOutput
{
    dynamic_array<RenderObjectEntry> leftovers;
    RenderTexture* depthTexture = nullptr;
    RenderTexture* depthNormalsTexture = nullptr;
    RenderTexture* mainShadows = nullptr; // the main directional light's collected shadows, for the leftovers
    bool separateDepth = false;
};

namespace LightPrePassPath
{
// Draws the opaque list through the deferred path into the camera's current target, which must have a depth-stencil
// surface. linear: the linear colour space is in force.
void Draw(PrePassLoop& loop, RenderLoop& context, dynamic_array<RenderObjectEntry>& objects, PrePassOutput& out,
          bool linear);
} // namespace LightPrePassPath

// Whether the camera's current target can carry the deferred path: a texture whose depth surface has stencil.
bool PrePassTargetUsable(const RenderTexture* target);

// --- The stencil tags ---
enum
{
    kPrePassLayerStencilBitFirst = 3, // layer tags use bits 3 to 6
    kPrePassLayerStencilBitCount = 4,
};

// The stencil bit (3-6) of each layer, or -1; and the layers it was built from.
struct LayerStencilTable
{
    UInt32 mask = 0;
    int bits[32];
};

// The layers that at least one registered light does not light (lights whose culling mask is 0 count for none).
UInt32 GetLightExcludedLayers();
// Gives the first four layers of the mask, from layer 0 up, the bits 3, 4, 5 and 6; every other layer -1.
void BuildLayerStencilTable(UInt32 mask, LayerStencilTable& table);
// The half-extent of a box along the view's depth axis: |M20| e.x + |M21| e.y + |M22| e.z.
float ViewExtentAlongAxis(const Matrix4x4f& view, const Vector3f& extents);
// The base pass's stencil value of an object: bit 0 always, bit 1 unless lightmapped or probe-lit, bit 2 beyond the
// shadow distance, and the layer's bit when it has one.
int PrePassBaseStencilRef(bool lightmappedOrProbeLit, bool withinShadowDistance, int layerBit);

// --- One light ---
// The passes that draw a light: each lights the pixels whose masked stencil equals the reference.
struct PrePassLightPass
{
    UInt8 readMask;
    int reference;
    bool lightmapFade; // lightmapped or probe-lit pixels within the shadow distance: the dual-lightmap fade applies
};

// The passes of a light of the effective lightmapping (0 realtime only, 1 auto, 2 baked) under the lightmaps mode,
// whose culling mask excludes layers with stencil bits from the table. Answers the pass count (1 or 2).
int PlanPrePassLightPasses(int effectiveLightmapping, bool dualLightmaps, UInt32 lightCullingMask,
                           const LayerStencilTable& table, PrePassLightPass passes[2]);

enum PrePassLightShape
{
    kPrePassShapeFullScreen = 0,
    kPrePassShapeSphere,
    kPrePassShapeBox,
};

// What a light is drawn as: a point light as a sphere and a spot light as a box when its volume lies wholly beyond the
// near plane (its view depth beyond range * sqrt 3 + a little more than near); directional lights and lights whose
// volume reaches the near plane as a full-screen quad over their screen rectangle.
PrePassLightShape ChoosePrePassLightShape(int lightType, float lightDepth, float range, float nearClip);

// --- The passes, for the path and its tests ---
// The normals buffer; objects without a deferred subshader are appended to the leftovers. The receiver bounds grow by
// what may receive shadows.
RenderTexture* RenderPrePassBase(PrePassLoop& loop, RenderTexture* target, const LayerStencilTable& table,
                                 dynamic_array<RenderObjectEntry>& leftovers, ShadowBounds& receivers);
// Depth of the deferred objects in a texture of its own, for devices that cannot sample the target's depth.
RenderTexture* RenderPrePassDepthTexture(PrePassLoop& loop);
// Accumulates every visible light into the light buffer; without a light drawn, a 16 x 16 buffer of the neutral
// colour (white, or black for HDR) stands in.
void RenderPrePassLighting(PrePassLoop& loop, RenderTexture* target, TextureID depthTextureID, RenderTexture* normals,
                           RenderTexture*& lightBuffer, const Vector4f& lightmapFade, const LayerStencilTable& table,
                           const ShadowBounds& receivers, RenderTexture*& mainShadows);
// Collects a directional light's map on screen (red: how much light reaches the pixel; green and blue: depth over the
// far distance), softened when the shadows are soft. Gives the map back; null when it cannot collect.
RenderTexture* CollectPrePassShadows(RenderLoop& context, RenderTexture* map, float softness, float softnessFade,
                                     int shadowType);
// Draws the deferred objects again into the target, reading the light buffer.
void RenderPrePassFinal(PrePassLoop& loop, RenderTexture* target, RenderTexture* lightBuffer, bool hdr, bool linear);
// The camera's depth-normals texture from the normals buffer and depth; null without the combining shader.
RenderTexture* CombineDepthNormals(PrePassLoop& loop);
// The light's cookie ("_LightTexture0", a spot light's default one when it has none) and the attenuation texture
// ("_LightTextureB0") on the lighting material.
void SetLightCookieOnMaterial(const Light& light, Material& material);
