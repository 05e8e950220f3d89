// A camera's render loop on the recording device: the order of DrawCulledScene's steps, which pass calls the queue
// renderables, the vertex-lit path, and the temporary textures the loop gives back.

#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/RenderLoops/Tests/RenderLoopGLTestSupport.h"
#include "Runtime/Camera/RenderLoops/Tests/RenderLoopTestSupport.h"
#include "Runtime/Camera/RenderLoops/VertexLitLoop.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace renderlooptest;

namespace
{
class DrawCulledSceneTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        static CameraHooks hooks{};
        hooks.RenderImageFilters = [](Camera&, RenderTexture*, bool afterOpaque)
        { Events().push_back(afterOpaque ? "filters after opaque" : "filters"); };
        SetCameraHooks(&hooks);
        m_Light = NewPoint(Vector3f(0.0f, 0.0f, 3.0f), 1.0f);
        m_Opaque = NewQuad(Vector3f(0.0f, 0.0f, 5.0f), MaterialWithPasses(PassOf("ALWAYS", "1, 0, 0, 1")));
        m_Transparent = NewQuad(Vector3f(0.0f, 0.0f, 6.0f), MaterialWithPasses("Tags { \"Queue\"=\"Transparent\" } " +
                                                                               PassOf("ALWAYS", "0, 1, 0, 1")));
        m_Projector.action = [] {
            Events().push_back("projector, lights culled: " +
                               std::to_string(GetLightRegistry().GetVisibleLights().size()));
        };
        m_Overlay.action = [] { Events().push_back("overlay"); };
        m_Manager->AddRenderable(2450, &m_Projector);
        m_Manager->AddRenderable(5000, &m_Overlay);
    }
    void TearDown() override
    {
        SetCameraHooks(nullptr);
        RenderLoopTest::TearDown();
    }

    // The events with the skybox's own (its projection and its draws) folded into one "skybox".
    static std::vector<std::string> FoldedEvents()
    {
        std::vector<std::string> folded;
        for (const std::string& e : Events())
        {
            const bool skybox = e == "projection" || e == "draw [0.5 0.5 0.5 1]";
            const std::string name = skybox ? "skybox" : e;
            if (!(skybox && !folded.empty() && folded.back() == "skybox"))
                folded.push_back(name);
        }
        return folded;
    }

    Light* m_Light = nullptr;
    MeshRenderer* m_Opaque = nullptr;
    MeshRenderer* m_Transparent = nullptr;
    TestRenderable m_Projector;
    TestRenderable m_Overlay;
};
} // namespace

TEST_F(DrawCulledSceneTest, StepsRunInOrderAndQueueRenderablesOnceInTheirPass)
{
    SetCurrentColorSpace(kLinearColorSpace);
    m_Settings->SetSkyboxMaterial(MaterialWithPasses(PassOf("ALWAYS", "0.5, 0.5, 0.5, 1")));
    ASSERT_EQ(m_Camera->GetClearFlags(), UInt32(kCameraClearSkybox));

    DrawCulledScene(*m_Loop, kRenderingPathForward, Output({m_Transparent, m_Opaque}), false);

    EXPECT_EQ(FoldedEvents(), (std::vector<std::string>{"srgb on", "draw [1 0 0 1]", "projector, lights culled: 1",
                                                        "srgb off", // opaque
                                                        "srgb on", "skybox", "srgb off", "filters after opaque", //
                                                        "srgb on", "draw [0 1 0 1]", "srgb off"})); // transparent
    // The camera is over: its lights are forgotten.
    EXPECT_TRUE(GetLightRegistry().GetVisibleLights().empty());

    // Skipping queue renderables; and in gamma space nothing writes through sRGB.
    SetCurrentColorSpace(kGammaColorSpace);
    Events().clear();
    DrawCulledScene(*m_Loop, kRenderingPathForward, Output({m_Transparent, m_Opaque}), true);
    EXPECT_EQ(FoldedEvents(),
              (std::vector<std::string>{"srgb off", "draw [1 0 0 1]", "srgb off", "srgb off", "skybox", "srgb off",
                                        "filters after opaque", "srgb off", "draw [0 1 0 1]", "srgb off"}));
}

