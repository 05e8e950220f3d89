// Animation culling against a real scene and camera: the component animates while the renderers below it (type 1) or
// its bounds (types 2 and 3) are seen, catches up at once when it becomes visible during a cull, and keeps its last
// pose while nothing sees it.

#include "Runtime/Animation/Tests/AnimationCullingTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr int kWrapLoop = 2;

// A camera at the origin looking along +z (60 degrees, near 0.3, far 100) over a scene, and animated roots whose clip
// moves the bone "Marker" (which draws nothing) along x at one unit per second, so its x tells the time of the last
// sample.
class AnimationCullingTest : public anitest::AnimationTest
{
protected:
    void RegisterMoreClasses() override { anitest::CullingClasses(); }
    void SetUp() override
    {
        AnimationTest::SetUp();
        m_View.Start();
        m_Cube = litscene::NewUnitCube();
        m_Camera = m_View.camera;
        m_Camera->SetFov(60.0f);
        m_Camera->SetNear(0.3f);
        m_Camera->SetFar(100.0f);
    }
    void TearDown() override
    {
        m_View.Stop();
        AnimationTest::TearDown();
        DestroyGfxDevice();
    }

    static AnimationClip* NewMarkerClip()
    {
        AnimationClip* clip = anitest::NewClip("Move", kWrapLoop);
        AnimationCurve line;
        line.AddKey(Keyframe(0.0f, 0.0f, 1.0f, 1.0f));
        line.AddKey(Keyframe(10.0f, 10.0f, 1.0f, 1.0f));
        clip->SetCurve(EngineString("Marker"), kClassIDTransform, PPtr<MonoScript>(), EngineString("m_LocalPosition.x"),
                       &line);
        return clip;
    }

    // An inactive root at the position with the bones "Marker" and those named, playing the marker clip on its
    // activation, culled by the type.
    anitest::Hierarchy NewRoot(const char* name, const Vector3f& position, int cullingType,
                               std::initializer_list<const char*> bones = {})
    {
        AnimationClip* clip = NewMarkerClip();
        anitest::Hierarchy hierarchy = anitest::NewAnimatedHierarchy(name, {"Marker"}, {clip}, clip, true, false);
        for (const char* bone : bones)
        {
            GameObject* gameObject = anitest::NewBone(bone, &hierarchy.Root());
            hierarchy.bones.emplace(bone, gameObject->FindComponent<Transform>());
        }
        hierarchy.Root().SetLocalPosition(position);
        hierarchy.animation->SetCullingType(cullingType);
        return hierarchy;
    }
    // A cube renderer on the bone's game object.
    MeshRenderer* AddRenderer(Transform& bone)
    {
        auto* renderer = NewResetObject<MeshRenderer>();
        bone.GetGameObject().AttachComponent(*renderer);
        renderer->SetSharedMesh(PPtr<Mesh>(m_Cube));
        return renderer;
    }
    // Activates the bones, then the root, and lets the renderers join the scene.
    static void Activate(const anitest::Hierarchy& hierarchy)
    {
        for (auto& [path, bone] : hierarchy.bones)
            bone->GetGameObject().MakeActive();
        hierarchy.root->MakeActive();
        UpdateQueuedRenderers();
    }

    // One onscreen frame of the camera at the time: last frame's visibility ends, then the camera culls inside the
    // scene's bracket. The animation update of the frame is run apart (RunFrame).
    void CullFrame(double time)
    {
        m_Time->SetTime(time);
        m_View.Cull();
    }

    static float MarkerX(const anitest::Hierarchy& hierarchy) { return hierarchy.Bone("Marker").GetLocalPosition().x; }

    anitest::CullingScene m_View;
    Mesh* m_Cube = nullptr;
    Camera* m_Camera = nullptr;
};

TEST_F(AnimationCullingTest, RendererCullingCatchesUpWhenSeenAndFreezesWhenNot)
{
    anitest::Hierarchy h = NewRoot("Root", Vector3f(0.0f, 0.0f, 10.0f), Animation::kCulling_BasedOnRenderers, {"Body"});
    AddRenderer(h.Bone("Body"));
    Activate(h);
    Animation& animation = *h.animation;
    EXPECT_FALSE(animation.IsVisible());
    EXPECT_FALSE(animation.IsInManager());
    RunFrame(0.5);
    EXPECT_EQ(MarkerX(h), 0.0f);

    // Seen during the cull: updated there and then, with the current game time.
    CullFrame(1.0);
    EXPECT_TRUE(animation.IsVisible());
    EXPECT_TRUE(animation.IsInManager());
    EXPECT_FLOAT_EQ(MarkerX(h), 1.0f);
    RunFrame(2.0);
    EXPECT_FLOAT_EQ(MarkerX(h), 2.0f);

    // Out of view: the renderer becomes invisible at the start of the frame after the first that missed it.
    h.Root().SetLocalPosition(Vector3f(0.0f, 0.0f, -10.0f));
    CullFrame(2.0);
    EXPECT_TRUE(animation.IsInManager());
    CullFrame(3.0);
    EXPECT_FALSE(animation.IsVisible());
    EXPECT_FALSE(animation.IsInManager());
    RunFrame(4.0);
    EXPECT_FLOAT_EQ(MarkerX(h), 2.0f);
}

