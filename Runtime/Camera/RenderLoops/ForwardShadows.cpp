/*
 * Chooses which lights of a forward-rendered list cast shadows, draws their maps before the
 * objects, and binds the right map as each pass is set up. For one list, Begin resets the state,
 * AddObject gathers receivers and lights per object, RenderMaps draws the maps, SetupBasePass and
 * SetupAddPass bind them during the draw loop, and ReleaseMaps gives them back to the pool. One
 * light at most is the main light; shadowed pixel lights for additive passes get a record each. A
 * directional light on a device with screen-space shadows has its map resolved into a screen
 * texture, which receivers then read instead.
 */
#include "Runtime/Camera/RenderLoops/ForwardShadows.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/ForwardLoop.h"
#include "Runtime/Camera/RenderLoops/LightSelection.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>

void SetShaderVector(const FastPropertyName& name, const Vector4f& value)
{
    // A built-in name is an index into the device's own parameter values; any other name goes to
    // the global sheet, and the value is dropped when there is no sheet.
    if (name.IsBuiltinVector())
        CurrentGfxDevice().GetBuiltinParamValues().GetVector(name.BuiltinIndex()) = value;
    else if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetVector(name, value);
}

namespace
{

// Null is accepted, so callers need not check whether a map was ever drawn.
void ReleaseToPool(RenderTexture* texture)
{
    if (texture != nullptr && RenderBufferManager::Instance() != nullptr)
        RenderBufferManager::Instance()->ReleaseTempBuffer(texture);
}

// Each side moves outwards by the amount, so a flat receiver gains thickness: with 0.01, a floor
// whose y runs from 0 to 0 becomes -0.01 to 0.01.
void Grow(ShadowBounds& bounds, float amount)
{
    bounds.min -= Vector3f(amount, amount, amount);
    bounds.max += Vector3f(amount, amount, amount);
}

// RenderShadowMapForForward picks the kind of texture with this test and the pass set-ups pick the
// keywords with it, so the two agree on what the shader reads.
bool ScreenSpaceFor(const Light& light)
{
    return light.GetType() == kLightDirectional && ScreenSpaceShadowsSupported();
}
} // namespace

ForwardShadows::ForwardShadows()
    : m_MainMatrix(Matrix4x4f::identity), m_Collectors(kMemRenderer), m_AdditiveLights(kMemRenderer)
{
}

void ForwardShadows::Begin(bool opaque, const ShadowCullData& cullData)
{
    // Without quality settings the level stays null, the distance is 0 and both flags below come
    // out false.
    const QualitySettings* quality = QualitySettings::Instance();
    const QualitySetting* level = quality != nullptr ? &quality->GetCurrent() : nullptr;
    m_ShadowDistance = level != nullptr ? level->shadowDistance : 0.0f;
    // The transparent list never gets shadows.
    m_On =
        opaque && GetDeviceCaps().supportsShadows && level != nullptr && level->shadows != 0 && m_ShadowDistance > 0.0f;
    // This is only the upper limit; a light's own setting must also be soft before its collected
    // shadows are blurred.
    m_Soft = !GetDeviceCaps().disableSoftShadows && level != nullptr && level->shadows >= kShadowSoft &&
             m_ShadowDistance > 0.0f;
    // Only the address is kept, so the cull data must stay alive until RenderMaps has run.
    m_CullData = &cullData;
    m_MainLight = nullptr;
    m_MainMap = nullptr;
    m_Receivers = ShadowBounds();
    m_Collectors.clear();
    m_AdditiveLights.clear();
}

bool ForwardShadows::InShadowRange(const AABB& bounds) const
{
    // The six frustum planes are tested first, then the sphere if the cull data has one; an object
    // must pass both.
    if (m_CullData == nullptr || !BoundsInsidePlanes(bounds, m_CullData->shadowFrustumPlanes, 6))
        return false;
    return !m_CullData->hasShadowSphere ||
           IntersectSphereAABB(bounds, m_CullData->shadowSphereCenter, m_CullData->shadowSphereRadius);
}

