// A camera that draws into a 1280 x 720 render texture and carries three full-screen image effects (scripts compiled
// with mcs whose OnRenderImage inverts the picture through a material blit), on the OpenGL device headless on the
// software driver, next to the same work in plain GL: clear one texture, then three fixed-function full-screen passes
// that invert it, ping-ponging through a second texture into the target. Both end in the same picture (the clear
// colour inverted three times), which is checked once before timing. glFinish closes every timed block.
//
// Counters: frames per second of each and "chain_vs_raw", the chain's share of plain GL's speed (the aim is 0.8 or
// more). The chain's extra work is the engine's: temporaries from the pool, the script calls, the material passes.

#include "Benchmarks/HeadlessGLSession.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/ScriptRenderHooks.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// RawChain::Frame lists its sources and targets pass by pass, so a change here needs those lists
// changed too. The count must stay odd, or the final picture is the clear colour itself rather
// than its inverse.
constexpr int kEffects = 3;
// Several frames share one glFinish, which spreads the cost of the wait equally on both sides.
constexpr int kFramesPerBlock = 10;
// The clear colour in bytes; three inversions leave its inverse.
constexpr int kClear[3] = {51, 153, 204};

#ifndef GL_DEPTH24_STENCIL8
// Fallback for GL headers that lack the packed depth-stencil names.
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
    void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint) = nullptr;
    void(APIENTRY* TexEnvi)(GLenum, GLenum, GLint) = nullptr;
    void(APIENTRY* Enable)(GLenum) = nullptr;
    void(APIENTRY* Disable)(GLenum) = nullptr;
    void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* Clear)(GLbitfield) = nullptr;
    void(APIENTRY* MatrixMode)(GLenum) = nullptr;
    void(APIENTRY* LoadIdentity)() = nullptr;
    void(APIENTRY* Begin)(GLenum) = nullptr;
    void(APIENTRY* End)() = nullptr;
    void(APIENTRY* TexCoord2f)(GLfloat, GLfloat) = nullptr;
    void(APIENTRY* Vertex2f)(GLfloat, GLfloat) = nullptr;
    void(APIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void(APIENTRY* Finish)() = nullptr;

    // The inherited framebuffer calls and the ones below go through one loader, so a single result
    // covers them all. A missing name does not stop the remaining lookups; it only makes the
    // result false.
    bool Load(const GLPlatform& platform)
    {
        GLEntryPointLoader load(platform);
        LoadFramebufferCalls(load);
        load(GenTextures, "glGenTextures");
        load(DeleteTextures, "glDeleteTextures");
        load(BindTexture, "glBindTexture");
        load(TexImage2D, "glTexImage2D");
        load(TexParameteri, "glTexParameteri");
        load(TexEnvi, "glTexEnvi");
        load(Enable, "glEnable");
        load(Disable, "glDisable");
        load(Viewport, "glViewport");
        load(ClearColor, "glClearColor");
        load(Clear, "glClear");
        load(MatrixMode, "glMatrixMode");
        load(LoadIdentity, "glLoadIdentity");
        load(Begin, "glBegin");
        load(End, "glEnd");
        load(TexCoord2f, "glTexCoord2f");
        load(Vertex2f, "glVertex2f");
        load(ReadPixels, "glReadPixels");
        load(Finish, "glFinish");
        return load.LoadedAll();
    }
};

// Its call table is filled by StartSession, which must succeed before a benchmark reads raw or
// device.
HeadlessGLSession<RawGL> s_Session;

// Built once during static initialisation. It has static storage because SetCameraHooks receives
// its address, which has to stay valid while the scene runs.
const CameraHooks kChainHooks = []
{
    // The braces value-initialise the table, so entries the fill leaves alone are not
    // indeterminate.
    CameraHooks hooks{};
    FillImageFilterCameraHooks(hooks);
    return hooks;
}();

