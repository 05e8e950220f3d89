/*
 * Draws textures into a render target by running a material's passes over a full-screen quad. Each
 * blit first picks the target, then binds the source and learns from it whether V must be
 * reversed, and finally swaps the device's matrices for an orthographic set while it draws. The
 * plain blit sends its quads through DrawBlitQuad; the multi-tap one emits its own vertices,
 * because every texture unit needs its own shifted coordinates. The only state kept between calls
 * is the copy material and the cached property names.
 */
#include "Runtime/Camera/ImageFilters.h"

#include "Runtime/Camera/BuiltinMaterial.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
// Falls inside the -1 to 100 depth range that both blits load.
constexpr float kBlitDepth = 0.1f;

// Hands the source to the material as "_MainTex" when it has one; whether its rows run downwards.
bool BindSource(Texture* source, Material& material)
{
    // With no source the material keeps whatever texture it already holds, and the quad is drawn
    // unflipped.
    if (source == nullptr)
        return false;
    static const StaticPropertyName mainTex("_MainTex");
    if (material.HasProperty(mainTex))
        material.SetTexture(mainTex, source);
    return source->GetTexelSizeY() < 0.0f;
}
} // namespace

void DrawBlitQuad(bool flip, float maxU, float maxV)
{
    GfxDevice& device = CurrentGfxDevice();
    // With flip and maxV 1 the bottom vertices sample V 1 and the top ones V 0; without it, 0 and
    // 1.
    const float vLow = flip ? maxV : 0.0f;
    const float vHigh = flip ? 0.0f : maxV;
    device.ImmBegin(kPrimitiveQuads);
    device.ImmColor(1.0f, 1.0f, 1.0f, 1.0f);
    device.ImmTexCoordAll(0.0f, vLow, 0.0f);
    device.ImmVertex(0.0f, 0.0f, kBlitDepth);
    device.ImmTexCoordAll(0.0f, vHigh, 0.0f);
    device.ImmVertex(0.0f, 1.0f, kBlitDepth);
    device.ImmTexCoordAll(maxU, vHigh, 0.0f);
    device.ImmVertex(1.0f, 1.0f, kBlitDepth);
    device.ImmTexCoordAll(maxU, vLow, 0.0f);
    device.ImmVertex(1.0f, 0.0f, kBlitDepth);
    device.ImmEnd();
}

void ImageFilters::Blit(Texture* source, RenderTexture* dest, Material& material, int pass, bool setRenderTarget)
{
    if (setRenderTarget)
        SetRenderTargetForBlit(dest);
    const bool flip = BindSource(source, material);
    GfxDevice& device = CurrentGfxDevice();
    // Loading the orthographic matrices overwrites the device's own, so every path below, the
    // invalid pass included, must reach Restore.
    DeviceMatrixState matrices;
    matrices.Save(device);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f);
    const int passCount = material.GetPassCount();
    if (pass == -1)
    {
        for (int p = 0; p < passCount; ++p)
        {
            material.SetPass(p, 0, true);
            DrawBlitQuad(flip, 1.0f, 1.0f);
        }
    }
    else if (pass >= 0 && pass < passCount)
    {
        material.SetPass(pass, 0, true);
        DrawBlitQuad(flip, 1.0f, 1.0f);
    }
    else
    {
        ErrorString("Invalid pass number for Graphics.Blit");
    }
    matrices.Restore(device);
}

void ImageFilters::BlitCopy(Texture* source, RenderTexture* dest)
{
    // Held by ID: the material goes with every other object at shutdown, and a later run makes it again.
    static PPtr<Material> copyMaterial;
    Material* material = copyMaterial;
    if (material == nullptr)
    {
        material = CreateBuiltinShaderMaterial(kBlitCopyShaderResource);
        // Nothing is stored on failure, so this call draws nothing and the next one tries to make
        // the material again.
        if (material == nullptr)
            return;
        copyMaterial = material;
    }
    Blit(source, dest, *material, -1, true);
}

void ImageFilters::BlitMultiTap(Texture* source, RenderTexture* dest, Material& material, int count,
                                const Vector2f* offsets)
{
    SetRenderTargetForBlit(dest);
    const bool flip = BindSource(source, material);
    float texelX = 0.0f, texelY = 0.0f;
    if (source != nullptr && source->GetGLWidth() > 0 && source->GetGLHeight() > 0)
    {
        // Turns offsets in texels into texture coordinates: for a source 256 wide, an x offset of
        // 2 shifts U by 2/256. Without a usable size both factors stay 0 and every tap lands on
        // the corner itself.
        texelX = 1.0f / float(source->GetGLWidth());
        texelY = 1.0f / float(source->GetGLHeight());
    }
    if (offsets == nullptr)
        count = 0;
    GfxDevice& device = CurrentGfxDevice();
    DeviceMatrixState matrices;
    matrices.Save(device);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f);

    static const StaticPropertyName blurOffsets("_BlurOffsets");
    const float vLow = flip ? 1.0f : 0.0f;
    const float vHigh = flip ? 0.0f : 1.0f;
    const Vector2f first = count > 0 ? offsets[0] : Vector2f(0.0f, 0.0f);
    // Units beyond the device's texture coordinate sets are left alone.
    const int taps = std::min(count, 8);
    const int passCount = material.GetPassCount();
    for (int p = 0; p < passCount; ++p)
    {
        // Red and green hold the first offset in texels, unscaled; alpha holds V at the quad's
        // bottom edge, 1 when flipped.
        material.SetColor(blurOffsets, ColorRGBA(first.x, first.y, 0.0f, vLow));
        material.SetPass(p, 0, true);
        device.ImmBegin(kPrimitiveQuads);
        // Columns are x, y and V; x doubles as U.
        const float corners[4][3] = {{0, 0, vLow}, {0, 1, vHigh}, {1, 1, vHigh}, {1, 0, vLow}};
        for (const auto& corner : corners)
        {
            for (int i = 0; i < taps; ++i)
            {
                // V runs the other way in a flipped source, so y changes sign to keep the tap
                // moving in the same direction on the target.
                const float offsetY = flip ? -offsets[i].y : offsets[i].y;
                device.ImmTexCoord(i, corner[0] + offsets[i].x * texelX, corner[2] + offsetY * texelY, 0.0f);
            }
            device.ImmVertex(corner[0], corner[1], kBlitDepth);
        }
        device.ImmEnd();
    }
    matrices.Restore(device);
}
