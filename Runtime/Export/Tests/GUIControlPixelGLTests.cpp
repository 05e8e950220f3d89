// A managed button drawn by a real script's OnGUI on the OpenGL device (software driver, headless), with the built-in
// shaders and font as DataForge writes them: its background and label pixels where the test works them out.

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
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
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/IsolatedCaseRunner.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/ForgeBuiltinFont.h"

#include <memory>
#include <vector>

// The case brings up its own OpenGL device and shader state, which must not meet what earlier cases of the process
// made on other devices.
TAVIX_FRESH_PROCESS_CASES("GUIControlPixelTest.*");

namespace bindingtest
{
namespace
{
// The viewport, the reported screen size and the read-back buffer all use this side length.
// Pixel() indexes correctly only while they agree, and the button, which ends at (28, 26), has to
// fit inside it.
constexpr int kSize = 32;

// Reports the viewport's own size as the screen size, because the test compares GUI coordinates
// with surface pixels one to one.
class SurfaceScreen : public ScreenManager
{
public:
    int GetWidth() override { return kSize; }
    int GetHeight() override { return kSize; }
};

class GUIControlPixelTest : public BehaviourBindingTest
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
        BehaviourBindingTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be checked here before any device is made.
        if (HasFatalFailure())
            return;
        std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
        ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
        SetGLPlatform(std::move(platform));
        GfxDevice* device = CreateGfxDeviceGL(false);
        ASSERT_NE(device, nullptr);
        SetGfxDevice(device);
        // A plain pointer that owns nothing. TearDown also reads it as the sign that there is a
        // device to destroy.
        m_Device = static_cast<GfxDeviceGL*>(device);
        ShieldMesaAllocations();
        m_Device->SetViewport(0, 0, kSize, kSize);
        CreateGlobalPropertySheet();
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
        const EngineString path = m_Folder.Path("tavix default resources");
        // Writes the resource file into the test's temporary folder with an empty list of extra
        // objects; the font comes in through the callback. The file and the path remap below must
        // both be in place before DefaultResources initializes from them.
        ASSERT_TRUE(WriteEngineBuiltinResources(path, dynamic_array<BuiltinResourceObject>(kMemTempAlloc),
                                                DataForgeOptions(), &AddBuiltinFontResources));
        m_Persistent = std::make_unique<PlayerPersistentManager>(2);
        m_Persistent->SetPathRemap(kBuiltinResourcesPath, path);
        DefaultResources::Instance().Initialize();
        SetScreenManagerInstance(&m_Screen);
        CreateGUIClipState();
        GameObject* holder = NewTransform("Holder", nullptr, Vector3f())->ResolveGameObject();
        m_Button = AddScript(*holder, "PixelButton");
        ASSERT_NE(m_Button, nullptr);
    }
    // Undoes SetUp roughly backwards, with the device last, so that textures, shaders and meshes
    // are released while it still exists. GoogleTest also runs this after a SetUp that failed an
    // assertion, hence the null check on the device.
    void TearDown() override
    {
        DestroyGUIClipState();
        SetScreenManagerInstance(nullptr);
        BehaviourBindingTest::TearDown();
        TextMeshGenerator2::Flush();
        DefaultResources::Instance().Clear();
        ReleaseBuiltinTextures();
        Shader::CleanupClass();
        CleanupLustrelGlobals();
        m_Persistent.reset();
        if (m_Device != nullptr)
        {
            // Blocks until the GL commands issued so far have completed, so none is still running
            // when the device goes.
            GetGLFunctions().glFinish();
            DestroyGfxDevice();
        }
    }

    // Hands the event straight to the script's OnGUI, without the event queue, and returns whether
    // a control used it.
    bool Send(EventType type, float x, float y)
    {
        Event event;
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        return m_Button->DoGUI(CreateManagedEvent(event), 0, 0, 0, 0);
    }

    // The surface pixel at GUI position (x, y), y down.
    const UInt8* Pixel(const std::vector<UInt8>& pixels, int x, int y)
    {
        // Rows are read back bottom first, so y is flipped: (4, 6) is row 25, byte (25 * 32 + 4) *
        // 4 = 3216. Nothing checks the range; x and y must stay within 0 to 31.
        return &pixels[(std::size_t(kSize - 1 - y) * kSize + std::size_t(x)) * 4];
    }

