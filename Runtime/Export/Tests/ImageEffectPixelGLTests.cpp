// Scripts that draw for their camera, on the OpenGL device (software driver, headless): an "OnRenderObject" script
// draws a red quad over the left half after the scene, then an "OnRenderImage" effect inverts the whole picture
// through a material blit, so the screen shows the inverse of both.

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/ScriptRenderHooks.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/Tests/MesaAllocationShield.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/IsolatedCaseRunner.h"
#include "Testing/ScopedManager.h"

#include <cstdlib>
#include <memory>
#include <vector>

// The case brings up its own OpenGL device and shader state, which must not meet what earlier cases of the process
// made on other devices.
TAVIX_FRESH_PROCESS_CASES("ImageEffectPixelTest.*");

namespace bindingtest
{
namespace
{
// The surfaceless platform draws into 32 x 32 pixels.
constexpr int kSize = 32;

const CameraHooks kChainHooks = []
{
    CameraHooks hooks{};
    FillImageFilterCameraHooks(hooks);
    return hooks;
}();

class ImageEffectPixelTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterClass_Shader();
        RegisterClass_Material();
        RegisterClass_RenderManager();
        RegisterClass_Camera();
        RegisterClass_RenderTexture();
    }
    void SetUp() override
    {
        InstallScriptRenderHooks();
        SetCameraHooks(&kChainHooks);
        BehaviourBindingTest::SetUp();
        if (HasFatalFailure())
            return;
        std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
        ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
        SetGLPlatform(std::move(platform));
        GfxDevice* device = CreateGfxDeviceGL(false);
        ASSERT_NE(device, nullptr);
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGL*>(device);
        ShieldMesaAllocations();
        m_Device->SetViewport(0, 0, kSize, kSize);
        CreateGlobalPropertySheet();
        Shader::CreateErrorShader();
        RenderBufferManager::InitRenderBufferManager();
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        BehaviourBindingTest::TearDown();
        m_Manager.Reset();
        RenderBufferManager::CleanupRenderBufferManager();
        SetCameraHooks(nullptr);
        UninstallScriptRenderHooks();
        Shader::CleanupClass();
        CleanupLustrelGlobals();
        if (m_Device != nullptr)
        {
            GetGLFunctions().glFinish();
            DestroyGfxDevice();
        }
    }

    Camera* NewCamera()
    {
        Transform* transform = NewTransform("Camera", nullptr, Vector3f(0.0f, 0.0f, -5.0f));
        GameObject& gameObject = transform->GetGameObject();
        gameObject.MakeInactive(kDeactivateByCode);
        auto* camera = static_cast<Camera*>(
            Object::CreateObjectOfClass(Camera::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0.2f, 0.6f, 0.8f, 1.0f));
        gameObject.AttachComponent(*camera);
        gameObject.MakeActive();
        return camera;
    }

    GfxDeviceGL* m_Device = nullptr;
    ScopedManager<RenderManager> m_Manager;
};

TEST_F(ImageEffectPixelTest, AnEffectInvertsTheSceneAndWhatOnRenderObjectDrewOverIt)
{
    Camera* camera = NewCamera();
    GameObject& gameObject = camera->GetGameObject();
    ASSERT_NE(AddScript(gameObject, "InvertEffect"), nullptr);
    ASSERT_NE(AddScript(gameObject, "LeftHalfDrawer"), nullptr);
    TakeTrace();

    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    EXPECT_EQ(TakeTrace(), "post object image");

    std::vector<UInt8> pixels(kSize * kSize * 4);
    ASSERT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));
    auto near = [&](int x, int y, int r, int g, int b)
    {
        const UInt8* p = &pixels[(std::size_t(y) * kSize + std::size_t(x)) * 4];
        return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
    };
    // The background (51, 153, 204) inverted on the right; the red quad inverted to cyan on the left.
    const int background[3] = {255 - 51, 255 - 153, 255 - 204};
    for (int y : {2, 16, 29})
    {
        EXPECT_TRUE(near(4, y, 0, 255, 255)) << y;
        EXPECT_TRUE(near(12, y, 0, 255, 255)) << y;
        EXPECT_TRUE(near(20, y, background[0], background[1], background[2])) << y;
        EXPECT_TRUE(near(28, y, background[0], background[1], background[2])) << y;
    }
    // Every temporary of the frame went back to the pool.
    EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0);

    // Disabling the effect takes it out of the chain (and its messages): the scene reaches the screen unchanged.
    static_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(2))->SetEnabled(false);
    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    EXPECT_EQ(TakeTrace(), "object");
    ASSERT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));
    EXPECT_TRUE(near(4, 16, 255, 0, 0));
    EXPECT_TRUE(near(28, 16, 51, 153, 204));
}
// A camera that draws into a render texture runs the same chain through its temporaries, and the last effect's output
// lands in that texture: three inversions leave the picture inverted.
TEST_F(ImageEffectPixelTest, ThreeEffectsOnACameraThatDrawsIntoATextureLeaveTheirOutputInIt)
{
    Camera* camera = NewCamera();
    GameObject& gameObject = camera->GetGameObject();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(AddScript(gameObject, "InvertEffect"), nullptr);
    auto* target = NewResetObject<RenderTexture>();
    target->SetWidth(kSize);
    target->SetHeight(kSize);
    target->SetDepthFormat(1);
    target->AwakeObject(kAwakeFromCode);
    ASSERT_TRUE(target->Create());
    camera->SetTargetTexture(target);

    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

    ASSERT_TRUE(RenderTexture::SetActive(target));
    std::vector<UInt8> pixels(kSize * kSize * 4);
    ASSERT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));
    for (int y : {2, 16, 29})
        for (int x : {2, 16, 29})
        {
            const UInt8* p = &pixels[(std::size_t(y) * kSize + std::size_t(x)) * 4];
            EXPECT_NEAR(p[0], 255 - 51, 2) << x << "," << y;
            EXPECT_NEAR(p[1], 255 - 153, 2) << x << "," << y;
            EXPECT_NEAR(p[2], 255 - 204, 2) << x << "," << y;
        }
    RenderTexture::SetActive(nullptr);
    camera->SetTargetTexture(nullptr);
    EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0);
}
} // namespace
} // namespace bindingtest