// The plain chain: the scene's texture and a second one, each with a framebuffer object, and the target's.
class RawChain
{
public:
    // Needs the device's GL context to be current. Makes three equal textures, each with its own
    // framebuffer and depth buffer, so Frame can switch targets by binding alone.
    void Create(const RawGL& gl)
    {
        gl.GenTextures(3, m_Textures);
        for (int i = 0; i < 3; ++i)
        {
            gl.BindTexture(GL_TEXTURE_2D, m_Textures[i]);
            // The null pointer allocates the image without uploading anything. CreateTarget below
            // attaches this image, so it has to exist first.
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // GL's default minifying filter expects mipmaps. Only level 0 exists here, so without
            // this line the texture would be incomplete and the passes would not sample it.
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // Keeps linear filtering at the picture's border from blending in texels from the
            // opposite edge.
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.CreateTarget(m_Textures[i], kWidth, kHeight, m_Framebuffers[i], m_Depths[i]);
        }
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    // Takes the framebuffers away before the textures attached to them. The context must still be
    // current, so this has to run before EndSession.
    void Destroy(const RawGL& gl)
    {
        for (int i = 0; i < 3; ++i)
            gl.DestroyTarget(m_Framebuffers[i], m_Depths[i]);
        gl.DeleteTextures(3, m_Textures);
    }

    // One frame: the scene (a clear) into texture 0, then the passes 0 -> 1 -> 0 -> target (texture 2).
    void Frame(const RawGL& gl) const
    {
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[0]);
        // Set once per frame, which is enough because all three targets have the same size.
        gl.Viewport(0, 0, kWidth, kHeight);
        gl.ClearColor(kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // The engine draws on the same context between blocks, so the state the passes depend on
        // is set again every frame. Lighting, fog, blending or an alpha test left on could change
        // or discard the inverted colours.
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_BLEND);
        gl.Disable(GL_LIGHTING);
        gl.Disable(GL_FOG);
        gl.Disable(GL_ALPHA_TEST);
        // With both matrices at identity, corners from -1 to 1 land on the edges of clip space and
        // the quad fills the viewport.
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.Enable(GL_TEXTURE_2D);
        // The invert of the effects' shader: one minus the texture.
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // Replace outputs its single source unchanged, and the operand below turns that source
        // into one minus the texel: a red of 51 becomes 204.
        gl.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
        gl.TexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
        gl.TexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_ONE_MINUS_SRC_COLOR);
        // Alpha is inverted as well, going from 1 to 0, 1 and 0 over the three passes.
        gl.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
        gl.TexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
        gl.TexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // No pass reads the texture it draws into, which GL leaves undefined. Red runs 51 in
        // texture 0, 204 in texture 1, 51 in texture 0 again and 204 in texture 2.
        const int sources[kEffects] = {0, 1, 0};
        const int targets[kEffects] = {1, 0, 2};
        for (int pass = 0; pass < kEffects; ++pass)
        {
            gl.BindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[targets[pass]]);
            gl.BindTexture(GL_TEXTURE_2D, m_Textures[sources[pass]]);
            gl.Begin(GL_QUADS);
            // Texture coordinates run from 0 to 1 over a target as large as the source, so each
            // pixel samples the centre of its own texel and filtering adds no blur.
            gl.TexCoord2f(0, 0);
            gl.Vertex2f(-1, -1);
            gl.TexCoord2f(1, 0);
            gl.Vertex2f(1, -1);
            gl.TexCoord2f(1, 1);
            gl.Vertex2f(1, 1);
            gl.TexCoord2f(0, 1);
            gl.Vertex2f(-1, 1);
            gl.End();
        }
        // Back to GL's default mode, which also makes the combine settings above inactive.
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gl.Disable(GL_TEXTURE_2D);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The target's middle pixel.
    void ReadMiddle(const RawGL& gl, UInt8* rgba) const
    {
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_Framebuffers[2]);
        // Reading back makes GL complete the drawing first, so no glFinish is needed before it.
        gl.ReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }

private:
    // Zero until Create runs; GL ignores the name 0 when deleting.
    GLuint m_Textures[3] = {};
    GLuint m_Framebuffers[3] = {};
    GLuint m_Depths[3] = {};
};

