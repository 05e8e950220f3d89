// Bones driven by the animation component are skinned with the pose of the same frame: the frame's animation
// update, then the frame's skinning batch, as the player loop runs them.

#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Shaders/Material.h"

#include <cmath>
#include <numbers>

namespace
{
class AnimatedSkinningTest : public anitest::AnimationTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Renderer();
        RegisterClass_SkinnedMeshRenderer();
        RegisterClass_Mesh();
        RegisterClass_Material();
    }
    void SetUp() override
    {
        anitest::AnimationTest::SetUp();
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        anitest::AnimationTest::TearDown();
        DestroyGfxDevice();
    }
};

// Two quads along x, the left on bone 0 and the right (vertices 4 to 7) on bone 1, bind poses the identity.
Mesh* NewStrip()
{
    const Vector3f positions[8] = {{-1, -0.1f, 0}, {0, -0.1f, 0}, {0, 0.1f, 0}, {-1, 0.1f, 0},
                                   {0, -0.1f, 0},  {1, -0.1f, 0}, {1, 0.1f, 0}, {0, 0.1f, 0}};
    const UInt32 indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetVertices(positions, 8);
    mesh->SetIndicesForScript(indices, 12, 0, false);
    BoneInfluence skin[8] = {};
    for (int v = 0; v < 8; ++v)
    {
        skin[v].weight[0] = 1.0f;
        skin[v].boneIndex[0] = v < 4 ? 0 : 1;
    }
    EXPECT_TRUE(mesh->SetBoneWeights(skin, 8));
    const Matrix4x4f poses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    mesh->SetBindposes(poses, 2);
    return mesh;
}
} // namespace

TEST_F(AnimatedSkinningTest, AnimatedBonesAreSkinnedInTheSameFrame)
{
    // Over one second the right bone turns a quarter about z.
    AnimationClip* clip = anitest::NewClip("Bend");
    const float s = std::sin(0.25f * std::numbers::pi_v<float>);
    anitest::AddCurve(*clip, "Right", kClassIDTransform, "m_LocalRotation.x", {{0, 0}, {1, 0}});
    anitest::AddCurve(*clip, "Right", kClassIDTransform, "m_LocalRotation.y", {{0, 0}, {1, 0}});
    anitest::AddCurve(*clip, "Right", kClassIDTransform, "m_LocalRotation.z", {{0, 0}, {1, s}});
    anitest::AddCurve(*clip, "Right", kClassIDTransform, "m_LocalRotation.w", {{0, 1}, {1, s}});
    anitest::Hierarchy rig = anitest::NewAnimatedHierarchy("Strip", {"Left", "Right"}, {clip}, clip);
    auto* renderer = NewResetObject<SkinnedMeshRenderer>();
    rig.root->AttachComponent(*renderer);
    renderer->SetSharedMesh(PPtr<Mesh>(NewStrip()));
    SkinnedMeshRenderer::BoneArray bones(kMemRenderer);
    bones.push_back(PPtr<Transform>(&rig.Bone("Left")));
    bones.push_back(PPtr<Transform>(&rig.Bone("Right")));
    renderer->SetBones(bones);
    renderer->BecameVisible();

    RunFrame(1.0);
    SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kFrameGroup);

    VBO* vbo = renderer->GetSkinnedVBO();
    ASSERT_NE(vbo, nullptr);
    VBOVertexInput layout;
    ASSERT_TRUE(vbo->MapVertexStream(layout));
    const auto* bytes = static_cast<const UInt8*>(layout.channels[kVertexChannelPosition]);
    ASSERT_NE(bytes, nullptr);
    const Vector3f tip = *reinterpret_cast<const Vector3f*>(bytes + 5 * std::size_t(layout.stride));
    const Vector3f left = *reinterpret_cast<const Vector3f*>(bytes + 0 * std::size_t(layout.stride));
    vbo->UnmapVertexStream();
    // (1, -0.1) turned a quarter about z; the left quad stays.
    EXPECT_NEAR(tip.x, 0.1f, 1e-4f);
    EXPECT_NEAR(tip.y, 1.0f, 1e-4f);
    EXPECT_NEAR(left.x, -1.0f, 1e-6f);
}
