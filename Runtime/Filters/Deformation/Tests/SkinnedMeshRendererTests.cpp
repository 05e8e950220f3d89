// The skinned mesh renderer: when it is skinned (first draw, then the frame's batch), the bind-pose check, the bone
// count from the quality level, bounds from the bones or the stored box, the root bone's placement, batches on the
// job workers, and a bent strip drawn on the software driver.

#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace rendertest;
using namespace transfertest;

namespace
{
constexpr char kSource[] = "Runtime/Filters/Deformation/SkinnedMeshRenderer";

// A strip of two quads along x, each of its own four vertices: the left one, from x0 to 0, on bone 0, the right one,
// from 0 to x1, on bone 1. Bind poses are the identity, so bones at the origin leave it as it is.
Mesh* NewSkinnedStrip(float x0 = -0.75f, float x1 = 0.75f, float halfHeight = 0.1f)
{
    const float h = halfHeight;
    Mesh* mesh =
        NewMesh({{x0, -h, 0}, {0, -h, 0}, {0, h, 0}, {x0, h, 0}, {0, -h, 0}, {x1, -h, 0}, {x1, h, 0}, {0, h, 0}},
                {{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}});
    std::vector<BoneInfluence> skin(8);
    for (int v = 0; v < 8; ++v)
    {
        skin[v].weight[0] = 1.0f;
        skin[v].boneIndex[0] = v < 4 ? 0 : 1;
    }
    EXPECT_TRUE(mesh->SetBoneWeights(skin.data(), 8));
    const Matrix4x4f poses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    mesh->SetBindposes(poses, 2);
    return mesh;
}

// A skinned renderer on an active game object at the origin with bone transforms as children of its own.
struct Rig
{
    SkinnedMeshRenderer* renderer = nullptr;
    Transform* root = nullptr;
    std::vector<Transform*> bones;
};

Rig NewRig(Mesh* mesh, int boneCount = 2)
{
    Rig rig;
    GameObject* gameObject = NewTestGameObject("Skinned", false);
    rig.root = NewResetObject<Transform>();
    gameObject->AttachComponent(*rig.root);
    rig.renderer = NewResetObject<SkinnedMeshRenderer>();
    gameObject->AttachComponent(*rig.renderer);
    SkinnedMeshRenderer::BoneArray bones(kMemRenderer);
    for (int i = 0; i < boneCount; ++i)
    {
        GameObject* boneObject = NewTestGameObject("Bone", false);
        Transform* bone = NewResetObject<Transform>();
        boneObject->AttachComponent(*bone);
        bone->SetParent(rig.root, kKeepLocalValues);
        boneObject->MakeActive();
        rig.bones.push_back(bone);
        bones.push_back(PPtr<Transform>(bone));
    }
    gameObject->MakeActive();
    rig.renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    rig.renderer->SetBones(bones);
    return rig;
}

VertexChannelBindings PositionBindings()
{
    VertexChannelBindings bindings;
    bindings.slots[kVertexTargetVertex] = kVertexChannelPosition;
    bindings.targetMask = 1u << kVertexTargetVertex;
    bindings.sourceMask = 1u << kVertexChannelPosition;
    return bindings;
}

// The skinned positions the renderer's buffer holds.
std::vector<Vector3f> SkinnedPositions(SkinnedMeshRenderer& renderer)
{
    std::vector<Vector3f> positions;
    VBO* vbo = renderer.GetSkinnedVBO();
    VBOVertexInput layout;
    if (vbo == nullptr || !vbo->MapVertexStream(layout))
        return positions;
    const auto* bytes = static_cast<const UInt8*>(layout.channels[kVertexChannelPosition]);
    for (int v = 0; bytes != nullptr && v < layout.vertexCount; ++v)
        positions.push_back(*reinterpret_cast<const Vector3f*>(bytes + std::size_t(v) * layout.stride));
    vbo->UnmapVertexStream();
    return positions;
}

class SkinnedMeshRendererTest : public RendererTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_SkinnedMeshRenderer();
        RegisterClass_GlobalGameManager();
        RegisterClass_QualitySettings();
    }
    void TearDown() override
    {
        m_Quality.Reset();
        RendererTest::TearDown();
    }

    std::size_t Draws() const { return m_Device->m_Draws.size(); }

    ScopedManager<QualitySettings> m_Quality;
};
} // namespace

