// The forward rendering path against a hand-written GL loop, on the OpenGL device headless on the software driver
// (EGL surfaceless), into a small render texture so that rasterisation does not hide the CPU side; glFinish closes
// every timed block.
//
// 5,000 mesh renderers (the 24-vertex cube with normals and uvs) share one material on the built-in "Diffuse" shader
// and are lit by four pixel lights: a directional light, the main light of every base pass, and three point lights
// that reach every cube, each an additive pass. One camera renders the frame through the render manager: renderer
// and light culling, entries, per-object light selection, sorting, then 5,000 base and 15,000 additive draws. The
// baseline is what a programmer would write by hand for the same picture: the same GLSL programs (compiled from the
// shader's own text), the same passes in the same order (every base pass front to back, then every cube's three
// additive passes, blended one-one without depth writes), a matrix load and the per-object uniforms for every draw,
// the material's uniforms once per program switch. Both pictures are read back and must agree.
//
// Counters: cubes per second of each, "camera_vs_raw" (the hand-written loop's time over the camera's: 1 is its
// speed, above 1 faster), and where the camera's frame goes, in milliseconds per frame: frame_ms and raw_ms (the two
// frames), then the camera's stages each timed on its own on the same scene in the same run: cull_ms (the cull of
// the renderers), entries_ms (the render queue's entries), lights_ms (light culling and every cube's light
// selection), sort_ms (the forward order of the 10,000 pass entries), and draw_ms, the rest of the frame: the pass
// loop's set-up, built-in parameters and draws through the device and the driver.

#include "Benchmarks/HeadlessGLSession.h"
#include "Benchmarks/Support/LitSceneSession.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderLoops/ForwardLoop.h"
#include "Runtime/Camera/RenderLoops/LightSelection.h"
#include "Runtime/Camera/RenderLoops/MemoryBlock.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int kColumns = 100;
constexpr int kRows = 50;
constexpr int kCubes = kColumns * kRows;
constexpr int kPointLights = 3;
constexpr int kTargetWidth = 256;
constexpr int kTargetHeight = 192;
constexpr int kFramesPerBlock = 2;

const ColorRGBA kDirectionalColor(1.0f, 0.9f, 0.8f, 1.0f);
const ColorRGBA kPointColors[kPointLights] = {
    {0.8f, 0.3f, 0.2f, 1.0f}, {0.2f, 0.7f, 0.3f, 1.0f}, {0.3f, 0.4f, 0.9f, 1.0f}};
const Vector3f kPointPositions[kPointLights] = {{-15, 0, 30}, {15, 0, 30}, {0, 15, 30}};
constexpr float kPointRange = 60.0f;
constexpr float kPointIntensity = 0.5f;
constexpr float kDirectionalIntensity = 0.4f;

#ifndef GL_DEPTH24_STENCIL8
#define GL_DEPTH24_STENCIL8 0x88F0
#endif
#ifndef GL_DEPTH_STENCIL_ATTACHMENT
#define GL_DEPTH_STENCIL_ATTACHMENT 0x821A
#endif

