// GUI styles drawn inside a GUI clip on the OpenGL device (software driver, headless), with the built-in shaders as
// DataForge writes them. Expected pixels are worked out here from the texture's own texels.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/ForgeBuiltinFont.h"

#include <cmath>
#include <memory>

namespace
{
// The surface as the screen.
class SurfaceScreen : public ScreenManager
{
public:
    explicit SurfaceScreen(int size) : m_Size(size) {}
    int GetWidth() override { return m_Size; }
    int GetHeight() override { return m_Size; }

private:
    int m_Size;
};

class GUIStylePixelGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_Material, &RegisterClass_Texture2D, &RegisterClass_Font,
                                &RegisterClass_Mesh});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        const EngineString path = m_Folder.Path("tavix default resources");
        ASSERT_TRUE(WriteEngineBuiltinResources(path, dynamic_array<BuiltinResourceObject>(kMemTempAlloc),
                                                DataForgeOptions(), &AddBuiltinFontResources));
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
        m_Manager->SetPathRemap(kBuiltinResourcesPath, path);
        DefaultResources::Instance().Initialize();
        SetScreenManagerInstance(&m_Screen);
        ClearSurface();
    }
    void TearDown() override
    {
        SetScreenManagerInstance(nullptr);
        GUI::SetColors(ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1));
        TextMeshGenerator2::Flush();
        DefaultResources::Instance().Clear();
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        m_Manager.reset();
        ShaderGLTest::TearDown();
    }

    // A texture of distinct opaque texels, sampled nearest.
    static Texture2D* CheckerTexture(int width, int height)
    {
        auto* texture = NewObject<Texture2D>();
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                texture->SetPixel(0, x, y, TexelColour(x, y));
        texture->SetFilterMode(kTexFilterNearest);
        texture->UpdateImageData();
        return texture;
    }
    static ColorRGBA TexelColour(int x, int y)
    {
        return ColorRGBA((x * 32 + 16) / 255.0f, (y * 32 + 16) / 255.0f, 0.5f, 1.0f);
    }
    // The texel a pixel centre at c shows along an axis cut by the nine-slice edges (pixels) into the texel edges.
    static int SliceTexel(float c, const float edges[4], const float texels[4])
    {
        int segment = c < edges[1] ? 0 : c < edges[2] ? 1 : 2;
        const float t = (c - edges[segment]) / (edges[segment + 1] - edges[segment]);
        return int(std::floor(texels[segment] + t * (texels[segment + 1] - texels[segment])));
    }

    SurfaceScreen m_Screen{kSize};
    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};

TEST_F(GUIStylePixelGLTest, BackgroundIsANineSliceOfTheRoundedRectGrownByTheOverflowInsideTheClip)
{
    GUIStyle style;
    style.m_States[kGUIStateNormal].background = CheckerTexture(8, 8)->GetInstanceID();
    style.m_Border = {2, 2, 2, 2};
    style.m_Overflow = {1, 1, 1, 1};
    // A half-grey background tint, doubled by the shader, shows the texture as it is.
    GUI::SetColors(ColorRGBA(1, 1, 1, 1), ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f), ColorRGBA(1, 1, 1, 1));

    GUIClipState clip;
    Event event;
    event.type = kEventRepaint;
    clip.Begin(event, kEventRepaint);
    clip.Push(event, kEventRepaint, Rectf(4, 4, 26, 26), Vector2f(0, 0), Vector2f(0, 0), false);
    // Edges 1.4 and 23.2 round to 1 and 23 in the clip; the overflow grows that to 0..24, so pixels 4 to 27 on screen.
    style.Draw(Rectf(1.4f, 1.4f, 21.8f, 21.8f), UTF16String(), nullptr, false, false, false, false);
    clip.EndOfEventCheck(kEventRepaint);

    const std::vector<UInt8> pixels = ReadSurface();
    const float edges[4] = {4, 6, 26, 28};
    const float texels[4] = {0, 2, 6, 8};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const UInt8* p = &pixels[(std::size_t(y) * kSize + std::size_t(x)) * 4];
            if (x < 4 || x >= 28 || y < 4 || y >= 28)
            {
                ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
                continue;
            }
            const ColorRGBA texel =
                TexelColour(SliceTexel(x + 0.5f, edges, texels), SliceTexel(y + 0.5f, edges, texels));
            ASSERT_NEAR(p[0], texel.r * 255.0f, 2.0f) << x << "," << y;
            ASSERT_NEAR(p[1], texel.g * 255.0f, 2.0f) << x << "," << y;
        }
}
} // namespace