// The camera with its three effects, on the script runtime.
class EffectChainScene : public ScriptTest
{
public:
    // Builds the scene in dependency order: hooks and script runtime, shader and buffer managers,
    // scripts, then the camera with its target and effects. It can return false with part of this
    // done, so the caller has to call Stop in either case.
    bool Start()
    {
        InstallScriptRenderHooks();
        SetCameraHooks(&kChainHooks);
        StartScriptTest({.installer = &InstallInternalCallTables,
                         .classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                                     &RegisterClass_Behaviour, &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour,
                                     &RegisterClass_Shader, &RegisterClass_Material, &RegisterClass_Texture2D,
                                     &RegisterClass_RenderManager, &RegisterClass_Camera, &RegisterClass_RenderTexture,
                                     &RegisterClass_Cubemap},
                         .messages = true});
        // Checked before any of the scene's own objects are made, since the camera has to draw
        // into a render texture.
        if (!GetDeviceCaps().supportsRenderTextures)
        {
            std::fprintf(stderr, "the driver has no render textures\n");
            return false;
        }
        CreateGlobalPropertySheet();
        Shader::CreateErrorShader();
        RenderBufferManager::InitRenderBufferManager();
        m_RenderManager = NewResetObject<RenderManager>();
        // The slot refers to the manager made above; Stop sets it back to null.
        SetManagerSlot(kRenderManagerSlot, m_RenderManager);
        m_RenderManager->SetWindowRect(Rectf(0.0f, 0.0f, float(kWidth), float(kHeight)));
        LoadScripts({"ImageEffectScripts.dll"});
        // Without a script manager the effect class cannot be looked up, so the set-up ends here.
        if (m_Manager == nullptr)
            return false;

        auto* gameObject = static_cast<GameObject*>(
            Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->Reset();
        gameObject->AttachComponent(*NewResetObject<Transform>());
        m_Camera = static_cast<Camera*>(
            Object::CreateObjectOfClass(Camera::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Camera->Reset();
        m_Camera->SetClearFlags(kCameraClearSolidColor);
        // The same bytes divided by 255 as in RawChain::Frame, so both ways begin from an
        // identical colour.
        m_Camera->SetBackgroundColor(ColorRGBA(kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1.0f));
        gameObject->AttachComponent(*m_Camera);
        m_Target = NewResetObject<RenderTexture>();
        // Size and depth format are set before Create, which makes the surface from them.
        m_Target->SetWidth(kWidth);
        m_Target->SetHeight(kHeight);
        m_Target->SetDepthFormat(1);
        m_Target->AwakeObject(kAwakeFromCode);
        if (!m_Target->Create())
            return false;
        m_Camera->SetTargetTexture(m_Target);
        MonoScript* script = NewTestScript("ImageEffectScripts.dll", "EffectBench", "InvertEffect");
        // One script attached three times gives the camera three separate effects, matching the
        // three plain passes.
        for (int i = 0; i < kEffects; ++i)
            if (AttachTestScript(*gameObject, script) == nullptr)
                return false;
        // Activation comes last, when the camera, its target and all the effects are in place.
        gameObject->MakeActive();
        return true;
    }

    // Undoes Start and also runs after a Start that failed early, when m_Camera may still be null.
    // The target is deactivated and detached from the camera before StopScriptTest ends the
    // runtime.
    void Stop()
    {
        RenderTexture::SetActive(nullptr);
        if (m_Camera != nullptr)
            m_Camera->SetTargetTexture(nullptr);
        StopScriptTest();
        SetManagerSlot(kRenderManagerSlot, nullptr);
        RenderBufferManager::CleanupInstance();
        RenderBufferManager::CleanupRenderBufferManager();
        SetCameraHooks(nullptr);
        UninstallScriptRenderHooks();
        Shader::CleanupClass();
        CleanupLustrelGlobals();
    }

    // Renders the camera once, with its effects. It requires a successful Start, because m_Camera
    // is not checked.
    void Frame() { m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString()); }

    // The target's middle pixel.
    bool ReadMiddle(UInt8* rgba)
    {
        // If the target cannot be made active nothing is read, rgba keeps its old contents and the
        // result is false.
        const bool read = RenderTexture::SetActive(m_Target) &&
                          s_Session.device->ReadScreenRGBA32(kWidth / 2, kHeight / 2, 1, 1, rgba);
        RenderTexture::SetActive(nullptr);
        return read;
    }

private:
    // Overrides the test body inherited from the fixture; the benchmark drives the scene through
    // Start, Frame and Stop instead.
    void TestBody() override {}

    RenderManager* m_RenderManager = nullptr;
    Camera* m_Camera = nullptr;
    RenderTexture* m_Target = nullptr;
};

// Expects 204, 102, 51, the clear colour's inverse, and allows 2 either way for rounding, so a red
// of 202 to 206 passes. Alpha is not compared.
bool IsInvertedClear(const UInt8* rgba)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(rgba[c]) - (255 - kClear[c])) > 2)
            return false;
    return true;
}

