// Depth and depth-normals textures and replacement renders on the GL device: the built-in depth shaders drawn the way
// cameras draw them, read back and compared with what the test computes from the scene.

#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLoops/ReplacementShaderPath.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/ScopedManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace litscene;

constexpr float kNear = 0.3f;
constexpr float kFar = 100.0f;
constexpr int kCaptureSize = 32; // the GL test surface's

// What a texture held right after something was drawn into it.
struct Capture
{
    std::string shader;
    std::vector<float> depth;   // depth-format textures: the depth buffer, bottom row first
    std::vector<UInt8> colours; // other textures: RGBA bytes, bottom row first
};

std::vector<Capture>& Captures()
{
    static std::vector<Capture> captures;
    return captures;
}

// Reads the active texture: its depth buffer when it is of the depth format, else its colours.
Capture ReadActive(int size)
{
    Capture capture;
    RenderTexture* active = RenderTexture::GetActive();
    if (active != nullptr && active->GetColorFormat() == kRTFormatDepth)
    {
        capture.depth.assign(std::size_t(size) * size, -1.0f);
        GetGLFunctions().glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, capture.depth.data());
    }
    else
    {
        capture.colours.assign(std::size_t(size) * size * 4, 0);
        GetGLFunctions().glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, capture.colours.data());
    }
    return capture;
}

// The player's replacement drawing, reading back what each draw left before the camera gives its texture back.
void DrawAndCapture(Camera& camera, Shader& shader, const EngineString& tag)
{
    ReplacementShaderPath::DrawCulled(camera, shader, tag);
    Captures().push_back(ReadActive(kCaptureSize));
    Captures().back().shader = shader.GetName();
}

// The linear depth (over the far distance) of a depth-buffer value, as the camera's "_ZBufferParams" decode it.
float LinearDepth(float raw)
{
    return 1.0f / ((1.0f - kFar / kNear) * raw + kFar / kNear);
}

// The depth-buffer value of a view depth.
float RawDepth(float viewDepth)
{
    return kFar * (viewDepth - kNear) / ((kFar - kNear) * viewDepth);
}

float Byte(float value)
{
    return value * 255.0f;
}

// The depth-normals encoding of a view-space normal: projected from the pole behind the camera, mapped to 0..1.
Vector2f EncodedNormal(const Vector3f& viewNormal)
{
    return Vector2f(viewNormal.x / (1.0f + viewNormal.z) * 0.5f + 0.5f,
                    viewNormal.y / (1.0f + viewNormal.z) * 0.5f + 0.5f);
}

