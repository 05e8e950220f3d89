// The deferred path's lighting pass: one screen-space shape per visible light, drawn into the light buffer with a
// stencil test that keeps the light to the pixels it may light.

#include "Runtime/Camera/BuiltinMaterial.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderLoops/ForwardShadows.h"
#include "Runtime/Camera/RenderLoops/PrePassLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceStates.h"
#include "Runtime/GfxDevice/ImmediateShapes.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/TexEnv.h"

#include <algorithm>
#include <cmath>

namespace
{
// The light buffer's value where no light reached: white multiplies nothing away (LDR), black adds nothing (HDR).
const float kNeutralLDR[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kNeutralHDR[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Returns a lazily made material shared by all lighting passes. It can be null when creation
// fails, so RenderPrePassLighting tests it before drawing any light.
Material* LightingMaterial()
{
    // The handle is resolved on each call, so a material that has been destroyed in the meantime
    // is simply made again.
    static PPtr<Material> s_Material;
    if (s_Material.Get() == nullptr)
        s_Material = PPtr<Material>(CreateBuiltinShaderMaterial(kPrePassLightingShaderResource));
    return s_Material.Get();
}

// What every light of one lighting pass shares.
struct LightingPass
{
    RenderLoop* context;
    RenderTexture* target;
    // Points at the caller's own pointer: the first light that really draws creates the buffer
    // through it, and later lights find it there.
    RenderTexture** lightBuffer;
    Material* material;
    // The camera's view and projection as they were when lighting began. Drawing shadows replaces
    // the device's matrices, so each light reloads them from here.
    const DeviceMatrixState* matrices;
    Vector4f lightmapFade;
    const LayerStencilTable* table;
    // The slightly enlarged receiver bounds. When they are invalid, lights draw without shadows.
    const ShadowBounds* receivers;
    ShadowCullData* cullData; // the pass's own copy: drawing a map fits its cascades into it
    // Shadow level of the current quality settings; 0, also used when there are no settings, turns
    // shadows off for every light of the pass.
    int qualityShadows;
    bool hdr;
    bool dualLightmaps;
};

Material* CollectShadowsMaterial()
{
    static PPtr<Material> s_Material;
    if (s_Material.Get() == nullptr)
        s_Material = PPtr<Material>(CreateBuiltinShaderMaterial(kPrePassCollectShadowsShaderResource));
    return s_Material.Get();
}

// Gives a texture back at once instead of at the end of the camera's render. It must not be used
// on a texture already listed with AddTempRenderTexture, since that list releases its entries too.
void ReleaseToPool(RenderTexture* texture)
{
    if (texture != nullptr && RenderBufferManager::Instance() != nullptr)
        RenderBufferManager::Instance()->ReleaseTempBuffer(texture);
}

// Draws the light's shape: corner rays through the near plane ride on the quad's normals, so the shader can rebuild
// each pixel's position from its depth.
void DrawLightShape(const LightingPass& pass, const Light& light, const VisibleLight& visible, const Rectf& rect)
{
    GfxDevice& device = CurrentGfxDevice();
    const Camera& camera = pass.context->GetCamera();
    const float nearClip = camera.GetProjectionNear();
    const Vector3f position = light.GetWorldPosition();
    // Sphere and box are placed in world space and rely on the identity world matrix and the
    // camera's view and projection already being loaded. Only the full-screen case goes on below
    // the switch.
    switch (ChoosePrePassLightShape(light.GetType(), visible.depth, light.GetRange(), nearClip))
    {
    case kPrePassShapeSphere:
        DrawImmediateShape(device, position.x, position.y, position.z, light.GetRange(), kImmediateShapeSphere);
        return;
    case kPrePassShapeBox:
        DrawImmediateShape(device, position.x, position.y, position.z, light.GetRange(), kImmediateShapeBox);
        return;
    case kPrePassShapeFullScreen:
        break;
    }
    // LoadFullScreenOrthoMatrix replaces view and projection. A light may draw twice, and its
    // second pass needs the camera's matrices again, so they are put back at the end.
    ViewProjectionState saved;
    saved.Save(device);
    const float depth = nearClip * 1.001f;
    // The same numbers serve as viewport points for the rays and as vertex positions. A rect at
    // (0.25, 0.25) of size 0.5 by 0.5 gives corners (0.25, 0.25), (0.25, 0.75), (0.75, 0.75) and
    // (0.75, 0.25), so only that part of the screen is shaded.
    const float corners[4][2] = {{rect.x, rect.y},
                                 {rect.x, rect.y + rect.height},
                                 {rect.x + rect.width, rect.y + rect.height},
                                 {rect.x + rect.width, rect.y}};
    Vector3f rays[4];
    for (int i = 0; i < 4; ++i)
        rays[i] = camera.ViewportToCameraPoint(Vector3f(corners[i][0], corners[i][1], depth));
    LoadFullScreenOrthoMatrix(0.0f, camera.GetProjectionFar());
    device.ImmBegin(kPrimitiveQuads);
    for (int i = 0; i < 4; ++i)
    {
        // The normal has to be given before its vertex, because in immediate mode the vertex call
        // takes up the attributes set so far.
        device.ImmNormal(rays[i].x, rays[i].y, rays[i].z);
        device.ImmVertex(corners[i][0], corners[i][1], 0.0f);
    }
    device.ImmEnd();
    saved.Restore(device);
}

// The light's shadow map, read by the lighting shader: a directional light's collected on screen first. Answers the
// collected shadows (which the caller gives back, or hands on for the main light) or null.
RenderTexture* RenderPrePassShadows(const LightingPass& pass, const Light& light, int shadows)
{
    static const StaticPropertyName kLightShadowData("_LightShadowData");
    static const StaticPropertyName kWorld2Shadow("_World2Shadow");
    static const StaticPropertyName kShadowMap("_ShadowMapTexture");
    static const StaticPropertyName kLightPositionRange("_LightPositionRange");
    static const StaticPropertyName kOffsets[4] = {
        StaticPropertyName("_ShadowOffsets0"), StaticPropertyName("_ShadowOffsets1"),
        StaticPropertyName("_ShadowOffsets2"), StaticPropertyName("_ShadowOffsets3")};
    GfxDevice& device = CurrentGfxDevice();
    const int type = light.GetType();
    SetShadowKeywords(type, shadows, false, true);
    // The previous light may have left other matrices behind, so the camera's view is loaded again
    // before the map is drawn.
    device.LoadViewMatrix(pass.matrices->GetView().GetPtr());
    // The previous light left its stencil test on. With it still active, shadow casters and the
    // collecting quad would be tested against that light's reference value.
    StencilStateDesc offDesc;
    device.ApplyStencilState(device.MakeStencilState(offDesc), 0);
    Matrix4x4f matrices[kMaxShadowCascades];
    // Draws the casters and fills the matrices that lead from world to shadow space. For a
    // directional light it also fits the cascades in cullData, which is why the split values are
    // read only after this call.
    RenderTexture* map = Shadows::DrawLightShadowMap(*pass.cullData, *pass.receivers, false, light, matrices);
    if (map == nullptr)
    {
        // Without a map the light still draws, but the shadow keywords chosen above must be taken
        // back or the shader would read a map that was never bound.
        SetNoShadowKeywords();
        return nullptr;
    }
    const ShadowSettings& settings = light.GetShadowSettings();
    // x holds what remains of the light in full shadow: a strength of 0.8 gives 0.2.
    // RenderPrePassLight sets this vector again for each of its passes, with the same x.
    SetShaderVector(kLightShadowData, Vector4f(1.0f - settings.m_Strength, 0.0f, 0.0f, 0.0f));
    const FastPropertyName world2Shadow = kWorld2Shadow;
    // Only the first matrix goes in here. Point lights are left out and get their position and
    // range below instead; a directional light's cascades are handed over separately.
    if (type != kLightPoint && world2Shadow.IsBuiltinMatrix())
        device.GetBuiltinParamValues().GetMatrix(world2Shadow.BuiltinIndex()) = matrices[0];
    RenderTexture* collected = nullptr;
    if (type == kLightDirectional)
    {
        SetCascadeShaderParams(matrices, pass.cullData->splitDistances, pass.cullData->splitSpheres);
        // From here on the map is the screen-space result, so the texel offsets and the texture
        // binding below refer to it. The cascade map itself has been given back inside the call,
        // whether or not it succeeded.
        map = collected =
            CollectPrePassShadows(*pass.context, map, settings.m_Softness, settings.m_SoftnessFade, shadows);
        if (map == nullptr)
        {
            SetNoShadowKeywords();
            return nullptr;
        }
    }
    else if (type == kLightPoint)
    {
        const Vector3f position = light.GetWorldPosition();
        // The division is sound because RenderPrePassLight has already turned away point lights
        // whose range is not above zero.
        SetShaderVector(kLightPositionRange, Vector4f(position.x, position.y, position.z, 1.0f / light.GetRange()));
    }
    // Half a texel in each direction, for four samples around a point: a map 1024 wide gives x =
    // 0.5 / 1024, about 0.00049. The max keeps a size of zero from dividing by zero.
    const float x = 0.5f / float(std::max(map->GetWidth(), 1)), y = 0.5f / float(std::max(map->GetHeight(), 1));
    SetShaderVector(kOffsets[0], Vector4f(-x, -y, 0.0f, 0.0f));
    SetShaderVector(kOffsets[1], Vector4f(x, -y, 0.0f, 0.0f));
    SetShaderVector(kOffsets[2], Vector4f(-x, y, 0.0f, 0.0f));
    SetShaderVector(kOffsets[3], Vector4f(x, y, 0.0f, 0.0f));
    pass.material->SetTexture(kShadowMap, map);
    // A spot or point light's map is only read while the light draws; it goes back to the pool with the frame's
    // other temporaries.
    if (collected == nullptr)
        pass.context->AddTempRenderTexture(map);

    // Drawing and collecting shadows changed the render target. The light buffer is bound again
    // together with the target's depth surface, whose stencil the light's shape is tested against.
    RenderTexture* buffer = *pass.lightBuffer;
    RenderSurfaceHandle color = buffer->GetColorSurface();
    RenderTexture::SetActiveBuffers(1, &color, pass.target->GetDepthSurface(), buffer, buffer->GetWidth(),
                                    buffer->GetHeight(), -1, 0);
    return collected;
}

// Draws the light into the light buffer; answers the main light's collected shadows (null for any other light).
RenderTexture* RenderPrePassLight(const LightingPass& pass, const VisibleLight& visible, bool mainLight)
{
    static const StaticPropertyName kLightPos("_LightPos");
    static const StaticPropertyName kLightDir("_LightDir");
    static const StaticPropertyName kLightColor("_LightColor");
    static const StaticPropertyName kLightMatrix("_LightMatrix0");
    static const StaticPropertyName kLightmapFade("tavix_LightmapFade");
    static const StaticPropertyName kLightShadowData("_LightShadowData");
    static const StaticPropertyName kLightTexture("_LightTexture0");
    GfxDevice& device = CurrentGfxDevice();
    const Light& light = *visible.light;
    const int type = light.GetType();
    // A point or spot light of no range lights nothing, and its 1 / range squared would be infinite.
    if (type != kLightDirectional && !(light.GetRange() > 0.0f))
        return nullptr;

    // The inverse is needed only for the screen rect; the cookie matrices below use world-to-light
    // directly.
    const Matrix4x4f& worldToLight = light.GetWorldToLocalMatrix();
    Matrix4x4f lightToWorld;
    InvertAffineMatrix4x4(worldToLight, lightToWorld);
    const Matrix4x4f worldToClip = pass.matrices->GetProjection() * pass.matrices->GetView();
    const Rectf rect = CalculateLightScreenRect(worldToClip, light, lightToWorld);
    // A light whose rect has shrunk to nothing is dropped here, before any buffer is taken or
    // shadow map drawn for it.
    if (rect.width <= 1e-5f || rect.height <= 1e-5f)
        return nullptr;

    // The buffer is made by the first light that passes the tests above, so a camera with no light
    // on screen never takes a full-size one.
    if (*pass.lightBuffer == nullptr)
    {
        RenderBufferManager* pool = RenderBufferManager::Instance();
        RenderTexture* buffer = pool != nullptr ? pool->GetTempBuffer(-1, -1, kDepthFormatNone,
                                                                      pass.hdr ? kRTFormatDefaultHDR : kRTFormatDefault,
                                                                      false, false, kRTReadWriteLinear)
                                                : nullptr;
        // The light is skipped and the pointer stays null, so the next light tries again.
        if (buffer == nullptr)
            return nullptr;
        buffer->SetFilterMode(kTexFilterNearest);
        if (!buffer->IsCreated())
            buffer->Create();
        *pass.lightBuffer = buffer;
        // The loop now owns the release, so nothing in this pass may give the buffer back itself.
        pass.context->AddTempRenderTexture(buffer);
        RenderSurfaceHandle color = buffer->GetColorSurface();
        // The color surface is the new buffer but the depth surface is the target's own, which
        // carries the stencil values of the opaque pixels. For that reason only color is cleared
        // below.
        RenderTexture::SetActiveBuffers(1, &color, pass.target->GetDepthSurface(), buffer, buffer->GetWidth(),
                                        buffer->GetHeight(), -1, 2);
        device.Clear(kGfxClearColor, pass.hdr ? kNeutralHDR : kNeutralLDR, 1.0f, 0);
    }

    light.SetLightKeyword();
    const ColorRGBA color = GammaToActiveColorSpace(light.GetColor()) * light.GetIntensity();
    const Vector3f position = light.GetWorldPosition();
    const Vector3f forward = light.GetWorldDirection();
    // A range of 10 gives 0.01. Directional lights have no falloff and pass 0, which also keeps
    // their range out of the division.
    const float invRangeSq = type == kLightDirectional ? 0.0f : 1.0f / (light.GetRange() * light.GetRange());
    SetShaderVector(kLightPos, Vector4f(position.x, position.y, position.z, invRangeSq));
    SetShaderVector(kLightDir, Vector4f(forward.x, forward.y, forward.z, 0.0f));
    SetShaderVector(kLightColor, Vector4f(2.0f * color.r, 2.0f * color.g, 2.0f * color.b, 2.0f * color.a));

    // Only the light's own cookie counts here. The default spot cookie is chosen later in
    // SetLightCookieOnMaterial, and spot lights build their matrix either way.
    const bool cookie = light.GetCookie().Get() != nullptr;
    Matrix4x4f lightMatrix;
    bool setMatrix = true;
    if (type == kLightSpot)
    {
        Matrix4x4f scale, perspective, offset;
        scale.MakeScale(Vector3f(-0.5f, -0.5f, 1.0f));
        perspective.MakePerspectiveCotan(light.GetCotanHalfSpotAngle(), 0.0f, light.GetRange());
        offset.MakeTranslation(Vector3f(0.5f, 0.5f, 0.0f));
        // Read from right to left: world to light space, halve and mirror x and y, project by the
        // cone's angle, then shift by half. A point on the light's axis has x = y = 0 until the
        // shift adds 0.5 times w, so after the divide it lands on 0.5, the middle of the cookie.
        lightMatrix = offset * perspective * scale * worldToLight;
    }
    else if (type == kLightPoint && cookie)
        lightMatrix = worldToLight;
    else if (type == kLightDirectional && cookie)
    {
        // One cookie covers GetCookieSize units. With a size of 10, a point 5 units to the side of
        // the light's axis maps to 5 / 10 + 0.5 = 1, the cookie's edge. Depth is scaled to 0
        // because it does not matter for a directional light.
        const float invSize = 1.0f / light.GetCookieSize();
        Matrix4x4f scale, offset;
        scale.MakeScale(Vector3f(invSize, invSize, 0.0f));
        offset.MakeTranslation(Vector3f(0.5f, 0.5f, 0.0f));
        lightMatrix = offset * scale * worldToLight;
    }
    else
        setMatrix = false;
    // When no matrix was built, as for a point light without a cookie, the device keeps the value
    // it had.
    const FastPropertyName matrixName = kLightMatrix;
    if (setMatrix && matrixName.IsBuiltinMatrix())
        device.GetBuiltinParamValues().GetMatrix(matrixName.BuiltinIndex()) = lightMatrix;
    SetLightCookieOnMaterial(light, *pass.material);

    // The light's own shadow setting counts only when culling put it in shadow range and there are
    // receivers; otherwise it is treated as casting none.
    const int shadows = visible.inShadowRange && pass.receivers->IsValid() ? light.GetShadows() : kShadowNone;
    RenderTexture* collected = nullptr;
    if (shadows == kShadowNone || pass.qualityShadows == 0)
        SetNoShadowKeywords();
    else
        collected = RenderPrePassShadows(pass, light, shadows);
    // Needed even when shadows failed partway, since drawing the map or the collecting quad may
    // already have replaced these matrices.
    device.LoadViewMatrix(pass.matrices->GetView().GetPtr());
    device.LoadProjectionMatrix(pass.matrices->GetProjection().GetPtr(), false);
    device.SetNormalizationAndFlip(0, false);

    PrePassLightPass passes[2];
    const int count = PlanPrePassLightPasses(light.GetEffectiveLightmapping(), pass.dualLightmaps,
                                             light.GetCullingMask(), *pass.table, passes);
    // Despite its name this is the light left in full shadow, one minus the light's shadow
    // strength, matching the value set in RenderPrePassShadows.
    const float strength = 1.0f - light.GetShadowSettings().m_Strength;
    const Vector4f& f = pass.lightmapFade;
    // Each pass covers its own set of stencil values. Fade, shadow data, shader pass and stencil
    // state are all set before the shape is drawn, because the two passes differ in them.
    for (int k = 0; k < count; ++k)
    {
        const bool faded = passes[k].lightmapFade;
        // The z and w parts of the fade go to exactly one of the two vectors: to the lightmap fade
        // in a faded pass, to the shadow data in the other. The vector that does not get them
        // holds zeros there.
        SetShaderVector(kLightmapFade, faded ? f : Vector4f(f.x, f.y, 0.0f, 0.0f));
        SetShaderVector(kLightShadowData,
                        faded ? Vector4f(strength, f.y, 0.0f, 0.0f) : Vector4f(strength, f.y, f.z, f.w));
        if (TexEnv* env = pass.material->GetRuntimeSheet().GetTexEnv(kLightTexture))
            env->SetMipBias(-8.0f);
        // The second shader pass serves HDR, if the material has one; otherwise the first is used.
        // The choice goes with the buffer's clear value, since LDR lights start from white and HDR
        // lights from black.
        pass.material->SetPass(pass.material->GetPassCount() >= 2 && pass.hdr ? 1 : 0, 0, true);

        StencilStateDesc desc;
        desc.enabled = true;
        // A pixel is lit when its stencil value and the reference agree in the bits of the read
        // mask. Bits outside the mask are ignored, so one pass can take in several kinds of pixel.
        desc.readMask = passes[k].readMask;
        desc.writeMask = 255;
        desc.front.func = kFuncEqual;
        desc.back = desc.front;
        device.ApplyStencilState(device.MakeStencilState(desc), passes[k].reference);
        DrawLightShape(pass, light, visible, rect);
    }
    // Other lights are finished with their screen shadows once drawn, and an early release lets
    // the next light reuse the texture. The main light's go back to the caller, because
    // forward-drawn objects read them later.
    if (collected != nullptr && !mainLight)
    {
        ReleaseToPool(collected);
        collected = nullptr;
    }
    return collected;
}
} // namespace

// Fills one or two entries of passes and returns how many; the caller must provide room for two.
// Each entry is a mask and reference for an equality test, and the masks are built so that no
// pixel passes both: the first of two wants bit 1 set, the second wants it clear.
int PlanPrePassLightPasses(int effectiveLightmapping, bool dualLightmaps, UInt32 lightCullingMask,
                           const LayerStencilTable& table, PrePassLightPass passes[2])
{
    // Pixels of layers the light leaves out carry their layer's bit, which the light's reference never has.
    UInt8 excluded = 0;
    // A negative entry means the layer has no stencil bit, so it cannot be left out here. If layer
    // 8 has bit 5 and the light's mask lacks layer 8, excluded becomes 32. A realtime-only light
    // then tests with mask 33 and reference 1: a pixel of value 33 fails, one of value 1 passes.
    for (int layer = 0; layer < 32; ++layer)
        if (table.bits[layer] >= 0 && (lightCullingMask & (1u << layer)) == 0)
            excluded |= UInt8(1u << table.bits[layer]);

    if (effectiveLightmapping == kLightmappingRealtimeOnly)
    {
        // Every deferred pixel.
        passes[0] = PrePassLightPass{UInt8(1 | excluded), 1, false};
        return 1;
    }
    // Pixels neither lightmapped nor probe-lit.
    passes[0] = PrePassLightPass{UInt8(3 | excluded), 3, false};
    // An auto light without dual lightmaps adds nothing to lightmapped pixels, so one pass is
    // enough. Other modes, and auto with dual lightmaps, go on to the second.
    if (effectiveLightmapping == kLightmappingAuto && !dualLightmaps)
        return 1;
    // Lightmapped or probe-lit pixels within the shadow distance, where the near lightmap fades out.
    passes[1] = PrePassLightPass{UInt8(7 | excluded), 1, true};
    return 2;
}

// A sphere or box is drawn only when the light is so far ahead that the near plane cannot cut it
// open; otherwise a screen quad does the work. Directional lights always get the quad.
PrePassLightShape ChoosePrePassLightShape(int lightType, float lightDepth, float range, float nearClip)
{
    // The factor is just above the square root of 3, the corner distance of a box whose half side
    // is 1. With a range of 10 and a near plane of 0.3, reach is 17.321 + 0.3003, about 17.62: a
    // point light at depth 18 draws as a sphere, one at 17 as a quad.
    const float reach = range * 1.7321f + nearClip * 1.001f;
    if (lightType == kLightPoint && lightDepth > reach)
        return kPrePassShapeSphere;
    if (lightType == kLightSpot && lightDepth > reach)
        return kPrePassShapeBox;
    return kPrePassShapeFullScreen;
}

void SetLightCookieOnMaterial(const Light& light, Material& material)
{
    static const StaticPropertyName kLightTexture("_LightTexture0");
    static const StaticPropertyName kAttenuation("_LightTextureB0");
    Texture* cookie = light.GetCookie().Get();
    // Only spot lights fall back to the scene's default cookie; a point or directional light
    // without one goes on with null.
    if (cookie == nullptr && light.GetType() == kLightSpot)
        if (const RenderSettings* settings = RenderSettings::Instance())
            cookie = settings->GetSpotCookie();
    if (cookie != nullptr)
        material.SetTexture(kLightTexture, cookie);
    material.SetTexture(kAttenuation, GetBuiltinAttenuationTexture());
}

// Takes over the shadow map: each way out gives it back to the pool, so the caller must not touch
// it afterwards. The call also leaves another render target and other matrices on the device,
// which the caller has to set again.
RenderTexture* CollectPrePassShadows(RenderLoop& context, RenderTexture* map, float softness, float softnessFade,
                                     int shadowType)
{
    static const StaticPropertyName kShadowMap("_ShadowMapTexture");
    RenderBufferManager* pool = RenderBufferManager::Instance();
    Material* material = CollectShadowsMaterial();
    if (material == nullptr || pool == nullptr)
    {
        ReleaseToPool(map);
        return nullptr;
    }
    // Keywords for the collecting step. They are switched to those of the lighting shader at the
    // end, since the light is drawn right after this returns.
    SetShadowKeywords(kLightDirectional, shadowType, false, false);
    RenderTexture* screen =
        pool->GetTempBuffer(-1, -1, kDepthFormatNone, kRTFormatDefault, false, false, kRTReadWriteLinear);
    if (screen == nullptr)
    {
        // The keywords are not reset here; RenderPrePassShadows does that when it gets null.
        ReleaseToPool(map);
        return nullptr;
    }
    GfxDevice& device = CurrentGfxDevice();
    RenderTexture::SetActive(screen);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f);
    material->SetTexture(kShadowMap, map);
    material->SetPass(0, 0, true);

    // Each corner carries its point on the far plane, in world space.
    const Camera& camera = context.GetCamera();
    const float farClip = camera.GetProjectionFar();
    const float nearDepth = camera.GetProjectionNear() * 1.001f;
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    device.ImmBegin(kPrimitiveQuads);
    for (const auto& corner : corners)
    {
        // The corner's ray is taken at the near plane, where the viewport point's depth mapping is exact, and carried
        // out to the far plane.
        const Vector3f nearPoint = camera.ViewportToCameraPoint(Vector3f(corner[0], corner[1], nearDepth));
        // Scaling by far over the ray's own depth keeps its direction. With near 0.3 and far 1000,
        // the point lies at z = 0.3003 and is multiplied by about 3330, which puts it at z = 1000.
        const Vector3f point = nearPoint * (farClip / nearPoint.z);
        // Camera space here looks along +z; the camera's matrix looks along -z.
        const Vector3f world = cameraToWorld.TransformPoint(Vector3f(point.x, point.y, -point.z));
        device.ImmTexCoord(0, corner[0], corner[1], 0.0f);
        device.ImmNormal(world.x, world.y, world.z);
        device.ImmVertex(corner[0], corner[1], 0.1f);
    }
    device.ImmEnd();

    // The quad that reads the map has been issued, so the pool may now hand the map to the next
    // light.
    ReleaseToPool(map);
    SetShadowKeywords(kLightDirectional, shadowType, true, true);
    // Only soft shadows are blurred; hard ones are returned as collected. Either way the result
    // becomes the caller's to release or to list on the loop.
    if (shadowType == kShadowSoft)
        return Shadows::BlurScreenShadows(screen, farClip, softness, softnessFade);
    return screen;
}

// Sets the shared textures, draws the lights one by one, then clears the state they leave. On
// return mainShadows is the main light's collected shadows or null, and lightBuffer is null only
// if no texture could be had from the pool.
void RenderPrePassLighting(PrePassLoop& loop, RenderTexture* target, TextureID depthTextureID, RenderTexture* normals,
                           RenderTexture*& lightBuffer, const Vector4f& lightmapFade, const LayerStencilTable& table,
                           const ShadowBounds& receivers, RenderTexture*& mainShadows)
{
    static const StaticPropertyName kDepthTexture("_CameraDepthTexture");
    static const StaticPropertyName kNormalsTexture("_CameraNormalsTexture");
    static const StaticPropertyName kLightmapFade("tavix_LightmapFade");
    GfxDevice& device = CurrentGfxDevice();
    RenderLoop& context = loop.m_Context;
    const Camera& camera = context.GetCamera();
    mainShadows = nullptr;
    const LightmapSettings* lightmaps = LightmapSettings::Instance();
    const bool dual = lightmaps != nullptr && lightmaps->GetLightmapsMode() == kLightmapsModeDual;
    const bool hdr = camera.GetHDR() && camera.GetUsingHDR();

    if (GetDeviceCaps().supportsDepthTextureReads && GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetTextureByID(kDepthTexture, depthTextureID, normals->GetWidth(), normals->GetHeight(),
                                            target->GetTexelSizeX(), target->GetTexelSizeY(), 1.0f, 1.0f);
    if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetTexture(kNormalsTexture, normals);

    device.SetNormalizationAndFlip(0, false);
    StencilStateDesc offDesc;
    const DeviceStencilState* stencilOff = device.MakeStencilState(offDesc);
    // Receivers a little larger, so that surfaces on the bounds' faces still receive.
    ShadowBounds grown = receivers;
    // Works on a copy, as the caller's bounds are const. Invalid bounds are not grown, and
    // RenderPrePassLight then draws every light without shadows.
    if (grown.IsValid())
    {
        grown.min -= Vector3f(0.01f, 0.01f, 0.01f);
        grown.max += Vector3f(0.01f, 0.01f, 0.01f);
    }
    DeviceMatrixState matrices;
    // The saved matrices serve twice: as the camera's matrices for each light and to restore the
    // device at the end. They must be saved before the world matrix is replaced.
    matrices.Save(device);
    device.LoadWorldMatrix(Matrix4x4f::identity.GetPtr());

    LightRegistry& registry = GetLightRegistry();
    // Visible lights may still be being culled on a worker at this point, so the list must not be
    // read before this wait.
    registry.WaitForCulling();
    Material* material = LightingMaterial();
    if (material != nullptr)
    {
        // Copied because fitting cascades writes into the record, while the loop's own stays as
        // the camera set it up.
        ShadowCullData cullCopy = context.GetShadowCullData();
        const QualitySettings* quality = QualitySettings::Instance();
        const int qualityShadows = quality != nullptr ? quality->GetCurrent().shadows : 0;
        const LightingPass pass{&context, target, &lightBuffer, material,       &matrices, lightmapFade,
                                &table,   &grown, &cullCopy,    qualityShadows, hdr,       dual};
        // The main light is held back and drawn last, so the shader values it sets are not
        // overwritten by another light's.
        const Light* main = registry.GetMainLight();
        const VisibleLight* mainVisible = nullptr;
        for (const VisibleLight& visible : registry.GetVisibleLights())
        {
            if (!visible.visible)
                continue;
            if (visible.light == main)
                mainVisible = &visible;
            else
                RenderPrePassLight(pass, visible, false);
        }
        if (mainVisible != nullptr)
        {
            mainShadows = RenderPrePassLight(pass, *mainVisible, true);
            // Null is allowed, for a main light without screen shadows; the list ignores it.
            context.AddTempRenderTexture(mainShadows);
        }
    }

    // The last light's shadow keywords, fade and stencil test would otherwise leak into whatever
    // draws next.
    SetNoShadowKeywords();
    SetShaderVector(kLightmapFade, dual ? lightmapFade : Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
    device.ApplyStencilState(stencilOff, 0);

    // Reached with null when no light drew. A tiny texture cleared to the neutral value stands in,
    // so code that samples the light buffer reads "no light" without needing a case of its own.
    if (lightBuffer == nullptr)
    {
        RenderBufferManager* pool = RenderBufferManager::Instance();
        lightBuffer = pool != nullptr ? pool->GetTempBuffer(16, 16, kDepthFormatNone, kRTFormatDefault, false, false,
                                                            kRTReadWriteLinear)
                                      : nullptr;
        if (lightBuffer != nullptr)
        {
            context.AddTempRenderTexture(lightBuffer);
            RenderTexture::SetActive(lightBuffer);
            device.Clear(kGfxClearColor, hdr ? kNeutralHDR : kNeutralLDR, 1.0f, 0);
        }
    }
    matrices.Restore(device);
}
