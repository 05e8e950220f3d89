/*
 * Drives the render manager's camera loops, current camera, window rectangles, OnRenderObject
 * walk, queue renderables and main camera lookup, and reads shader warmup counts from the log. A
 * test camera shares its game object with a recorder, whose message handler notes the object's
 * name and then runs an action the test stored under that name. That lets a test enable, disable
 * or destroy cameras in the middle of a loop. OnRenderObject calls are logged in a similar way
 * through a hook table. The logs and actions are file-level state, so the fixture clears them
 * before a test starts. Warmup of real shaders has its own fixture with a script mapper and fixed
 * device capabilities.
 */
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/RenderManager.h"

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/TaggedGameObjects.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Gfx/GpuProgramTestDevice.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// The game objects whose cameras sent "OnPreRender", in order, and what a test does when one of them does.
std::vector<std::string> s_Rendered;
// The key is the game object's name, so two cameras with the same name would share an action. The
// actions capture locals of a test by reference and must not outlive it, which is why TearDown
// clears the map.
std::map<std::string, std::function<void()>> s_OnPreRender;

// Sits beside a camera and notes its "OnPreRender" under the game object's name.
class PreRenderRecorder : public StandIn<Component, 1210, "PreRenderRecorder", kConcreteClass, PreRenderRecorder>
{
public:
    using StandIn::StandIn;
    // The cast holds because SetUp registers this handler for the recorder's class ID alone.
    static void Record(Object* receiver, int, MessageArgument*)
    {
        const std::string name = static_cast<PreRenderRecorder*>(receiver)->ResolveGameObject()->GetName();
        // The name is logged before the action runs, so a camera is on record even if its action
        // disables it.
        s_Rendered.push_back(name);
        auto action = s_OnPreRender.find(name);
        if (action != s_OnPreRender.end())
            action->second();
    }
};

// A behaviour of the "OnRenderObject" list; what it does when called is the test's.
class RenderObjectWatcher : public StandIn<Behaviour, 1211, "RenderObjectWatcher", kConcreteClass, RenderObjectWatcher>
{
public:
    using StandIn::StandIn;
    // The list hooks are empty, so the watcher joins no update list by itself; the test links its
    // node by hand.
    void JoinUpdateLists() override {}
    void LeaveUpdateLists() override {}

    // The node lives inside the watcher and is destroyed with it, which is what lets a dying
    // watcher drop out of the list.
    ListNode<Behaviour> m_RenderObjectNode{this};
    std::string m_Name;
    std::function<void()> m_Action;
};

std::vector<std::string> s_RenderObjectCalls;
const RenderObjectHooks kRenderObjectHooks = {[](Behaviour& behaviour)
                                              {
                                                  // The cast relies on the tests putting nothing but
                                                  // RenderObjectWatcher nodes into the list.
                                                  auto& watcher = static_cast<RenderObjectWatcher&>(behaviour);
                                                  // Logged before the action, because the action may
                                                  // unlink or destroy this very watcher.
                                                  s_RenderObjectCalls.push_back(watcher.m_Name);
                                                  if (watcher.m_Action)
                                                      watcher.m_Action();
                                              }};

class RenderManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes first: the message handler below is tied to a class ID, and the
        // manager and cameras are objects of these classes.
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform, &RegisterClass_Behaviour, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_RenderManager, &RegisterClass_Camera,
                                &PreRenderRecorder::Register, &RenderObjectWatcher::Register});
        StartTestMessageHandling(
            []
            {
                // Connects the camera loop to the recorder: OnPreRender sent to a game object
                // arrives at the recorder beside its camera. The message carries no parameter, so
                // Record ignores its last two arguments.
                AddClassMessageHandler(PreRenderRecorder::kClassID, kOnPreRender, &PreRenderRecorder::Record,
                                       MessageIdentifier::kNoParameter);
            });
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        m_Manager.Make(kRenderManagerSlot);
        s_Rendered.clear();
        s_OnPreRender.clear();
        s_RenderObjectCalls.clear();
    }
    void TearDown() override
    {
        // Dropped before any cleanup, since the actions refer to locals of a test body that has
        // already returned.
        s_OnPreRender.clear();
        // The hook table is installed globally, so it is taken out here even though one test alone
        // sets it.
        SetRenderObjectHooks(nullptr);
        // Roughly the reverse of SetUp: the manager, then leftover objects, then the device, and
        // the class records last because the objects belong to registered classes.
        m_Manager.Reset();
        DestroyLeftoverObjectsForTests();
        DestroyGfxDevice();
        CleanupAllClassRecords();
    }

    // An enabled camera of the depth on its own active game object, with a recorder beside it.
    Camera* NewCamera(const char* name, float depth, bool enabled = true, UInt32 tag = 0)
    {
        GameObject* gameObject = NewTestGameObject(name, true);
        gameObject->SetTag(tag);
        Attach<Transform>(*gameObject);
        Attach<PreRenderRecorder>(*gameObject);
        auto* camera = static_cast<Camera*>(
            Object::CreateObjectOfClass(Camera::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        camera->SetDepth(depth);
        camera->SetEnabled(enabled);
        // Attached last, once the depth and enabled state are set, to an object that already has
        // its transform and recorder. The manager therefore first meets the camera with its final
        // values.
        gameObject->AttachComponent(*camera);
        return camera;
    }
    template <class T> T* Attach(GameObject& gameObject)
    {
        T* component = NewResetObject<T>();
        gameObject.AttachComponent(*component);
        return component;
    }
    // One frame's camera loops; the game objects whose cameras rendered, in order.
    std::vector<std::string> Frame()
    {
        // Cleared on entry so the result holds this frame alone. The offscreen loop runs before
        // the onscreen loop, and names from both would appear in that order.
        s_Rendered.clear();
        m_Manager->DrawOffscreenCameras();
        m_Manager->DrawOnscreenCameras();
        return s_Rendered;
    }
    static std::string NameOf(const Camera* camera)
    {
        // "none" stands for a null camera, so a wrong result gives a readable mismatch instead of
        // a null dereference.
        return camera != nullptr ? std::string(camera->ResolveGameObject()->GetName()) : "none";
    }

    ScopedManager<RenderManager> m_Manager;
};

TEST_F(RenderManagerTest, RenderTexturesAskForTheCurrentViewportAndCameraSize)
{
    // Going back to the back buffer restores the render manager's current viewport.
    const int viewport[4] = {3, 5, 70, 40};
    // Writes straight into the manager's array, with four different numbers so that exchanged
    // entries would not pass.
    std::copy(viewport, viewport + 4, m_Manager->GetCurrentViewportWritable());
    RenderTexture::SetActive(nullptr);
    // Zeroed first, so a GetViewport that wrote nothing would fail the comparison.
    int deviceViewport[4] = {};
    CurrentGfxDevice().GetViewport(deviceViewport);
    EXPECT_EQ(std::vector<int>(deviceViewport, deviceViewport + 4), std::vector<int>(viewport, viewport + 4));

    // Temporaries of size -1 take the current camera's pixel size; without a current camera there is none.
    const RenderTextureHooks* hooks = GetRenderTextureHooks();
    // An assertion rather than an expectation, because the calls below go through this pointer.
    ASSERT_NE(hooks, nullptr);
    float width = 0.0f, height = 0.0f;
    m_Manager->SetCurrentCamera(nullptr);
    EXPECT_FALSE(hooks->GetCurrentCameraPixelSize(width, height));
    Camera* camera = NewCamera("camera", 0.0f);
    m_Manager->SetCurrentCamera(camera);
    ASSERT_TRUE(hooks->GetCurrentCameraPixelSize(width, height));
    EXPECT_EQ(width, camera->GetPixelRect().width);
    EXPECT_EQ(height, camera->GetPixelRect().height);
}

TEST_F(RenderManagerTest, CamerasRenderByDepthAndEqualDepthsInTheOrderAdded)
{
    // "behind" is added second but has depth -1, so it comes ahead of both cameras at depth 0.
    // Those two tie and keep the order of these calls.
    NewCamera("first", 0.0f);
    NewCamera("behind", -1.0f);
    NewCamera("second", 0.0f);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"behind", "first", "second"}));
    // The last camera walked stays current after the loop.
    EXPECT_EQ(NameOf(m_Manager->GetCurrentCamera()), "second");
    // None of these cameras was given a render target, so they are handled as onscreen cameras.
    EXPECT_TRUE(m_Manager->GetOffscreenCameras().empty());
}