TEST_F(AnimationCullingTest, OneVisibleRendererKeepsTheComponentAnimating)
{
    anitest::Hierarchy h =
        NewRoot("Root", Vector3f(0.0f, 0.0f, 10.0f), Animation::kCulling_BasedOnRenderers, {"Body", "Tail"});
    AddRenderer(h.Bone("Body"));
    AddRenderer(h.Bone("Tail"));
    Activate(h);
    CullFrame(1.0);
    ASSERT_TRUE(h.animation->IsInManager());

    h.Bone("Tail").SetLocalPosition(Vector3f(0.0f, 0.0f, -30.0f));
    CullFrame(2.0);
    CullFrame(3.0); // the tail goes invisible here
    EXPECT_TRUE(h.animation->IsVisible());
    EXPECT_TRUE(h.animation->IsInManager());
}

TEST_F(AnimationCullingTest, WithoutRenderersTypeOneNeverAnimates)
{
    anitest::Hierarchy h = NewRoot("Root", Vector3f(0.0f, 0.0f, 10.0f), Animation::kCulling_BasedOnRenderers);
    LogCapture log;
    Activate(h);
    for (double time : {1.0, 2.0, 3.0})
    {
        CullFrame(time);
        RunFrame(time);
    }
    EXPECT_FALSE(h.animation->IsVisible());
    EXPECT_FALSE(h.animation->IsInManager());
    EXPECT_EQ(MarkerX(h), 0.0f);
    EXPECT_EQ(log.Entries(), 0u);
}

TEST_F(AnimationCullingTest, TheSecondComponentToClaimARendererStopsCulling)
{
    // "Outer" holds "Inner", which has its own component and the renderer "Inner/Body".
    anitest::Hierarchy outer =
        NewRoot("Outer", Vector3f(0.0f, 0.0f, -10.0f), Animation::kCulling_BasedOnRenderers, {"Inner"});
    Transform& inner = outer.Bone("Inner");
    AnimationClip* innerClip = NewMarkerClip();
    Animation* innerAnimation = anitest::AddAnimation(inner.GetGameObject(), {innerClip}, innerClip);
    innerAnimation->SetCullingType(Animation::kCulling_BasedOnRenderers);
    GameObject* body = anitest::NewBone("Body", &inner);
    MeshRenderer* renderer = AddRenderer(*body->FindComponent<Transform>());
    body->MakeActive();

    LogCapture log;
    Activate(outer); // "Inner" sets up first, then "Outer"
    EXPECT_EQ(renderer->GetCullingAnimation(), innerAnimation);
    EXPECT_EQ(innerAnimation->GetCullingType(), Animation::kCulling_BasedOnRenderers);
    EXPECT_EQ(outer.animation->GetCullingType(), Animation::kCulling_AlwaysAnimate);
    EXPECT_TRUE(outer.animation->IsInManager());
    EXPECT_FALSE(innerAnimation->IsInManager());
    const std::string text = log.Text();
    EXPECT_NE(text.find("Multiple visibility culling animations in the same hierarchy, animation culling for "
                        "animation component in Outer will be turned off."),
              std::string::npos)
        << text;
    EXPECT_EQ(log.Entries(), 1u);
}

