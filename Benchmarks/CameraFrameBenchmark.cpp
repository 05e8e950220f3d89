// The cost of the camera loop on the OpenGL device, headless on the software driver (EGL surfaceless): one frame of
// 16 cameras, each taking a 64 x 64 texture from the pool of temporary render textures and rendering an empty scene
// into it through the render manager's offscreen loop (set-up, clear, messages, matrices and shader parameters, no
// objects), then giving the textures back. The baseline is the same 16 targets as plain GL: bind a framebuffer
// object, set the viewport, clear colour and depth, unbind. glFinish closes every timed block.
//
// Counters: cameras per second of each, and "camera_vs_raw", the camera loop's share of plain GL's speed (1 would be
// plain GL's speed). Everything a camera does besides clearing is the engine's overhead. The plain sequence goes back
// to the default framebuffer after every target, and the software driver flushes its work at each change of target,
// while the loop goes from one camera's texture straight to the next: on this driver the ratio can exceed 1.

#include "Benchmarks/HeadlessGLSession.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int kCameras = 16;
constexpr int kSide = 64;
constexpr int kFramesPerBlock = 50;

#ifndef GL_DEPTH24_STENCIL8
#define GL_DEPTH24_STENCIL8 0x88F0
#endif
#ifndef GL_DEPTH_STENCIL_ATTACHMENT
#define GL_DEPTH_STENCIL_ATTACHMENT 0x821A
#endif

// Plain GL, looked up through the platform as the device's own table is.
struct RawGL : GLFramebufferCalls
{
    void(APIENTRY* GenTextures)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* BindTexture)(GLenum, GLuint) = nullptr;
    void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* Clear)(GLbitfield) = nullptr;
    void(APIENTRY* Finish)() = nullptr;

    bool Load(const GLPlatform& platform)
    {
        GLEntryPointLoader load(platform);
        LoadFramebufferCalls(load);
        load(GenTextures, "glGenTextures");
        load(DeleteTextures, "glDeleteTextures");
        load(BindTexture, "glBindTexture");
        load(TexImage2D, "glTexImage2D");
        load(Viewport, "glViewport");
        load(ClearColor, "glClearColor");
        load(Clear, "glClear");
        load(Finish, "glFinish");
        return load.LoadedAll();
    }
};

// The plain baseline's targets: a colour texture and a packed depth-stencil buffer per framebuffer object.
struct RawTargets
{
    GLuint framebuffers[kCameras] = {};
    GLuint textures[kCameras] = {};
    GLuint depths[kCameras] = {};