void ForwardShadows::AddObject(int index, const RenderObjectEntry& entry, const ForwardLightsBlock& block,
                               const SubShader& subShader, const Matrix4x4f& viewMatrix)
{
    if (!m_On)
        return;
    const AABB& bounds = entry.node->transformInfo.worldAABB;
    if (!InShadowRange(bounds))
        return;
    // An object in range becomes a collector even when it receives no shadows, which is why the
    // receive test comes after. The index refers to the array later passed to RenderMaps, so the
    // list must keep its order until then.
    m_Collectors.push_back(index);
    if (!entry.node->renderer->GetReceiveShadows())
        return;
    const Light* main = block.mainLight;
    if (main != nullptr && main->GetShadows() != kShadowNone)
    {
        // The first shadowed main light met becomes the list's only one. If object 0 has sun A and
        // object 1 has sun B, A gets the map, B's object adds nothing to the receivers, and
        // SetupBasePass later turns it down.
        if (m_MainLight == nullptr)
            m_MainLight = main;
        if (main == m_MainLight)
            m_Receivers.Encapsulate(bounds);
    }
    // Skipped when the subshader's additive pass reads no shadows, since a map would then be drawn
    // for nothing on this object's behalf.
    if (ForwardAddPassReceivesShadows(subShader))
        AddAdditiveShadowReceiver(bounds, block, viewMatrix, m_ShadowDistance, m_AdditiveLights);
}

void ForwardShadows::RenderMaps(const RenderObjectEntry* objects, RenderTexture* deferredShadows,
                                const ShadowCullData& cullData, const Matrix4x4f& viewMatrix, bool dualForward)
{
    // Done before the early return too, so the draw loop starts without shadow keywords even when
    // there is no map to draw.
    SetNoShadowKeywords();
    if (m_MainLight == nullptr && m_AdditiveLights.empty())
        return;
    // Map drawing takes the cull data by non-const reference; the lights share this copy so that
    // the caller's struct is not written.
    ShadowCullData copy = cullData;
    bool drew = false;
    if (m_MainLight != nullptr)
    {
        // The deferred path's texture is already collected, so nothing is drawn here and the
        // render target is not disturbed.
        if (deferredShadows != nullptr)
            m_MainMap = deferredShadows;
        else
        {
            Grow(m_Receivers, 0.01f);
            m_MainMap = RenderShadowMapForForward(copy, *m_MainLight, m_MainMatrix, m_Receivers, m_Soft, dualForward,
                                                  objects, m_Collectors, viewMatrix);
            drew = true;
        }
        // Dropping the light makes SetupBasePass fail its first test, so the objects draw
        // unshadowed instead of with a null map.
        if (m_MainMap == nullptr)
            m_MainLight = nullptr;
    }
    for (AdditiveShadowLight& additive : m_AdditiveLights)
    {
        Grow(additive.receivers, 0.01f);
        additive.shadowMap = RenderShadowMapForForward(copy, *additive.light, additive.shadowMatrix, additive.receivers,
                                                       m_Soft, false, objects, m_Collectors, viewMatrix);
        drew = true;
    }
    // Drawing maps binds other render targets, so the camera's own must be set again before the
    // objects draw.
    if (drew && m_CullData != nullptr && m_CullData->camera != nullptr)
    {
        const_cast<Camera*>(m_CullData->camera)->ApplyRenderState(kRenderFlagSetRenderTarget);
        // Needed because the screen-space branch of RenderShadowMapForForward returns without
        // clearing the keywords it set.
        SetNoShadowKeywords();
    }
}

void ForwardShadows::ReleaseMaps(RenderTexture* deferredShadows)
{
    SetNoShadowKeywords();
    // The deferred path's texture is borrowed and must not go to the pool here, so the pointer has
    // to be the one given to RenderMaps.
    if (m_MainMap != deferredShadows)
        ReleaseToPool(m_MainMap);
    // Clearing the pointer keeps a second call from releasing the map twice and a later
    // SetupBasePass from binding it.
    m_MainMap = nullptr;
    for (AdditiveShadowLight& additive : m_AdditiveLights)
    {
        ReleaseToPool(additive.shadowMap);
        additive.shadowMap = nullptr;
    }
}

