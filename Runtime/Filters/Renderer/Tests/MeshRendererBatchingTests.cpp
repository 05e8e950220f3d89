/*
 * Checks how DrawBatcher groups queued mesh draws into dynamic and static batches, and that
 * grouping leaves the picture unchanged. Most tests build zigzag meshes, hand them to renderers,
 * queue these through a batcher and then read the calls and single draws recorded by m_Device. The
 * batcher holds entries back, so results are checked after a Flush or after an Add that forces
 * one. The last test draws real pixels instead, comparing a batched scene with the same scene
 * drawn singly. Both fixtures create BuildSettings, whose m_EnableDynamicBatching switch the tests
 * set.
 */
#include "Runtime/Filters/Renderer/DrawBatcher.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"

using namespace rendertest;

namespace
{
constexpr UInt32 kPositionNormalUV =
    (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) | (1u << kVertexChannelTexCoord0);

// A mesh of vertexCount vertices on a zigzag in the xy plane, one triangle-list submesh per index run of `subsets`
// consecutive triangles over all vertices (or one submesh over all of them).
Mesh* ZigzagMesh(int vertexCount, UInt32 channels, float scale = 1.0f, float x0 = 0.0f, int subsets = 1)
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->Reset();
    mesh->ResizeVertices(vertexCount, channels);
    for (int i = 0; i < vertexCount; ++i)
    {
        // Vertices alternate between y = 0 and y = scale, and x advances every second vertex. With
        // scale 1 and four vertices this gives (0,0), (0,1), (1,0), (1,1), a full square. Winding
        // alternates from one triangle to the next, so back-face culling would drop half of them.
        mesh->GetVertexBegin()[i] = Vector3f(x0 + scale * float(i / 2), scale * float(i % 2), 0.0f);
        if (mesh->HasChannel(kVertexChannelNormal))
            mesh->GetNormalBegin()[i] = Vector3f(0.0f, 0.0f, 1.0f);
    }
    std::vector<UInt16> indices;
    // Two vertices start the strip and each further one adds a triangle, so 14 vertices in 4
    // subsets give 12 / 4 = 3 triangles each. The division truncates: choose counts that divide
    // evenly, or the last triangles are left out of every submesh.
    const int perSubset = (vertexCount - 2) / subsets;
    mesh->GetSubMeshesForWriting().resize_zeroed(UInt32(subsets));
    for (int s = 0; s < subsets; ++s)
    {
        SubMesh& subMesh = mesh->GetSubMeshesForWriting()[UInt32(s)];
        // Taken before this subset's indices are appended, and counted in bytes: with 3 triangles
        // per subset, subset 1 starts at 9 * 2 = 18.
        subMesh.firstByte = UInt32(indices.size() * sizeof(UInt16));
        const int first = s * perSubset;
        // Indices count from the start of the whole vertex buffer, not from firstVertex. They are
        // 16-bit, which limits the vertex count; the largest mesh here has 16667.
        for (int t = first; t < first + perSubset; ++t)
            indices.insert(indices.end(), {UInt16(t), UInt16(t + 1), UInt16(t + 2)});
        subMesh.indexCount = UInt32(perSubset * 3);
        subMesh.triangleCount = UInt32(perSubset);
        subMesh.firstVertex = UInt32(first);
        // A run of n triangles touches n + 2 vertices, so neighbouring subsets overlap by two.
        // With 3 triangles each, subset 0 uses vertices 0 to 4 and subset 1 uses 3 to 7.
        subMesh.vertexCount = UInt32(perSubset + 2);
    }
    const auto* bytes = reinterpret_cast<const UInt8*>(indices.data());
    mesh->GetIndexBufferForWriting().assign(bytes, bytes + indices.size() * sizeof(UInt16));
    // Bounds are computed from the data written above, so this has to follow both the vertex and
    // the index writes.
    mesh->RecalculateBoundsInternal();
    for (int s = 0; s < subsets; ++s)
        mesh->RecalculateSubMeshBounds(s);
    mesh->SetChannelsDirty(channels, true);
    mesh->AwakeObject(kAwakeFromCode);
    return mesh;
}

// Position, normal and first uv read by the pass: three channels.
VertexChannelBindings ThreeChannelBindings()
{
    VertexChannelBindings bindings;
    bindings.Bind(kVertexChannelPosition, kVertexTargetVertex);
    bindings.Bind(kVertexChannelNormal, kVertexTargetNormal);
    bindings.Bind(kVertexChannelTexCoord0, kVertexTargetTexCoord0);
    return bindings;
}