void BM_ImageEffectChainAgainstPlainGL(benchmark::State& state)
{
    const RawGL& gl = s_Session.raw;
    EffectChainScene scene;
    RawChain raw;
    if (!scene.Start())
    {
        state.SkipWithError("the script runtime or the camera's target could not be set up");
        scene.Stop();
        return;
    }
    raw.Create(gl);
    // Both ways must draw the same picture before either is timed.
    UInt8 chainPixel[4] = {}, rawPixel[4] = {};
    scene.Frame();
    const bool chainRead = scene.ReadMiddle(chainPixel);
    // The device forgets its cached state around the plain frame, here and again after the
    // readback.
    s_Session.device->InvalidateState();
    raw.Frame(gl);
    raw.ReadMiddle(gl, rawPixel);
    s_Session.device->InvalidateState();
    if (!chainRead || !IsInvertedClear(chainPixel) || !IsInvertedClear(rawPixel))
    {
        std::fprintf(stderr, "chain (%d, %d, %d), plain GL (%d, %d, %d), expected (%d, %d, %d)\n", chainPixel[0],
                     chainPixel[1], chainPixel[2], rawPixel[0], rawPixel[1], rawPixel[2], 255 - kClear[0],
                     255 - kClear[1], 255 - kClear[2]);
        state.SkipWithError("the two ways do not draw the inverted clear colour");
        // The plain objects go first, then the scene, both while the device still exists.
        raw.Destroy(gl);
        scene.Stop();
        return;
    }

    double chainSeconds = 0.0, rawSeconds = 0.0;
    for (auto _ : state)
    {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFramesPerBlock; ++i)
            scene.Frame();
        // Waits inside the timed span until the chain's frames are really drawn; otherwise their
        // remaining work would be charged to the plain block that follows.
        gl.Finish();
        chainSeconds += SecondsSince(start);
        // The plain calls bypass the device, which must not trust its cached state afterwards.
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFramesPerBlock; ++i)
            raw.Frame(gl);
        gl.Finish();
        rawSeconds += SecondsSince(start);
        // Placed after the second reading, so the invalidation itself counts for neither side,
        // though the chain's next block pays for setting state again.
        s_Session.device->InvalidateState();
    }
    // Five iterations of ten frames make 50 frames each way. If the chain took 0.5 s and plain GL
    // 0.4 s, this reports 100 and 125 frames per second and a chain_vs_raw of 0.8.
    ReportRates(state, kFramesPerBlock, "frames", "chain", chainSeconds, "raw", rawSeconds);
    raw.Destroy(gl);
    scene.Stop();
}
// The iteration count is fixed, so the library does not pick one by running the whole scene set-up
// repeatedly.
BENCHMARK(BM_ImageEffectChainAgainstPlainGL)->Unit(benchmark::kMillisecond)->Iterations(5);

// RunHeadlessBenchmarks takes plain function pointers, so the member call needs this wrapper.
bool StartSession()
{
    return s_Session.Start();
}

// Runs after the benchmarks have returned, when each scene has already released what it made on
// the device.
void EndSession()
{
    DestroyGfxDevice();
}
} // namespace

int main(int argc, char** argv)
{
    return RunHeadlessBenchmarks(argc, argv, &StartSession, &EndSession);
}