bool ForwardShadows::SetupBasePass(const Camera& camera, const Light* blockMainLight, bool receives)
{
    // The object must be lit by the very light the map was drawn for. False leaves the keywords
    // and shader values as they are.
    if (m_MainLight == nullptr || m_MainLight != blockMainLight || !receives || m_MainMap == nullptr)
        return false;
    SetupShadowReceiver(camera, m_MainMap, m_MainMatrix, m_MainLight->GetShadowSettings().m_Strength, false,
                        m_MainLight->GetType() == kLightPoint ? m_MainLight : nullptr);
    SetShadowKeywords(m_MainLight->GetType(), m_MainLight->GetShadows(), ScreenSpaceFor(*m_MainLight), m_Soft);
    return true;
}

bool ForwardShadows::SetupAddPass(const Camera& camera, const Light& light, bool receives)
{
    if (!receives || light.GetShadows() == kShadowNone)
        return false;
    // There is at most one record per light, so the first match settles the answer, including the
    // case where its map could not be made.
    for (const AdditiveShadowLight& additive : m_AdditiveLights)
    {
        if (additive.light != &light)
            continue;
        if (additive.shadowMap == nullptr)
            return false;
        SetupShadowReceiver(camera, additive.shadowMap, additive.shadowMatrix, light.GetShadowSettings().m_Strength,
                            false, light.GetType() == kLightPoint ? &light : nullptr);
        SetShadowKeywords(light.GetType(), light.GetShadows(), ScreenSpaceFor(light), m_Soft);
        return true;
    }
    return false;
}

bool IsLightBeyondShadowDistance(const Light& light, const Matrix4x4f& viewMatrix, float shadowDistance)
{
    if (light.GetType() == kLightDirectional)
        return false;
    // View space looks down -z, so -z is the depth in front of the camera, and subtracting the
    // range gives the nearest depth the light reaches. A light at z = -60 with range 10 starts at
    // 50, beyond a shadow distance of 40; with range 25 it starts at 35 and counts as within. A
    // light behind the camera gives a negative depth and is never beyond a positive distance.
    const float z = viewMatrix.TransformPoint(light.GetWorldPosition()).z;
    return shadowDistance < -z - light.GetRange();
}

void AddAdditiveShadowReceiver(const AABB& bounds, const ForwardLightsBlock& block, const Matrix4x4f& viewMatrix,
                               float shadowDistance, dynamic_array<AdditiveShadowLight>& lights)
{
    // The first pixelLightCount entries of the block's list are the pixel lights.
    const Light* const* list = block.GetLights();
    for (int k = 0; k < block.pixelLightCount; ++k)
    {
        const Light& light = *list[k];
        if (light.GetShadows() == kShadowNone)
            continue;
        auto found = std::find_if(lights.begin(), lights.end(),
                                  [&](const AdditiveShadowLight& record) { return record.light == &light; });
        // A light with a record has already passed the distance test, which does not depend on the
        // object, so only its receivers grow. A light that fails the test gets no record and is
        // tested again for the next object.
        if (found != lights.end())
        {
            found->receivers.Encapsulate(bounds);
            continue;
        }
        if (IsLightBeyondShadowDistance(light, viewMatrix, shadowDistance))
            continue;
        AdditiveShadowLight& record = *lights.push_back();
        // The new slot is overwritten with a default record first, so nothing relies on what
        // push_back left in it.
        record = AdditiveShadowLight();
        record.shadowMatrix = Matrix4x4f::identity;
        record.receivers.Encapsulate(bounds);
        record.light = &light;
    }
}

// The first additive pass decides alone: one of its first three program slots must use shadows,
// and later additive passes are not looked at.
bool ForwardAddPassReceivesShadows(const SubShader& subShader)
{
    for (const Pass* pass : subShader.GetPasses())
    {
        if (PassLightMode(*pass) != kLightModeForwardAdd)
            continue;
        for (int slot = 0; slot < 3; ++slot)
            if (const Program* program = pass->GetProgram(slot); program != nullptr && program->UsesShadows())
                return true;
        return false;
    }
    return false;
}

