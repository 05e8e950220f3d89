// An in-game window drawn in the game skin that DataForge writes into the built-in resources, by a real script on
// the OpenGL device (software driver, headless): the skin is read by the script-field reader, and the window's
// bevel, title strip and fill land where the nine-slice of its image puts them.

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/Export/GUIWindowListHooks.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/Tests/MesaAllocationShield.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/IsolatedCaseRunner.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/ForgeBuiltinGUISkin.h"

#include <cstdlib>
#include <memory>
#include <vector>

// The case brings up its own OpenGL device and shader state, which must not meet what earlier cases of the process
// made on other devices.
TAVIX_FRESH_PROCESS_CASES("GUIWindowPixelTest.*");

namespace bindingtest
{
namespace
{
// The surfaceless platform draws into 32 x 32 pixels.
constexpr int kSize = 32;

class SurfaceScreen : public ScreenManager
{
public:
    int GetWidth() override { return kSize; }
    int GetHeight() override { return kSize; }
};

class GUIWindowPixelTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterClass_Shader();
        RegisterClass_Material();
        RegisterClass_Texture2D();
        RegisterClass_Font();
        RegisterClass_Mesh();
        RegisterClass_Cubemap();
        RegisterClass_Texture3D();
    }
    void SetUp() override
    {
        InstallGUIWindowListHooks();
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
        GenerateBuiltinTextures();
        const EngineString path = m_Folder.Path("tavix default resources");
        ASSERT_TRUE(WriteEngineBuiltinResources(path, dynamic_array<BuiltinResourceObject>(kMemTempAlloc),
                                                DataForgeOptions(), &AddBuiltinGUIResources));
        m_Persistent = std::make_unique<PlayerPersistentManager>(2);
        m_Persistent->SetPathRemap(kBuiltinResourcesPath, path);
        DefaultResources::Instance().Initialize();
        SetScreenManagerInstance(&m_Screen);
        CreateGUIClipState();
        EventQueue::Create();
        m_Window = AddScript(*NewTransform("Holder", nullptr, Vector3f())->ResolveGameObject(), "SkinWindow");
        ASSERT_NE(m_Window, nullptr);
    }
    void TearDown() override
    {
        EventQueue::Destroy();
        DestroyGUIClipState();
        SetScreenManagerInstance(nullptr);
        BehaviourBindingTest::TearDown();
        SetGUIWindowListHooks(nullptr);
        TextMeshGenerator2::Flush();
        DefaultResources::Instance().Clear();
        ReleaseBuiltinTextures();
        Shader::CleanupClass();
        CleanupLustrelGlobals();
        m_Persistent.reset();
        if (m_Device != nullptr)
        {
            GetGLFunctions().glFinish();
            DestroyGfxDevice();
        }
    }

    GfxDeviceGL* m_Device = nullptr;
    SurfaceScreen m_Screen;
    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Persistent;
    MonoBehaviour* m_Window = nullptr;
};

TEST_F(GUIWindowPixelTest, AWindowDrawsTheSkinsBevelTitleStripAndFillWhereItsNineSliceFalls)
{
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(CallScript(*m_Window, "SkinWindowStyle"))), "window");

    const float clear[4] = {0, 0, 0, 0};
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, clear, 1.0f, 0);
    EventQueue::Instance()->SendRepaint();
    std::vector<UInt8> pixels(kSize * kSize * 4);
    ASSERT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));

    // The only window is the front one, drawn with the "on" image. It covers (2, 2) to (30, 31); its corners and
    // edges keep the image's border (8, 8, 20, 8) at full size, the one row between them stretches the middle.
    const GameSkinImage* image = FindGameSkinImage("GameSkin/window on.png");
    ASSERT_NE(image, nullptr);
    struct Probe
    {
        int x, y;           // on screen, y down
        int texelX, texelY; // in the image, from its top
    };
    const int right = image->width - 1, bottom = image->height - 1;
    const Probe probes[] = {
        {2, 2, 0, 0},                    // the top-left bevel
        {15, 3, 12, 1},                  // the top bevel, stretched along
        {15, 10, 12, 8},                 // the title strip
        {3, 25, 1, 26},                  // the left bevel
        {15, 25, 12, 26},                // the fill
        {29, 25, right, 26},             // the right bevel
        {15, 30, 12, bottom},            // the bottom bevel
        {28, 29, right - 1, bottom - 1}, // inside the bottom-right corner
    };
    auto pixel = [&](int x, int y) { return &pixels[(std::size_t(kSize - 1 - y) * kSize + std::size_t(x)) * 4]; };
    for (const Probe& probe : probes)
    {
        const ColorRGBA32 expected = GameSkinTexel(*image, probe.texelX, probe.texelY);
        const UInt8* p = pixel(probe.x, probe.y);
        SCOPED_TRACE(testing::Message() << probe.x << "," << probe.y);
        EXPECT_LE(std::abs(int(p[0]) - int(expected.r)), 2);
        EXPECT_LE(std::abs(int(p[1]) - int(expected.g)), 2);
        EXPECT_LE(std::abs(int(p[2]) - int(expected.b)), 2);
    }
    // Nothing outside the window.
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{31, 15}, std::pair{15, 31}})
        EXPECT_EQ(pixel(x, y)[0] + pixel(x, y)[1] + pixel(x, y)[2], 0) << x << "," << y;
}
} // namespace
} // namespace bindingtest
