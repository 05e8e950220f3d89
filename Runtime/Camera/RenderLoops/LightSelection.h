#pragma once
// Per-object light selection: the small ordered set of lights that light one visible object in the forward path
// (a main directional light for the base pass, per-pixel lights for additive passes, up to four per-vertex lights
// and spherical-harmonics lighting for everything else), or the list of up to eight fixed-function lights of a
// vertex-lit object; and the built-in shader parameters of the base and additive passes that follow from it.
//
// Candidates come from the light registry's visible lights of the camera being drawn. All per-object data lives in
// the render loop's memory blocks, addressed by offsets.

#include "Runtime/Camera/RenderLoops/SphericalHarmonics.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

#include <cstddef>

class AABB;
class GfxDevice;
class Light;
class Matrix4x4f;
class MemoryBlock;
struct VisibleRendererNode;

constexpr int kMaxForwardVertexLights = 4;
constexpr int kMaxVertexLitLights = 8;

// One candidate light of an object, built in the scratch block.
struct ObjectLightRecord
{
    Light* light;
    float importance; // with the render-mode bias
    bool visible;     // from the light's visible-light record
};

// An object's forward lights. The light list follows the block directly: pixel lights, then vertex lights.
struct ForwardLightsBlock
{
    float sh[kSHCoefficientFloats];
    const Light* mainLight;
    int pixelLightCount;
    int vertexLightCount;
    float pixelFade;  // of the last pixel light; 1 = none
    float vertexFade; // of the last vertex light; 1 = none

    const Light* const* GetLights() const { return reinterpret_cast<const Light* const*>(this + 1); }
    Light* const* GetLights() { return reinterpret_cast<Light* const*>(this + 1); }
};

// The list ComputeVertexLightsForObject appends: a count, then that many lights.
struct alignas(sizeof(void*)) VertexLightsBlock
{
    int lightCount;

    Light* const* GetLights() const { return reinterpret_cast<Light* const*>(this + 1); }
};

// Importance offsets by render mode (Auto, ForcePixel, ForceVertex): every ForcePixel light sorts first and every
// ForceVertex light last.
extern const float kLightRenderModeBias[3];

// Luminance of the authored colour times intensity: times 16 for a shadowed directional light, times the
// approximate attenuation at the bounds centre for spot and point lights.
float LightImportance(const Light& light, const Vector3f& objectCenter);

// Appends one record per visible light that can reach the object, sorted by decreasing importance; the count.
int GetLightsForObject(const AABB& worldBounds, const AABB& localBounds, const Matrix4x4f& objectMatrix, float invScale,
                       UInt32 layerMask, MemoryBlock& scratch, bool excludeAutoLightmapped);

// The fade of the light at position i of the sorted records, from its neighbours' importances: false (no fade) at
// either end and across render-mode classes.
bool GetLightFade(const ObjectLightRecord* records, int count, int i, float& outFade);

// The light's colour in the active colour space as it arrives at the object, for SH lighting.
ColorRGBA LightColorAtObject(const Light& light, const AABB& localBounds, const AABB& worldBounds, float scale);
// Adds the light, weighted by the fade, into the object's SH set as a light from its direction.
void AddLightToSH(const Light& light, const VisibleRendererNode& node, float sh[kSHCoefficientFloats], float fade);

// Builds the object's block and light list at the end of the output block; the scratch block is given back.
// Returns the block's offset in the output.
std::size_t ComputeForwardLightsForObject(const VisibleRendererNode& node, bool lightmapped, bool dualLightmaps,
                                          bool vertexLitOnly, int maxPixelLights, bool noPixelLights,
                                          const ColorRGBA& ambient, MemoryBlock& output, MemoryBlock& scratch);

// Appends {count, lights} of at most eight of the object's most important lights to the output block.
void ComputeVertexLightsForObject(const VisibleRendererNode& node, bool excludeAutoLightmapped, MemoryBlock& output,
                                  MemoryBlock& scratch);

// Hands the first lights to the device's fixed-function lights and switches the rest off.
void SetupVertexLightsForObject(int count, Light* const* lights);

// The base pass's built-in values: SH, the four vertex lights and the main light.
void SetupForwardBaseLights(const ForwardLightsBlock& block);
// One additive pass's built-in values for the light at the fade.
void SetupForwardAddLight(const Light& light, float fade);
