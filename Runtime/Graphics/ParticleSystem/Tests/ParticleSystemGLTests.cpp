// The particle shaders and the renderer on the OpenGL device (software driver, headless): particles placed by
// SetParticles and drawn as camera-facing quads through the built-in particle shaders cover exactly the squares and
// show exactly the blended colours the test works out itself.

#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Tools/DataForge/ForgeBuiltinShaders.h"

#include <cmath>
#include <vector>

namespace
{
class ParticleGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_ParticleSystem,
                                &RegisterClass_Renderer, &RegisterClass_ParticleSystemRenderer, &RegisterClass_Shader,
                                &RegisterClass_Material, &RegisterClass_Texture2D, &RegisterClass_Cubemap,
                                &RegisterClass_Texture3D});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
    }
    void TearDown() override
    {
        ParticleSystem::GetUpdateList().Clear();
        ReleaseBuiltinTextures();
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        CleanupAllClassRecords();
        ShaderGLTest::TearDown();
    }

    static Material* BuiltinMaterial(const char* resourceName)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_TRUE(shader->SetScript(FindBuiltinShaderText(resourceName))) << resourceName;
        EXPECT_TRUE(shader->IsSupported()) << resourceName;
        return Material::CreateWithShader(shader, 0);
    }

    // A world-space particle system whose renderer never limits the size, holding the given particles.
    ParticleSystemRenderer* NewRenderedParticles(const std::vector<ParticleSystemParticle>& records)
    {
        GameObject* gameObject = NewTestGameObject("Particles", false);
        gameObject->AttachComponent(*NewResetObject<Transform>());
        ParticleSystem* system = NewResetObject<ParticleSystem>();
        system->GetSettings().playOnAwake = false;
        system->GetSettings().moveWithTransform = false;
        gameObject->AttachComponent(*system);
        auto* renderer = NewResetObject<ParticleSystemRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        renderer->SetMaxParticleSize(1000.0f);
        system->SetParticles(records.data(), int(records.size()));
        return renderer;
    }

    static ParticleSystemParticle Particle(float x, float y, float size, ColorRGBA32 color)
    {
        ParticleSystemParticle p = {};
        p.position = Vector3f(x, y, -0.5f); // in front of the camera: the size limit needs a depth
        p.size = size;
        p.color = color;
        p.lifetime = 1.0f;
        return p;
    }

    // Draws the particles with the material's pass over a surface cleared to blue, in clip space.
    std::vector<UInt8> Draw(ParticleSystemRenderer& renderer, Material& material)
    {
        const float blue[4] = {0, 0, 1, 1};
        ClearSurface(blue);
        LoadClipSpaceCamera();
        const VertexChannelBindings* channels = material.SetPass(0, 0, true);
        EXPECT_NE(nullptr, channels);
        if (channels != nullptr)
            renderer.Render(0, *channels);
        return ReadSurface();
    }

    // dst + (src - dst) * a, as the blend unit works on bytes.
    static int Blend(int src, int dst, int alpha)
    {
        return int(std::lround(src * alpha / 255.0 + dst * (1.0 - alpha / 255.0)));
    }
};
} // namespace

TEST_F(ParticleGLTest, AlphaBlendedBillboardsCoverTheirSquares)
{
    // An opaque red square, then a half-transparent green one over part of it and of the background.
    ParticleSystemRenderer* renderer =
        NewRenderedParticles({Particle(-0.5f, 0.0f, 0.5f, ColorRGBA32(255, 0, 0, 255)),
                              Particle(-0.25f, 0.125f, 0.5f, ColorRGBA32(0, 255, 0, 128))});
    Material* material = BuiltinMaterial(kParticleAlphaBlendShaderResource);
    const std::vector<UInt8> pixels = Draw(*renderer, *material);
    const std::array<int, 4> overBlue = {Blend(0, 0, 128), Blend(255, 0, 128), Blend(0, 255, 128), 0};
    const std::array<int, 4> overRed = {Blend(0, 255, 128), Blend(255, 0, 128), Blend(0, 0, 128), 0};
    EXPECT_TRUE(ShowsRects(pixels,
                           {{-0.75f, -0.25f, -0.25f, 0.25f, {255, 0, 0, 0}},
                            {-0.5f, -0.125f, 0.0f, 0.375f, overBlue},
                            {-0.5f, -0.125f, -0.25f, 0.25f, overRed}},
                           {0, 0, 255, 0}));
}

TEST_F(ParticleGLTest, AdditiveParticlesAddTheirWeightedColour)
{
    ParticleSystemRenderer* renderer =
        NewRenderedParticles({Particle(0.25f, -0.25f, 0.5f, ColorRGBA32(200, 100, 50, 128))});
    Material* material = BuiltinMaterial(kParticleAddShaderResource);
    const std::vector<UInt8> pixels = Draw(*renderer, *material);
    auto add = [](int src, int dst) { return std::min(255, int(std::lround(src * 128 / 255.0)) + dst); };
    EXPECT_TRUE(
        ShowsRects(pixels, {{0.0f, -0.5f, 0.5f, 0.0f, {add(200, 0), add(100, 0), add(50, 255), 0}}}, {0, 0, 255, 0}));
}

TEST_F(ParticleGLTest, DefaultParticleTextureIsASoftDot)
{
    // The texture DataForge writes, on the alpha-blend shader: opaque white at the centre, nothing at the corners.
    auto* dot = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(FillDefaultParticleTexture(*dot));
    dot->UpdateImageData();
    Material* material = BuiltinMaterial(kParticleAlphaBlendShaderResource);
    material->SetTexture(FastPropertyName("_MainTex"), dot);
    ParticleSystemRenderer* renderer =
        NewRenderedParticles({Particle(0.0f, 0.0f, 2.0f, ColorRGBA32(255, 255, 255, 255))});
    const std::vector<UInt8> pixels = Draw(*renderer, *material);
    auto pixel = [&](int x, int y) { return &pixels[(std::size_t(y) * kSize + std::size_t(x)) * 4]; };
    // The centre pixels sample the middle texels, whose alpha the test works out from the falloff.
    const int centreAlpha = DefaultParticleTexel(kDefaultParticleTextureSize / 2, kDefaultParticleTextureSize / 2).a;
    EXPECT_GE(centreAlpha, 254);
    EXPECT_NEAR(Blend(255, 0, centreAlpha), pixel(kSize / 2, kSize / 2)[0], 2);
    EXPECT_NEAR(0, pixel(0, 0)[0], 1);
    EXPECT_NEAR(255, pixel(0, 0)[2], 1);
    // Half way out the dot is partly transparent: between the two.
    const int halfway = pixel(kSize / 2 + kSize / 4, kSize / 2)[0];
    EXPECT_GT(halfway, 20);
    EXPECT_LT(halfway, 235);
}