TEST_F(SkinnedMeshRendererTest, OffscreenRendererIsSkinnedAtFirstDrawThenInTheFrameBatch)
{
    Rig rig = NewRig(NewSkinnedStrip());
    rig.bones[1]->SetLocalPosition(Vector3f(0, 2, 0));

    // Outside every camera: no batch skins it.
    SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kFrameGroup);
    EXPECT_FALSE(rig.renderer->IsInSkinList());
    EXPECT_EQ(rig.renderer->GetSkinnedVBO(), nullptr);

    // Comes into view: skinned during its first draw.
    rig.renderer->BecameVisible();
    EXPECT_TRUE(rig.renderer->IsInSkinList());
    EXPECT_TRUE(rig.renderer->NeedsSkinning());
    rig.renderer->Render(0, PositionBindings());
    ASSERT_EQ(Draws(), 1u);
    std::vector<Vector3f> positions = SkinnedPositions(*rig.renderer);
    ASSERT_EQ(positions.size(), 8u);
    EXPECT_EQ(positions[0], Vector3f(-0.75f, -0.1f, 0));
    EXPECT_EQ(positions[5], Vector3f(0.75f, 1.9f, 0));
    EXPECT_FALSE(rig.renderer->NeedsSkinning());

    // From then on the frame's batch skins it, with the bones where they are now.
    rig.bones[1]->SetLocalPosition(Vector3f(0, 3, 0));
    SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kFrameGroup);
    EXPECT_EQ(SkinnedPositions(*rig.renderer)[5], Vector3f(0.75f, 2.9f, 0));

    // Out of view: the batch leaves it alone.
    rig.renderer->BecameInvisible();
    EXPECT_FALSE(rig.renderer->IsInSkinList());
    rig.bones[1]->SetLocalPosition(Vector3f(0, 5, 0));
    SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kFrameGroup);
    EXPECT_EQ(SkinnedPositions(*rig.renderer)[5], Vector3f(0.75f, 2.9f, 0));
}

// 20 bones and 20 bind poses: a skin whose largest bone index is 19 is skinned; 20 reports the mismatch at every
// attempt and draws nothing.
TEST_F(SkinnedMeshRendererTest, BoneIndicesMustStayBelowTheBindPoseCount)
{
    for (int largest : {19, 20})
    {
        SCOPED_TRACE(largest);
        Mesh* mesh = NewSkinnedStrip();
        std::vector<BoneInfluence> skin(8);
        for (int v = 0; v < 8; ++v)
        {
            skin[v].weight[0] = 1.0f;
            skin[v].boneIndex[0] = v == 7 ? largest : 0;
        }
        ASSERT_TRUE(mesh->SetBoneWeights(skin.data(), 8));
        const std::vector<Matrix4x4f> poses(20, Matrix4x4f::identity);
        mesh->SetBindposes(poses.data(), 20);
        Rig rig = NewRig(mesh, 20);
        rig.renderer->BecameVisible();

        const std::size_t before = Draws();
        LogCapture log;
        rig.renderer->Render(0, PositionBindings());
        rig.renderer->Render(0, PositionBindings());
        const std::string message = "Number of bind poses doesn't match number of bones in skinned mesh.";
        if (largest == 19)
        {
            EXPECT_EQ(Draws(), before + 2);
            EXPECT_FALSE(log.Holds(message, kSource)) << log.Text();
        }
        else
        {
            EXPECT_EQ(Draws(), before);
            EXPECT_EQ(log.Count(message, kSource), 2u) << log.Text();
        }
    }
}