// Plain GL, looked up through the platform as the device's own table is.
struct RawGL : GLFramebufferCalls
{
    void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* BindTexture)(GLenum, GLuint) = nullptr;
    void(APIENTRY* ActiveTexture)(GLenum) = nullptr;
    void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint) = nullptr;
    void(APIENTRY* GetTexImage)(GLenum, GLint, GLenum, GLenum, void*) = nullptr;
    void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* Clear)(GLbitfield) = nullptr;
    void(APIENTRY* Enable)(GLenum) = nullptr;
    void(APIENTRY* Disable)(GLenum) = nullptr;
    void(APIENTRY* DepthFunc)(GLenum) = nullptr;
    void(APIENTRY* DepthMask)(GLboolean) = nullptr;
    void(APIENTRY* ColorMask)(GLboolean, GLboolean, GLboolean, GLboolean) = nullptr;
    void(APIENTRY* BlendFunc)(GLenum, GLenum) = nullptr;
    void(APIENTRY* CullFace)(GLenum) = nullptr;
    void(APIENTRY* MatrixMode)(GLenum) = nullptr;
    void(APIENTRY* LoadMatrixf)(const GLfloat*) = nullptr;
    GLuint(APIENTRY* CreateShader)(GLenum) = nullptr;
    void(APIENTRY* ShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*) = nullptr;
    void(APIENTRY* CompileShader)(GLuint) = nullptr;
    void(APIENTRY* GetShaderiv)(GLuint, GLenum, GLint*) = nullptr;
    void(APIENTRY* DeleteShader)(GLuint) = nullptr;
    GLuint(APIENTRY* CreateProgram)() = nullptr;
    void(APIENTRY* AttachShader)(GLuint, GLuint) = nullptr;
    void(APIENTRY* LinkProgram)(GLuint) = nullptr;
    void(APIENTRY* GetProgramiv)(GLuint, GLenum, GLint*) = nullptr;
    void(APIENTRY* DeleteProgram)(GLuint) = nullptr;
    void(APIENTRY* UseProgram)(GLuint) = nullptr;
    GLint(APIENTRY* GetUniformLocation)(GLuint, const GLchar*) = nullptr;
    void(APIENTRY* Uniform1i)(GLint, GLint) = nullptr;
    void(APIENTRY* Uniform4fv)(GLint, GLsizei, const GLfloat*) = nullptr;
    void(APIENTRY* UniformMatrix4fv)(GLint, GLsizei, GLboolean, const GLfloat*) = nullptr;
    void(APIENTRY* GenBuffers)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* DeleteBuffers)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* BindBuffer)(GLenum, GLuint) = nullptr;
    void(APIENTRY* BufferData)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;
    void(APIENTRY* EnableClientState)(GLenum) = nullptr;
    void(APIENTRY* DisableClientState)(GLenum) = nullptr;
    void(APIENTRY* ClientActiveTexture)(GLenum) = nullptr;
    void(APIENTRY* VertexPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    void(APIENTRY* NormalPointer)(GLenum, GLsizei, const void*) = nullptr;
    void(APIENTRY* TexCoordPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    void(APIENTRY* DrawElements)(GLenum, GLsizei, GLenum, const void*) = nullptr;
    void(APIENTRY* Finish)() = nullptr;

    bool Load(const GLPlatform& platform)
    {
        GLEntryPointLoader load(platform);
        LoadFramebufferCalls(load);
        load(DeleteTextures, "glDeleteTextures");
        load(BindTexture, "glBindTexture");
        load(ActiveTexture, "glActiveTexture");
        load(TexImage2D, "glTexImage2D");
        load(TexParameteri, "glTexParameteri");
        load(GetTexImage, "glGetTexImage");
        load(Viewport, "glViewport");
        load(ClearColor, "glClearColor");
        load(Clear, "glClear");
        load(Enable, "glEnable");
        load(Disable, "glDisable");
        load(DepthFunc, "glDepthFunc");
        load(DepthMask, "glDepthMask");
        load(ColorMask, "glColorMask");
        load(BlendFunc, "glBlendFunc");
        load(CullFace, "glCullFace");
        load(MatrixMode, "glMatrixMode");
        load(LoadMatrixf, "glLoadMatrixf");
        load(CreateShader, "glCreateShader");
        load(ShaderSource, "glShaderSource");
        load(CompileShader, "glCompileShader");
        load(GetShaderiv, "glGetShaderiv");
        load(DeleteShader, "glDeleteShader");
        load(CreateProgram, "glCreateProgram");
        load(AttachShader, "glAttachShader");
        load(LinkProgram, "glLinkProgram");
        load(GetProgramiv, "glGetProgramiv");
        load(DeleteProgram, "glDeleteProgram");
        load(UseProgram, "glUseProgram");
        load(GetUniformLocation, "glGetUniformLocation");
        load(Uniform1i, "glUniform1i");
        load(Uniform4fv, "glUniform4fv");
        load(UniformMatrix4fv, "glUniformMatrix4fv");
        load(GenBuffers, "glGenBuffers");
        load(DeleteBuffers, "glDeleteBuffers");
        load(BindBuffer, "glBindBuffer");
        load(BufferData, "glBufferData");
        load(EnableClientState, "glEnableClientState");
        load(DisableClientState, "glDisableClientState");
        load(ClientActiveTexture, "glClientActiveTexture");
        load(VertexPointer, "glVertexPointer");
        load(NormalPointer, "glNormalPointer");
        load(TexCoordPointer, "glTexCoordPointer");
        load(DrawElements, "glDrawElements");
        load(Finish, "glFinish");
        return load.LoadedAll();
    }
};

HeadlessGLSession<RawGL> s_Session;

bool StartSession()
{
    if (!s_Session.Start())
        return false;
    if (!GetDeviceCaps().supportsRenderTextures || !GetDeviceCaps().supportsGLSL)
    {
        std::fprintf(stderr, "the driver has no render textures or no GLSL\n");
        return false;
    }
    StartLitSceneSession();
    return true;
}

// The GLSL text of the shader's subprogram that holds the marker (a "#define" of its keyword, or the first one), as
// the shader file stores it between the quotes after "!!GLSL".
std::string ExtractGlslProgram(const std::string& shader, std::size_t from, const std::string& marker)
{
    for (std::size_t start = shader.find("\"!!GLSL\n", from); start != std::string::npos;
         start = shader.find("\"!!GLSL\n", start + 1))
    {
        const std::size_t body = start + 8;
        const std::size_t end = shader.find('"', body);
        const std::string text = shader.substr(body, end - body);
        if (marker.empty() || text.rfind(marker, 0) == 0)
            return text;
    }
    return std::string();
}

// A program the way the device builds one from "!!GLSL" text: the same text twice, once for each stage; 0 when it
// does not build.
GLuint BuildProgram(const RawGL& gl, const std::string& text)
{
    GLuint stages[2] = {};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const char* defines[2] = {"#define VERTEX\n", "#define FRAGMENT\n"};
    const GLuint program = gl.CreateProgram();
    for (int i = 0; i < 2; ++i)
    {
        const std::string source = defines[i] + text;
        const GLchar* pointer = source.c_str();
        stages[i] = gl.CreateShader(kinds[i]);
        gl.ShaderSource(stages[i], 1, &pointer, nullptr);
        gl.CompileShader(stages[i]);
        GLint compiled = 0;
        gl.GetShaderiv(stages[i], GL_COMPILE_STATUS, &compiled);
        if (compiled == 0)
            return 0;
        gl.AttachShader(program, stages[i]);
    }
    gl.LinkProgram(program);
    GLint linked = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    for (GLuint stage : stages)
        gl.DeleteShader(stage);
    return linked != 0 ? program : 0;
}

// The uniforms of one hand-built program.
struct RawProgram
{
    GLuint program = 0;
    GLint object2World = -1, lightMatrix = -1, mainTexST = -1, color = -1, lightPos = -1, lightColor = -1;
    GLint mainTex = -1, lightTexture = -1;
    GLint sh[7] = {-1, -1, -1, -1, -1, -1, -1};

    bool Build(const RawGL& gl, const std::string& text)
    {
        program = BuildProgram(gl, text);
        if (program == 0)
            return false;
        object2World = gl.GetUniformLocation(program, "_Object2World");
        lightMatrix = gl.GetUniformLocation(program, "_LightMatrix0");
        mainTexST = gl.GetUniformLocation(program, "_MainTex_ST");
        color = gl.GetUniformLocation(program, "_Color");
        lightPos = gl.GetUniformLocation(program, "_WorldSpaceLightPos0");
        lightColor = gl.GetUniformLocation(program, "_LightColor0");
        mainTex = gl.GetUniformLocation(program, "_MainTex");
        lightTexture = gl.GetUniformLocation(program, "_LightTexture0");
        const char* shNames[7] = {"tavix_SHAr", "tavix_SHAg", "tavix_SHAb", "tavix_SHBr",
                                  "tavix_SHBg", "tavix_SHBb", "tavix_SHC"};
        for (int i = 0; i < 7; ++i)
            sh[i] = gl.GetUniformLocation(program, shNames[i]);
        return true;
    }
};

// One light as the hand-written loop hands it to the programs.
struct RawLight
{
    Vector4f position;       // direction towards a directional light (w 0), position of a point light (w 1)
    Vector4f color;          // twice-counted in the shader, as the engine hands it over
    Matrix4x4f worldToLight; // the attenuation lookup of a point light
};

// The hand-written renderer's GL objects: target, textures, cube buffers and programs.
struct RawScene
{
    GLuint framebuffer = 0, colour = 0, depth = 0;
    GLuint white = 0, attenuation = 0;
    GLuint buffers[2] = {};
    RawProgram base, add;
    int indexCount = 0;
    std::size_t normalOffset = 0, uvOffset = 0;
    GLsizei stride = 0;

    bool Create(const RawGL& gl, GfxDevice& device, const Mesh& cube, const char* shaderText)
    {
        // The device names its textures from a counter of its own without asking GL, so GL's own names could be
        // one of them: the loop takes its texture names from the same counter.
        colour = GLuint(device.NewTextureID());
        white = GLuint(device.NewTextureID());
        attenuation = GLuint(device.NewTextureID());
        gl.BindTexture(GL_TEXTURE_2D, colour);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTargetWidth, kTargetHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.CreateTarget(colour, kTargetWidth, kTargetHeight, framebuffer, depth);

        // The material's white texture, and the point lights' fall-off ramp sampled from the engine's curve.
        const UInt8 whiteTexel[4] = {255, 255, 255, 255};
        gl.BindTexture(GL_TEXTURE_2D, white);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whiteTexel);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        std::vector<UInt8> ramp(128 * 4);
        for (int i = 0; i < 128; ++i)
        {
            const UInt8 value = UInt8(std::clamp(LightAttenuationCurve(float(i) / 127.0f), 0.0f, 1.0f) * 255.0f + 0.5f);
            for (int c = 0; c < 4; ++c)
                ramp[std::size_t(i) * 4 + c] = value;
        }
        gl.BindTexture(GL_TEXTURE_2D, attenuation);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data());
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.BindTexture(GL_TEXTURE_2D, 0);

        // The cube interleaved as position, normal, uv, and its triangle list.
        const int vertices = cube.GetVertexCount();
        stride = GLsizei(8 * sizeof(float));
        normalOffset = 3 * sizeof(float);
        uvOffset = 6 * sizeof(float);
        std::vector<float> interleaved;
        for (int v = 0; v < vertices; ++v)
        {
            const Vector3f p = cube.GetVertexBegin()[v];
            const Vector3f n = cube.GetNormalBegin()[v];
            const Vector2f uv = cube.GetUvBegin(0)[v];
            interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
        }
        indexCount = int(cube.GetSubMeshFast(0).indexCount);
        gl.GenBuffers(2, buffers);
        gl.BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(),
                      GL_STATIC_DRAW);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount * sizeof(UInt16)), cube.GetSubMeshIndices(0),
                      GL_STATIC_DRAW);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

        // The base pass without vertex lights, and the additive pass of point lights.
        const std::string text(shaderText);
        const std::size_t addPass = text.find("\"ForwardAdd\"");
        return addPass != std::string::npos && base.Build(gl, ExtractGlslProgram(text.substr(0, addPass), 0, "")) &&
               add.Build(gl, ExtractGlslProgram(text, addPass, "#define POINT\n"));
    }

    void Destroy(const RawGL& gl)
    {
        gl.DeleteProgram(base.program);
        gl.DeleteProgram(add.program);
        gl.DeleteBuffers(2, buffers);
        gl.DeleteTextures(1, &white);
        gl.DeleteTextures(1, &attenuation);
        gl.DestroyTarget(framebuffer, depth);
        gl.DeleteTextures(1, &colour);
    }
};