// A drawable that is not a mesh renderer.
class OtherRenderer : public BaseRenderer
{
public:
    OtherRenderer() : BaseRenderer(kRendererParticle) {}
    // Records the subset instead of drawing, so calls to this renderer never show up in the
    // device's m_Draws.
    void Render(int subsetIndex, const VertexChannelBindings&) override { drawn.push_back(subsetIndex); }
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
    std::vector<int> drawn;
};

class MeshRendererBatchingTest : public RendererTest
{
protected:
    void RegisterMoreClasses() override { RegisterClass_BuildSettings(); }
    void SetUp() override
    {
        RendererTest::SetUp();
        // The class must be registered before an object of it can be made, so this follows the
        // base SetUp. TearDown undoes the steps in reverse.
        m_BuildSettings.Make(kBuildSettingsSlot);
    }
    void TearDown() override
    {
        m_BuildSettings.Reset();
        RendererTest::TearDown();
    }

    MeshRenderer* RendererWith(Mesh* mesh)
    {
        MeshRenderer* renderer = NewRenderer();
        renderer->SetSharedMesh(PPtr<Mesh>(mesh));
        return renderer;
    }

    // Queues one draw per renderer (subset 0, or the given subsets) through a batcher and flushes it.
    void DrawThroughBatcher(const std::vector<MeshRenderer*>& renderers, const VertexChannelBindings& bindings,
                            int transformKind = kTransformNoScale, std::vector<int> subsets = {})
    {
        // `subsets` is either empty or has an entry for every renderer, as it is indexed without a
        // check. All entries get the same bindings address, which keeps them in one pass.
        DrawBatcher batcher;
        for (std::size_t i = 0; i < renderers.size(); ++i)
            batcher.Add(*renderers[i], subsets.empty() ? 0 : subsets[i], &bindings, Matrix4x4f::identity,
                        transformKind);
        // The last run is still queued at this point; flushing draws it before the caller counts
        // anything.
        batcher.Flush();
    }

    ScopedManager<BuildSettings> m_BuildSettings;
};
} // namespace

// Each case queues its meshes in order and compares the batches started, the meshes added to them
// and the draws made outside any batch. A run of one mesh is drawn singly.
TEST_F(MeshRendererBatchingTest, RunsBreakWhereTheDynamicBatchRulesSay)
{
    struct Case
    {
        const char* name;
        std::vector<int> vertexCounts;
        // With the middle mesh of three coloured, neither neighbouring pair has matching channels,
        // so all three are drawn alone.
        int colouredIndex; // the mesh that also has colours, -1 for none
        bool enabled;
        std::size_t batches;
        std::vector<int> adds; // vertex counts added to the batches
        std::size_t singles;
    };
    const Case cases[] = {
        {"three small meshes", {100, 100, 100}, -1, true, 1, {100, 100, 100}, 0},
        // 3 x 301 = 903 channel-vertices: drawn alone, ending the run; the mesh after it has no partner left.
        {"a large mesh ends the run", {100, 100, 301, 100}, -1, true, 1, {100, 100}, 2},
        {"batching disabled", {100, 100, 100}, -1, false, 0, {}, 3},
        {"channels differ", {100, 100, 100}, 1, true, 0, {}, 3},
    };
    const VertexChannelBindings bindings = ThreeChannelBindings();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_BuildSettings.Get()->m_EnableDynamicBatching = c.enabled;
        std::vector<MeshRenderer*> renderers;
        for (std::size_t i = 0; i < c.vertexCounts.size(); ++i)
        {
            const UInt32 channels = kPositionNormalUV | (int(i) == c.colouredIndex ? 1u << kVertexChannelColor : 0u);
            renderers.push_back(RendererWith(ZigzagMesh(c.vertexCounts[i], channels)));
        }
        m_Device->ClearCalls();
        // Draws would otherwise add up over the cases, and the two singles of the second would be
        // counted in the third.
        m_Device->m_Draws.clear();
        DrawThroughBatcher(renderers, bindings);

        EXPECT_EQ(m_Device->CallsNamed("StartDynamicBatch").size(), c.batches);
        EXPECT_EQ(m_Device->CallsNamed("FlushDynamicBatch").size(), c.batches);
        const std::vector<std::string> adds = m_Device->CallsNamed("AddToDynamicBatch");
        // Stops here on a mismatch, because the loop below indexes c.adds by the position in adds.
        ASSERT_EQ(adds.size(), c.adds.size());
        for (std::size_t i = 0; i < adds.size(); ++i)
            EXPECT_NE(adds[i].find(", 0, " + std::to_string(c.adds[i]) + ", ptr, 0, "), std::string::npos) << adds[i];
        EXPECT_EQ(m_Device->m_Draws.size(), c.singles);
    }
}