TEST_F(SkinnedMeshRendererTest, MeshWithoutSkinIsNotDrawn)
{
    Rig rig = NewRig(NewMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}}));
    LogCapture log;
    rig.renderer->Render(0, PositionBindings());
    EXPECT_EQ(Draws(), 0u);
    EXPECT_TRUE(log.Holds("SkinnedMeshRenderer requires a mesh with skinning information.", kSource)) << log.Text();
}

TEST_F(SkinnedMeshRendererTest, QualityZeroTakesTheQualityLevelsBoneCount)
{
    Rig rig = NewRig(NewSkinnedStrip());
    QualitySettings* quality = m_Quality.Make(kQualitySettingsSlot);
    quality->Reset();
    quality->AssignBlendWeights(2);
    EXPECT_EQ(rig.renderer->GetBonesPerVertex(), 2);
    rig.renderer->SetQuality(1);
    EXPECT_EQ(rig.renderer->GetBonesPerVertex(), 1);

    // Two bones per vertex: the skin's two strongest, renormalised.
    rig.renderer->SetQuality(0);
    Mesh* mesh = rig.renderer->GetCachedMesh();
    std::vector<BoneInfluence> skin(8, BoneInfluence{{0.25f, 0.5f, 0.25f, 0}, {0, 1, 0, 0}});
    ASSERT_TRUE(mesh->SetBoneWeights(skin.data(), 8));
    rig.bones[1]->SetLocalPosition(Vector3f(0, 3, 0));
    rig.renderer->BecameVisible();
    rig.renderer->Render(0, PositionBindings());
    // Weights 0.25 and 0.5 become 1/3 and 2/3: the vertex rises by 2.
    EXPECT_NEAR(SkinnedPositions(*rig.renderer)[0].y, -0.1f + 2.0f, 1e-5f);
}

