#include "Runtime/Camera/ImageFilters.h"

#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/LogCapture.h"

#include <string>
#include <vector>

namespace
{
Material* MaterialWithPasses(int passes)
{
    std::string text = "Shader \"Test/Passes\" { SubShader {";
    for (int i = 0; i < passes; ++i)
        text += " Pass { ZTest Always Cull Off Color (1, 0, 0, 1) }";
    text += " } }";
    return Material::CreateWithShaderText(EngineString(text.c_str()), 0);
}

class ImageFiltersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&litscene::RegisterLitSceneClasses});
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        CleanupAllClassRecords();
        DestroyGfxDevice();
    }

    std::vector<float> Projection() const
    {
        const float* m = m_Device->ReadProjectionMatrix();
        return std::vector<float>(m, m + 16);
    }

    RecordingGfxDevice* m_Device = nullptr;
};
} // namespace

TEST_F(ImageFiltersTest, BlitDrawsOneQuadPerChosenPassAndKeepsTheMatrices)
{
    Material* material = MaterialWithPasses(3);
    const struct
    {
        int pass;
        std::size_t quads;
        bool refused;
    } cases[] = {{-1, 3, false}, {0, 1, false}, {2, 1, false}, {3, 0, true}, {-2, 0, true}};
    const std::vector<float> projection = Projection();
    for (const auto& c : cases)
    {
        m_Device->ClearCalls();
        LogCapture log;
        ImageFilters::Blit(nullptr, nullptr, *material, c.pass, true);
        EXPECT_EQ(m_Device->CallsNamed("ImmBegin").size(), c.quads) << c.pass;
        EXPECT_EQ(log.Text().find("Invalid pass number for Graphics.Blit") != std::string::npos, c.refused) << c.pass;
        EXPECT_EQ(Projection(), projection) << c.pass;
    }
    // The quad's corners and their texture coordinates, unflipped.
    m_Device->ClearCalls();
    ImageFilters::Blit(nullptr, nullptr, *material, 0, false);
    EXPECT_EQ(m_Device->CallsNamed("ImmVertex"),
              (std::vector<std::string>{"ImmVertex(0, 0, 0.1)", "ImmVertex(0, 1, 0.1)", "ImmVertex(1, 1, 0.1)",
                                        "ImmVertex(1, 0, 0.1)"}));
    EXPECT_EQ(m_Device->CallsNamed("ImmTexCoordAll"),
              (std::vector<std::string>{"ImmTexCoordAll(0, 0, 0)", "ImmTexCoordAll(0, 1, 0)", "ImmTexCoordAll(1, 1, 0)",
                                        "ImmTexCoordAll(1, 0, 0)"}));
}

TEST_F(ImageFiltersTest, MultiTapGivesEachOffsetItsUnit)
{
    Material* material = MaterialWithPasses(2);
    const Vector2f offsets[2] = {Vector2f(1, 2), Vector2f(-1, 0)};
    ImageFilters::BlitMultiTap(nullptr, nullptr, *material, 2, offsets);
    // Two passes, four corners, two units; without a source the texel size is 0, so every unit gets the corner.
    const std::vector<std::string> coords = m_Device->CallsNamed("ImmTexCoord");
    ASSERT_EQ(coords.size(), 2u * 4u * 2u);
    EXPECT_EQ(coords[0], "ImmTexCoord(0, 0, 0, 0)");
    EXPECT_EQ(coords[1], "ImmTexCoord(1, 0, 0, 0)");
    EXPECT_EQ(coords[2], "ImmTexCoord(0, 0, 1, 0)");
    EXPECT_EQ(m_Device->CallsNamed("ImmBegin").size(), 2u);

    // No offsets: the quads come without per-unit coordinates.
    m_Device->ClearCalls();
    ImageFilters::BlitMultiTap(nullptr, nullptr, *material, 0, nullptr);
    EXPECT_TRUE(m_Device->CallsNamed("ImmTexCoord").empty());
    EXPECT_EQ(m_Device->CallsNamed("ImmVertex").size(), 8u);
}

namespace
{
class ImageFiltersGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&litscene::RegisterLitSceneClasses});
    }
    void TearDown() override
    {
        DestroyLeftoverObjectsForTests();
        RenderTexture::SetActive(nullptr);
        Shader::CleanupClass();
        ShaderGLTest::TearDown();
    }
};
} // namespace

TEST_F(ImageFiltersGLTest, AMaterialBlitCoversTheWholeTarget)
{
    ClearSurface();
    // The quad is white; the pass writes only red and green, so yellow everywhere shows both the pass and the cover.
    Material* material = Material::CreateWithShaderText(
        EngineString("Shader \"Test/Blit\" { SubShader { Pass { ZTest Always Cull Off ColorMask RG } } }"), 0);
    ImageFilters::Blit(nullptr, nullptr, *material, -1, true);
    EXPECT_TRUE(ShowsRects(ReadSurface(), {{-1.0f, -1.0f, 1.0f, 1.0f, {255, 255, 0, 255}}}));
}

TEST_F(ImageFiltersGLTest, ACopyBlitShowsTheSourceOnTheTarget)
{
    auto* source = static_cast<RenderTexture*>(
        Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemTexture, kCreateObjectDefault));
    source->Reset();
    source->SetWidth(kSize);
    source->SetHeight(kSize);
    source->AwakeObject(kAwakeFromCode);
    ASSERT_TRUE(source->Create());
    RenderTexture::SetActive(source);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ClearSurface(colour);

    RenderTexture::SetActive(nullptr);
    ClearSurface();
    ImageFilters::BlitCopy(source, nullptr);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_TRUE(ShowsRects(ReadSurface(), {{-1.0f, -1.0f, 1.0f, 1.0f, {64, 128, 191, 255}}}));
}