TEST_F(MeshRendererBatchingTest, DynamicBatchFencesItsMeshesAndDrawsScaledNormalsNormalised)
{
    // Both renderers share one mesh, so the batch has two entries but just one mesh to fence. The
    // matrices passed are identity; only the transform kind says that there is scale.
    Mesh* shared = ZigzagMesh(10, kPositionNormalUV);
    std::vector<MeshRenderer*> renderers = {RendererWith(shared), RendererWith(shared)};
    m_Device->ClearCalls();
    DrawThroughBatcher(renderers, ThreeChannelBindings(), kTransformUniformScale);

    // Sized for both meshes (each range 10 vertices, 24 indices; 1 extra for the first, 3 for the next).
    EXPECT_EQ(m_Device->CallsNamed("StartDynamicBatch"),
              std::vector<std::string>{"StartDynamicBatch(ptr, 11, 20, 52, false)"});
    // Two meshes of 8 triangles each make the 16.
    EXPECT_EQ(m_Device->CallsNamed("FlushDynamicBatch"), std::vector<std::string>{"FlushDynamicBatch(4, 16)"});
    ASSERT_EQ(m_Device->CallsNamed("PostCPUFence").size(), 1u);

    // An edit of the mesh waits for the device to be done with it.
    m_Device->ClearCalls();
    shared->WaitOnRenderThreadUse();
    EXPECT_EQ(m_Device->CallsNamed("WaitForCPUFence").size(), 1u);
}

// Static batching needs entries from the same combined mesh. Three renderers take subsets 0 to 2
// of one mesh, and the fourth takes subset 3 of another mesh with the same layout, so only the
// change of mesh can end the run.
TEST_F(MeshRendererBatchingTest, SubsetsOfOneCombinedMeshDrawAsOneStaticBatch)
{
    Mesh* combined = ZigzagMesh(14, kPositionNormalUV, 1.0f, 0.0f, 4);
    Mesh* other = ZigzagMesh(14, kPositionNormalUV, 1.0f, 0.0f, 4);
    std::vector<MeshRenderer*> renderers;
    for (Mesh* mesh : {combined, combined, combined, other})
    {
        MeshRenderer* renderer = RendererWith(mesh);
        renderer->SetMaterialCount(1);
        // The size before push_back is this renderer's position, so the renderers get subsets 0,
        // 1, 2 and 3, matching the list passed to DrawThroughBatcher.
        renderer->SetSubsetIndex(0, int(renderers.size()));
        renderers.push_back(renderer);
    }
    ASSERT_NE(renderers[0]->GetStaticBatchIndex(), renderers[3]->GetStaticBatchIndex());
    m_Device->ClearCalls();
    DrawThroughBatcher(renderers, ThreeChannelBindings(), kTransformNoScale, {0, 1, 2, 3});

    // Three subsets of three triangles each, then the other combined mesh's part alone.
    EXPECT_EQ(m_Device->CallsNamed("StartStaticBatch").size(), 1u);
    // The arguments are first vertex, vertex count, index pointer, first index byte and index
    // count. Subset 2 starts at vertex 2 * 3 = 6 and byte 2 * 9 * 2 = 36.
    EXPECT_EQ(m_Device->CallsNamed("AddToStaticBatch"),
              (std::vector<std::string>{"AddToStaticBatch(0, 5, ptr, 0, 9)", "AddToStaticBatch(3, 5, ptr, 18, 9)",
                                        "AddToStaticBatch(6, 5, ptr, 36, 9)"}));
    const std::vector<std::string> flushes = m_Device->CallsNamed("FlushStaticBatch");
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_NE(flushes[0].find("], 1, 9, 0, "), std::string::npos) << flushes[0];
    ASSERT_EQ(m_Device->m_Draws.size(), 1u);
    // Subset 3 starts after three subsets of 9 two-byte indices: 3 * 9 * 2 = 54.
    EXPECT_EQ(m_Device->m_Draws[0].firstIndexByte, 54);

    m_Device->ClearCalls();
    // A static batch fences the combined mesh as well, so waiting on it reaches the device.
    combined->WaitOnRenderThreadUse();
    EXPECT_EQ(m_Device->CallsNamed("WaitForCPUFence").size(), 1u);
}