// Returns the texture the receivers are to read, or null on failure; the caller must release it to
// the pool. The matrix handed out is the first cascade's, while collection uses the whole set.
RenderTexture* RenderShadowMapForForward(ShadowCullData& cullData, const Light& light, Matrix4x4f& outMatrix,
                                         const ShadowBounds& receivers, bool soft, bool dualForward,
                                         const RenderObjectEntry* objects, dynamic_array<int>& collectors,
                                         const Matrix4x4f& viewMatrix)
{
    SetShadowKeywords(light.GetType(), light.GetShadows(), false, soft);
    CurrentGfxDevice().LoadViewMatrix(viewMatrix.GetPtr());
    Matrix4x4f matrices[kMaxShadowCascades];
    RenderTexture* map = Shadows::DrawLightShadowMap(cullData, receivers, !dualForward, light, matrices);
    outMatrix = matrices[0];
    // Without screen-space collection the receivers read the map itself.
    if (map != nullptr && ScreenSpaceFor(light))
    {
        // Screen space stays off in the keywords here because the collector passes read the shadow
        // map itself; only the objects drawn later read the screen texture.
        SetShadowKeywords(kLightDirectional, light.GetShadows(), false, soft);
        return CollectForwardScreenShadows(map, light, matrices, cullData, soft, dualForward, objects, collectors,
                                           viewMatrix);
    }
    SetNoShadowKeywords();
    return map;
}

