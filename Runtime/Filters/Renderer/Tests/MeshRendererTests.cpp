#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"

#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"

#include <cmath>

using namespace rendertest;

namespace
{
class MeshRendererTest : public RendererTest
{
protected:
    // Three submeshes over six vertices: one triangle, two triangles, one triangle.
    static Mesh* ThreeSubsetMesh()
    {
        return NewMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}},
                       {{0, 1, 2}, {0, 2, 3, 1, 2, 3}, {3, 4, 5}});
    }
    // The unit square around the origin.
    static Mesh* SquareMesh()
    {
        return NewMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2, 0, 2, 3}});
    }

    static void SetScale(MeshRenderer& renderer, const Vector3f& scale)
    {
        renderer.GetGameObject().FindComponent<Transform>()->SetLocalScale(scale);
    }
};

bool Near(const Vector3f& a, const Vector3f& b)
{
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}
} // namespace

TEST_F(MeshRendererTest, DrawsEachSubsetWithItsRange)
{
    Mesh* mesh = ThreeSubsetMesh();
    MeshRenderer* renderer = NewRenderer();
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    renderer->SetMaterialCount(3);

    // What a render loop does: material i's pass applied, then subset i drawn.
    const VertexChannelBindings bindings = MeshBindings();
    for (int i = 0; i < renderer->GetMaterialCount(); ++i)
        renderer->Render(renderer->GetSubsetIndex(i), bindings);
    // A subset past the last draws the last; a negative one the first.
    renderer->Render(9, bindings);
    renderer->Render(-3, bindings);

    struct Expected
    {
        int firstByte, indexCount, triangles, firstVertex, vertexCount;
    };
    const Expected expected[] = {{0, 3, 1, 0, 3}, {6, 6, 2, 0, 4}, {18, 3, 1, 3, 3}, {18, 3, 1, 3, 3}, {0, 3, 1, 0, 3}};
    ASSERT_EQ(m_Device->m_Draws.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const DrawRecord& draw = m_Device->m_Draws[i];
        EXPECT_EQ(draw.firstIndexByte, expected[i].firstByte) << i;
        EXPECT_EQ(draw.indexCount, expected[i].indexCount) << i;
        EXPECT_EQ(draw.topology, 0) << i;
        EXPECT_EQ(draw.triangleCount, expected[i].triangles) << i;
        EXPECT_EQ(draw.firstVertex, expected[i].firstVertex) << i;
        EXPECT_EQ(draw.vertexCount, expected[i].vertexCount) << i;
    }
    // Without a property block nothing is applied; with one, each draw applies it first.
    EXPECT_TRUE(m_Device->CallsNamed("ApplyPropertyBlock").empty());
    renderer->GetPropertyBlock().AddFloat(FastPropertyName("_Glow"), 2.0f);
    renderer->Render(0, bindings);
    EXPECT_EQ(m_Device->CallsNamed("ApplyPropertyBlock").size(), 1u);
}