class DepthTexturesGLTest : public gltest::GfxDeviceGLTest, protected LitLevel
{
protected:
    void SetUp() override
    {
        GfxDeviceGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterLitSceneClasses});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        StartLevel(float(kSize), float(kSize));
        RenderBufferManager::InitRenderBufferManager();
        m_Mapper.Make(kScriptMapperSlot);
        m_Diffuse = RegisterBuiltin(kDefaultDiffuseShaderResource);
        RegisterBuiltin(kDepthTextureShaderResource);
        RegisterBuiltin(kDepthNormalsTextureShaderResource);
        m_Camera = NewCameraAtOrigin();
        m_Camera->SetClearFlags(kCameraClearSolidColor);
        m_Camera->SetBackgroundColor(ColorRGBA(0, 0, 0, 1));
        Captures().clear();
        m_Hooks.DrawReplacementShader = &DrawAndCapture;
        SetCameraHooks(&m_Hooks);
    }
    void TearDown() override
    {
        SetCameraHooks(nullptr);
        Captures().clear();
        if (RenderBufferManager::Instance() != nullptr)
        {
            RenderTexture::SetActive(nullptr);
            RenderBufferManager::CleanupRenderBufferManager();
        }
        m_Mapper.Reset();
        EndLevel();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        CleanupLustrelGlobals();
        CleanupShaderKeywords();
        ResetClassRegistry();
        GfxDeviceGLTest::TearDown();
    }

    Shader* RegisterShader(const char* text)
    {
        auto* shader = NewResetObject<Shader>();
        EXPECT_TRUE(shader->SetScript(EngineString(text)));
        m_Mapper->GetMap().m_ObjectToName[PPtr<Shader>(shader)] = shader->GetName();
        m_Mapper->RebuildNameIndex();
        return shader;
    }
    Shader* RegisterBuiltin(const char* resourceName) { return RegisterShader(FindBuiltinShaderText(resourceName)); }

    // A square of side `scale` in its local xy plane whose normal is its local +z, drawn from both sides.
    MeshRenderer* NewQuad(Shader* shader, const Vector3f& position, float scale,
                          const Quaternionf& rotation = Quaternionf::identity())
    {
        Mesh* quad = rendertest::NewMesh({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}},
                                         {{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}});
        GameObject* gameObject = NewPlacedObject("Quad", position, rotation, Vector3f(scale, scale, scale));
        auto* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        renderer->SetSharedMesh(PPtr<Mesh>(quad));
        renderer->SetMaterial(PPtr<Material>(Material::CreateWithShader(shader, 0)), 0);
        UpdateQueuedRenderers();
        return renderer;
    }

    // Where the ray through the pixel centre meets the plane through `point` with the normal; false when it does not
    // in front of the camera.
    bool HitPlane(int i, int j, const Vector3f& point, const Vector3f& normal, Vector3f& hit) const
    {
        Matrix4x4f clipToWorld;
        EXPECT_TRUE(InvertMatrix4x4General(m_Camera->GetWorldToClipMatrix(), clipToWorld));
        const float x = (float(i) + 0.5f) / float(kSize) * 2.0f - 1.0f;
        const float y = (float(j) + 0.5f) / float(kSize) * 2.0f - 1.0f;
        Vector3f from, to;
        clipToWorld.TransformPointProjective(Vector3f(x, y, -1.0f), from);
        clipToWorld.TransformPointProjective(Vector3f(x, y, 1.0f), to);
        const Vector3f direction = to - from;
        const float along = Dot(normal, direction);
        if (std::fabs(along) < 1e-6f)
            return false;
        const float t = Dot(normal, point - from) / along;
        hit = from + direction * t;
        return t > 0.0f;
    }
    // The view depth of a world point.
    float ViewDepth(const Vector3f& world) const { return -m_Camera->GetWorldToCameraMatrix().TransformPoint(world).z; }

    // The list the render loops hand over: one entry per culled renderer's first material, after a cull.
    dynamic_array<RenderObjectEntry> CulledEntries()
    {
        m_Camera->RunCulling(true, false);
        dynamic_array<RenderObjectEntry> entries(kMemTempAlloc);
        for (VisibleRendererNode& node : m_Camera->GetCullOutput()->visible)
        {
            RenderObjectEntry entry;
            entry.node = &node;
            entry.material = node.renderer->GetMaterial(0);
            entry.shader = entry.material->GetShader();
            entry.sortDistance = -ViewDepth(node.transformInfo.worldAABB.m_Center);
            entries.push_back(entry);
        }
        return entries;
    }

    ScopedManager<ScriptMapper> m_Mapper;
    CameraHooks m_Hooks = {};
    Camera* m_Camera = nullptr;
    Shader* m_Diffuse = nullptr;
};