TEST_F(RenderManagerTest, CameraListsChangeOnlyWhenTheLoopEnds)
{
    // The loop will start with silenced at depth 2 and driver at depth 0 in its list; woken, at
    // depth 1, is left out because it is disabled.
    Camera* woken = NewCamera("woken", 1.0f, false);
    Camera* silenced = NewCamera("silenced", 2.0f);
    NewCamera("driver", 0.0f);
    // During the driver's render one camera is enabled and a later one disabled.
    s_OnPreRender["driver"] = [&]
    {
        // Driver has the lowest depth and so renders first, which means both changes fall before
        // the turn either camera would have had.
        woken->SetEnabled(true);
        silenced->SetEnabled(false);
        EXPECT_TRUE(m_Manager->IsInsideCameraLoop());
    };
    // The enabled camera waits for the next frame; the disabled one is walked but neither culled nor rendered.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"driver"}));
    // The size is 2 as it was at the start, but the members differ: silenced has left and woken
    // has joined.
    EXPECT_EQ(m_Manager->GetOnscreenCameras().size(), 2u);
    // Without the action, the second frame depends solely on the changes already applied.
    s_OnPreRender.clear();
    EXPECT_EQ(Frame(), (std::vector<std::string>{"driver", "woken"}));
}

TEST_F(RenderManagerTest, RemovingTheCurrentCameraHandsOverToTheFirstOnscreenCamera)
{
    Camera* front = NewCamera("front", 0.0f);
    Camera* back = NewCamera("back", 1.0f);
    m_Manager->SetCurrentCamera(back);
    // Outside a loop the change takes effect at once: back leaves the list and front is the first
    // one remaining. Disabling front as well empties the list, so there is no current camera.
    back->SetEnabled(false);
    EXPECT_EQ(NameOf(m_Manager->GetCurrentCamera()), "front");
    front->SetEnabled(false);
    EXPECT_EQ(m_Manager->GetCurrentCamera(), nullptr);

    // A camera that leaves during its own render is still listed until the loop ends, yet never stays current.
    front->SetEnabled(true);
    back->SetEnabled(true);
    s_OnPreRender["front"] = [&]
    {
        // Front is still the first entry of the list at this moment, so the handover has to pass
        // over it and choose back.
        front->SetEnabled(false);
        EXPECT_EQ(NameOf(m_Manager->GetCurrentCamera()), "back");
    };
    EXPECT_EQ(Frame(), (std::vector<std::string>{"front", "back"}));
    // The removal held back during the loop has been carried out, leaving just back.
    EXPECT_EQ(m_Manager->GetOnscreenCameras().size(), 1u);

    // A camera destroyed during another's render leaves the list when the loop ends.
    front->SetEnabled(true);
    s_OnPreRender.clear();
    // Front has depth 0 and has already rendered when back, at depth 1, destroys its game object.
    // Both names therefore appear in this frame, and the pointer front must not be used after it.
    s_OnPreRender["back"] = [&] { DestroyObjectImmediately(front->ResolveGameObject()); };
    EXPECT_EQ(Frame(), (std::vector<std::string>{"front", "back"}));
    EXPECT_EQ(m_Manager->GetOnscreenCameras().size(), 1u);
    // Has to happen before the next frame, because the action would reach for front again and that
    // camera no longer exists.
    s_OnPreRender.clear();
    EXPECT_EQ(Frame(), (std::vector<std::string>{"back"}));
}

TEST_F(RenderManagerTest, WindowRectangleReachesOnscreenCameras)
{
    Camera* camera = NewCamera("camera", 0.0f);
    // With one rectangle the cameras render to the whole window, so the aspect becomes 200 / 100 =
    // 2.
    m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, 200.0f, 100.0f));
    EXPECT_EQ(m_Manager->GetCameraRenderingRect(), Rectf(0.0f, 0.0f, 200.0f, 100.0f));
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);
    // The second rectangle sets the camera area apart from the window. GetWindowRectAtOrigin drops
    // the position (10, 20) and keeps the size 64 by 32, while the cameras get 32 by 32.
    m_Manager->SetWindowRect(Rectf(10.0f, 20.0f, 64.0f, 32.0f), Rectf(0.0f, 0.0f, 32.0f, 32.0f));
    EXPECT_EQ(m_Manager->GetWindowRectAtOrigin(), Rectf(0.0f, 0.0f, 64.0f, 32.0f));
    EXPECT_EQ(m_Manager->GetCameraRenderingRect(), Rectf(0.0f, 0.0f, 32.0f, 32.0f));
}