    GfxDeviceGL* m_Device = nullptr;
    SurfaceScreen m_Screen;
    TemporaryFolder m_Folder;
    // Reset by hand in TearDown, after the default resources are cleared and before the device is
    // destroyed, rather than left to the member's destructor.
    std::unique_ptr<PlayerPersistentManager> m_Persistent;
    MonoBehaviour* m_Button = nullptr;
};

TEST_F(GUIControlPixelTest, ButtonDrawsItsBackgroundAndCentredLabelAndClicksOnce)
{
    // A plain red background, so every pixel of the button that the label leaves shows red.
    auto* background = NewObject<Texture2D>();
    background->Reset();
    ASSERT_TRUE(background->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            background->SetPixel(0, x, y, ColorRGBA(1, 0, 0, 1));
    background->UpdateImageData();
    Font* font = dynamic_cast<Font*>(DefaultResources::Instance().GetResource(Font::kClassID, "Arial.ttf"));
    // The cast gives null for a missing resource as well as for one of another type, so this
    // catches both.
    ASSERT_NE(font, nullptr);
    CallScript(*m_Button, "Setup",
               {static_cast<void*>(GetScriptWrapper(background)), static_cast<void*>(GetScriptWrapper(font))});
    // The size is asked of the script at run time, so the expected label place follows the font's
    // own measure instead of fixed numbers.
    const std::vector<float> label =
        FloatsOf(CallScript(*m_Button, "LabelSize", {static_cast<void*>(NewManagedString("I"))}));
    ASSERT_EQ(label.size(), 2u);

    // Cleared to zero in all channels, so a pixel the button never touched sums to 0 in the check
    // below.
    const float clear[4] = {0, 0, 0, 0};
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, clear, 1.0f, 0);
    Send(kEventRepaint, 0, 0);
    std::vector<UInt8> pixels(kSize * kSize * 4);
    ASSERT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));

    // The button covers (4, 6) to (28, 26); the label is centred in it at its measured size.
    const Rectf button(4, 6, 24, 20);
    // Centres the label, then rounds to the nearest whole pixel, halves upwards. A label 5 wide
    // would give 9.5 + 4 + 0.5 = 14, and one 4 wide 14.5, which also floors to 14.
    const float lx = std::floor((button.width - label[0]) * 0.5f + button.x + 0.5f);
    const float ly = std::floor((button.height - label[1]) * 0.5f + button.y + 0.5f);
    const Rectf labelRect(lx, ly, label[0], label[1]);
    int green = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const UInt8* p = Pixel(pixels, x, y);
            const bool inButton = x >= 4 && x < 28 && y >= 6 && y < 26;
            // The right and bottom edges are exclusive. With a fractional size the last, partly
            // covered pixel still counts: 4.5 wide from 14 takes x 14 to 18.
            const bool inLabel =
                x >= labelRect.x && x < labelRect.GetXMax() && y >= labelRect.y && y < labelRect.GetYMax();
            if (!inButton)
            {
                ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
                continue;
            }
            // Glyph coverage blends green over red; nothing but the red background outside the label.
            ASSERT_EQ(p[2], 0) << x << "," << y;
            // Blending moves the same share from red to green: a coverage of 0.4 gives 153 red and
            // 102 green, still 255 together.
            ASSERT_EQ(int(p[0]) + int(p[1]), 255) << x << "," << y;
            if (p[1] > 0)
            {
                ++green;
                ASSERT_TRUE(inLabel) << "label ink at " << x << "," << y;
            }
        }
    // Without this a plain red button with no label would pass every pixel check above.
    EXPECT_GT(green, 0) << "the label drew nothing";

    // Pressed and released over it: one click.
    EXPECT_TRUE(Send(kEventMouseDown, 10, 10));
    EXPECT_TRUE(Send(kEventMouseUp, 10, 10));
    // The exact match also shows that neither the setup calls nor the repaint left anything in the
    // trace.
    EXPECT_EQ(TakeTrace(), "click");
}
} // namespace
} // namespace bindingtest