// An opaque square at depth 10 covers the left of the view; a nearer square whose shader has no render type must not
// show in the depth texture, and the background keeps the cleared depth.
TEST_F(DepthTexturesGLTest, DepthTextureHoldsTheDepthOfOpaqueSurfacesOnly)
{
    NewQuad(m_Diffuse, Vector3f(-3, 0, 10), 8.0f);
    Shader* untagged = RegisterShader("Shader \"Untagged\" { SubShader { Pass { Color (1, 0, 0, 1) } } }");
    NewQuad(untagged, Vector3f(0, 0, 5), 2.0f);
    m_Camera->SetDepthTextureMode(kDepthTexDepthBit);
    m_Camera->CullForFrame();
    m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

    ASSERT_EQ(Captures().size(), 1u);
    const Capture& capture = Captures()[0];
    EXPECT_EQ(capture.shader, "Hidden/Camera-DepthTexture");
    ASSERT_EQ(capture.depth.size(), std::size_t(kSize) * kSize);
    int onSquare = 0, behindUntagged = 0, background = 0;
    for (int j = 0; j < kSize; ++j)
    {
        for (int i = 0; i < kSize; ++i)
        {
            Vector3f hit;
            ASSERT_TRUE(HitPlane(i, j, Vector3f(0, 0, 10), Vector3f(0, 0, -1), hit));
            // Pixels within a pixel (about 0.4 units at this depth) of the square's edge may show either side.
            const float edge = std::min(4.0f - std::fabs(hit.x + 3.0f), 4.0f - std::fabs(hit.y));
            if (std::fabs(edge) < 0.5f)
                continue;
            const float value = capture.depth[std::size_t(j) * kSize + i];
            if (edge > 0.0f)
            {
                EXPECT_NEAR(LinearDepth(value), 0.1f, 1e-4f) << i << ", " << j;
                ++onSquare;
                Vector3f nearHit;
                HitPlane(i, j, Vector3f(0, 0, 5), Vector3f(0, 0, -1), nearHit);
                behindUntagged += std::fabs(nearHit.x) < 1.0f && std::fabs(nearHit.y) < 1.0f ? 1 : 0;
            }
            else
            {
                EXPECT_EQ(value, 1.0f) << i << ", " << j;
                ++background;
            }
        }
    }
    EXPECT_GT(onSquare, 100);
    EXPECT_GT(behindUntagged, 4);
    EXPECT_GT(background, 100);
    EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0);
}

// A square turned about the vertical axis: red and green encode its view-space normal, blue and alpha its depth.
TEST_F(DepthTexturesGLTest, DepthNormalsTextureEncodesTheViewNormalAndDepth)
{
    for (const float angle : {0.0f, 0.5f, -0.5f})
    {
        SCOPED_TRACE(angle);
        Captures().clear();
        // The quad's +z normal turned to face the camera, then by the angle.
        const Quaternionf rotation = AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f + angle);
        MeshRenderer* quad = NewQuad(m_Diffuse, Vector3f(0, 0, 10), 60.0f, rotation);
        m_Camera->SetDepthTextureMode(kDepthTexDepthNormalsBit);
        m_Camera->CullForFrame();
        m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

        ASSERT_EQ(Captures().size(), 1u);
        const Capture& capture = Captures()[0];
        EXPECT_EQ(capture.shader, "Hidden/Camera-DepthNormalTexture");
        ASSERT_EQ(capture.colours.size(), std::size_t(kSize) * kSize * 4);
        const Vector3f worldNormal =
            quad->GetGameObject().FindComponent<Transform>()->GetLocalToWorldMatrixInto().TransformVector(
                Vector3f(0, 0, 1));
        const Vector3f viewNormal =
            Normalize(m_Camera->GetWorldToCameraMatrix().TransformVector(Normalize(worldNormal)));
        ASSERT_GT(viewNormal.z, 0.0f);
        const Vector2f encoded = EncodedNormal(viewNormal);
        for (int j = 0; j < kSize; ++j)
        {
            for (int i = 0; i < kSize; ++i)
            {
                Vector3f hit;
                ASSERT_TRUE(HitPlane(i, j, Vector3f(0, 0, 10), worldNormal, hit));
                const UInt8* p = &capture.colours[(std::size_t(j) * kSize + i) * 4];
                EXPECT_NEAR(p[0], Byte(encoded.x), 1.0f) << i << ", " << j;
                EXPECT_NEAR(p[1], Byte(encoded.y), 1.0f) << i << ", " << j;
                // Depth across a pixel of a tilted plane moves by up to 0.002 of the far distance.
                const float depth = p[2] / 255.0f + p[3] / 65025.0f;
                EXPECT_NEAR(depth, ViewDepth(hit) / kFar, 3e-3f) << i << ", " << j;
            }
        }
        quad->GetGameObject().MakeInactive(kDeactivateByCode);
        UpdateQueuedRenderers();
    }
}