TEST_F(RenderManagerTest, OnRenderObjectWalkSurvivesBehavioursThatUnlink)
{
    SetRenderObjectHooks(&kRenderObjectHooks);
    std::vector<RenderObjectWatcher*> watchers;
    // The nodes are appended in this order, which is also the call order. The indices below follow
    // it: 0 is self, 1 other, 2 victim and 3 plain.
    for (const char* name : {"self", "other", "victim", "plain"})
    {
        auto* watcher = static_cast<RenderObjectWatcher*>(
            Object::CreateObjectOfClass(RenderObjectWatcher::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        watcher->m_Name = name;
        m_Manager->GetOnRenderObjectList().Append(watcher->m_RenderObjectNode);
        watchers.push_back(watcher);
    }
    // These two actions cover both ways to break a walk. If it read the next node after the call,
    // self would lose the way by unlinking itself; if it stored the next node before the call,
    // other would leave it holding the unlinked victim.
    watchers[0]->m_Action = [&] { watchers[0]->m_RenderObjectNode.Unlink(); };
    watchers[1]->m_Action = [&] { watchers[2]->m_RenderObjectNode.Unlink(); };

    m_Manager->InvokeOnRenderObject();
    EXPECT_EQ(s_RenderObjectCalls, (std::vector<std::string>{"self", "other", "plain"}));
    s_RenderObjectCalls.clear();
    // Other unlinks victim a second time here, so unlinking a node that is in no list has to do
    // nothing.
    m_Manager->InvokeOnRenderObject();
    EXPECT_EQ(s_RenderObjectCalls, (std::vector<std::string>{"other", "plain"}));

    // A behaviour that dies during its call leaves the list on its own.
    watchers[3]->m_Action = [&] { DestroyObjectInstance(watchers[3]); };
    // The log is cleared once for two walks: the first gives "other" and "plain", and the second
    // gives just "other" because plain destroyed itself.
    s_RenderObjectCalls.clear();
    m_Manager->InvokeOnRenderObject();
    m_Manager->InvokeOnRenderObject();
    EXPECT_EQ(s_RenderObjectCalls, (std::vector<std::string>{"other", "plain", "other"}));
}

TEST_F(RenderManagerTest, QueueRenderablesKeepQueueThenInsertionOrder)
{
    struct Renderable : QueueRenderable
    {
        void Render() override {}
    } halo, projector, late;
    m_Manager->AddRenderable(3000, &halo);
    m_Manager->AddRenderable(2501, &projector);
    m_Manager->AddRenderable(3000, &late);
    // The same object may be registered under more than one queue; halo now has entries at 3000
    // and 4000.
    m_Manager->AddRenderable(4000, &halo);
    std::vector<QueueRenderable*> order;
    for (const auto& [queue, renderable] : m_Manager->GetRenderables())
        order.push_back(renderable);
    // Queue 2501 comes first, then the two entries at 3000 in the order they were added, then
    // 4000.
    EXPECT_EQ(order, (std::vector<QueueRenderable*>{&projector, &halo, &late, &halo}));
    // Removal goes by object and not by queue, so both halo entries go and the four entries shrink
    // to two.
    m_Manager->RemoveRenderable(&halo);
    ASSERT_EQ(m_Manager->GetRenderables().size(), 2u);
    EXPECT_EQ(m_Manager->GetRenderables().begin()->second, &projector);
}

TEST_F(RenderManagerTest, WarmupWithoutShadersReportsNothingWarmed)
{
    // The capture has to exist before the warmup runs, since the counts are reported through the
    // log.
    LogCapture log;
    WarmupAllShaders();
    // The expected text covers just the counts, so whatever follows them in the log line is not
    // checked.
    EXPECT_NE(log.Text().find("Shader warmup: 0 shaders 0 combinations "), std::string::npos) << log.Text();
}

// Builds shaders from source text under fixed device capabilities, so the passes and variants that
// count do not depend on the machine running the test.
class ShaderWarmupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_ScriptMapper});
        CreateGlobalPropertySheet();
        SetGfxDevice(TAVIX_NEW(GpuProgramTestDevice, kMemRenderer)(kGfxBackendOpenGL));
        // This is a reference to the global capabilities, so the changes below stay visible to
        // later tests until TearDown puts the saved copy back.
        DeviceCaps& caps = GetDeviceCaps();
        caps.supportsVertexPrograms = true;
        caps.supportsFragmentPrograms = true;
        caps.maxTextureImageUnits = 8;
        caps.hasFixedFunctionPipeline = true;
        caps.supportsRenderTextures = true;
        caps.npotSupport = 2;
        m_Mapper.Make(kScriptMapperSlot);
    }
    void TearDown() override
    {
        // The mapper goes before the shaders it names, and the shaders go before the device they
        // were set up on.
        m_Mapper.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        DestroyGfxDevice();
        GetDeviceCaps() = m_SavedCaps;
        CleanupLustrelGlobals();
        ResetClassRegistry();
    }
    Shader* NewShader(const char* name, const std::string& text)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        // The name is entered before the text is parsed. The map is changed directly, so the name
        // index must be rebuilt for lookups by name, such as a UsePass in another shader, to find
        // this shader.
        m_Mapper->GetMap().m_ObjectToName[PPtr<Shader>(shader)] = name;
        m_Mapper->RebuildNameIndex();
        // A parse failure prints the shader text and lets the test go on, so the count checked
        // later may fail as well.
        EXPECT_TRUE(shader->SetScript(EngineString(text.data(), text.size()))) << text;
        return shader;
    }

    ScopedManager<ScriptMapper> m_Mapper;
    // Initialised when the fixture is constructed, which gtest does before SetUp, so it holds the
    // capabilities as they were before the test changed them.
    const DeviceCaps m_SavedCaps = GetDeviceCaps();
};