TEST_F(SkinnedMeshRendererTest, BoundsFollowTheBonesOnlyWhenUpdatedOffscreen)
{
    Rig rig = NewRig(NewSkinnedStrip());
    AABB box;
    rig.renderer->GetWorldAABB(box);
    EXPECT_NEAR(box.GetMax().x, 0.75f, 1e-5f);

    // The stored box, computed from the bones once, follows the root only.
    rig.bones[1]->SetLocalPosition(Vector3f(100, 0, 0));
    rig.renderer->TransformChanged();
    rig.renderer->GetWorldAABB(box);
    EXPECT_NEAR(box.GetMax().x, 0.75f, 1e-5f);
    rig.root->SetLocalPosition(Vector3f(0, 10, 0));
    rig.renderer->GetWorldAABB(box);
    EXPECT_NEAR(box.m_Center.y, 10.0f, 1e-4f);

    // Updated offscreen: a bone moved far away moves the world box at once.
    rig.renderer->SetUpdateWhenOffscreen(true);
    rig.renderer->GetWorldAABB(box);
    EXPECT_NEAR(box.GetMax().x, 100.75f, 1e-3f);
    EXPECT_NEAR(rig.renderer->GetLocalBounds().GetMax().x, 100.75f, 1e-3f);
    // Such a renderer queues itself again at every drain, so its node follows the bones each frame.
    UpdateQueuedRenderers();
    EXPECT_TRUE(rig.renderer->IsInUpdateList());

    // Bounds set by code are kept.
    rig.renderer->SetUpdateWhenOffscreen(false);
    const AABB chosen(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    rig.renderer->SetLocalBounds(chosen);
    EXPECT_EQ(rig.renderer->GetLocalBounds().m_Center, chosen.m_Center);
}

TEST_F(SkinnedMeshRendererTest, RootBonePlacesTheDrawWithoutItsScale)
{
    Rig rig = NewRig(NewSkinnedStrip());
    // A mirrored root keeps only the mirroring bit for the draw.
    rig.root->SetLocalScale(Vector3f(-1, 1, 1));
    rig.renderer->TransformChanged();
    EXPECT_EQ(rig.renderer->GetTransformInfo().transformType, int(kTransformOddNegativeScale));

    // A uniformly scaled root: the matrix is rigid, the bounds carry the scale.
    rig.root->SetLocalScale(Vector3f(2, 2, 2));
    rig.root->SetLocalPosition(Vector3f(5, 0, 0));
    rig.renderer->TransformChanged();
    const TransformInfo& info = rig.renderer->GetTransformInfo();
    EXPECT_EQ(info.transformType, 0);
    EXPECT_NEAR(info.worldMatrix.GetAxisX().x, 1.0f, 1e-6f);
    EXPECT_NEAR(info.worldMatrix.GetPosition().x, 5.0f, 1e-6f);
    EXPECT_NEAR(info.worldAABB.GetMax().x, 5.0f + 1.5f, 1e-4f);
    EXPECT_NEAR(info.worldAABB.GetMin().x, 5.0f - 1.5f, 1e-4f);

    // The vertices carry the scale instead: skinned in the root's rigid space.
    rig.renderer->BecameVisible();
    rig.renderer->Render(0, PositionBindings());
    EXPECT_NEAR(SkinnedPositions(*rig.renderer)[5].x, 1.5f, 1e-5f);
}

// Many renderers in one batch on four workers: each buffer holds its own bones' pose.
TEST_F(SkinnedMeshRendererTest, FrameBatchOnWorkerThreadsSkinsEveryVisibleRenderer)
{
    CreateJobScheduler(4);
    std::vector<Rig> rigs;
    for (int i = 0; i < 16; ++i)
    {
        rigs.push_back(NewRig(NewSkinnedStrip()));
        rigs.back().bones[1]->SetLocalPosition(Vector3f(0, float(i), 0));
        rigs.back().renderer->BecameVisible();
    }
    EXPECT_EQ(SkinnedMeshRenderer::CountSkinList(), 16u);
    SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kFrameGroup);
    DestroyJobScheduler();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FALSE(rigs[i].renderer->NeedsSkinning());
        const std::vector<Vector3f> positions = SkinnedPositions(*rigs[i].renderer);
        ASSERT_EQ(positions.size(), 8u);
        EXPECT_EQ(positions[6], Vector3f(0.75f, 0.1f + float(i), 0)) << i;
    }
    // Destroyed renderers leave the list.
    DestroyObjectsOfClassForTests(kClassIDSkinnedMeshRenderer);
    EXPECT_EQ(SkinnedMeshRenderer::CountSkinList(), 0u);
}

namespace
{
class SkinnedMeshRendererGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                                &RegisterClass_SkinnedMeshRenderer, &RegisterClass_Mesh, &RegisterClass_Material,
                                &RegisterClass_Shader});
        StartTestMessageHandling();
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        CleanupAllClassRecords();
        ShaderGLTest::TearDown();
    }
};
} // namespace

// A strip on two bones, the second turned by 90 degrees about z at the origin: the right half stands up. The covered
// pixels are those of the bent geometry worked out here. No edge passes through a pixel centre.
TEST_F(SkinnedMeshRendererGLTest, StripOnTwoBonesCoversTheBentGeometrysPixels)
{
    Rig rig = NewRig(NewSkinnedStrip(-0.75f, 0.75f, 0.1f));
    Material* material = SolidColourMaterial("1, 0, 0, 1");
    rig.renderer->SetMaterial(PPtr<Material>(material), 0);
    const float half = float(std::numbers::pi) / 4.0f;
    rig.bones[1]->SetLocalRotation(Quaternionf(0, 0, std::sin(half), std::cos(half)));

    ClearSurface();
    LoadClipSpaceCamera();
    const TransformInfo& info = rig.renderer->GetTransformInfo();
    m_Device->SetWorldMatrixAndKind(info.worldMatrix.GetPtr(), info.transformType);
    rig.renderer->BecameVisible();
    const VertexChannelBindings* bindings = material->SetPass(0, 0, false);
    ASSERT_NE(bindings, nullptr);
    rig.renderer->Render(0, *bindings);

    // The left quad stays; the right one, from x 0 to 0.75 and y -0.1 to 0.1, turns into x -0.1 to 0.1, y 0 to 0.75.
    EXPECT_TRUE(ShowsRects(
        ReadSurface(), {{-0.75f, -0.1f, 0.0f, 0.1f, {255, 0, 0, 255}}, {-0.1f, 0.0f, 0.1f, 0.75f, {255, 0, 0, 255}}}));
}

