// The engine's own shaders on the OpenGL device: each parses cleanly and is supported, and a quad drawn through a
// material on it shows the colour the test works out from the material's values, the lights and the texture.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/FillTexturePixels.h"
#include "Runtime/Graphics/LightAttenuation.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Runtime/Shaders/TexEnv.h"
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
    // Applies a pass of the material over a surface cleared to the colour and answers the quad's centre pixel.
    std::array<int, 4> Draw(Material& material, const float clear[4], int pass = 0, int subShader = 0)
    {
        ClearSurface(clear);
        EXPECT_NE(material.SetPass(pass, subShader, true), nullptr);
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

// The vertex-lit subshader: with no light on, the device's ambient colour alone lights the surface; a light facing
// it adds its colour times the Lambert term (1 here). The texture multiplies the lit colour, which counts twice (the
// device holds half the scene's ambient), while alpha is the colour's times the texture's.
TEST_F(BuiltinShadersGLTest, DiffuseVertexLitShowsTheColourLitByAmbientAndLightsTimesTheTexture)
{
    Shader* shader = LoadBuiltin(kDefaultDiffuseShaderResource);
    const int vertexLit = shader->GetParseResult()->GetChosen(kRenderPathVertexLit);
    ASSERT_GE(vertexLit, 0);
    Material* material = Material::CreateWithShader(shader, 0);
    const ColorRGBA colour(0.5f, 0.25f, 1.0f, 0.75f);
    const ColorRGBA texel(1.0f, 0.5f, 0.5f, 1.0f);
    material->SetColor(kColor, colour);
    material->SetTexture(kMainTex, SolidTexture(kTexFormatRGBA32, texel));

    struct Case
    {
        float ambient;
        float light; // 0: no light
    };
    for (const Case c : {Case{0.5f, 0.0f}, Case{0.125f, 0.0f}, Case{0.125f, 0.25f}})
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
        const float expected[4] = {2 * colour.r * lit * texel.r, 2 * colour.g * lit * texel.g,
                                   2 * colour.b * lit * texel.b, colour.a * texel.a};
        SCOPED_TRACE(testing::Message() << "ambient " << c.ambient << ", light " << c.light);
        ExpectColour(Draw(*material, kBlack, 0, vertexLit), expected);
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

namespace
{
// The forward passes of the default diffuse shader, with the built-in values and keywords set on the device as the
// forward loop sets them. The world, view and projection are the identity, so a quad at z = 0 faces the viewer
// and the centre pixel's world position is its clip-space position.
class DiffuseForwardGLTest : public BuiltinShadersGLTest
{
protected:
    void SetUp() override
    {
        BuiltinShadersGLTest::SetUp();
        if (HasFatalFailure())
            return;
        Shader* shader = LoadBuiltin(kDefaultDiffuseShaderResource);
        m_Forward = shader->GetParseResult()->GetChosen(kRenderPathForward);
        ASSERT_GE(m_Forward, 0);
        m_Material = Material::CreateWithShader(shader, 0);
        m_Material->SetColor(kColor, kAlbedoColour);
        m_Material->SetTexture(kMainTex, SolidTexture(kTexFormatRGBA32, kTexel));
        m_Device->LoadWorldMatrix(Matrix4x4f::identity.GetPtr());
        m_Device->LoadViewMatrix(Matrix4x4f::identity.GetPtr());
        GlobalShaderKeywords() = ShaderKeywordMask();
    }
    void TearDown() override
    {
        GlobalShaderKeywords() = ShaderKeywordMask();
        BuiltinShadersGLTest::TearDown();
    }

    Vector4f& BuiltinVector(const char* name)
    {
        const FastPropertyName property(name);
        EXPECT_TRUE(property.IsBuiltinVector()) << name;
        return m_Device->GetBuiltinParamValues().GetVector(property.BuiltinIndex());
    }
    Matrix4x4f& BuiltinMatrix(const char* name)
    {
        const FastPropertyName property(name);
        EXPECT_TRUE(property.IsBuiltinMatrix()) << name;
        return m_Device->GetBuiltinParamValues().GetMatrix(property.BuiltinIndex());
    }
    // Only the given light keyword of the five in force, as a light sets its own.
    static void SetLightKeyword(const char* keyword)
    {
        for (const char* kind : {"SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE"})
            DisableShaderKeyword(kind);
        EnableShaderKeyword(keyword);
    }

    // Applies a pass of the forward subshader over a surface cleared to the colour and draws a quad of three pixels
    // a side centred on the centre pixel, with the normal given: what the quad's program works out per vertex
    // then differs from its value at the centre by far less than a byte.
    std::array<int, 4> DrawForward(int pass, const Vector3f& normal, const float clear[4])
    {
        ClearSurface(clear);
        EXPECT_NE(m_Material->SetPass(pass, m_Forward, true), nullptr);
        const float pixel = 2.0f / kSize;
        const float x0 = kCentre.x - 1.5f * pixel, x1 = kCentre.x + 1.5f * pixel;
        const float y0 = kCentre.y - 1.5f * pixel, y1 = kCentre.y + 1.5f * pixel;
        m_Device->ImmBegin(kPrimitiveQuads);
        m_Device->ImmNormal(normal.x, normal.y, normal.z);
        m_Device->ImmVertex(x0, y0, 0);
        m_Device->ImmVertex(x0, y1, 0);
        m_Device->ImmVertex(x1, y1, 0);
        m_Device->ImmVertex(x1, y0, 0);
        m_Device->ImmEnd();
        const std::vector<UInt8> pixels = ReadSurface();
        const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    static float Lambert(const Vector3f& normal, const Vector3f& toLight)
    {
        return std::max(0.0f, Dot(Normalize(normal), Normalize(toLight)));
    }

    // The quad's colour times its texture.
    const ColorRGBA kAlbedoColour{0.8f, 0.6f, 1.0f, 0.5f};
    const ColorRGBA kTexel{1.0f, 0.75f, 0.5f, 1.0f};
    const ColorRGBA kAlbedo{0.8f, 0.45f, 0.5f, 0.5f};
    // The centre pixel's centre, in clip space and so in world space.
    const Vector3f kCentre{1.0f / kSize, 1.0f / kSize, 0.0f};
    const Vector3f kFacing{0.0f, 0.0f, 1.0f};

    int m_Forward = -1;
    Material* m_Material = nullptr;
};

// The spherical-harmonics term the base pass evaluates from the seven vectors at a unit normal.
Vector3f EvaluateSH(const Vector4f (&a)[3], const Vector4f (&b)[3], const Vector4f& c, const Vector3f& n)
{
    Vector3f result;
    for (int channel = 0; channel < 3; ++channel)
    {
        const float linear = a[channel].x * n.x + a[channel].y * n.y + a[channel].z * n.z + a[channel].w;
        const float quadratic =
            b[channel].x * n.x * n.y + b[channel].y * n.y * n.z + b[channel].z * n.z * n.z + b[channel].w * n.z * n.x;
        const float cross = (channel == 0 ? c.x : channel == 1 ? c.y : c.z) * (n.x * n.x - n.y * n.y);
        result[channel] = linear + quadratic + cross;
    }
    return result;
}
} // namespace

// The base pass: the main directional light's colour counts twice its Lambert term, and the spherical harmonics
// add ambient and the lights folded into them; with VERTEXLIGHT_ON, four point lights lit per vertex add theirs
// (colours as the engine hands them, already doubled), and without it the same vectors add nothing. The texture
// times "_Color" multiplies the sum; alpha is the albedo's.
TEST_F(DiffuseForwardGLTest, BasePassAddsMainLightSphericalHarmonicsAndVertexLights)
{
    const Vector3f tilted = Normalize(Vector3f(0.48f, -0.6f, 0.64f));
    // Ambient alone packs into the constant term of each channel.
    const Vector4f ambientA[3] = {{0, 0, 0, 0.25f}, {0, 0, 0, 0.3f}, {0, 0, 0, 0.35f}};
    const Vector4f noB[3] = {};
    const Vector4f fullA[3] = {{0.1f, -0.05f, 0.08f, 0.3f}, {-0.04f, 0.06f, 0.02f, 0.25f}, {0.03f, 0.02f, -0.1f, 0.2f}};
    const Vector4f fullB[3] = {
        {0.05f, -0.03f, 0.04f, 0.02f}, {-0.02f, 0.04f, 0.03f, -0.05f}, {0.01f, 0.02f, 0.05f, 0.03f}};
    const Vector4f fullC(0.3f, -0.25f, 0.35f, 1.0f);

    struct VertexLight
    {
        Vector3f position;
        Vector3f colour;
        float attenuation; // 25 / range squared
    };
    // Two lights in use; the other slots hold colour 0, position 0 and attenuation 1, as for a block with fewer.
    const VertexLight vertexLights[4] = {{{0.5f, 0.2f, 0.8f}, {0.4f, 0.2f, 0.1f}, 25.0f / 16.0f},
                                         {{-1.0f, 0.5f, 1.5f}, {0.1f, 0.3f, 0.2f}, 25.0f / 36.0f},
                                         {{}, {}, 1.0f},
                                         {{}, {}, 1.0f}};
    struct Case
    {
        const char* name;
        const Vector4f* shA;
        const Vector4f* shB;
        Vector4f shC;
        Vector3f mainDirection; // towards the light
        Vector3f mainColour;
        bool vertexLightsOn;
        Vector3f normal;
    };
    const Case cases[] = {
        {"ambient only", ambientA, noB, Vector4f(0, 0, 0, 1), {0, 0, 1}, {0, 0, 0}, false, kFacing},
        {"main light",
         ambientA,
         noB,
         Vector4f(0, 0, 0, 1),
         Normalize(Vector3f(0.6f, 0, 0.8f)),
         {0.3f, 0.2f, 0.1f},
         false,
         kFacing},
        {"main light from behind", ambientA, noB, Vector4f(0, 0, 0, 1), {0, 0, -1}, {0.5f, 0.5f, 0.5f}, false, kFacing},
        {"every harmonic, tilted normal", fullA, fullB, fullC, {0, 0, 1}, {0.2f, 0.1f, 0.3f}, false, tilted},
        {"vertex lights", ambientA, noB, Vector4f(0, 0, 0, 1), {0, 0, 1}, {0, 0, 0}, true, kFacing},
        {"vertex lights, tilted normal",
         ambientA,
         noB,
         Vector4f(0, 0, 0, 1),
         {0, 0, 1},
         {0.1f, 0.1f, 0.1f},
         true,
         tilted},
    };

    static const char* const kVertexColours[4] = {"tavix_LightColor0", "tavix_LightColor1", "tavix_LightColor2",
                                                  "tavix_LightColor3"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        static const char* const kA[3] = {"tavix_SHAr", "tavix_SHAg", "tavix_SHAb"};
        static const char* const kB[3] = {"tavix_SHBr", "tavix_SHBg", "tavix_SHBb"};
        const Vector4f a[3] = {c.shA[0], c.shA[1], c.shA[2]};
        const Vector4f b[3] = {c.shB[0], c.shB[1], c.shB[2]};
        for (int channel = 0; channel < 3; ++channel)
        {
            BuiltinVector(kA[channel]) = a[channel];
            BuiltinVector(kB[channel]) = b[channel];
        }
        BuiltinVector("tavix_SHC") = c.shC;
        BuiltinVector("_WorldSpaceLightPos0") = Vector4f(c.mainDirection.x, c.mainDirection.y, c.mainDirection.z, 0);
        BuiltinVector("_LightColor0") = Vector4f(c.mainColour.x, c.mainColour.y, c.mainColour.z, 1);
        // The vertex-light vectors are loaded either way: only the keyword decides whether they light.
        Vector4f x, y, z, attenuation;
        for (int i = 0; i < 4; ++i)
        {
            x[i] = vertexLights[i].position.x;
            y[i] = vertexLights[i].position.y;
            z[i] = vertexLights[i].position.z;
            attenuation[i] = vertexLights[i].attenuation;
            const Vector3f& colour = vertexLights[i].colour;
            BuiltinVector(kVertexColours[i]) = Vector4f(colour.x, colour.y, colour.z, 1);
        }
        BuiltinVector("tavix_4LightPosX0") = x;
        BuiltinVector("tavix_4LightPosY0") = y;
        BuiltinVector("tavix_4LightPosZ0") = z;
        BuiltinVector("tavix_4LightAtten0") = attenuation;
        if (c.vertexLightsOn)
            EnableShaderKeyword("VERTEXLIGHT_ON");
        else
            DisableShaderKeyword("VERTEXLIGHT_ON");

        Vector3f light = c.mainColour * (2.0f * Lambert(c.normal, c.mainDirection)) + EvaluateSH(a, b, c.shC, c.normal);
        if (c.vertexLightsOn)
        {
            for (const VertexLight& vertexLight : vertexLights)
            {
                const Vector3f toLight = vertexLight.position - kCentre;
                const float distanceSq = SqrMagnitude(toLight);
                light +=
                    vertexLight.colour * (Lambert(c.normal, toLight) / (1.0f + distanceSq * vertexLight.attenuation));
            }
        }
        const float expected[4] = {kAlbedo.r * light.x, kAlbedo.g * light.y, kAlbedo.b * light.z, kAlbedo.a};
        ExpectColour(DrawForward(0, c.normal, kBlack), expected);
    }
}

// The additive pass, one program variant per light keyword: the light's colour counts twice its Lambert term times
// its attenuation, added onto what is there (alpha included, to which the pass adds nothing). Point lights take
// the attenuation from "_LightTexture0" (the attenuation texture) at the squared distance over the squared range,
// which "_LightMatrix0" gives; a point light's cube cookie and a spot's cookie multiply the attenuation texture,
// then bound as "_LightTextureB0"; a spot lights nothing behind it; a directional cookie is looked up where
// "_LightMatrix0" maps the point.
TEST_F(DiffuseForwardGLTest, AdditivePassLightsByKindWithItsAttenuationAndCookie)
{
    Texture2D* attenuationTexture = GetBuiltinAttenuationTexture();
    ASSERT_NE(attenuationTexture, nullptr);
    const float spotCookie = 0.6f, cubeCookie = 0.4f;
    Texture2D* spotCookieTexture = SolidTexture(kTexFormatAlpha8, ColorRGBA(1, 1, 1, spotCookie));
    auto* cube =
        static_cast<Cubemap*>(Object::CreateObjectOfClass(kClassIDCubemap, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(cube->InitTexture(1, 1, kTexFormatAlpha8, 0, 6));
    FillCubemapPixels(*cube,
                      [&](Cubemap&, UInt8* pixel, int, int, int, int) { *pixel = UInt8(cubeCookie * 255 + 0.5f); });
    cube->UpdateImageData();
    // A 2 x 2 directional cookie with a different alpha per texel: the lookup must land on the one the matrix names.
    auto* directionalCookie = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(directionalCookie->InitTexture(2, 2, kTexFormatAlpha8, 0, 1));
    const float cookieTexels[2][2] = {{0.2f, 0.4f}, {0.6f, 0.8f}}; // [row][column]
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            directionalCookie->SetPixel(0, x, y, ColorRGBA(1, 1, 1, cookieTexels[y][x]));
    directionalCookie->UpdateImageData();

    // World to light space for a light at p whose forward (+z in light space) is -z in the world: a half turn
    // about y, then the position.
    const auto lookingDown = [](const Vector3f& p)
    {
        Matrix4x4f m;
        m.SetIdentity();
        m.Get(0, 0) = -1;
        m.Get(2, 2) = -1;
        m.Get(0, 3) = p.x;
        m.Get(1, 3) = -p.y;
        m.Get(2, 3) = p.z;
        return m;
    };
    // The light matrices: 1 / range on x, y and z; a spot's w is 2 tan(half angle) times z; a directional cookie
    // of world size s maps x and y by 1 / s and then by 0.5.
    const auto pointMatrix = [](const Matrix4x4f& world, float range)
    {
        Matrix4x4f scale;
        scale.MakeScale(Vector3f(1 / range, 1 / range, 1 / range));
        return scale * world;
    };
    const auto spotMatrix = [&](const Matrix4x4f& world, float range, float halfAngleTangent)
    {
        Matrix4x4f projection;
        projection.SetIdentity();
        projection.Get(3, 2) = 2 * halfAngleTangent;
        projection.Get(3, 3) = 0;
        return projection * pointMatrix(world, range);
    };
    const auto cookieMatrix = [](const Matrix4x4f& world, float size)
    {
        Matrix4x4f m;
        m.SetIdentity();
        m.Get(0, 0) = m.Get(1, 1) = 1 / size;
        m.Get(2, 2) = 0;
        m.Get(0, 3) = m.Get(1, 3) = 0.5f;
        return m * world;
    };

    const Vector3f pointPosition(0.4f, -0.3f, 1.2f);
    const float pointRange = 2.0f;
    const float pointAtten = LightAttenuationCurve(SqrMagnitude(pointPosition - kCentre) / (pointRange * pointRange));
    const Vector3f spotPosition(0, 0, 2);
    const float spotRange = 2.8f;
    const float spotAtten = LightAttenuationCurve(SqrMagnitude(spotPosition - kCentre) / (spotRange * spotRange));
    // The cookie size that puts the centre on the texel centre (0.25, 0.75): column 0 of row 1.
    const float cookieSize = 1.0f / 8.0f;

    struct Case
    {
        const char* keyword;
        Vector4f lightPos; // "_WorldSpaceLightPos0"
        Matrix4x4f lightMatrix;
        Texture* lightTexture;
        Texture* lightTextureB;
        float attenuation;
    };
    const Vector3f down = Normalize(Vector3f(0.3f, 0.2f, 0.9f));
    const Case cases[] = {
        {"DIRECTIONAL", Vector4f(down.x, down.y, down.z, 0), Matrix4x4f::identity, nullptr, nullptr, 1.0f},
        {"POINT", Vector4f(pointPosition.x, pointPosition.y, pointPosition.z, 1),
         pointMatrix(lookingDown(pointPosition), pointRange), attenuationTexture, nullptr, pointAtten},
        {"POINT_COOKIE", Vector4f(pointPosition.x, pointPosition.y, pointPosition.z, 1),
         pointMatrix(lookingDown(pointPosition), pointRange), cube, attenuationTexture, pointAtten * cubeCookie},
        {"SPOT", Vector4f(spotPosition.x, spotPosition.y, spotPosition.z, 1),
         spotMatrix(lookingDown(spotPosition), spotRange, 0.5f), spotCookieTexture, attenuationTexture,
         spotAtten * spotCookie},
        // The same spot turned to shine away from the quad (its forward is +z, so world to light space is a plain
        // shift): the quad faces the light but is behind it.
        {"SPOT", Vector4f(spotPosition.x, spotPosition.y, spotPosition.z, 1),
         spotMatrix(Matrix4x4f().MakeTranslation(-spotPosition), spotRange, 0.5f), spotCookieTexture,
         attenuationTexture, 0.0f},
        {"DIRECTIONAL_COOKIE", Vector4f(0, 0, 1, 0), cookieMatrix(lookingDown(Vector3f(0, 0, 0)), cookieSize),
         directionalCookie, nullptr, cookieTexels[1][0]},
    };

    const Vector3f lightColour(0.35f, 0.25f, 0.4f);
    const float clear[4] = {0.1f, 0.2f, 0.05f, 0.5f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.keyword << " at " << c.lightPos.z);
        SetLightKeyword(c.keyword);
        // A vertex-light keyword left on by the base pass must not change the variant.
        EnableShaderKeyword("VERTEXLIGHT_ON");
        BuiltinVector("_WorldSpaceLightPos0") = c.lightPos;
        BuiltinVector("_LightColor0") = Vector4f(lightColour.x, lightColour.y, lightColour.z, 1);
        BuiltinMatrix("_LightMatrix0") = c.lightMatrix;
        GlobalPropertySheet->SetTexture(FastPropertyName("_LightTexture0"), c.lightTexture);
        GlobalPropertySheet->SetTexture(FastPropertyName("_LightTextureB0"), c.lightTextureB);

        const Vector3f toLight = c.lightPos.w == 0 ? Vector3f(c.lightPos.x, c.lightPos.y, c.lightPos.z)
                                                   : Vector3f(c.lightPos.x, c.lightPos.y, c.lightPos.z) - kCentre;
        const Vector3f added = lightColour * (2.0f * Lambert(kFacing, toLight) * c.attenuation);
        const float expected[4] = {clear[0] + kAlbedo.r * added.x, clear[1] + kAlbedo.g * added.y,
                                   clear[2] + kAlbedo.b * added.z, clear[3]};
        ExpectColour(DrawForward(1, kFacing, clear), expected);
    }
}

// Under scene fog both forward passes take the fog patch: the base pass fades toward the fog colour and the
// additive pass toward black, so fog is not added once per light. Linear fog from -1 to 1 at depth 0 is half fog.
TEST_F(DiffuseForwardGLTest, ForwardPassesFadeTowardTheFogColourOnceInAll)
{
    BuiltinVector("tavix_FogStart") = Vector4f(-1, -1, -1, -1);
    BuiltinVector("tavix_FogEnd") = Vector4f(1, 1, 1, 1);
    const Vector4f fogColour(0.2f, 0.4f, 0.6f, 1.0f);
    BuiltinVector("tavix_FogColor") = fogColour;
    GlobalFogMode = 1;
    struct RestoreFog
    {
        ~RestoreFog() { GlobalFogMode = 0; }
    } restoreFog;

    const float ambient = 0.5f;
    BuiltinVector("tavix_SHAr") = BuiltinVector("tavix_SHAg") = BuiltinVector("tavix_SHAb") =
        Vector4f(0, 0, 0, ambient);
    for (const char* name : {"tavix_SHBr", "tavix_SHBg", "tavix_SHBb", "tavix_SHC"})
        BuiltinVector(name) = Vector4f(0, 0, 0, 0);
    BuiltinVector("_LightColor0") = Vector4f(0, 0, 0, 0);
    DisableShaderKeyword("VERTEXLIGHT_ON");
    const float base[4] = {0.5f * (fogColour.x + kAlbedo.r * ambient), 0.5f * (fogColour.y + kAlbedo.g * ambient),
                           0.5f * (fogColour.z + kAlbedo.b * ambient), kAlbedo.a};
    ExpectColour(DrawForward(0, kFacing, kBlack), base);

    SetLightKeyword("DIRECTIONAL");
    BuiltinVector("_WorldSpaceLightPos0") = Vector4f(0, 0, 1, 0);
    const Vector3f lightColour(0.3f, 0.2f, 0.25f);
    BuiltinVector("_LightColor0") = Vector4f(lightColour.x, lightColour.y, lightColour.z, 1);
    const float clear[4] = {0.1f, 0.1f, 0.1f, 0.5f};
    const float added[4] = {clear[0] + 0.5f * kAlbedo.r * lightColour.x * 2,
                            clear[1] + 0.5f * kAlbedo.g * lightColour.y * 2,
                            clear[2] + 0.5f * kAlbedo.b * lightColour.z * 2, clear[3]};
    ExpectColour(DrawForward(1, kFacing, clear), added);
}

namespace
{
// The lightmapped passes, with the lightmap bound and the keywords set as the render loops set them up for a
// lightmapped renderer.
class DiffuseLightmapGLTest : public DiffuseForwardGLTest
{
protected:
    void TearDown() override
    {
        for (const char* name : {"tavix_Lightmap", "tavix_LightmapInd"})
            Bind(name, nullptr);
        DiffuseForwardGLTest::TearDown();
    }
    static void Bind(const char* name, Texture2D* texture)
    {
        TexEnv* env = GetBuiltinTexEnv(FastPropertyName(name));
        ASSERT_NE(env, nullptr) << name;
        env->SetTextureID(texture != nullptr ? texture->GetTextureID() : GetBuiltinBlackTextureID(), kTexDim2D, nullptr,
                          CompanionVector());
    }
    static void SetLightmapKeywords(bool directional)
    {
        DisableShaderKeyword("LIGHTMAP_OFF");
        EnableShaderKeyword("LIGHTMAP_ON");
        EnableShaderKeyword(directional ? "DIRLIGHTMAP_ON" : "DIRLIGHTMAP_OFF");
        DisableShaderKeyword(directional ? "DIRLIGHTMAP_OFF" : "DIRLIGHTMAP_ON");
    }
    static Vector3f DecodeRGBM(const ColorRGBA& texel)
    {
        return Vector3f(texel.r, texel.g, texel.b) * (texel.a * 8.0f);
    }
    static float Clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }
};

// The forward base pass of a lightmapped object shows the albedo times the decoded lightmap, and nothing of the main
// light, which is baked into the map or drawn by an additive pass: the far map alone at fade (1, 1, 1, 1); in dual mode
// the near map fades into the far one between the fade's start and the shadow distance; in directional mode the second
// map's direction scales the first by its Lambert term.
TEST_F(DiffuseLightmapGLTest, ForwardBasePassShowsTheDecodedLightmap)
{
    const ColorRGBA farTexel(0.5f, 0.25f, 1.0f, 0.125f), nearTexel(0.25f, 0.5f, 0.125f, 0.25f);
    Bind("tavix_Lightmap", SolidTexture(kTexFormatRGBA32, farTexel));
    Bind("tavix_LightmapInd", SolidTexture(kTexFormatRGBA32, nearTexel));
    BuiltinVector("tavix_LightmapST") = Vector4f(1, 1, 0, 0);
    BuiltinVector("_WorldSpaceLightPos0") = Vector4f(0, 0, 1, 0); // facing the plane
    BuiltinVector("_LightColor0") = Vector4f(0.5f, 0.5f, 0.5f, 1);
    SetLightmapKeywords(false);
    const Vector3f far = DecodeRGBM(farTexel), near = DecodeRGBM(nearTexel);

    // A fade from distance 2 to the shadow distance 6, as the shadow fade gives it: z = 1 / (6 - 2), w = -2 z.
    struct Case
    {
        Vector4f fade;
        float distance;
        float farWeight;
    };
    for (const Case c : {Case{{1, 1, 1, 1}, 3.0f, 1.0f}, Case{{0, 0, 0.25f, -0.5f}, 1.0f, 0.0f},
                         Case{{0, 0, 0.25f, -0.5f}, 4.0f, 0.5f}, Case{{0, 0, 0.25f, -0.5f}, 8.0f, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << ", fade w " << c.fade.w);
        BuiltinVector("tavix_LightmapFade") = c.fade;
        BuiltinVector("_WorldSpaceCameraPos") = Vector4f(kCentre.x, kCentre.y, -c.distance, 0);
        const Vector3f baked = near * (1.0f - c.farWeight) + far * c.farWeight;
        const float expected[4] = {kAlbedo.r * baked.x, kAlbedo.g * baked.y, kAlbedo.b * baked.z, kAlbedo.a};
        ExpectColour(DrawForward(0, kFacing, kBlack), expected);
    }

    // Directional: the second map holds the direction (0, 1, 0) as colour * 2 - 1.
    Bind("tavix_LightmapInd", SolidTexture(kTexFormatRGBA32, ColorRGBA(0.5f, 1.0f, 0.5f, 1.0f)));
    SetLightmapKeywords(true);
    const Vector3f tilted(0.0f, 0.6f, 0.8f);
    const float lambert = Lambert(tilted, Vector3f(0, 1, 0));
    const float expected[4] = {kAlbedo.r * far.x * lambert, kAlbedo.g * far.y * lambert, kAlbedo.b * far.z * lambert,
                               kAlbedo.a};
    ExpectColour(DrawForward(0, tilted, kBlack), expected);
}

// The vertex-lit subshader's lightmapped passes: "VertexLM" reads the lightmap as double its colour, "VertexLMRGBM"
// as its colour times eight times its alpha; each stage of the combiner clamps to 1.
TEST_F(DiffuseLightmapGLTest, VertexLitLightmapPassesDecodeDoubleAndRGBM)
{
    Shader* shader = LoadBuiltin(kDefaultDiffuseShaderResource);
    const int lightmapped = shader->GetParseResult()->GetChosen(kRenderPathVertexLitLightmaps);
    ASSERT_GE(lightmapped, 0);
    const EngineVector<Pass*>& passes = shader->GetParseResult()->GetSubShaders()[lightmapped]->GetPasses();
    int vertexLM = -1, vertexLMRGBM = -1;
    for (int i = 0; i < int(passes.size()); ++i)
    {
        const int mode = passes[i]->GetLightModeWord() >> 16;
        vertexLM = mode == kLightModeVertexLM ? i : vertexLM;
        vertexLMRGBM = mode == kLightModeVertexLMRGBM ? i : vertexLMRGBM;
    }
    ASSERT_GE(vertexLM, 0);
    ASSERT_GE(vertexLMRGBM, 0);

    const ColorRGBA colour(0.8f, 0.6f, 1.0f, 0.5f);
    const ColorRGBA texel(1.0f, 0.75f, 0.5f, 1.0f);
    const ColorRGBA lightmapTexel(0.25f, 0.375f, 0.5f, 0.25f);
    BuiltinMatrix("tavix_LightmapMatrix") = Matrix4x4f::identity;
    Bind("tavix_Lightmap", SolidTexture(kTexFormatRGBA32, lightmapTexel));
    SetLightmapKeywords(false);

    const float lm[3] = {lightmapTexel.r, lightmapTexel.g, lightmapTexel.b};
    const float c[3] = {colour.r, colour.g, colour.b};
    const float t[3] = {texel.r, texel.g, texel.b};
    float doubled[4], rgbm[4];
    for (int i = 0; i < 3; ++i)
    {
        doubled[i] = t[i] * Clamp01(2.0f * lm[i] * c[i]);
        rgbm[i] = t[i] * Clamp01(4.0f * c[i] * Clamp01(2.0f * lm[i] * lightmapTexel.a));
    }
    doubled[3] = rgbm[3] = colour.a * texel.a;
    ExpectColour(Draw(*m_Material, kBlack, vertexLM, lightmapped), doubled);
    ExpectColour(Draw(*m_Material, kBlack, vertexLMRGBM, lightmapped), rgbm);
}

// The deferred passes. The base pass writes the world normal as n * 0.5 + 0.5. The final pass multiplies the albedo
// by the light buffer, read back as minus its logarithm in low dynamic range and as it stands with
// HDR_LIGHT_PREPASS_ON, plus the spherical harmonics without a lightmap, or plus the lightmap decoded as the forward
// base pass decodes it (single, dual fading with distance, directional).
TEST_F(DiffuseLightmapGLTest, DeferredPassesWriteNormalsThenAddTheLightBufferToBakedLight)
{
    int basePass = -1, finalPass = -1;
    const EngineVector<Pass*>& passes =
        m_Material->GetShader()->GetParseResult()->GetSubShaders()[m_Forward]->GetPasses();
    for (int p = 0; p < int(passes.size()); ++p)
    {
        if (passes[p]->GetLightMode() == kLightModePrepassBase)
            basePass = p;
        if (passes[p]->GetLightMode() == kLightModePrepassFinal)
            finalPass = p;
    }
    ASSERT_EQ(m_Material->GetShader()->GetParseResult()->GetChosen(kRenderPathPrepass), m_Forward);
    ASSERT_GE(basePass, 0);
    ASSERT_GE(finalPass, 0);

    const Vector3f tilted(0.0f, 0.6f, 0.8f);
    const float normal[4] = {0.5f, 0.8f, 0.9f, 0.0f};
    ExpectColour(DrawForward(basePass, tilted, kBlack), normal);

    // The light buffer holds 1, 2 and 0 of light in low dynamic range (2 to the minus light).
    const ColorRGBA texel(0.5f, 0.25f, 1.0f, 1.0f);
    GlobalPropertySheet->SetTexture(FastPropertyName("_LightBuffer"), SolidTexture(kTexFormatRGBA32, texel));
    for (const char* name : {"tavix_SHAr", "tavix_SHAg", "tavix_SHAb", "tavix_SHBr", "tavix_SHBg", "tavix_SHBb"})
        BuiltinVector(name) = Vector4f(0, 0, 0, 0);
    BuiltinVector("tavix_SHAg").w = 0.25f; // a quarter of green ambient at every normal
    BuiltinVector("tavix_SHC") = Vector4f(0, 0, 0, 1);
    const Vector3f ldr(1.0f, 2.0f, 0.0f), hdr(texel.r, texel.g, texel.b);
    EnableShaderKeyword("LIGHTMAP_OFF");
    for (bool high : {false, true})
    {
        SCOPED_TRACE(high ? "HDR" : "LDR");
        if (high)
            EnableShaderKeyword("HDR_LIGHT_PREPASS_ON");
        const Vector3f light = high ? hdr : ldr;
        const float expected[4] = {kAlbedo.r * light.x, kAlbedo.g * (light.y + 0.25f), kAlbedo.b * light.z, kAlbedo.a};
        ExpectColour(DrawForward(finalPass, kFacing, kBlack), expected);
    }
    DisableShaderKeyword("HDR_LIGHT_PREPASS_ON");

    const ColorRGBA farTexel(0.5f, 0.25f, 1.0f, 0.125f), nearTexel(0.25f, 0.5f, 0.125f, 0.25f);
    Bind("tavix_Lightmap", SolidTexture(kTexFormatRGBA32, farTexel));
    Bind("tavix_LightmapInd", SolidTexture(kTexFormatRGBA32, nearTexel));
    BuiltinVector("tavix_LightmapST") = Vector4f(1, 1, 0, 0);
    SetLightmapKeywords(false);
    const Vector3f far = DecodeRGBM(farTexel), near = DecodeRGBM(nearTexel);
    // Single lightmaps read the far map alone (fade 1, 1, 1, 1); dual ones fade from the near map at distance 2 to
    // the far one at 6.
    struct Case
    {
        Vector4f fade;
        float distance;
        float farWeight;
    };
    for (const Case c : {Case{{1, 1, 1, 1}, 3.0f, 1.0f}, Case{{0, 0, 0.25f, -0.5f}, 1.0f, 0.0f},
                         Case{{0, 0, 0.25f, -0.5f}, 4.0f, 0.5f}})
    {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << ", fade w " << c.fade.w);
        BuiltinVector("tavix_LightmapFade") = c.fade;
        BuiltinVector("_WorldSpaceCameraPos") = Vector4f(kCentre.x, kCentre.y, -c.distance, 0);
        const Vector3f baked = near * (1.0f - c.farWeight) + far * c.farWeight;
        const float expected[4] = {Clamp01(kAlbedo.r * (ldr.x + baked.x)), Clamp01(kAlbedo.g * (ldr.y + baked.y)),
                                   Clamp01(kAlbedo.b * (ldr.z + baked.z)), kAlbedo.a};
        ExpectColour(DrawForward(finalPass, kFacing, kBlack), expected);
    }

    // Directional: the second map holds the direction (0, 1, 0); its Lambert term scales the first.
    Bind("tavix_LightmapInd", SolidTexture(kTexFormatRGBA32, ColorRGBA(0.5f, 1.0f, 0.5f, 1.0f)));
    SetLightmapKeywords(true);
    const float lambert = Lambert(tilted, Vector3f(0, 1, 0));
    const float expected[4] = {Clamp01(kAlbedo.r * (ldr.x + far.x * lambert)),
                               Clamp01(kAlbedo.g * (ldr.y + far.y * lambert)),
                               Clamp01(kAlbedo.b * (ldr.z + far.z * lambert)), kAlbedo.a};
    ExpectColour(DrawForward(finalPass, tilted, kBlack), expected);
    GlobalPropertySheet->SetTexture(FastPropertyName("_LightBuffer"), nullptr);
}
} // namespace