    void Create(const RawGL& gl)
    {
        gl.GenTextures(kCameras, textures);
        for (int i = 0; i < kCameras; ++i)
        {
            gl.BindTexture(GL_TEXTURE_2D, textures[i]);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            gl.CreateTarget(textures[i], kSide, kSide, framebuffers[i], depths[i]);
        }
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    void Destroy(const RawGL& gl)
    {
        for (int i = 0; i < kCameras; ++i)
            gl.DestroyTarget(framebuffers[i], depths[i]);
        gl.DeleteTextures(kCameras, textures);
    }
};

HeadlessGLSession<RawGL> s_Session;

bool StartSession()
{
    if (!s_Session.Start())
        return false;
    if (!GetDeviceCaps().supportsRenderTextures)
    {
        std::fprintf(stderr, "the driver has no render textures\n");
        return false;
    }

    StartTestClassRegistry({&RegisterClass_GameObject, &RegisterClass_Transform, &RegisterClass_Camera,
                            &RegisterClass_RenderManager, &RegisterClass_RenderTexture, &RegisterClass_Cubemap});
    StartTestMessageHandling();
    CreateGlobalPropertySheet();
    RenderBufferManager::InitRenderBufferManager();
    return true;
}

void EndSession()
{
    RenderTexture::SetActive(nullptr);
    RenderBufferManager::CleanupInstance();
    RenderBufferManager::CleanupRenderBufferManager();
    CleanupLustrelGlobals();
    DestroyGfxDevice();
}

void BM_SixteenCamerasIntoTemporaryTextures(benchmark::State& state)
{
    const RawGL& gl = s_Session.raw;
    auto* manager = NewResetObject<RenderManager>();
    SetManagerSlot(kRenderManagerSlot, manager);
    manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSide), float(kSide)));
    std::vector<Camera*> cameras;
    for (int i = 0; i < kCameras; ++i)
    {
        GameObject* gameObject = NewTestGameObject("Camera", false);
        gameObject->AttachComponent(*NewResetObject<Transform>());
        Camera* camera = NewResetObject<Camera>();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0.1f * float(i % 8), 0.2f, 0.4f, 1.0f));
        camera->SetDepth(float(i));
        gameObject->AttachComponent(*camera);
        gameObject->MakeActive();
        cameras.push_back(camera);
    }
    RenderBufferManager& pool = *RenderBufferManager::Instance();
    // One frame: every camera gets a texture of the pool, the offscreen loop renders them, the textures go back.
    // After the first frame the pool lends the same textures again, so the cameras keep their targets.
    RenderTexture* lent[kCameras] = {};
    auto cameraFrame = [&]
    {
        for (int i = 0; i < kCameras; ++i)
        {
            lent[i] = pool.GetTempBuffer(kSide, kSide, 2, kRTFormatARGB32, false, false, 0);
            cameras[i]->SetTargetTexture(lent[i]);
        }
        manager->DrawOffscreenCameras();
        for (RenderTexture* texture : lent)
            pool.ReleaseTempBuffer(texture);
    };

    RawTargets raw;
    raw.Create(gl);
    auto rawFrame = [&]
    {
        for (int i = 0; i < kCameras; ++i)
        {
            gl.BindFramebuffer(GL_FRAMEBUFFER, raw.framebuffers[i]);
            gl.Viewport(0, 0, kSide, kSide);
            gl.ClearColor(0.1f * float(i % 8), 0.2f, 0.4f, 1.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    };
    // The first frames create the textures, their framebuffers and the driver's clear paths; neither side pays that.
    cameraFrame();
    cameraFrame();
    rawFrame();
    gl.Finish();
    // A loop that skipped its clears would look fast: the last camera's texture must hold its colour.
    std::vector<UInt8> bytes(kSide * kSide * 4);
    s_Session.device->BindTextureUnit(0, lent[kCameras - 1]->GetTextureID(), kTexDim2D);
    GetGLFunctions().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    s_Session.device->InvalidateState();
    const int red = int(0.1f * float((kCameras - 1) % 8) * 255.0f + 0.5f);
    if (std::abs(int(bytes[0]) - red) > 1 || std::abs(int(bytes[2]) - 102) > 1)
    {
        state.SkipWithError("the cameras did not clear their textures");
        return;
    }

    double cameraSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state)
    {
        s_Session.device->InvalidateState();
        gl.Finish();
        auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFramesPerBlock; ++frame)
            cameraFrame();
        gl.Finish();
        cameraSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFramesPerBlock; ++frame)
            rawFrame();
        gl.Finish();
        rawSeconds += SecondsSince(start);
    }
    RenderTexture::SetActive(nullptr);
    s_Session.device->InvalidateState();
    raw.Destroy(gl);
    for (Camera* camera : cameras)
        DestroyObjectImmediately(camera->ResolveGameObject());
    SetManagerSlot(kRenderManagerSlot, nullptr);
    DestroyObjectInstance(manager);

    ReportRates(state, double(kCameras) * kFramesPerBlock, "renders", "camera", cameraSeconds, "raw", rawSeconds);
}
BENCHMARK(BM_SixteenCamerasIntoTemporaryTextures)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunHeadlessBenchmarks(argc, argv, StartSession, EndSession);
}