TEST_F(MeshRendererTest, MeshFilterHandsItsMeshOver)
{
    Mesh* mesh = SquareMesh();
    MeshRenderer* renderer = NewRenderer();
    MeshFilter* filter = NewResetObject<MeshFilter>();
    renderer->GetGameObject().AttachComponent(*filter);
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    EXPECT_EQ(renderer->GetSharedMesh().GetInstanceID(), mesh->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_EQ(mesh->GetObjectUsers().Count(), 1u);

    // A filter that holds its mesh before the renderer arrives hands it over when the renderer joins.
    Mesh* other = SquareMesh();
    GameObject* gameObject = NewTestGameObject("Late", true);
    gameObject->AttachComponent(*NewResetObject<Transform>());
    MeshFilter* early = NewResetObject<MeshFilter>();
    gameObject->AttachComponent(*early);
    early->SetSharedMesh(PPtr<Mesh>(other));
    MeshRenderer* late = NewResetObject<MeshRenderer>();
    gameObject->AttachComponent(*late);
    EXPECT_EQ(late->GetCachedMesh(), other);

    // Switching meshes moves the user link.
    filter->SetSharedMesh(PPtr<Mesh>(other));
    EXPECT_EQ(mesh->GetObjectUsers().Count(), 0u);
    EXPECT_EQ(other->GetObjectUsers().Count(), 2u);
}

TEST_F(MeshRendererTest, DeletedMeshDrawsNothingUntilSetAgain)
{
    Mesh* mesh = SquareMesh();
    const SInt32 meshID = mesh->GetInstanceID();
    MeshRenderer* renderer = NewRenderer();
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    DestroyObjectInstance(mesh);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer->GetSharedMesh().GetInstanceID(), meshID);
    renderer->Render(0, MeshBindings());
    EXPECT_TRUE(m_Device->m_Draws.empty());
    renderer->UpdateLocalAABB();
    EXPECT_TRUE(Near(renderer->GetTransformInfoNoUpdate().localAABB.m_Extent, Vector3f(0, 0, 0)));

    Mesh* replacement = SquareMesh();
    renderer->SetSharedMesh(PPtr<Mesh>(replacement));
    renderer->Render(0, MeshBindings());
    EXPECT_EQ(m_Device->m_Draws.size(), 1u);
}

TEST_F(MeshRendererTest, ScaledCopyFollowsTheScale)
{
    Mesh* mesh = SquareMesh();
    MeshRenderer* renderer = NewRenderer(Vector3f(1.0f, 2.0f, 1.0f));
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));

    // (1, 2, 1): drawn from a private copy with the scale applied.
    Mesh* copy = renderer->GetMeshForRendering();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, mesh);
    const SInt32 copyID = copy->GetInstanceID();
    EXPECT_EQ(copy->GetHideFlags(), 13);
    EXPECT_TRUE(Near(copy->GetVertexBegin()[2], Vector3f(1, 2, 0)));
    EXPECT_FLOAT_EQ(renderer->GetScaledMeshCache()->matrix.Get(1, 1), 2.0f);

    // (1, 2.000001, 1): within the tolerance, the copy is kept as it was made.
    SetScale(*renderer, Vector3f(1.0f, 2.000001f, 1.0f));
    EXPECT_EQ(renderer->GetMeshForRendering(), copy);
    EXPECT_FLOAT_EQ(renderer->GetScaledMeshCache()->matrix.Get(1, 1), 2.0f);

    // (1, 3, 1): rebuilt.
    SetScale(*renderer, Vector3f(1.0f, 3.0f, 1.0f));
    EXPECT_EQ(renderer->GetMeshForRendering(), copy);
    EXPECT_FLOAT_EQ(renderer->GetScaledMeshCache()->matrix.Get(1, 1), 3.0f);
    EXPECT_TRUE(Near(copy->GetVertexBegin()[2], Vector3f(1, 3, 0)));

    // A change of the mesh rebuilds the copy at the same scale.
    mesh->GetVertexBegin()[2] = Vector3f(1, 2, 0);
    mesh->SetChannelsDirty(1u << kVertexChannelPosition, false);
    EXPECT_TRUE(Near(renderer->GetMeshForRendering()->GetVertexBegin()[2], Vector3f(1, 6, 0)));

    // (1, 1, 1): the copy goes and the mesh itself draws.
    SetScale(*renderer, Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(renderer->GetMeshForRendering(), mesh);
    EXPECT_EQ(renderer->GetScaledMeshCache(), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(copyID), nullptr);

    // The draw itself comes from the copy's buffer under non-uniform scale.
    SetScale(*renderer, Vector3f(2.0f, 1.0f, 1.0f));
    renderer->Render(0, MeshBindings());
    ASSERT_EQ(m_Device->m_Draws.size(), 1u);
    EXPECT_NE(renderer->GetMeshForRendering(), mesh);
}