TEST_F(DrawCulledSceneTest, AProjectorAfterTheLastOpaqueObjectStillRendersInTheOpaquePass)
{
    // Every object transparent: the 2450 registration runs when the opaque pass ends, not with the objects.
    DrawCulledScene(*m_Loop, kRenderingPathForward, Output({m_Transparent}), false);
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "projector, lights culled: 1"), 1);
    EXPECT_LT(std::find(Events().begin(), Events().end(), "projector, lights culled: 1") - Events().begin(),
              std::find(Events().begin(), Events().end(), "draw [0 1 0 1]") - Events().begin());
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "overlay"), 0);
}

TEST_F(DrawCulledSceneTest, ACameraRenderedInsideAnotherLeavesTheOuterCamerasLightsInPlace)
{
    // The inner camera looks away from the light; its own cull and end must not touch the outer camera's records.
    GameObject* innerObject = NewPlacedObject("Inner", Vector3f(0.0f, 0.0f, -50.0f));
    Camera* inner = NewResetObject<Camera>();
    innerObject->AttachComponent(*inner);
    innerObject->MakeActive();
    bool insideInner = false;
    m_Projector.action = [&]
    {
        if (insideInner)
            return;
        insideInner = true;
        inner->RenderFromScript(0, nullptr, EngineString());
        insideInner = false;
    };
    std::vector<std::size_t> lightsSeen;
    TestRenderable transparentPass;
    transparentPass.action = [&] { lightsSeen.push_back(GetLightRegistry().GetVisibleLights().size()); };
    m_Manager->AddRenderable(3000, &transparentPass);

    m_Camera->CullForFrame();
    m_Camera->Render(0, nullptr, EngineString());

    m_Manager->RemoveRenderable(&transparentPass);
    // The inner camera's pass came first, then the outer camera's, which still sees its one light.
    ASSERT_FALSE(lightsSeen.empty());
    EXPECT_EQ(lightsSeen.back(), 1u);
    EXPECT_TRUE(GetLightRegistry().GetVisibleLights().empty());
}

TEST_F(DrawCulledSceneTest, ADeferredCameraDrawsItsOpaqueObjectsOneByOneThroughTheForwardPath)
{
    // Two objects whose draws would share a batch on a forward camera.
    Material* material = MaterialWithPasses(PassOf("FORWARDBASE", "1, 1, 0, 1"));
    MeshRenderer* a = NewQuad(Vector3f(-1.0f, 0.0f, 5.0f), material);
    MeshRenderer* b = NewQuad(Vector3f(1.0f, 0.0f, 5.0f), material);
    for (int path : {kRenderingPathForward, kRenderingPathPrePass})
    {
        m_Device->ClearCalls();
        Events().clear();
        DrawCulledScene(*m_Loop, path, Output({a, b, m_Transparent}), false);
        // One pass set-up for the batch, or one per object as the deferred path's leftovers; then the transparent one.
        EXPECT_EQ(m_Device->CallsNamed("SetVertexColor").size(), path == kRenderingPathForward ? 2u : 3u) << path;
        EXPECT_EQ(std::count(Events().begin(), Events().end(), "projector, lights culled: 1"), 1) << path;
        EXPECT_TRUE(GetLightRegistry().GetVisibleLights().empty()) << path;
    }
}