// Takes over the map: it is released here on each path except the first return, which hands the
// map itself back.
RenderTexture* CollectForwardScreenShadows(RenderTexture* map, const Light& light,
                                           const Matrix4x4f matrices[kMaxShadowCascades],
                                           const ShadowCullData& splitData, bool soft, bool dualForward,
                                           const RenderObjectEntry* objects, dynamic_array<int>& collectors,
                                           const Matrix4x4f& viewMatrix)
{
    RenderBufferManager* pool = RenderBufferManager::Instance();
    Camera* camera = const_cast<Camera*>(splitData.camera);
    if (pool == nullptr || camera == nullptr)
        return map;
    // Sorts the caller's array in place by ascending sortDistance. RenderMaps passes the same
    // array for each light, so later lights find it in order.
    std::sort(collectors.begin(), collectors.end(),
              [&](int a, int b) { return objects[a].sortDistance < objects[b].sortDistance; });

    RenderTexture* target = camera->GetCurrentTargetTexture();
    if (target != nullptr && !target->IsCreated())
        target->Create();
    // When the camera's target has a depth surface it is bound below, so the temporary buffer
    // carries depth only when there is none to share.
    const bool shareDepth = target != nullptr && target->IsCreated() && target->GetDepthFormat() != kDepthFormatNone;
    RenderTexture* screen = pool->GetTempBuffer(-1, -1, shareDepth ? kDepthFormatNone : kDepthFormat24, kRTFormatARGB32,
                                                false, false, kRTReadWriteLinear);
    // The caller sees only null and could not release the map, so it goes back now.
    if (screen == nullptr)
    {
        pool->ReleaseTempBuffer(map);
        return nullptr;
    }
    GfxDevice& device = CurrentGfxDevice();
    // Where no receiver draws the light reaches fully.
    const float kNothingCollected[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    if (shareDepth)
    {
        // The texture must exist before its colour surface can be fetched and bound.
        if (!screen->IsCreated())
            screen->Create();
        RenderSurfaceHandle color = screen->GetColorSurface();
        RenderTexture::SetActiveBuffers(1, &color, target->GetDepthSurface(), screen, target->GetWidth(),
                                        target->GetHeight(), -1, 0);
        // Colour only: the depth belongs to the camera's target, and clearing it would wipe what
        // that target holds.
        device.Clear(kGfxClearColor, kNothingCollected, 1.0f, 0);
    }
    else
    {
        RenderTexture::SetActive(screen);
        device.Clear(kGfxClearAll, kNothingCollected, 1.0f, 0);
    }

    // The flag that sets the render target is left out, so the screen texture stays bound.
    camera->ApplyRenderState(0);
    SetupShadowReceiver(*camera, map, matrices[0], light.GetShadowSettings().m_Strength, dualForward);
    SetCascadeShaderParams(matrices, splitData.splitDistances, splitData.splitSpheres);
    light.SetLightColorAndCookie(1.0f);
    device.LoadViewMatrix(viewMatrix.GetPtr());

    for (int index : collectors)
    {
        const RenderObjectEntry& entry = objects[index];
        if (entry.shader->GetShadowCollectorPass() == nullptr)
            continue;
        const VisibleRendererNode& node = *entry.node;
        // Set before the pass is applied, so that the pass set-up sees this object's fade keyword
        // and scale.
        SetupLODFade(device, node.lodFade, node.transformInfo.invScale);
        const VertexChannelBindings* channels =
            entry.shader->ApplyShadowCollectorPass(&entry.material->GetRuntimeSheet());
        if (channels == nullptr)
            continue;
        SetDeviceWorldMatrix(node.transformInfo.worldMatrix, node.transformInfo.transformType);
        node.renderer->Render(entry.subset, *channels);
    }

    // The last collector has drawn, so the map's content now lives on in the screen texture alone.
    pool->ReleaseTempBuffer(map);
    if (light.GetShadows() == kShadowSoft && soft)
    {
        const ShadowSettings& settings = light.GetShadowSettings();
        return Shadows::BlurScreenShadows(screen, camera->GetFar(), settings.m_Softness, settings.m_SoftnessFade);
    }
    return screen;
}

// Writes the shadow values that receiving shaders read. They are global and each call overwrites
// the last light's, so it must run again whenever the light changes. The map must not be null, as
// its size is read.
void SetupShadowReceiver(const Camera& camera, RenderTexture* map, const Matrix4x4f& matrix, float shadowStrength,
                         bool dualForward, const Light* pointLight)
{
    static const FastPropertyName world2Shadow("_World2Shadow");
    static const StaticPropertyName mapTexture("_ShadowMapTexture");
    static const FastPropertyName lightmapFade("tavix_LightmapFade");
    static const FastPropertyName lightShadowData("_LightShadowData");
    static const FastPropertyName fadeCenter("tavix_ShadowFadeCenterAndType");
    static const FastPropertyName offsets[4] = {
        FastPropertyName("_ShadowOffsets0"), FastPropertyName("_ShadowOffsets1"), FastPropertyName("_ShadowOffsets2"),
        FastPropertyName("_ShadowOffsets3")};
    static const FastPropertyName lightPositionRange("_LightPositionRange");
    GfxDevice& device = CurrentGfxDevice();
    if (world2Shadow.IsBuiltinMatrix())
        device.GetBuiltinParamValues().GetMatrix(world2Shadow.BuiltinIndex()) = matrix;
    if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetTexture(mapTexture, map);

    Vector4f fade, center;
    SetShadowFadeParams(camera, shadowStrength, fade, center);
    // Only dual lightmaps fade their near map out with the shadows; otherwise the far map alone stays lit.
    if (dualForward)
        SetShaderVector(lightmapFade, fade);
    // With dual lightmaps the full fade went to the lightmap value above, and the shadow data
    // keeps only x and y; otherwise it carries all four.
    SetShaderVector(lightShadowData, dualForward ? Vector4f(fade.x, fade.y, 0.0f, 0.0f) : fade);
    SetShaderVector(fadeCenter, center);
    // Half a texel each way, so the four offsets form a square one texel wide. A 1024 by 512 map
    // gives x = 0.00048828125 and y = 0.0009765625. The lower limit of 1 avoids a division by
    // zero.
    const float x = 0.5f / float(std::max(map->GetWidth(), 1)), y = 0.5f / float(std::max(map->GetHeight(), 1));
    SetShaderVector(offsets[0], Vector4f(-x, -y, 0.0f, 0.0f));
    SetShaderVector(offsets[1], Vector4f(x, -y, 0.0f, 0.0f));
    SetShaderVector(offsets[2], Vector4f(-x, y, 0.0f, 0.0f));
    SetShaderVector(offsets[3], Vector4f(x, y, 0.0f, 0.0f));
    // Every point light's map is drawn before the objects, so the last one drawn left its own position here.
    if (pointLight != nullptr)
    {
        const Vector3f position = pointLight->GetWorldPosition();
        // The fourth component is the inverse range, so distance times w runs from 0 at the light
        // to 1 at its range; a range of 20 gives 0.05.
        SetShaderVector(lightPositionRange,
                        Vector4f(position.x, position.y, position.z, 1.0f / pointLight->GetRange()));
    }
}
