// What the deferred path's depth and depth-normals textures miss: the objects drawn by the forward loop after it.

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderLoops/ReplacementShaderPath.h"
#include "Runtime/Camera/RenderQueue.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/RenderTexture.h"

namespace
{
// The tag string is built on the first call and handed out by reference, so both passes below
// select replacement shaders by the same tag.
const EngineString& RenderTypeTag()
{
    static const EngineString tag("RenderType");
    return tag;
}
} // namespace

// Draws the list up to twice through DrawEntriesWithReplacement, first for depth, then for
// depth-normals. Each pass is skipped on its own when its mode bit is clear or its shader is not
// supported. A null depthTexture or an empty list ends the call before either.
void Camera::DrawDepthTextures(RenderTexture* depthTexture, RenderTexture* depthNormalsTexture,
                               const dynamic_array<RenderObjectEntry>& list, bool separateDepth, bool opaque)
{
    if (depthTexture == nullptr || list.empty())
        return;
    // The objects are drawn against the target's depth buffer; without a target texture there is none to share.
    RenderTexture* target = GetCurrentTargetTexture();
    if (target == nullptr)
        return;
    RenderSurfaceHandle targetDepth = target->GetDepthSurface();

    // With opaque set this pass is skipped and only the depth-normals pass can run.
    if (!opaque && GetDeviceCaps().supportsRenderTextureFormat[kRTFormatDepth] &&
        (m_DepthTextureMode & kDepthTexDepthBit) != 0)
    {
        if (Shader* shader = FindSupportedShader("Hidden/Camera-DepthTexture"))
        {
            if (separateDepth)
            {
                RenderTexture::SetActive(depthTexture, -1, 0);
            }
            else
            {
                RenderSurfaceHandle color = depthTexture->GetColorSurface();
                // The texture's colour surface is paired with the target's depth surface, so the
                // objects meet the depth already stored there; the size passed is the target's for
                // the same reason.
                RenderTexture::SetActiveBuffers(1, &color, targetDepth, depthTexture, target->GetWidth(),
                                                target->GetHeight(), -1, 0);
            }
            DrawEntriesWithReplacement(list, *shader, RenderTypeTag());
            // The pass bound its own surfaces, so the camera's render target has to be applied
            // again before later drawing.
            ApplyRenderState(kRenderFlagSetRenderTarget);
        }
    }

    if (depthNormalsTexture != nullptr && (m_DepthTextureMode & kDepthTexDepthNormalsBit) != 0)
    {
        if (Shader* shader = FindSupportedShader("Hidden/Camera-DepthNormalTexture"))
        {
            RenderSurfaceHandle color = depthNormalsTexture->GetColorSurface();
            RenderTexture::SetActiveBuffers(1, &color, targetDepth, depthNormalsTexture, target->GetWidth(),
                                            target->GetHeight(), -1, 0);
            DrawEntriesWithReplacement(list, *shader, RenderTypeTag());
            ApplyRenderState(kRenderFlagSetRenderTarget);
        }
    }
}
