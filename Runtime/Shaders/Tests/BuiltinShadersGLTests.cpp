// The engine's own shaders on the OpenGL device: each parses cleanly and is supported, and a quad drawn through a
// material on it shows the colour the test works out from the material's values, the lights and the texture.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Shaders/ShaderFromText.h"
#include "Testing/TestClassRegistry.h"

namespace
{
class BuiltinShadersGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_Material, &RegisterClass_Texture2D, &RegisterClass_Cubemap,
                                &RegisterClass_Texture3D});
        RunClassInitializeCallbacks();
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
    }
    void TearDown() override
    {
        ReleaseBuiltinTextures();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        ResetClassRegistry();
        ShaderGLTest::TearDown();
    }

    static Shader* LoadBuiltin(const char* resourceName)
    {
        const char* text = FindBuiltinShaderText(resourceName);
        EXPECT_NE(text, nullptr) << resourceName;
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_TRUE(shader->SetScript(text != nullptr ? text : "")) << resourceName;
        return shader;
    }
    // A 2 x 2 texture of one colour (for Alpha8 only the alpha counts).
    static Texture2D* SolidTexture(TextureFormat format, const ColorRGBA& colour)
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_TRUE(texture->InitTexture(2, 2, format, 0, 1));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                texture->SetPixel(0, x, y, colour);
        texture->UpdateImageData();
        return texture;
    }
    // Applies the material's first pass over a surface cleared to the colour and answers the quad's centre pixel.
    std::array<int, 4> Draw(Material& material, const float clear[4])
    {
        ClearSurface(clear);
        EXPECT_NE(material.SetPass(0, 0, true), nullptr);
        return DrawQuadAndReadCentre();
    }
    // Lighting sums may round either way by a step.
    static void ExpectColour(const std::array<int, 4>& pixel, const float expected[4])
    {
        ShaderGLTest::ExpectColour(pixel, expected, 2);
    }

    const FastPropertyName kColor{"_Color"};
    const FastPropertyName kMainTex{"_MainTex"};
    const float kBlack[4] = {0, 0, 0, 0};
};
} // namespace

TEST_F(BuiltinShadersGLTest, EveryBuiltinShaderParsesWithoutErrorsAndRunsHere)
{
    std::size_t count = 0;
    const BuiltinShaderSource* sources = GetBuiltinShaderSources(count);
    ASSERT_GE(count, 2u);
    for (std::size_t i = 0; i < count; ++i)
    {
        ShaderFromText built(sources[i].text);
        EXPECT_TRUE(built.shader) << sources[i].resourceName;
        EXPECT_TRUE(built.errors.GetErrors().empty())
            << sources[i].resourceName << ": " << built.errors.GetErrors().begin()->message;
        LogCapture log;
        Shader* shader = LoadBuiltin(sources[i].resourceName);
        EXPECT_NE(shader->GetParseResult(), Shader::GetErrorShader()) << sources[i].resourceName;
        EXPECT_EQ(log.Text(), "") << sources[i].resourceName;
    }
    EXPECT_STREQ(LoadBuiltin(kDefaultDiffuseShaderResource)->GetName(), "Diffuse");
}

// With no light on, the ambient colour alone lights the surface; a light facing it adds its colour times the
// Lambert term (1 here). Either way the texture multiplies the lit colour, alpha included.
TEST_F(BuiltinShadersGLTest, DiffuseShowsTheColourLitByAmbientAndLightsTimesTheTexture)
{
    Material* material = Material::CreateWithShader(LoadBuiltin(kDefaultDiffuseShaderResource), 0);
    const ColorRGBA colour(0.5f, 0.25f, 1.0f, 0.75f);
    const ColorRGBA texel(1.0f, 0.5f, 0.5f, 1.0f);
    material->SetColor(kColor, colour);
    material->SetTexture(kMainTex, SolidTexture(kTexFormatRGBA32, texel));

    struct Case
    {
        float ambient;
        float light; // 0: no light
    };
    for (const Case c : {Case{1.0f, 0.0f}, Case{0.25f, 0.0f}, Case{0.25f, 0.5f}})
    {
        const float ambient[4] = {c.ambient, c.ambient, c.ambient, 1.0f};
        m_Device->SetAmbientColor(ambient);
        m_Device->DisableLightsFrom(0);
        if (c.light > 0.0f)
        {
            FixedLightData light;
            light.position[2] = -1.0f; // pointing into the screen, at the quad
            light.color[0] = light.color[1] = light.color[2] = c.light;
            light.color[3] = 1.0f;
            light.lightType = 1;
            m_Device->SetFixedLight(0, light);
        }
        const float lit = c.ambient + c.light;
        const float expected[4] = {colour.r * lit * texel.r, colour.g * lit * texel.g, colour.b * lit * texel.b,
                                   colour.a * texel.a};
        SCOPED_TRACE(testing::Message() << "ambient " << c.ambient << ", light " << c.light);
        ExpectColour(Draw(*material, kBlack), expected);
    }
    m_Device->DisableLightsFrom(0);
}

// Glyph coverage in the texture's alpha blends the text colour over what is there.
TEST_F(BuiltinShadersGLTest, FontBlendsTheTextColourByTheGlyphCoverage)
{
    Material* material = Material::CreateWithShader(LoadBuiltin(kFontShaderResource), 0);
    const ColorRGBA colour(1.0f, 0.5f, 0.0f, 1.0f);
    const float coverage = 0.5f;
    material->SetColor(kColor, colour);
    material->SetTexture(kMainTex, SolidTexture(kTexFormatAlpha8, ColorRGBA(1, 1, 1, coverage)));

    const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float a = colour.a * coverage;
    const float expected[4] = {colour.r * a + clear[0] * (1 - a), colour.g * a + clear[1] * (1 - a),
                               colour.b * a + clear[2] * (1 - a), a * a + clear[3] * (1 - a)};
    ExpectColour(Draw(*material, clear), expected);
}