TEST_F(DrawCulledSceneTest, TheVertexLitPathLightsObjectsWithFixedFunctionLights)
{
    Material* vertexLit = MaterialWithPasses(PassOf("VERTEX", "1, 1, 0, 1"));
    Material* forwardOnly = MaterialWithPasses(PassOf("FORWARDBASE", "1, 0, 1, 1"));
    MeshRenderer* lit = NewQuad(Vector3f(-1.0f, 0.0f, 5.0f), vertexLit);
    MeshRenderer* unlit = NewQuad(Vector3f(1.0f, 0.0f, 5.0f), forwardOnly);
    static bool s_ActiveDuringProjector;
    s_ActiveDuringProjector = true;
    m_Projector.action = [] { s_ActiveDuringProjector = VertexLitLoopActive(); };

    DrawCulledScene(*m_Loop, kRenderingPathVertexLit, Output({m_Transparent, lit, unlit, m_Opaque}), false);

    // The forward-only shader draws nothing on a vertex-lit camera; the opaque objects go first, in material order.
    std::vector<std::string> colours = DrawnColours();
    ASSERT_EQ(colours.size(), 3u);
    std::sort(colours.begin(), colours.begin() + 2);
    EXPECT_EQ(colours, (std::vector<std::string>{"[1 0 0 1]", "[1 1 0 1]", "[0 1 0 1]"}));
    EXPECT_FALSE(m_Device->CallsNamed("SetFixedLight").empty());
    EXPECT_FALSE(s_ActiveDuringProjector);
    EXPECT_FALSE(VertexLitLoopActive());
}

TEST_F(RenderLoopTest, TheLoopGivesBackEveryTemporaryTextureItListed)
{
    DeviceCaps& caps = GetDeviceCaps();
    caps.supportsRenderTextures = true;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    RenderBufferManager::InitRenderBufferManager();
    RenderBufferManager& pool = *RenderBufferManager::Instance();
    RenderLoop& loop = *m_Loop;
    // More than the eight slots a loop starts with.
    for (int i = 0; i < 10; ++i)
        loop.AddTempRenderTexture(
            pool.GetTempBuffer(16 + i, 16, 0, kRTFormatARGB32, false, false, kRTReadWriteDefault));
    ASSERT_EQ(pool.GetTakenCount(), 10);
    EXPECT_EQ(loop.GetTempRenderTextureCount(), 10);
    loop.ReleaseTempRenderTextures();
    EXPECT_EQ(pool.GetTakenCount(), 0);
    EXPECT_EQ(loop.GetTempRenderTextureCount(), 0);

    // What a render leaves listed goes back when the next one starts.
    loop.AddTempRenderTexture(pool.GetTempBuffer(16, 16, 0, kRTFormatARGB32, false, false, kRTReadWriteDefault));
    DrawCulledScene(loop, kRenderingPathForward, Output({}), false);
    EXPECT_EQ(pool.GetTakenCount(), 0);
    RenderBufferManager::CleanupInstance();
    RenderBufferManager::CleanupRenderBufferManager();
}

// The diffuse shader's Lambert term of the light plus the ambient.
TEST_F(RenderLoopGLTest, ADirectionalLightLightsADiffuseQuadByLambert)
{
    // The camera at the origin looks along +z at a 2 x 2 quad 5 ahead, whose normal faces it.
    Camera* camera = NewForwardCamera();
    ASSERT_EQ(camera->GetActualRenderingPath(), kRenderingPathForward);

    MeshRenderer* quad = NewDiffuseQuad();
    ASSERT_NE(quad, nullptr);

    // The light turned 60 degrees about y from the camera's direction: N.L = cos 60.
    const float angle = 60.0f * kPI / 180.0f;
    NewDirectional(0.5f, AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), angle),
                   [](Light& light) { light.SetColor(ColorRGBA(0.8f, 0.6f, 0.4f, 1.0f)); });
    const ColorRGBA ambient(0.2f, 0.1f, 0.3f, 1.0f);
    m_Settings->SetAmbientLight(ambient);

    UpdateQueuedRenderers();
    camera->CullForFrame();
    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

    // The shader counts the light twice its colour (colour times intensity) and the ambient once; white albedo.
    const float lambert = std::cos(angle);
    const float expected[4] = {ambient.r + 2.0f * 0.8f * 0.5f * lambert, ambient.g + 2.0f * 0.6f * 0.5f * lambert,
                               ambient.b + 2.0f * 0.4f * 0.5f * lambert, 1.0f};
    const std::vector<UInt8> pixels = ReadSurface();
    const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
    ExpectColour({p[0], p[1], p[2], p[3]}, expected, 2);
    // Outside the quad the clear colour stays.
    EXPECT_EQ(int(pixels[0]) + int(pixels[1]) + int(pixels[2]), 0);
}
