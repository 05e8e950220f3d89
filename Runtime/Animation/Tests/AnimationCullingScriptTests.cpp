// A component culled by its renderers or its bounds catches up inside the camera's cull, where its events run real
// scripts: a script that destroys the component, or the game object holding the renderer that was just seen, is safe.

#include "Runtime/Animation/Tests/AnimationComponentScriptTestSupport.h"
#include "Runtime/Animation/Tests/AnimationCullingTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"

#include <string>

namespace
{
SInt32 s_RootID = 0;

GameObject* Root(MonoString* = nullptr)
{
    Object* object = Object::FindByInstanceID(s_RootID);
    return object != nullptr ? static_cast<GameObject*>(object) : nullptr;
}

// The scripts' Actor behaviour on a root that draws a cube and animates itself, seen by a camera at the origin
// looking along +z; the script's calls act on that root whatever name they are given.
class AnimationCullingScriptTest : public anitest::ComponentScriptTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartComponentScripts(&Root));
        // Bindings drop their targets through it when a bound component is destroyed, as in the player.
        m_Notifications.Make(kNotificationManagerSlot);
        m_View.Start();
        m_Camera = m_View.camera;
    }
    void RegisterMoreClasses() override
    {
        ComponentScriptTest::RegisterMoreClasses();
        anitest::CullingClasses();
    }
    void TearDown() override
    {
        s_RootID = 0;
        m_View.Stop();
        m_Notifications.Reset();
        StopComponentScripts();
        DestroyGfxDevice();
    }

    // The root at z = 10 with a cube renderer, the Actor script and a component culled by its renderers or by its own
    // bounds playing a clip over (0, 1) whose event at 0.5 calls the function.
    Animation& NewSeenActor(const char* function, int cullingType)
    {
        AnimationClip* clip = anitest::NewClip("Act", kWrapModeOnce);
        AnimationCurve line;
        line.AddKey(Keyframe(0.0f, 0.0f, 1.0f, 1.0f));
        line.AddKey(Keyframe(1.0f, 1.0f, 1.0f, 1.0f));
        clip->SetCurve(EngineString(), kClassIDTransform, PPtr<MonoScript>(), EngineString("m_LocalPosition.y"), &line);
        AnimationEvent event;
        event.time = 0.5f;
        event.functionName = function;
        event.data = "Root";
        clip->AddEvent(event);
        anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {}, {clip}, clip, true, false);
        h.Root().SetLocalPosition(Vector3f(0.0f, 0.0f, 10.0f));
        if (cullingType == Animation::kCulling_BasedOnUserBounds)
            h.animation->SetLocalBounds(AABB(Vector3f::zero, Vector3f(1.0f, 1.0f, 1.0f)));
        else
            h.animation->SetCullingType(cullingType);
        auto* renderer = NewResetObject<MeshRenderer>();
        h.root->AttachComponent(*renderer);
        renderer->SetSharedMesh(PPtr<Mesh>(
            rendertest::NewMesh({{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}}, {{0, 1, 2}})));
        AttachTestScript(*h.root, NewTestScript("AnimationComponentScripts.dll", "AnimationComponentScripts", "Actor"));
        h.root->MakeActive();
        s_RootID = h.root->GetInstanceID();
        UpdateQueuedRenderers();
        return *h.animation;
    }

    void CullFrame(double time)
    {
        m_Time->SetTime(time);
        m_View.Cull();
    }

    ScopedManager<NotificationManager> m_Notifications;
    anitest::CullingScene m_View;
    Camera* m_Camera = nullptr;
};
} // namespace

TEST_F(AnimationCullingScriptTest, EventsOfTheCatchUpUpdateMayDestroyWhatWasSeen)
{
    const struct
    {
        const char* function;
        const char* trace;
        bool rootSurvives;
    } cases[] = {
        {"Mark", "Root", true},
        {"DestroyAnimation", "destroy:Root", true},
        {"DestroyObject", "destroyObject:Root", false},
        {"RemoveClips", "removeClips:Root", true},
    };
    for (const auto& c : cases)
        for (int cullingType : {Animation::kCulling_BasedOnRenderers, Animation::kCulling_BasedOnUserBounds})
        {
            SCOPED_TRACE(std::string(c.function) + " culled by type " + std::to_string(cullingType));
            m_Time->ResetTime();
            Animation& animation = NewSeenActor(c.function, cullingType);
            ASSERT_FALSE(animation.IsInManager());
            CullFrame(0.75);
            EXPECT_EQ(TakeTrace(), c.trace);
            EXPECT_EQ(Root() != nullptr, c.rootSurvives);
            // The frame goes on: the scene and the manager reach nothing that is gone.
            m_Manager->Update();
            CullFrame(1.0);
            if (GameObject* root = Root())
            {
                // Sampled once, at the time of the cull.
                if (c.trace == std::string("Root"))
                {
                    EXPECT_FLOAT_EQ(root->FindComponent<Transform>()->GetLocalPosition().y, 0.75f);
                }
                DestroyObjectImmediately(root);
            }
            UpdateQueuedRenderers();
        }
}

// The renderer was seen in an earlier frame, so only the animation's update in this cull can have destroyed it: the
// camera's output must not keep it.
TEST_F(AnimationCullingScriptTest, AnAnimationShownByItsBoundsMayDestroyARendererSeenBefore)
{
    Animation& animation = NewSeenActor("DestroyObject", Animation::kCulling_BasedOnUserBounds);
    animation.SetLocalBounds(AABB(Vector3f(0.0f, 0.0f, -50.0f), Vector3f(1.0f, 1.0f, 1.0f)));
    CullFrame(0.25);
    ASSERT_EQ(m_Camera->GetCullOutput()->visible.size(), 1u);
    ASSERT_FALSE(animation.IsInManager());

    animation.SetLocalBounds(AABB(Vector3f::zero, Vector3f(1.0f, 1.0f, 1.0f)));
    CullFrame(0.75);
    EXPECT_EQ(TakeTrace(), "destroyObject:Root");
    EXPECT_EQ(Root(), nullptr);
    EXPECT_EQ(m_Camera->GetCullOutput()->visible.size(), 0u);
}