TEST_F(SkinnedMeshRendererTest, StoredFormRoundTripsAndReadsTheOldMeshName)
{
    Mesh* mesh = NewSkinnedStrip();
    Rig rig = NewRig(mesh);
    rig.renderer->SetQuality(2);
    rig.renderer->SetRootBone(PPtr<Transform>(rig.bones[0]));
    rig.renderer->SetLocalBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    const RoundTrip<SkinnedMeshRenderer> trip =
        RoundTripThroughEveryReader(*rig.renderer, [] { return NewResetObject<SkinnedMeshRenderer>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "SkinnedMeshRenderer");
    EXPECT_EQ(tree.m_Version, 2);
    const struct
    {
        const char* name;
        const char* type;
        UInt32 metaFlags;
    } fields[] = {{"m_Quality", "int", 0x800}, {"m_UpdateWhenOffscreen", "bool", 0x800}, {"m_Mesh", "PPtr<Mesh>", 0},
                  {"m_Bones", "vector", 1},    {"m_RootBone", "PPtr<Transform>", 0},     {"m_AABB", "AABB", 0},
                  {"m_DirtyAABB", "bool", 1}};
    // In this order, right after the renderer's own fields.
    auto previous = tree.m_Children.end();
    for (const auto& field : fields)
    {
        auto child = std::find_if(tree.m_Children.begin(), tree.m_Children.end(),
                                  [&](const TypeTree& node) { return node.m_Name == field.name; });
        ASSERT_NE(child, tree.m_Children.end()) << field.name;
        EXPECT_EQ(child->m_Type, field.type) << field.name;
        EXPECT_EQ(child->m_MetaFlags & ~UInt32(kAlignAfter), field.metaFlags) << field.name;
        if (previous != tree.m_Children.end())
        {
            EXPECT_EQ(std::prev(child), previous) << field.name;
        }
        previous = child;
    }
    trip.ForEachCopy(
        [&](SkinnedMeshRenderer& read, Reader reader)
        {
            SCOPED_TRACE(NameOf(reader));
            EXPECT_EQ(read.GetQuality(), 2);
            EXPECT_EQ(read.GetSharedMesh().GetInstanceID(), mesh->GetInstanceID());
            ASSERT_EQ(read.GetBones().size(), 2u);
            EXPECT_EQ(read.GetBones()[1].GetInstanceID(), rig.bones[1]->GetInstanceID());
            EXPECT_EQ(read.GetRootBone().GetInstanceID(), rig.bones[0]->GetInstanceID());
            EXPECT_EQ(read.GetLocalBounds().m_Extent, Vector3f(4, 5, 6));
        });

    // Older files name the mesh "m_LodMesh".
    TypeTree old = tree;
    for (TypeTree& child : old.m_Children)
        if (child.m_Name == "m_Mesh")
            child.m_Name = "m_LodMesh";
    SkinnedMeshRenderer* read = NewResetObject<SkinnedMeshRenderer>();
    EXPECT_TRUE(SafeRead(*read, old, trip.stored.bytes));
    EXPECT_EQ(read->GetSharedMesh().GetInstanceID(), mesh->GetInstanceID());
}