TEST_F(MeshRendererBatchingTest, RunsPastTheBatchLimitsStartANewBatch)
{
    // Static: five subsets of 9999 indices; a run holds 32000 (1 extra for the first, 3 for each next), so three go
    // in the first batch and two in the second.
    Mesh* combined = ZigzagMesh(5 * 3333 + 2, kPositionNormalUV, 1.0f, 0.0f, 5);
    std::vector<MeshRenderer*> parts;
    for (int i = 0; i < 5; ++i)
    {
        MeshRenderer* renderer = RendererWith(combined);
        renderer->SetMaterialCount(1);
        renderer->SetSubsetIndex(0, i);
        parts.push_back(renderer);
    }
    m_Device->ClearCalls();
    DrawThroughBatcher(parts, ThreeChannelBindings(), kTransformNoScale, {0, 1, 2, 3, 4});
    EXPECT_EQ(m_Device->CallsNamed("StartStaticBatch").size(), 2u);
    EXPECT_EQ(m_Device->CallsNamed("AddToStaticBatch").size(), 5u);
    EXPECT_EQ(m_Device->CallsNamed("FlushStaticBatch").size(), 2u);
    EXPECT_TRUE(m_Device->m_Draws.empty());

    // Dynamic: one triangle spanning 900 vertices per mesh; 16-bit indices reach 72 such meshes, so 80 take two
    // batches.
    Mesh* sparse = ZigzagMesh(900, 1u << kVertexChannelPosition);
    // Using the first and last vertex keeps the range at 900 while the index count stays tiny, so
    // the vertex range is what fills the batch: 72 * 900 = 64800 fits 16 bits, 73 * 900 = 65700
    // does not.
    const UInt16 triangle[] = {0, 450, 899};
    const auto* bytes = reinterpret_cast<const UInt8*>(triangle);
    sparse->GetIndexBufferForWriting().assign(bytes, bytes + sizeof(triangle));
    // firstByte, firstVertex and vertexCount stay as ZigzagMesh set them: 0, 0 and 900.
    SubMesh& subMesh = sparse->GetSubMeshesForWriting()[0];
    subMesh.indexCount = 3;
    subMesh.triangleCount = 1;
    // No vertex channel changed, only the indices, hence the empty channel mask.
    sparse->SetChannelsDirty(0, true);
    std::vector<MeshRenderer*> many;
    for (int i = 0; i < 80; ++i)
        many.push_back(RendererWith(sparse));
    // With a single channel, 900 vertices make 900 channel-vertices and still batch; the 903 of
    // the large mesh in RunsBreakWhereTheDynamicBatchRulesSay do not.
    VertexChannelBindings positionOnly;
    positionOnly.Bind(kVertexChannelPosition, kVertexTargetVertex);
    m_Device->ClearCalls();
    DrawThroughBatcher(many, positionOnly);
    const std::vector<std::string> starts = m_Device->CallsNamed("StartDynamicBatch");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(m_Device->CallsNamed("AddToDynamicBatch").size(), 80u);
    EXPECT_EQ(m_Device->m_Draws.size(), 0u);
}

TEST_F(MeshRendererBatchingTest, BatcherQueuesMeshRenderersOfOnePassOnly)
{
    const VertexChannelBindings pass = ThreeChannelBindings();
    // Same contents as `pass` but a different object: the batcher tells passes apart by address,
    // not by comparing bindings.
    const VertexChannelBindings otherPass = ThreeChannelBindings();
    Mesh* mesh = ZigzagMesh(10, kPositionNormalUV);
    MeshRenderer* a = RendererWith(mesh);
    MeshRenderer* b = RendererWith(mesh);
    // Only `a` carries a property block, so an ApplyPropertyBlock call shows that its draw went
    // through Render.
    a->GetPropertyBlock().AddFloat(FastPropertyName("_Glow"), 2.0f);
    OtherRenderer particles;

    DrawBatcher batcher;
    m_Device->ClearCalls();
    batcher.Add(*a, 0, &pass, Matrix4x4f::identity, kTransformNoScale);
    // Not a mesh renderer: drawn at once, the queued entry stays queued.
    batcher.Add(particles, 5, &pass, Matrix4x4f::identity, kTransformNoScale);
    EXPECT_EQ(particles.drawn, std::vector<int>{5});
    EXPECT_EQ(batcher.GetQueuedCount(), 1);
    EXPECT_TRUE(m_Device->m_Draws.empty());

    // A new pass flushes the single queued entry through Render, which applies its property block.
    batcher.Add(*b, 0, &otherPass, Matrix4x4f::identity, kTransformNoScale);
    EXPECT_EQ(m_Device->m_Draws.size(), 1u);
    EXPECT_EQ(m_Device->CallsNamed("ApplyPropertyBlock").size(), 1u);
    EXPECT_EQ(batcher.GetQueuedCount(), 1);

    // A pass that does not read positions through the vertex input is never queued.
    VertexChannelBindings attributesOnly;
    attributesOnly.Bind(kVertexChannelPosition, kVertexTargetAttrib0);
    batcher.Add(*a, 0, &attributesOnly, Matrix4x4f::identity, kTransformNoScale);
    EXPECT_EQ(batcher.GetQueuedCount(), 0);
    // The three are `a` flushed by the new pass, `b` flushed by this Add, and `a` drawn at once.
    // The particle draw is not among them.
    EXPECT_EQ(m_Device->m_Draws.size(), 3u);
    batcher.Flush();
    // Every flush found at most one queued entry, so no batch was ever started.
    EXPECT_TRUE(m_Device->CallsNamed("StartDynamicBatch").empty());
}