// The camera's target read back as RGBA bytes, rows from the bottom.
std::vector<UInt8> ReadTexture(const RawGL& gl, GLuint texture)
{
    std::vector<UInt8> bytes(std::size_t(kTargetWidth) * kTargetHeight * 4);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

Light* NewLight(int type, const Vector3f& position, const Quaternionf& rotation, const ColorRGBA& color,
                float intensity)
{
    GameObject* gameObject = NewTestGameObject("Light", false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetLocalPosition(position);
    transform->SetLocalRotation(rotation);
    Light* light = NewResetObject<Light>();
    gameObject->AttachComponent(*light);
    light->SetType(type);
    light->SetColor(color);
    light->SetIntensity(intensity);
    light->SetRange(kPointRange);
    light->SetRenderMode(kLightRenderModeForcePixel);
    gameObject->MakeActive();
    return light;
}

// One cube as the hand-written loop draws it.
struct RawObject
{
    Matrix4x4f world, modelView;
    float distance;
};

// The scene, made once for every run of the benchmark: the engine's objects and the hand-written loop's copy.
struct ForwardScene
{
    RenderManager* manager = nullptr;
    RenderSettings* settings = nullptr;
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
    RawScene raw;
    Matrix4x4f projection;
    std::vector<RawObject> objects;
    std::vector<RawLight> lights;
    bool built = false;
    bool valid = false;
};
ForwardScene s_Scene;

// Makes the scene; false (with the reason in error) when a part does not start.
bool BuildScene(ForwardScene& scene, std::string& error)
{
    const RawGL& gl = s_Session.raw;
    GfxDeviceGL& device = *s_Session.device;
    scene.manager = NewManager<RenderManager>(kRenderManagerSlot);
    scene.manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kTargetWidth), float(kTargetHeight)));
    NewManager<TavixScene>(kSceneSlot);
    NewManager<PlayerSettings>(kPlayerSettingsSlot);
    NewManager<QualitySettings>(kQualitySettingsSlot)->AssignPixelLightCount(4);
    // Every draw on its own on both sides: the comparison is of the loops, not of batching.
    NewManager<BuildSettings>(kBuildSettingsSlot)->m_EnableDynamicBatching = false;
    // No ambient light: every light is a pixel light, so the base pass's spherical harmonics are all zero.
    scene.settings = NewManager<RenderSettings>(kRenderSettingsSlot);
    scene.settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    scene.settings->AwakeObject(kAwakeFromCode);

    Shader* shader = NewResetObject<Shader>();
    const char* shaderText = FindBuiltinShaderText(kDefaultDiffuseShaderResource);
    if (shaderText == nullptr || !shader->SetScript(EngineString(shaderText)) || !shader->IsSupported())
    {
        error = "the built-in Diffuse shader does not build";
        return false;
    }
    Material* material = Material::CreateWithShader(shader, 0);
    Mesh* cube = NewResetObject<Mesh>();
    FillCubeMesh(*cube);
    cube->SetChannelsDirty(cube->GetAvailableChannels(), true);
    cube->AwakeObject(kAwakeFromCode);

    // A wall of cubes 40 units ahead of the camera, a little apart in depth, each turned to show three faces.
    const Quaternionf turned = QuaternionFromEulerAngles(Vector3f(0.5f, 0.6f, 0.0f));
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < kCubes; ++i)
    {
        GameObject* gameObject = NewTestGameObject("Cube", false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(Vector3f(float(i % kColumns) * 0.6f - 29.7f, float(i / kColumns) * 0.9f - 22.0f,
                                             40.0f + float(i % 7) * 0.3f));
        transform->SetLocalRotation(turned);
        transform->SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
        MeshFilter* filter = NewResetObject<MeshFilter>();
        gameObject->AttachComponent(*filter);
        MeshRenderer* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        filter->SetSharedMesh(PPtr<Mesh>(cube));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(material), 0);
        renderers.push_back(renderer);
    }
    std::vector<Light*> lights;
    const Quaternionf down = QuaternionFromEulerAngles(Vector3f(0.3f, -0.4f, 0.0f));
    lights.push_back(NewLight(kLightDirectional, Vector3f(0, 0, 0), down, kDirectionalColor, kDirectionalIntensity));
    for (int i = 0; i < kPointLights; ++i)
        lights.push_back(
            NewLight(kLightPoint, kPointPositions[i], Quaternionf::identity(), kPointColors[i], kPointIntensity));
    // The player loop brings the renderers' transforms and bounds up to date before the cameras cull.
    UpdateQueuedRenderers();

    GameObject* eye = NewTestGameObject("Camera", false);
    eye->AttachComponent(*NewResetObject<Transform>());
    scene.camera = NewResetObject<Camera>();
    scene.camera->SetClearFlags(kCameraClearSolidColor);
    scene.camera->SetBackgroundColor(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    scene.camera->SetRenderingPath(kRenderingPathForward);
    eye->AttachComponent(*scene.camera);
    eye->MakeActive();
    scene.target = RenderBufferManager::Instance()->GetTempBuffer(kTargetWidth, kTargetHeight, 2, kRTFormatARGB32,
                                                                  false, false, 0);
    scene.camera->SetTargetTexture(scene.target);

    if (!scene.raw.Create(gl, device, *cube, shaderText))
    {
        error = "the hand-written loop's programs do not build";
        return false;
    }
    // Plain GL calls change bindings behind the device's caches: it forgets them whenever the loops take turns.
    device.InvalidateState();
    scene.manager->DrawOffscreenCameras();

    // The hand-written loop draws what the camera sees, front to back as the camera sorts its base passes.
    const Matrix4x4f view = scene.camera->GetWorldToCameraMatrix();
    scene.projection = scene.camera->GetProjectionMatrix();
    for (MeshRenderer* renderer : renderers)
    {
        const Matrix4x4f& world = renderer->GetTransformInfo().worldMatrix;
        scene.objects.push_back({world, view * world, SqrMagnitude(world.GetPosition())});
    }
    std::sort(scene.objects.begin(), scene.objects.end(),
              [](const RawObject& a, const RawObject& b) { return a.distance < b.distance; });
    for (Light* light : lights)
    {
        RawLight rawLight;
        const ColorRGBA& color = light->GetFinalColor();
        rawLight.color = Vector4f(color.r, color.g, color.b, color.a);
        if (light->GetType() == kLightDirectional)
        {
            const Vector3f towards = -light->GetWorldDirection();
            rawLight.position = Vector4f(towards.x, towards.y, towards.z, 0.0f);
        }
        else
        {
            const Vector3f& p = light->GetWorldPosition();
            rawLight.position = Vector4f(p.x, p.y, p.z, 1.0f);
            light->ComputeLightMatrix(light->GetWorldToLocalMatrix(), rawLight.worldToLight);
        }
        scene.lights.push_back(rawLight);
    }
    return true;
}

