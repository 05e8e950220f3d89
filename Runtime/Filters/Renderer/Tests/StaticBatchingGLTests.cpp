// A static scene drawn on the software driver twice, as its renderers stand and after static batching combined
// their meshes into one in world space: every pixel is the same. One renderer is mirrored, so the batch must flip its
// winding for culling to keep it.

#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"

namespace
{
class StaticBatchingGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                                &RegisterClass_MeshRenderer, &RegisterClass_Mesh, &RegisterClass_Material,
                                &RegisterClass_Shader});
        StartTestMessageHandling();
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        ShaderGLTest::TearDown();
    }

    // What a render loop does for each renderer: its matrix, the material's pass, its subset.
    std::vector<UInt8> DrawScene(const std::vector<MeshRenderer*>& renderers)
    {
        ClearSurface();
        LoadClipSpaceCamera();
        for (MeshRenderer* renderer : renderers)
        {
            const TransformInfo& info = renderer->GetTransformInfo();
            m_Device->SetWorldMatrixAndKind(info.worldMatrix.GetPtr(), info.transformType);
            const VertexChannelBindings* bindings = renderer->GetMaterial(0)->SetPass(0, 0, false);
            EXPECT_NE(bindings, nullptr);
            if (bindings != nullptr)
                renderer->Render(renderer->GetSubsetIndex(0), *bindings);
        }
        return ReadSurface();
    }
};
} // namespace

TEST_F(StaticBatchingGLTest, BatchedSceneShowsTheSamePixels)
{
    // A triangle, wound for the device's front face; the pass culls back faces, so a lost flip would show.
    Mesh* triangle = rendertest::NewMesh({{-0.3f, -0.3f, 0}, {0.0f, 0.3f, 0}, {0.3f, -0.3f, 0}}, {{0, 1, 2}});
    Material* material = Material::CreateWithShaderText(
        EngineString("Shader \"Test/Culled\" { SubShader { Pass { ZTest Always Cull Back Color (0.2, 0.6, 1, 1) } } }"),
        0);
    const struct
    {
        Vector3f position, scale;
    } places[] = {{{-0.5f, 0.5f, 0}, {1, 1, 1}}, {{0.5f, 0.4f, 0}, {1.5f, 0.8f, 1}}, {{0.0f, -0.5f, 0}, {-1, 1, 1}}};
    auto makeScene = [&]
    {
        std::vector<MeshRenderer*> scene;
        for (const auto& place : places)
        {
            MeshRenderer* renderer = rendertest::NewMeshRendererAt(triangle, place.position, place.scale);
            renderer->SetMaterial(PPtr<Material>(material), 0);
            scene.push_back(renderer);
        }
        return scene;
    };
    const std::vector<UInt8> unbatched = DrawScene(makeScene());

    // The same scene batched before it is first drawn, as a game batches its static objects at start.
    std::vector<MeshRenderer*> renderers = makeScene();
    // Static batching: the vertices in world space, one submesh per renderer (the mirrored one flipped), each
    // renderer drawing its submesh of the combined mesh under the batch root's identity.
    std::vector<BatchMeshItem> vertices;
    std::vector<BatchSubMeshItem> subMeshes;
    int offset = 0;
    for (MeshRenderer* renderer : renderers)
    {
        const Matrix4x4f world = renderer->GetLocalToWorldMatrix();
        vertices.push_back({triangle, world, Vector4f(1, 1, 0, 0)});
        subMeshes.push_back({triangle, offset, 0, world.GetDeterminant() < 0.0});
        offset += triangle->GetVertexCount();
    }
    Mesh* combined = NewResetObject<Mesh>();
    CombineMeshVerticesForStaticBatching(vertices.data(), int(vertices.size()), "Combined Mesh", *combined);
    CombineMeshIndicesForStaticBatching(subMeshes.data(), int(subMeshes.size()), false, *combined);
    combined->AwakeObject(kAwakeFromCode);
    Transform* root = NewResetObject<Transform>();
    for (std::size_t i = 0; i < renderers.size(); ++i)
    {
        renderers[i]->SetSharedMesh(PPtr<Mesh>(combined));
        renderers[i]->SetSubsetIndex(0, int(i));
        renderers[i]->SetStaticBatchRoot(PPtr<Transform>(root));
        renderers[i]->TransformChanged();
    }
    const std::vector<UInt8> batched = DrawScene(renderers);

    EXPECT_EQ(batched, unbatched);
    // The scene is not empty: each triangle covers pixels of its own.
    EXPECT_NE(std::count(unbatched.begin(), unbatched.end(), UInt8(255)), 0);
}