namespace
{
// Small quads drawn on the software driver with an unlit material, batched and one by one.
class MeshRendererBatchingGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                                &RegisterClass_MeshRenderer, &RegisterClass_Mesh, &RegisterClass_Material,
                                &RegisterClass_Shader, &RegisterClass_GameManager, &RegisterClass_BuildSettings});
        StartTestMessageHandling();
        m_BuildSettings.Make(kBuildSettingsSlot);
    }
    void TearDown() override
    {
        m_BuildSettings.Reset();
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        ShaderGLTest::TearDown();
    }

    std::vector<UInt8> DrawScene(const std::vector<MeshRenderer*>& renderers, Material& material)
    {
        ClearSurface();
        LoadClipSpaceCamera();
        // The pass must be set before anything is drawn. Its one bindings pointer serves all the
        // renderers, so they can form a single run.
        const VertexChannelBindings* bindings = material.SetPass(0, 0, false);
        // ASSERT_NE cannot be used here, since it needs a function returning void.
        EXPECT_NE(bindings, nullptr);
        DrawBatcher batcher;
        for (MeshRenderer* renderer : renderers)
        {
            const TransformInfo& info = renderer->GetTransformInfo();
            batcher.Add(*renderer, 0, bindings, info.worldMatrix, info.transformType);
        }
        // Nothing may remain queued when the surface is read back.
        batcher.Flush();
        return ReadSurface();
    }

    ScopedManager<BuildSettings> m_BuildSettings;
};
} // namespace

TEST_F(MeshRendererBatchingGLTest, BatchedQuadsLookTheSameAsQuadsDrawnOneByOne)
{
    // A 0.25-wide square of two triangles; three copies moved to different places.
    Mesh* square = ZigzagMesh(4, 1u << kVertexChannelPosition, 0.25f, 0.0f);
    // The square starts at its local origin, so each place is the lower left corner of a copy.
    const Vector3f places[] = {{-0.75f, -0.75f, 0}, {0.0f, 0.0f, 0}, {0.5f, -0.5f, 0}};
    std::vector<MeshRenderer*> renderers;
    for (const Vector3f& place : places)
        renderers.push_back(NewMeshRendererAt(square, place));
    Material* material = SolidColourMaterial("1, 0.5, 0, 1");
    ASSERT_NE(material, nullptr);

    m_Device->GetFrameStats().StartFrameStats(0.0);
    m_BuildSettings.Get()->m_EnableDynamicBatching = true;
    const std::vector<UInt8> batched = DrawScene(renderers, *material);
    EXPECT_EQ(m_Device->GetFrameStats().m_Batches, 1);
    m_BuildSettings.Get()->m_EnableDynamicBatching = false;
    const std::vector<UInt8> single = DrawScene(renderers, *material);
    // Still 1: the count carries on from the first scene, and the second one started no batch.
    EXPECT_EQ(m_Device->GetFrameStats().m_Batches, 1);

    std::vector<gltest::ColourRect> drawn;
    // The 0.5 green of the material is 127.5 in eight bits and is expected as 128.
    for (const Vector3f& place : places)
        drawn.push_back({place.x, place.y, place.x + 0.25f, place.y + 0.25f, {255, 128, 0, 255}});
    EXPECT_TRUE(ShowsRects(batched, drawn));
    EXPECT_TRUE(ShowsRects(single, drawn));
    EXPECT_EQ(batched, single);
}