TEST_F(MeshRendererTest, StaticBatchBoundsUniteTheSubsets)
{
    std::vector<Vector3f> positions;
    std::vector<std::vector<UInt16>> submeshes;
    for (int s = 0; s < 8; ++s)
    {
        const float x = float(s * 10);
        const UInt16 first = UInt16(positions.size());
        positions.insert(positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        submeshes.push_back({first, UInt16(first + 1), UInt16(first + 2)});
    }
    Mesh* combined = NewMesh(positions, submeshes);
    MeshRenderer* renderer = NewRenderer();
    renderer->SetSharedMesh(PPtr<Mesh>(combined));
    EXPECT_EQ(renderer->GetStaticBatchIndex(), 0);

    renderer->SetMaterialCount(2);
    renderer->SetSubsetIndex(0, 4);
    renderer->SetSubsetIndex(1, 7);
    EXPECT_EQ(renderer->GetStaticBatchIndex(), combined->GetInstanceID());
    renderer->UpdateLocalAABB();
    AABB local = renderer->GetTransformInfoNoUpdate().localAABB;
    EXPECT_TRUE(Near(local.GetMin(), Vector3f(40, 0, 0)));
    EXPECT_TRUE(Near(local.GetMax(), Vector3f(71, 1, 0)));

    // One material: that subset's box alone; an index past the submeshes reads the last one, as the draws do.
    renderer->SetMaterialCount(1);
    renderer->SetSubsetIndex(0, 40);
    renderer->UpdateLocalAABB();
    local = renderer->GetTransformInfoNoUpdate().localAABB;
    EXPECT_TRUE(Near(local.GetMin(), Vector3f(70, 0, 0)));
    EXPECT_TRUE(Near(local.GetMax(), Vector3f(71, 1, 0)));
}

namespace
{
// A mesh renderer drawn on the software driver: each subset with its own unlit single-colour material, under a
// non-uniform scale, so the pixels show both the per-subset draws and the scaled copy under the rigid matrix.
class MeshRendererGLTest : public ShaderGLTest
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
};
} // namespace

TEST_F(MeshRendererGLTest, SubsetsDrawWithTheirMaterialsUnderNonUniformScale)
{
    // Two unit-high squares side by side, one submesh each.
    Mesh* mesh =
        NewMesh({{-0.5f, -0.5f, 0}, {0, -0.5f, 0}, {0, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
                {{0, 1, 2, 0, 2, 3}, {1, 4, 5, 1, 5, 2}});
    MeshRenderer* renderer = NewMeshRendererAt(mesh, Vector3f(0.0f, 0.25f, 0.0f), Vector3f(1.5f, 1.0f, 1.0f));
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(PPtr<Material>(SolidColourMaterial("1, 0, 0, 1")), 0);
    renderer->SetMaterial(PPtr<Material>(SolidColourMaterial("0, 1, 0, 1")), 1);

    // What a render loop does: the renderer's matrix, then each material's pass and its subset.
    ClearSurface();
    LoadClipSpaceCamera();
    const TransformInfo& info = renderer->GetTransformInfo();
    m_Device->SetWorldMatrixAndKind(info.worldMatrix.GetPtr(), info.transformType);
    for (int i = 0; i < renderer->GetMaterialCount(); ++i)
    {
        const VertexChannelBindings* bindings = renderer->GetMaterial(i)->SetPass(0, 0, false);
        ASSERT_NE(bindings, nullptr);
        renderer->Render(renderer->GetSubsetIndex(i), *bindings);
    }

    // Scaled by 1.5 in x and moved up by 0.25. No edge passes through a pixel centre.
    EXPECT_TRUE(ShowsRects(ReadSurface(), {{-0.75f, -0.25f, 0.0f, 0.75f, {255, 0, 0, 255}},
                                           {0.0f, -0.25f, 0.75f, 0.75f, {0, 255, 0, 255}}}));
    EXPECT_NE(renderer->GetMeshForRendering(), mesh);
}
