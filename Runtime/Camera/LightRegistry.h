#pragma once
// LightRegistry: the lights that currently shine. Every Light enabled on an active game object links itself in, in
// the order it joined. The registry keeps the scene's main light (the most important directional light, lit per
// pixel by the forward base pass) and, once per camera, culls its lights against the camera into VisibleLight
// records that the per-object light selection and the render loops read.
//
// Culling runs inline or as one job of the job scheduler. Only one camera's culling is in flight at a time: the
// job's parameters and output are process-wide. While a job runs the main thread must not add, remove or change
// lights (rendering does not).

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Light;
class Matrix4x4f;
class Rectf;
struct ShadowCullData;

// One light that may contribute to the current camera's frame.
struct VisibleLight
{
    Light* light = nullptr;
    bool inShadowRange = false; // reaches into the shadow region
    bool visible = false;       // its bounding sphere touches the camera frustum
    float depth = 0.0f;         // view-space depth of its position; minus infinity for directional lights
    AABB bounds;                // world bounds of its volume; infinite extents for directional lights
};

using VisibleLights = dynamic_array<VisibleLight>;

class LightRegistry
{
public:
    using LightList = List<Light>;

    LightRegistry();
    // Detaches every light; waits for a culling job still running.
    ~LightRegistry();
    LightRegistry(const LightRegistry&) = delete;
    LightRegistry& operator=(const LightRegistry&) = delete;

    // Moves the light to the end of the list and lets it compete for main light.
    void AddLight(Light& light);
    // Takes the light out; the main light is chosen again when it was the one.
    void RemoveLight(Light& light);
    // The light's type, colour, intensity or shadows changed: it may take or lose the main light.
    void UpdateMainLight(Light& light);
    // Chooses the main light again among every light, the first registered winning ties.
    void FindMainLight();

    const LightList& GetLights() const { return m_Lights; }
    std::size_t Count() const { return m_Lights.Count(); }
    Light* GetMainLight() const { return m_MainLight; }

    // Culls the lights for one camera, inline or as a job. The parameters must stay alive until EndCamera.
    void CullForCamera(const ShadowCullData& cullData, bool asJob);
    // Waits for a culling job and takes over its records; does nothing when they are ready.
    void WaitForCulling();
    // The current camera's records (valid from culling, once ready, until EndCamera).
    const VisibleLights& GetVisibleLights() const { return m_VisibleLights; }
    // Ends the camera: waits for a job still running, then forgets the records.
    void EndCamera();
    // A camera rendered inside another camera's render: the outer camera's records (its job finished first) are
    // kept aside until the inner camera is done, then come back. Pushes and pops pair up.
    void PushCullState();
    void PopCullState();

private:
    struct SavedCull
    {
        VisibleLights visibleLights;
        bool started = false;
        bool done = false;
    };

    LightList m_Lights;
    VisibleLights m_VisibleLights;
    Light* m_MainLight = nullptr;
    float m_MainLightImportance = 0.0f;
    bool m_CullingStarted = false;
    bool m_CullingAsJob = false;
    bool m_CullingDone = false;
    EngineVector<SavedCull> m_SavedCulls;
};

// The registry of the current level (kept by its render settings); while no level is loaded, an empty registry that
// lights do not join.
LightRegistry& GetLightRegistry();

// How strongly a light claims the main light: 0 unless it is a directional light that is neither ForceVertex nor
// BakedOnly; then its luminance times intensity, times 16 with shadows.
float MainLightImportance(const Light& light);

// Fills the records for one camera: what the inline path and the job both run.
void CullLights(const ShadowCullData& cullData, const LightRegistry::LightList& lights, VisibleLights& output);

// The five corners of a spot light's cone in world space: the apex, then the four far corners.
void SpotLightFrustumPoints(const Light& light, const Matrix4x4f& lightToWorld, Vector3f points[5]);

// The part of the viewport (x, y, width, height in [0, 1]) that the light can touch, for scissoring.
Rectf CalculateLightScreenRect(const Matrix4x4f& worldToClip, const Light& light, const Matrix4x4f& lightToWorld);
