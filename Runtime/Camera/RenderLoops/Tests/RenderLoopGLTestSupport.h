#pragma once
// A camera drawing a lit scene on the OpenGL device on Mesa: what reaches the pixels is worked out by each test from
// the lights' and the scene's colours. The level of LitSceneTestSupport.h on a 32 x 32 surface, with the built-in
// textures and the error shader.

#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"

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
} // namespace renderlooptest