// One frame of the hand-written loop.
void RawFrame(const RawGL& gl, const ForwardScene& scene)
{
    const RawScene& raw = scene.raw;
    static const float kMainTexST[4] = {1, 1, 0, 0};
    static const float kWhite[4] = {1, 1, 1, 1};
    static const float kZero[4] = {0, 0, 0, 0};
    static const float kSHC[4] = {0, 0, 0, 1};
    gl.BindFramebuffer(GL_FRAMEBUFFER, raw.framebuffer);
    gl.Viewport(0, 0, kTargetWidth, kTargetHeight);
    // Whatever the engine's device left on that the loop does not use.
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_ALPHA_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadMatrixf(scene.projection.GetPtr());
    gl.MatrixMode(GL_MODELVIEW);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    gl.BindBuffer(GL_ARRAY_BUFFER, raw.buffers[0]);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, raw.buffers[1]);
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_NORMAL_ARRAY);
    gl.ClientActiveTexture(GL_TEXTURE0);
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.VertexPointer(3, GL_FLOAT, raw.stride, nullptr);
    gl.NormalPointer(GL_FLOAT, raw.stride, reinterpret_cast<const void*>(raw.normalOffset));
    gl.TexCoordPointer(2, GL_FLOAT, raw.stride, reinterpret_cast<const void*>(raw.uvOffset));
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, raw.white);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, raw.attenuation);
    gl.ActiveTexture(GL_TEXTURE0);

    // Every base pass, lit by the directional light.
    gl.Disable(GL_BLEND);
    gl.UseProgram(raw.base.program);
    gl.Uniform1i(raw.base.mainTex, 0);
    gl.Uniform4fv(raw.base.mainTexST, 1, kMainTexST);
    gl.Uniform4fv(raw.base.color, 1, kWhite);
    const RawLight& main = scene.lights[0];
    for (const RawObject& object : scene.objects)
    {
        gl.LoadMatrixf(object.modelView.GetPtr());
        gl.UniformMatrix4fv(raw.base.object2World, 1, GL_FALSE, object.world.GetPtr());
        for (int i = 0; i < 6; ++i)
            gl.Uniform4fv(raw.base.sh[i], 1, kZero);
        gl.Uniform4fv(raw.base.sh[6], 1, kSHC);
        gl.Uniform4fv(raw.base.lightPos, 1, main.position.GetPtr());
        gl.Uniform4fv(raw.base.lightColor, 1, main.color.GetPtr());
        gl.DrawElements(GL_TRIANGLES, raw.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    // Every cube's additive passes, one per point light.
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_ONE, GL_ONE);
    gl.DepthMask(GL_FALSE);
    gl.UseProgram(raw.add.program);
    gl.Uniform1i(raw.add.mainTex, 0);
    gl.Uniform1i(raw.add.lightTexture, 1);
    gl.Uniform4fv(raw.add.mainTexST, 1, kMainTexST);
    gl.Uniform4fv(raw.add.color, 1, kWhite);
    for (const RawObject& object : scene.objects)
    {
        for (int l = 1; l <= kPointLights; ++l)
        {
            const RawLight& light = scene.lights[std::size_t(l)];
            gl.LoadMatrixf(object.modelView.GetPtr());
            gl.UniformMatrix4fv(raw.add.object2World, 1, GL_FALSE, object.world.GetPtr());
            gl.UniformMatrix4fv(raw.add.lightMatrix, 1, GL_FALSE, light.worldToLight.GetPtr());
            gl.Uniform4fv(raw.add.lightPos, 1, light.position.GetPtr());
            gl.Uniform4fv(raw.add.lightColor, 1, light.color.GetPtr());
            gl.DrawElements(GL_TRIANGLES, raw.indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
    }
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_BLEND);
    gl.UseProgram(0);
    gl.DisableClientState(GL_VERTEX_ARRAY);
    gl.DisableClientState(GL_NORMAL_ARRAY);
    gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void BM_FiveThousandLitMeshes(benchmark::State& state)
{
    const RawGL& gl = s_Session.raw;
    GfxDeviceGL& device = *s_Session.device;
    ForwardScene& scene = s_Scene;
    if (!scene.built)
    {
        scene.built = true;
        std::string error;
        scene.valid = BuildScene(scene, error);
        if (!scene.valid)
            std::fprintf(stderr, "%s\n", error.c_str());
    }
    if (!scene.valid)
    {
        state.SkipWithError("the scene did not start");
        return;
    }
    Camera& camera = *scene.camera;
    auto cameraFrame = [&] { scene.manager->DrawOffscreenCameras(); };
    auto rawFrame = [&] { RawFrame(gl, scene); };

    // The first frames build the programs' driver code and the device's caches; neither side pays that.
    device.InvalidateState();
    cameraFrame();
    device.InvalidateState();
    rawFrame();
    device.InvalidateState();
    gl.Finish();
    // A loop that skipped its draws would look fast: both pictures must show the lit wall, and the same one (the
    // hand-written loop's fall-off ramp is coarser than the engine's, hence the tolerance).
    device.BindTextureUnit(0, scene.target->GetTextureID(), kTexDim2D);
    std::vector<UInt8> engineImage(std::size_t(kTargetWidth) * kTargetHeight * 4);
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, engineImage.data());
    device.InvalidateState();
    const std::vector<UInt8> rawImage = ReadTexture(gl, scene.raw.colour);
    int lit = 0, differing = 0;
    for (std::size_t p = 0; p < engineImage.size(); p += 4)
    {
        if (engineImage[p] + engineImage[p + 1] + engineImage[p + 2] > 30)
            ++lit;
        for (int c = 0; c < 3; ++c)
        {
            if (std::abs(int(engineImage[p + c]) - int(rawImage[p + c])) > 8)
            {
                ++differing;
                break;
            }
        }
    }
    const int pixels = kTargetWidth * kTargetHeight;
    if (lit < pixels / 4 || differing > pixels / 50)
    {
        std::fprintf(stderr, "lit pixels %d of %d, differing %d\n", lit, pixels, differing);
        state.SkipWithError("the camera's picture is not the hand-written loop's");
        return;
    }

    double cameraSeconds = 0, rawSeconds = 0;
    for (auto _ : state)
    {
        device.InvalidateState();
        gl.Finish();
        auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFramesPerBlock; ++frame)
            cameraFrame();
        gl.Finish();
        cameraSeconds += SecondsSince(start);

        device.InvalidateState();
        start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFramesPerBlock; ++frame)
            rawFrame();
        gl.Finish();
        rawSeconds += SecondsSince(start);
    }
    device.InvalidateState();
    const double frames = double(state.iterations()) * kFramesPerBlock;

    // The camera's stages on their own, on the same scene: renderer culling, entries, light culling and selection,
    // the sort of the pass entries.
    constexpr int kStageRuns = 10;
    auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kStageRuns; ++run)
        camera.CullForFrame();
    const double cullSeconds = SecondsSince(start) / kStageRuns;
    CameraCullOutput& output = *camera.GetCullOutput();
    RenderQueues queues;
    start = std::chrono::steady_clock::now();
    for (int run = 0; run < kStageRuns; ++run)
    {
        queues.PrepareForCamera(camera, true);
        queues.BuildEntries(output);
    }
    const double entriesSeconds = SecondsSince(start) / kStageRuns;
    RenderLoop loop(camera);
    MemoryBlock blocks(1 << 20), scratch(1 << 16);
    LightRegistry& registry = GetLightRegistry();
    const ColorRGBA ambient = scene.settings->GetAmbientLight();
    start = std::chrono::steady_clock::now();
    for (int run = 0; run < kStageRuns; ++run)
    {
        loop.PrepareForCamera(true);
        registry.CullForCamera(loop.GetShadowCullData(), false);
        registry.WaitForCulling();
        blocks.Clear();
        for (const VisibleRendererNode& node : output.visible)
            ComputeForwardLightsForObject(node, false, false, false, 4, false, ambient, blocks, scratch);
        registry.EndCamera();
    }
    const double lightsSeconds = SecondsSince(start) / kStageRuns;
    dynamic_array<RenderObjectSortEntry> sortEntries;
    dynamic_array<KeyedRenderObjectSortEntry> keyedSortEntries;
    start = std::chrono::steady_clock::now();
    for (int run = 0; run < kStageRuns; ++run)
    {
        sortEntries.clear();
        for (std::int32_t i = 0; i < std::int32_t(queues.opaque.size()); ++i)
        {
            sortEntries.push_back({i, kForwardFirstPassBit});
            sortEntries.push_back({i, kForwardMultiPassBit | 1u});
        }
        SortByKey(sortEntries, queues.opaque.data(), ForwardOpaqueSortKey, keyedSortEntries);
    }
    const double sortSeconds = SecondsSince(start) / kStageRuns;

    ReportRates(state, double(kCubes) * kFramesPerBlock, "cubes", "camera", cameraSeconds, "raw", rawSeconds);
    const double cameraFrameSeconds = cameraSeconds / frames;
    const double stagesSeconds = cullSeconds + entriesSeconds + lightsSeconds + sortSeconds;
    state.counters["frame_ms"] = cameraFrameSeconds * 1e3;
    state.counters["raw_ms"] = rawSeconds / frames * 1e3;
    state.counters["cull_ms"] = cullSeconds * 1e3;
    state.counters["entries_ms"] = entriesSeconds * 1e3;
    state.counters["lights_ms"] = lightsSeconds * 1e3;
    state.counters["sort_ms"] = sortSeconds * 1e3;
    state.counters["draw_ms"] = (cameraFrameSeconds - stagesSeconds) * 1e3;
}
BENCHMARK(BM_FiveThousandLitMeshes)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace

int main(int argc, char** argv)
{
    return RunHeadlessBenchmarks(argc, argv, StartSession, nullptr);
}