// The deferred path's textures gain the forward-drawn objects: depth only after the transparent queue (not opaque),
// depth-normals whenever the camera asks for them, each into its own texture with the camera's target bound again
// afterwards; a depth texture that shares the target's depth buffer takes the depth as colour in four bytes.
TEST_F(DepthTexturesGLTest, DrawDepthTexturesAddsTheListToTheTexturesTheCameraAsksFor)
{
    RenderBufferManager& pool = *RenderBufferManager::Instance();
    RenderTexture* target =
        pool.GetTempBuffer(kSize, kSize, kDepthFormat24, kRTFormatARGB32, false, false, kRTReadWriteLinear);
    ASSERT_NE(target, nullptr);
    m_Camera->SetTargetTexture(target);
    NewQuad(m_Diffuse, Vector3f(0, 0, 20), 60.0f);
    const dynamic_array<RenderObjectEntry> entries = CulledEntries();
    ASSERT_EQ(entries.size(), 1u);
    const float expectedDepth = 20.0f / kFar;

    struct Case
    {
        const char* name;
        int mode;
        bool separate, opaque, withDepth, withNormals;
        bool depthDrawn, normalsDrawn;
    };
    const Case cases[] = {
        {"forward camera: no textures", kDepthTexDepthBit | kDepthTexDepthNormalsBit, true, false, false, false, false,
         false},
        {"after the leftovers", kDepthTexDepthBit | kDepthTexDepthNormalsBit, true, true, true, true, false, true},
        {"after the transparent queue", kDepthTexDepthBit | kDepthTexDepthNormalsBit, true, false, true, true, true,
         true},
        {"depth asked for only", kDepthTexDepthBit, true, false, true, true, true, false},
        {"normals asked for only", kDepthTexDepthNormalsBit, true, false, true, true, false, true},
        {"depth sharing the target's depth buffer", kDepthTexDepthBit, false, false, true, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* depth =
            pool.GetTempBuffer(kSize, kSize, kDepthFormat24, c.separate ? kRTFormatDepth : kRTFormatARGB32, false,
                               false, kRTReadWriteLinear);
        RenderTexture* normals =
            pool.GetTempBuffer(kSize, kSize, kDepthFormatNone, kRTFormatARGB32, false, false, kRTReadWriteLinear);
        const float white[4] = {1, 1, 1, 1};
        const float clearNormals[4] = {0.5f, 0.5f, 1, 1};
        for (RenderTexture* texture : {target, depth, normals})
        {
            RenderTexture::SetActive(texture);
            m_Device->Clear(kGfxClearAll, texture == normals ? clearNormals : white, 1.0f, 0);
        }
        m_Camera->SetDepthTextureMode(c.mode);
        m_Camera->SetupCurrent();

        m_Camera->DrawDepthTextures(c.withDepth ? depth : nullptr, c.withNormals ? normals : nullptr, entries,
                                    c.separate, c.opaque);
        EXPECT_EQ(RenderTexture::GetActive(), target);

        RenderTexture::SetActive(depth);
        const Capture depthRead = ReadActive(kSize);
        RenderTexture::SetActive(normals);
        const Capture normalsRead = ReadActive(kSize);
        for (int pixel : {0, kSize * kSize / 2 + kSize / 2, kSize * kSize - 1})
        {
            float depthValue = 0.0f;
            if (c.separate)
            {
                depthValue = LinearDepth(depthRead.depth[pixel]);
            }
            else
            {
                const UInt8* p = &depthRead.colours[std::size_t(pixel) * 4];
                depthValue = p[0] / 255.0f + p[1] / 65025.0f + p[2] / 16581375.0f;
            }
            EXPECT_NEAR(depthValue, c.depthDrawn ? expectedDepth : 1.0f, 1e-3f) << pixel;
            const UInt8* n = &normalsRead.colours[std::size_t(pixel) * 4];
            EXPECT_NEAR(n[2] / 255.0f + n[3] / 65025.0f, c.normalsDrawn ? expectedDepth : 1.0f + 1.0f / 255.0f, 1e-3f)
                << pixel;
        }
        pool.ReleaseTempBuffer(depth);
        pool.ReleaseTempBuffer(normals);
    }
    m_Camera->SetTargetTexture(nullptr);
    pool.ReleaseTempBuffer(target);
}

// Only the main light's shadows need the deferred leftovers' depth unless the camera asks for a depth texture: then
// what does not receive shadows stays out of it.
TEST_F(DepthTexturesGLTest, ForwardObjectsDepthSkipsNonReceiversUnlessTheDepthTextureIsWanted)
{
    NewQuad(m_Diffuse, Vector3f(-3, 0, 10), 6.0f);
    MeshRenderer* shadowless = NewQuad(m_Diffuse, Vector3f(3, 0, 10), 6.0f);
    shadowless->SetReceiveShadows(false);
    const dynamic_array<RenderObjectEntry> entries = CulledEntries();
    ASSERT_EQ(entries.size(), 2u);
    m_Camera->SetupCurrent();

    RenderBufferManager& pool = *RenderBufferManager::Instance();
    RenderTexture* depth =
        pool.GetTempBuffer(kSize, kSize, kDepthFormat24, kRTFormatDepth, false, false, kRTReadWriteLinear);
    ASSERT_NE(depth, nullptr);
    for (const bool wanted : {false, true})
    {
        SCOPED_TRACE(wanted);
        RenderTexture::SetActive(depth);
        const float white[4] = {1, 1, 1, 1};
        m_Device->Clear(kGfxClearAll, white, 1.0f, 0);
        RenderTexture::SetActive(nullptr);
        RenderForwardObjectsDepth(entries, depth, depth->GetColorSurface(), depth->GetDepthSurface(), kSize, kSize,
                                  wanted);
        // The buffers stay bound for the caller.
        ASSERT_EQ(RenderTexture::GetActive(), depth);
        const Capture read = ReadActive(kSize);
        const int row = kSize / 2 * kSize;
        EXPECT_NEAR(LinearDepth(read.depth[row + kSize / 4]), 0.1f, 1e-4f);
        EXPECT_NEAR(LinearDepth(read.depth[row + kSize * 3 / 4]), wanted ? 0.1f : 1.0f, 1e-4f);
    }
    pool.ReleaseTempBuffer(depth);
}

// A deferred camera's depth-normals texture is built from its depth texture and its buffer of world-space normals;
// pixels at the far plane keep the cleared value.
TEST_F(DepthTexturesGLTest, CombiningDepthAndWorldNormalsGivesTheDepthNormalsEncoding)
{
    Shader* combine = RegisterBuiltin(kCombineDepthNormalsShaderResource);
    Material* material = Material::CreateWithShader(combine, 0);
    m_Camera->GetGameObject().FindComponent<Transform>()->SetLocalRotation(
        AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.5f));
    RenderBufferManager& pool = *RenderBufferManager::Instance();
    RenderTexture* depth =
        pool.GetTempBuffer(kSize, kSize, kDepthFormat24, kRTFormatDepth, false, false, kRTReadWriteLinear);
    RenderTexture* normals =
        pool.GetTempBuffer(kSize, kSize, kDepthFormatNone, kRTFormatARGB32, false, false, kRTReadWriteLinear);
    RenderTexture* result =
        pool.GetTempBuffer(kSize, kSize, kDepthFormatNone, kRTFormatARGB32, false, false, kRTReadWriteLinear);
    ASSERT_TRUE(depth != nullptr && normals != nullptr && result != nullptr);

    struct Case
    {
        float viewDepth; // 0: nothing drawn, the far plane
        Vector3f worldNormal;
    };
    const Case cases[] = {{10.0f, Vector3f(0, 0, -1)},
                          {45.0f, Vector3f(0.6f, 0.0f, -0.8f)},
                          {3.0f, Vector3f(0.0f, 0.6f, -0.8f)},
                          {0.0f, Vector3f(0, 0, -1)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.viewDepth);
        const float black[4] = {0, 0, 0, 0};
        RenderTexture::SetActive(depth);
        m_Device->Clear(kGfxClearDepth, black, c.viewDepth > 0.0f ? RawDepth(c.viewDepth) : 1.0f, 0);
        RenderTexture::SetActive(normals);
        const float packed[4] = {c.worldNormal.x * 0.5f + 0.5f, c.worldNormal.y * 0.5f + 0.5f,
                                 c.worldNormal.z * 0.5f + 0.5f, 1.0f};
        m_Device->Clear(kGfxClearColor, packed, 1.0f, 0);
        GlobalPropertySheet->SetTexture(FastPropertyName("_CameraDepthTexture"), depth);
        GlobalPropertySheet->SetTexture(FastPropertyName("_CameraNormalsTexture"), normals);
        m_Camera->SetupCurrent();

        RenderTexture::SetActive(result);
        const float cleared[4] = {0.5f, 0.5f, 1.0f, 1.0f};
        m_Device->Clear(kGfxClearColor, cleared, 1.0f, 0);
        ImageFilters::Blit(nullptr, result, *material, 0, false);
        const Capture read = ReadActive(kSize);

        Vector2f encoded(0.5f, 0.5f);
        float expectedDepth = 1.0f + 1.0f / 255.0f;
        if (c.viewDepth > 0.0f)
        {
            // Normals come back through a byte each.
            const Vector3f stored((std::floor(packed[0] * 255.0f + 0.5f) / 255.0f) * 2.0f - 1.0f,
                                  (std::floor(packed[1] * 255.0f + 0.5f) / 255.0f) * 2.0f - 1.0f,
                                  (std::floor(packed[2] * 255.0f + 0.5f) / 255.0f) * 2.0f - 1.0f);
            encoded = EncodedNormal(Normalize(m_Camera->GetWorldToCameraMatrix().TransformVector(stored)));
            expectedDepth = c.viewDepth / kFar;
        }
        for (int pixel : {0, kSize * kSize / 2 + kSize / 2, kSize * kSize - 1})
        {
            const UInt8* p = &read.colours[std::size_t(pixel) * 4];
            EXPECT_NEAR(p[0], Byte(encoded.x), 1.0f) << pixel;
            EXPECT_NEAR(p[1], Byte(encoded.y), 1.0f) << pixel;
            EXPECT_NEAR(p[2] / 255.0f + p[3] / 65025.0f, expectedDepth, 1e-3f) << pixel;
        }
    }
    pool.ReleaseTempBuffer(depth);
    pool.ReleaseTempBuffer(normals);
    pool.ReleaseTempBuffer(result);
}