// Each pass is drawn once per variant of its program (once without one); grab passes, and passes or programs that
// another shader shares, count nothing more.
TEST_F(ShaderWarmupTest, CountsEveryPassAndProgramVariantOnce)
{
    NewShader("Test/Warm", "Shader \"Test/Warm\" { SubShader {"
                           " Pass { Name \"FF\" Color (1,1,1,1) }"
                           " Pass { Program \"vp\" {"
                           "   SubProgram { Keywords { \"KW_A\" } \"!!ARBvp1.0 a\" }"
                           "   SubProgram { Keywords { \"KW_B\" } \"!!ARBvp1.0 b\" }"
                           "   SubProgram { Keywords { } \"!!ARBvp1.0 c\" } } }"
                           " GrabPass { } } }");
    // Needs Test/Warm to exist already, because UsePass refers to its pass FF by name.
    NewShader("Test/User", "Shader \"Test/User\" { SubShader { UsePass \"Test/Warm/FF\" Pass { Color (0,0,0,1) } } }");
    // A keyword is switched on beforehand so the final comparison can tell a restored mask from
    // one that was merely cleared or left at the last variant drawn.
    EnableShaderKeyword("KW_B");
    const ShaderKeywordMask keywords = GlobalShaderKeywords();

    LogCapture log;
    WarmupAllShaders();
    // Test/Warm adds 1 for FF, 3 for the variants with KW_A, with KW_B and without keywords, and 0
    // for the grab pass. Test/User adds 1 for its own pass and 0 for the one it borrows, which
    // makes 5.
    EXPECT_NE(log.Text().find("Shader warmup: 2 shaders 5 combinations "), std::string::npos) << log.Text();
    EXPECT_EQ(GlobalShaderKeywords(), keywords);
}

TEST_F(RenderManagerTest, MainCameraIsTheFirstEnabledCameraTaggedMainCamera)
{
    EXPECT_EQ(MainCameraLookup(), nullptr);
    NewCamera("untagged", 0.0f);
    // Created ahead of "main" with the same tag and depth, so being disabled is what makes the
    // lookup skip it.
    Camera* disabled = NewCamera("disabled", 0.0f, false, kMainCameraTag);
    NewCamera("main", 0.0f, true, kMainCameraTag);
    NewCamera("later", 0.0f, true, kMainCameraTag);
    EXPECT_EQ(NameOf(MainCameraLookup()), "main");
    // Enabled last, this camera joins the camera list behind the others of equal depth, yet the
    // lookup returns it. The answer therefore does not follow the order of that list.
    disabled->SetEnabled(true);
    EXPECT_EQ(NameOf(MainCameraLookup()), "disabled");
}
} // namespace
