/*
 * Serves shader grab passes by copying the current viewport into a pooled texture and publishing
 * it as a global shader property. InstallGrabPassHooks gives the shader library the entry point,
 * GrabIntoTexture.
 */
#include "Runtime/Camera/GrabPass.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/ShaderHooks.h"

void GrabIntoTexture(const FastPropertyName& name)
{
    RenderManager* manager = RenderManager::Instance();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    RenderBufferManager* pool = RenderBufferManager::Instance();
    // The render loop is checked before a buffer is taken, since that loop is what later gives it
    // back.
    if (camera == nullptr || camera->GetRenderLoop() == nullptr || pool == nullptr || !RenderTexture::IsEnabled())
        return;
    GfxDevice& device = CurrentGfxDevice();
    int viewport[4];
    device.GetViewport(viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return;
    // The buffer has the viewport's size, not the whole target's. Once it is obtained no path
    // returns before AddTempRenderTexture, so it cannot be left without an owner.
    RenderTexture* grab = pool->GetTempBuffer(viewport[2], viewport[3], 0, device.DefaultRenderTextureFormat(), false,
                                              false, kRTReadWriteDefault);
    if (grab == nullptr)
        return;
    grab->GrabPixels(viewport[0], viewport[1], viewport[2], viewport[3]);
    grab->CorrectVerticalTexelSize(false);
    if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetTexture(name, grab);
    // The camera gives it back to the pool when its render is done.
    camera->GetRenderLoop()->AddTempRenderTexture(grab);
}

void InstallGrabPassHooks(bool install)
{
    // Static because the shader library is given the table's address, not a copy.
    static const ShaderGrabPassHooks kHooks = {&GrabIntoTexture};
    SetShaderGrabPassHooks(install ? &kHooks : nullptr);
}