// A script render with a replacement shader draws each object with the replacement's subshader of the same tag
// value, keeping the object's own colour property; objects whose shader lacks the tag are not drawn.
TEST_F(DepthTexturesGLTest, ReplacementRenderDrawsBySubShaderTagAndSkipsUntagged)
{
    Shader* replacement = RegisterShader(R"(Shader "Replace" {
        Properties { _Color ("Colour", Color) = (1, 1, 1, 1) }
        SubShader { Tags { "Look" = "Plain" } Pass { Lighting Off Color [_Color] } }
        SubShader { Tags { "Look" = "Inverted" } Pass { Lighting Off Color (0, 0, 1, 1) } }
    })");
    Shader* plain = RegisterShader(
        R"(Shader "Plain" { Properties { _Color ("Colour", Color) = (1, 1, 1, 1) } SubShader { Tags { "Look" = "Plain" } Pass { Color [_Color] } } })");
    Shader* inverted = RegisterShader(R"(Shader "Inverted" { SubShader { Tags { "Look" = "Inverted" } Pass { } } })");
    Shader* untagged = RegisterShader(R"(Shader "Untagged" { SubShader { Pass { Color (1, 1, 1, 1) } } })");
    MeshRenderer* left = NewQuad(plain, Vector3f(-3, 0, 10), 5.0f);
    left->GetMaterial(0)->SetColor(FastPropertyName("_Color"), ColorRGBA(0, 1, 0, 1));
    NewQuad(inverted, Vector3f(3, 0, 10), 5.0f);
    NewQuad(untagged, Vector3f(0, 5, 10), 3.0f);
    m_Hooks.DrawReplacementShader = &ReplacementShaderPath::DrawCulled;
    SetCameraHooks(&m_Hooks);

    m_Camera->RenderFromScript(kRenderFlagSetRenderTarget, replacement, EngineString("Look"));
    const std::vector<UInt8> pixels = ReadSurface();
    auto at = [&](const Vector3f& world)
    {
        Vector3f clip;
        m_Camera->GetWorldToClipMatrix().TransformPointProjective(world, clip);
        const int i = int((clip.x * 0.5f + 0.5f) * kSize), j = int((clip.y * 0.5f + 0.5f) * kSize);
        const UInt8* p = &pixels[(std::size_t(j) * kSize + i) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(Vector3f(-3, 0, 10)), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(Vector3f(3, 0, 10)), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(Vector3f(0, 5, 10)), (std::vector<int>{0, 0, 0}));
}
} // namespace