TEST_F(AnimationCullingTest, BoundsCullingFollowsTheScenesCameras)
{
    struct Case
    {
        int cullingType;
        const char* name;
    };
    for (const Case& c : {Case{Animation::kCulling_BasedOnClipBounds, "clip bounds"},
                          Case{Animation::kCulling_BasedOnUserBounds, "user bounds"}})
    {
        SCOPED_TRACE(c.name);
        m_Time->SetTime(0.0);
        anitest::Hierarchy h = NewRoot("Root", Vector3f(0.0f, 0.0f, 10.0f), Animation::kCulling_AlwaysAnimate);
        Animation& animation = *h.animation;
        const AABB box(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
        if (c.cullingType == Animation::kCulling_BasedOnClipBounds)
        {
            animation.GetClip()->SetBounds(box);
            animation.SetCullingType(Animation::kCulling_BasedOnClipBounds);
        }
        else
            animation.SetLocalBounds(box);
        EXPECT_EQ(animation.GetCullingType(), c.cullingType);
        EXPECT_EQ(animation.GetLocalBounds().m_Extent, box.m_Extent);
        EXPECT_TRUE(animation.GetSceneCullingLink().is_attached());
        Activate(h);
        EXPECT_FALSE(animation.IsInManager());

        CullFrame(1.0);
        EXPECT_TRUE(animation.IsVisible());
        EXPECT_TRUE(animation.IsInManager());
        EXPECT_FLOAT_EQ(MarkerX(h), 1.0f);

        h.Root().SetLocalPosition(Vector3f(0.0f, 0.0f, -10.0f));
        CullFrame(2.0);
        CullFrame(3.0); // the bracket of this frame tells what no camera saw in the last
        EXPECT_FALSE(animation.IsVisible());
        EXPECT_FALSE(animation.IsInManager());
        RunFrame(4.0);
        EXPECT_FLOAT_EQ(MarkerX(h), 1.0f);
        DestroyGameObjectHierarchy(*h.root);
    }
}

TEST_F(AnimationCullingTest, WorldCullingBoundsFollowTheTransform)
{
    anitest::Hierarchy h = NewRoot("Root", Vector3f(1.0f, 2.0f, 3.0f), Animation::kCulling_BasedOnClipBounds);
    h.Root().SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 3.14159265f / 2.0f));
    // No clip bounds set: a point at the Transform's position.
    AABB world = h.animation->GetWorldCullingBounds();
    EXPECT_NEAR(world.m_Center.x, 1.0f, 1e-5f);
    EXPECT_NEAR(world.m_Center.y, 2.0f, 1e-5f);
    EXPECT_NEAR(world.m_Center.z, 3.0f, 1e-5f);
    EXPECT_EQ(world.m_Extent, Vector3f::zero);

    // A quarter turn about y swaps the extents along x and z.
    h.animation->SetLocalBounds(AABB(Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 2.0f, 3.0f)));
    world = h.animation->GetWorldCullingBounds();
    EXPECT_NEAR(world.m_Center.x, 1.0f, 1e-5f);
    EXPECT_NEAR(world.m_Center.z, 3.0f - 1.0f, 1e-5f);
    EXPECT_NEAR(world.m_Extent.x, 3.0f, 1e-5f);
    EXPECT_NEAR(world.m_Extent.y, 2.0f, 1e-5f);
    EXPECT_NEAR(world.m_Extent.z, 1.0f, 1e-5f);
}

TEST_F(AnimationCullingTest, LocalBoundsSwitchRendererCullingToUserBounds)
{
    anitest::Hierarchy h = NewRoot("Root", Vector3f(0.0f, 0.0f, 10.0f), Animation::kCulling_BasedOnRenderers, {"Body"});
    MeshRenderer* renderer = AddRenderer(h.Bone("Body"));
    Activate(h);
    ASSERT_EQ(renderer->GetCullingAnimation(), h.animation);

    h.animation->SetLocalBounds(AABB(Vector3f::zero, Vector3f(1.0f, 1.0f, 1.0f)));
    EXPECT_EQ(h.animation->GetCullingType(), Animation::kCulling_BasedOnUserBounds);
    EXPECT_EQ(renderer->GetCullingAnimation(), nullptr);
    EXPECT_TRUE(h.animation->GetSceneCullingLink().is_attached());
    // The renderer no longer decides: seen through its bounds alone.
    CullFrame(1.0);
    EXPECT_TRUE(h.animation->IsInManager());
}

TEST_F(AnimationCullingTest, AlwaysAnimateJoinsAtOnceEvenWhileInvisible)
{
    anitest::Hierarchy h = NewRoot("Root", Vector3f(0.0f, 0.0f, -10.0f), Animation::kCulling_BasedOnUserBounds);
    Activate(h);
    CullFrame(1.0);
    ASSERT_FALSE(h.animation->IsInManager());
    h.animation->SetCullingType(Animation::kCulling_AlwaysAnimate);
    EXPECT_FALSE(h.animation->GetSceneCullingLink().is_attached());
    EXPECT_TRUE(h.animation->IsInManager());
    RunFrame(2.0);
    EXPECT_FLOAT_EQ(MarkerX(h), 2.0f);
}

TEST_F(AnimationCullingTest, DestroyingTheOnlyVisibleRendererStopsTheUpdates)
{
    anitest::Hierarchy h = NewRoot("Root", Vector3f(0.0f, 0.0f, 10.0f), Animation::kCulling_BasedOnRenderers, {"Body"});
    MeshRenderer* renderer = AddRenderer(h.Bone("Body"));
    Activate(h);
    CullFrame(1.0);
    ASSERT_TRUE(h.animation->IsInManager());

    // Taken off its game object and destroyed without a deactivation: the scene is not asked to tell anyone.
    GameObject& body = renderer->GetGameObject();
    body.RemoveComponentAt(body.IndexOfComponent(renderer));
    DestroyObjectInstance(renderer);
    EXPECT_FALSE(h.animation->IsVisible());
    EXPECT_FALSE(h.animation->IsInManager());
    RunFrame(2.0);
    EXPECT_FLOAT_EQ(MarkerX(h), 1.0f);
    // The component forgot the renderer: a later set-up or cull does not reach it.
    CullFrame(3.0);
    EXPECT_FALSE(h.animation->IsInManager());
}
} // namespace
