/*
 * Keeps lens flares in a flat list of records and, for each registered camera, a parallel array of
 * fades. An owner takes an index from AddFlare, sends its state through UpdateFlare and gives the
 * index up with DeleteFlare. A camera has to go through AddCamera before it fades or draws flares.
 * RenderFlares first runs UpdateFlareVisibility, which tests the records against the viewport and
 * the physics colliders, then hands view-space positions to Flare::Render. Entry i of a fade array
 * belongs to record i, so the list and the arrays must keep the same length.
 */
#include "Runtime/Camera/FlareManager.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/BuiltinMaterial.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"

#include <algorithm>
#include <cmath>

namespace
{
// How far a directional flare's occluders may be.
constexpr float kDirectionalOcclusionDistance = 10000.0f;

// A camera without a game object or a transform counts as standing at the world origin.
Vector3f CameraPosition(const Camera& camera)
{
    GameObject* gameObject = camera.ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

// The projection maps a point behind the camera onto the screen as well (mirrored through the centre), so the side
// of the camera is tested too: a positional flare must lie in front, and a directional one's light must come from
// in front (its direction of travel pointing back at the camera).
bool OnScreen(const Camera& camera, const FlareRecord& record)
{
    if (record.directional)
    {
        // The position of a directional flare is the light's direction of travel, so this point
        // lies downstream of the camera. A light of unit direction shining straight into the lens
        // puts it one unit behind, with z at -1 and x and y at 0.5, which counts as seen. The far
        // plane plays no part here.
        const Vector3f v = camera.WorldToViewportPoint(CameraPosition(camera) + record.position);
        return v.z < 0.0f && v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f;
    }
    const Vector3f v = camera.WorldToViewportPoint(record.position);
    return v.z > 0.0f && v.z < camera.GetFar() && v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f;
}

// A collider between the camera and the flare hides it; without physics nothing does.
bool Occluded(const Camera& camera, const FlareRecord& record)
{
    GameManager* physics = GetManagerSlot(kPhysicsManagerSlot);
    if (physics == nullptr)
        return false;
    const Vector3f origin = CameraPosition(camera);
    // Layers that are not ignored can hide the flare: ignoreLayers 4 (bit 2) leaves out layer 2
    // alone.
    const SInt32 mask = SInt32(~record.ignoreLayers);
    if (record.directional)
    {
        const Vector3f direction = -record.position;
        // A zero direction cannot be normalised, so such a flare counts as not hidden.
        const float length = Magnitude(direction);
        if (length <= 0.0f)
            return false;
        return physics->RaycastAny(Ray(origin, direction / length), kDirectionalOcclusionDistance, mask);
    }
    // The ray stops at the flare itself, so colliders beyond it do not hide it.
    const Vector3f toFlare = record.position - origin;
    const float distance = Magnitude(toFlare);
    if (distance <= 0.0f)
        return false;
    return physics->RaycastAny(Ray(origin, toFlare / distance), distance, mask);
}
} // namespace

FlareManager& FlareManager::Get()
{
    static FlareManager manager;
    return manager;
}

// A reused record keeps its previous owner's values until UpdateFlare replaces them, so that call
// should follow at once. A brand-new record has all bits set in both masks, which makes the
// visibility update skip it until then.
int FlareManager::AddFlare()
{
    for (int i = 0; i < int(m_Records.size()); ++i)
    {
        if (m_Records[i].used)
            continue;
        m_Records[i].used = true;
        for (auto& [camera, fades] : m_Fades)
            fades[i] = 0.0f;
        return i;
    }
    m_Records.push_back(FlareRecord());
    for (auto& [camera, fades] : m_Fades)
        fades.push_back(0.0f);
    return int(m_Records.size()) - 1;
}

void FlareManager::UpdateFlare(int index, Flare* flare, const Vector3f& positionOrDirection, bool directional,
                               float brightness, const ColorRGBA& color, UInt32 layerMask, UInt32 ignoreLayers)
{
    if (index < 0 || index >= int(m_Records.size()))
        return;
    FlareRecord& record = m_Records[index];
    record.flare = flare != nullptr ? flare->GetInstanceID() : 0;
    record.position = positionOrDirection;
    record.directional = directional;
    record.brightness = brightness;
    record.color = color;
    record.layerMask = layerMask;
    record.ignoreLayers = ignoreLayers;
}

// The record is only marked unused, not erased, because erasing would shift the indices that other
// owners hold.
void FlareManager::DeleteFlare(int index)
{
    if (index >= 0 && index < int(m_Records.size()))
        m_Records[index].used = false;
}

// Adding a camera that is already known starts all its fades again from 0.
void FlareManager::AddCamera(Camera& camera)
{
    m_Fades[camera.GetInstanceID()].assign(m_Records.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera& camera)
{
    m_Fades.erase(camera.GetInstanceID());
}

// The pointer leads into the map and is dead once the camera is removed or the manager cleared.
const EngineVector<float>* FlareManager::GetFades(const Camera& camera) const
{
    const auto it = m_Fades.find(camera.GetInstanceID());
    return it != m_Fades.end() ? &it->second : nullptr;
}

// Indices handed out earlier mean nothing after this, and cameras must be added again before they
// draw.
void FlareManager::Clear()
{
    m_Records.clear();
    m_Fades.clear();
}

void FlareManager::UpdateFlareVisibility(Camera& camera, float deltaTime)
{
    const auto it = m_Fades.find(camera.GetInstanceID());
    if (it == m_Fades.end())
        return;
    EngineVector<float>& fades = it->second;
    // A full fade in takes a third of a second, a full fade out two thirds. With a delta time of
    // 0.1 a seen flare goes 0, 0.3, 0.6, 0.9, 1, the last step being clamped, and a hidden one
    // loses 0.15 a step.
    const float fadeIn = 3.0f * deltaTime;
    const float fadeOut = 1.5f * deltaTime;
    for (int i = 0; i < int(m_Records.size()); ++i)
    {
        const FlareRecord& record = m_Records[i];
        // A flare whose own layer it ignores keeps its fade.
        if (!record.used || (record.layerMask & ~record.ignoreLayers) == 0)
            continue;
        const bool seen = OnScreen(camera, record) && !Occluded(camera, record);
        const float target = seen ? 1.0f : 0.0f;
        float& fade = fades[i];
        if (fade < target)
            fade = std::min(fade + fadeIn, 1.0f);
        else if (fade > target)
            fade = std::max(fade - fadeOut, 0.0f);
    }
}

void FlareManager::RenderFlares(Camera& camera)
{
    Material* material = m_Material;
    if (material == nullptr)
    {
        material = CreateBuiltinShaderMaterial(kFlareShaderResource);
        m_Material = PPtr<Material>(material);
    }
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (material == nullptr || shader == nullptr)
        return;
    // Fades advance on each call, so a second call for the same camera in one frame would double
    // their speed. Without a time manager they stand still.
    const TimeManager* time = TimeManager::Instance();
    UpdateFlareVisibility(camera, time != nullptr ? time->GetDeltaTime() : 0.0f);
    const EngineVector<float>* fades = GetFades(camera);
    if (fades == nullptr)
        return;

    GfxDevice& device = CurrentGfxDevice();
    // Positions reach Flare::Render in view space, hence the identity view. Both matrices are
    // copied out first and put back after the loop, which has no early return that could skip
    // this.
    Matrix4x4f view, world;
    std::copy_n(device.ReadViewMatrix(), 16, view.GetPtr());
    std::copy_n(device.ReadWorldMatrix(), 16, world.GetPtr());
    device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());

    static const StaticPropertyName flareTexture("_FlareTexture");
    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    const Texture* boundAtlas = nullptr;
    const VertexChannelBindings* channels = nullptr;
    for (int i = 0; i < int(m_Records.size()); ++i)
    {
        const FlareRecord& record = m_Records[i];
        const float fade = (*fades)[i];
        Flare* flare = PPtr<Flare>(record.flare);
        if (!record.used || fade <= 0.0f || flare == nullptr)
            continue;
        Texture* atlas = flare->GetTexture();
        if (atlas == nullptr)
            continue;
        // A directional flare has no place in the world, so it is set against the light's travel
        // at twice the near distance. With near 0.3 and a unit direction dead ahead it lands 0.6
        // from the camera, beyond the near plane.
        const Vector3f p = record.directional
                               ? worldToCamera.TransformVector(-record.position * (2.0f * camera.GetNear()))
                               : worldToCamera.TransformPoint(record.position);
        // Flares sharing an atlas share the pass set-up.
        if (atlas != boundAtlas || channels == nullptr)
        {
            if (GlobalPropertySheet != nullptr)
                GlobalPropertySheet->SetTexture(flareTexture, atlas);
            channels = material->SetPassWithShader(0, shader, 0);
            boundAtlas = atlas;
        }
        if (channels != nullptr)
            flare->Render(p, fade * record.brightness, record.color, *channels);
    }
    device.LoadViewMatrix(view.GetPtr());
    device.LoadWorldMatrix(world.GetPtr());
}

// The layer only opens the gate: a camera that was not added to the manager still draws nothing.
void RenderCameraLensFlares(Camera& camera)
{
    GameObject* gameObject = camera.ResolveGameObject();
    const FlareLayer* layer = gameObject != nullptr ? gameObject->FindComponent<FlareLayer>() : nullptr;
    if (layer != nullptr && layer->GetEnabled())
        FlareManager::Get().RenderFlares(camera);
}
