#pragma once
// A camera drawing a lit scene on the OpenGL device on Mesa: what reaches the pixels is worked out by each test from
// the lights' and the scene's colours. The level of LitSceneTestSupport.h on a 32 x 32 surface, with the built-in
// textures and the error shader.

#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Tools/DataForge/ForgeLightProbes.h"

#include <cmath>
#include <vector>

namespace renderlooptest
{
using namespace litscene;

class RenderLoopGLTest : public ShaderGLTest, protected LitLevel
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry(
            {&RegisterLitSceneClasses, &RegisterClass_Cubemap, &RegisterClass_Texture3D, &RegisterClass_Projector});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
        StartLevel(float(kSize), float(kSize));
    }
    void TearDown() override
    {
        EndLevel();
        ReleaseBuiltinTextures();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        CleanupShaderKeywords();
        ResetClassRegistry();
        ShaderGLTest::TearDown();
    }

    // A forward camera at the origin looking along +z, clearing to black.
    Camera* NewForwardCamera()
    {
        GameObject* cameraObject = NewPlacedObject("Camera", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity());
        Camera* camera = NewResetObject<Camera>();
        cameraObject->AttachComponent(*camera);
        cameraObject->MakeActive();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
        camera->SetRenderingPath(kRenderingPathForward);
        return camera;
    }
    // A 2 x 2 quad 5 ahead of the camera, its normal facing it, in the built-in diffuse shader's white; null when the
    // shader does not build.
    static MeshRenderer* NewDiffuseQuad()
    {
        Mesh* mesh = rendertest::NewMesh(
            {{-1.0f, -1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}}, {{0, 1, 2, 0, 2, 3}});
        for (int i = 0; i < 4; ++i)
            mesh->GetNormalBegin()[i] = Vector3f(0.0f, 0.0f, -1.0f);
        mesh->SetChannelsDirty(1u << kVertexChannelNormal, false);
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        if (!shader->SetScript(EngineString(FindBuiltinShaderText(kDefaultDiffuseShaderResource))))
            return nullptr;
        MeshRenderer* quad = rendertest::NewMeshRendererAt(mesh, Vector3f(0.0f, 0.0f, 5.0f));
        quad->SetMaterialCount(1);
        quad->SetMaterial(PPtr<Material>(Material::CreateWithShader(shader, 0)), 0);
        return quad;
    }
};
// The scene's light probes for a probe-lit test object: a 3 x 3 x 3 grid over the box, every probe holding the same
// set, the constant term c and the linear terms l ([coefficient][channel]) per channel and nothing above.
inline void SetUniformProbes(LightmapSettings& lightmaps, const Vector3f& min, const Vector3f& max, const float c[3],
                             const float l[3][3])
{
    LightProbes* probes =
        ForgeProbeGrid(ProbeGrid{min, max, {3, 3, 3}}, ProbeSky{ColorRGBA(0, 0, 0, 1), ColorRGBA(0, 0, 0, 1),
                                                                Vector3f(0, 0, 0), ColorRGBA(0, 0, 0, 1)});
    ASSERT_NE(probes, nullptr);
    std::vector<float> sets;
    for (int probe = 0; probe < probes->GetProbeCount(); ++probe)
        for (int i = 0; i < 27; ++i)
            sets.push_back(i < 3 ? c[i] : i < 12 ? l[i / 3 - 1][i % 3] : 0.0f);
    probes->SetBakedCoefficients(sets.data(), int(sets.size()));
    lightmaps.SetLightProbesInstanceID(probes->GetInstanceID());
}

// That set's diffuse light at a unit normal: the constant term times Y00, and the linear terms times the cosine
// lobe's 2/3, with the real basis of degree 1 (sqrt(3 / (4 pi)) times -y, z and -x).
inline void UniformProbeLight(const float c[3], const float l[3][3], const Vector3f& normal, float expected[4])
{
    const double y00 = 0.5 / std::sqrt(double(kPI));
    const double y1 = std::sqrt(3.0 / (4.0 * double(kPI)));
    const double basis1[3] = {-y1 * normal.y, y1 * normal.z, -y1 * normal.x};
    for (int channel = 0; channel < 3; ++channel)
    {
        double value = c[channel] * y00;
        for (int k = 0; k < 3; ++k)
            value += 2.0 / 3.0 * l[k][channel] * basis1[k];
        expected[channel] = float(value);
    }
    expected[3] = 1.0f;
}
} // namespace renderlooptest
