#include "PlatformDependent/WinPlayer/PlayerLoop.h"

#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/Tests/GameObjectTestSupport.h"
#include "Runtime/GameCode/Tests/RecordingBehaviour.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/ScreenshotRequest.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace gameobjecttest;

namespace
{
// The frame's device calls go into the same event log as the behaviours and delayed calls, so one trace shows
// the whole order. The device can be lost.
class TracingGfxDevice : public RecordingGfxDevice
{
public:
    bool m_Valid = true;

    void BeginFrame() override { Trace("BeginFrame"); }
    void EndFrame() override { Trace("EndFrame"); }
    void PresentFrame() override { Trace("PresentFrame"); }
    void ClearFrameStats() override { Trace("ClearFrameStats"); }
    bool ReadScreenRGBA32(int, int, int, int, UInt8*) override
    {
        Trace("ReadScreen");
        return false;
    }
    bool IsValidState() const override { return m_Valid; }
    bool HandleInvalidState() override
    {
        Trace("HandleInvalidState");
        return false;
    }

private:
    static void Trace(const char* call) { Events().push_back(std::string("device:") + call); }
};

// A recording behaviour in the FixedUpdate, Update and LateUpdate lists, or (as a post-late behaviour) in the fourth
// list only.
class FrameBehaviour : public StandIn<RecordingBehaviour, 212, "FrameBehaviour", kConcreteClass, FrameBehaviour>
{
public:
    using StandIn::StandIn;
    bool m_PostLate = false;

    void JoinUpdateLists() override
    {
        if (m_PostLate)
        {
            GetPostLateUpdateBehaviourList().Add(m_PostLateNode, -1);
            return;
        }
        GetFixedUpdateBehaviourList().Add(m_FixedNode, -1);
        GetUpdateBehaviourList().Add(m_UpdateNode, -1);
        GetLateUpdateBehaviourList().Add(m_LateNode, -1);
    }
    void LeaveUpdateLists() override
    {
        GetFixedUpdateBehaviourList().Unlink(m_FixedNode);
        GetUpdateBehaviourList().Unlink(m_UpdateNode);
        GetLateUpdateBehaviourList().Unlink(m_LateNode);
        GetPostLateUpdateBehaviourList().Unlink(m_PostLateNode);
    }

private:
    BehaviourListNode m_FixedNode{this};
    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_LateNode{this};
    BehaviourListNode m_PostLateNode{this};
};

// A manager that records the player loop's fixed-step hooks as "manager:<hook>" (physics uses them).
class HookTracer : public StandIn<GlobalGameManager, 214, "HookTracer", kConcreteClass, HookTracer>
{
public:
    using StandIn::StandIn;
    void BeforeFixedSteps() override { Events().push_back("manager:BeforeFixedSteps"); }
    void FixedStep() override { Events().push_back("manager:FixedStep"); }
    void AfterFixedSteps() override { Events().push_back("manager:AfterFixedSteps"); }
    void ZeroTimeStep() override { Events().push_back("manager:ZeroTimeStep"); }
};

// The animation manager, recording "animation:fixed" or "animation:frame" by the phase it is stepped in.
class AnimationTracer : public StandIn<AnimationManager, 215, "AnimationTracer", kConcreteClass, AnimationTracer>
{
public:
    using StandIn::StandIn;
    void Update() override
    {
        Events().push_back(TimeManager::Instance()->IsUsingFixedTimeStep() ? "animation:fixed" : "animation:frame");
    }
};

// Sits beside a camera and records "camera:<game object>" when the camera renders ("OnPreRender").
class CameraTracer : public StandIn<Component, 213, "CameraTracer", kConcreteClass, CameraTracer>
{
public:
    using StandIn::StandIn;
    static void Record(Object* receiver, int, MessageArgument*)
    {
        Events().push_back(std::string("camera:") + static_cast<Component*>(receiver)->ResolveGameObject()->GetName());
    }
};

// A delayed call that records the run point it belongs to.
void RecordDelayedCall(Object*, void* userData)
{
    Events().push_back("delayed:" + std::to_string(reinterpret_cast<std::intptr_t>(userData)));
}

// Records whether the "Horizontal" axis has moved by the time the call runs.
void RecordHorizontal(Object*, void*)
{
    Events().push_back(InputManager::Instance()->GetAxis("Horizontal") > 0.0f ? "axis:moved" : "axis:still");
}

// A script's text field taking the keyboard focus.
void FocusTextField(Object*, void*)
{
    InputManager::Instance()->SetTextFieldHasFocus(true);
}

int Count(const std::vector<std::string>& events, const std::string& event)
{
    return int(std::count(events.begin(), events.end(), event));
}

// A frame as the idle step runs it: real managers in their slots, a tracing device, a test-owned clock. Every test
// starts as the player does, with a frame that presents its own image.
class PlayerLoopTest : public GameObjectTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_GameManager();
        RegisterClass_GlobalGameManager();
        RegisterClass_TimeManager();
        RegisterClass_InputManager();
        RegisterClass_DelayedCallManager();
        RegisterClass_Behaviour();
        FrameBehaviour::Register();
        RegisterClass_Camera();
        RegisterClass_RenderManager();
        RegisterClass_RenderTexture();
        RegisterClass_LevelGameManager();
        RegisterClass_TavixScene();
        CameraTracer::Register();
        HookTracer::Register();
        RegisterClass_AnimationManager();
        AnimationTracer::Register();
    }
    void RegisterHandlers() override
    {
        AddClassMessageHandler(CameraTracer::kClassID, kOnPreRender, &CameraTracer::Record,
                               MessageIdentifier::kNoParameter);
    }
    void SetUp() override
    {
        GameObjectTest::SetUp();
        SetGfxDevice(&m_Device);
        m_Time.Make(kTimeManagerSlot);
        m_Calls.Make(kDelayedCallManagerSlot);
        m_Behaviour = AddBehaviour("b", false);
        m_PostLate = AddBehaviour("p", true);
        AssignTargetFrameRate(-1);
        RenderFrameNow(false);
        Events().clear();
    }
    void TearDown() override
    {
        GameObjectTest::TearDown();
        SetGfxDevice(nullptr);
        SetDelayedCallTimeHooks(nullptr);
    }

    FrameBehaviour* AddBehaviour(const char* label, bool postLate)
    {
        GameObject* go = NewGameObject(label);
        go->MakeActive();
        FrameBehaviour* behaviour = NewObject<FrameBehaviour>();
        behaviour->m_Label = label;
        behaviour->m_PostLate = postLate;
        go->AttachComponent(*behaviour);
        return behaviour;
    }
    // A call due at every update of its run point until the test ends.
    void RecordRunPoint(SInt32 mode)
    {
        CallDelayed(&RecordDelayedCall, m_Behaviour->GetInstanceID(), 0.0f,
                    reinterpret_cast<void*>(std::intptr_t(mode)), -1.0f, nullptr, mode);
    }
    // Runs a frame that took the given real time; its events.
    std::vector<std::string> Frame(double seconds, bool batchMode = false, bool render = true)
    {
        m_Harness.Advance(seconds);
        Events().clear();
        EXPECT_TRUE(PlayerLoop(batchMode, render));
        return Events();
    }

    // Before the managers, so the time manager's reset reads the test's clock.
    FrameHarness m_Harness{0.02};
    TracingGfxDevice m_Device;
    ScopedManager<TimeManager> m_Time;
    ScopedManager<DelayedCallManager> m_Calls;
    FrameBehaviour* m_Behaviour = nullptr;
    FrameBehaviour* m_PostLate = nullptr;
};

TEST_F(PlayerLoopTest, AFrameRunsItsStepsInOrder)
{
    for (SInt32 mode : {kRunStartupFrame, kRunFixedFrameRate, kRunDynamicFrameRate, kEndOfFrame})
        RecordRunPoint(mode);
    Frame(0.02);

    // The second frame: it presents the first frame's image before anything else, and its time (the startup step
    // after the standing first frame) spans one fixed step.
    const std::vector<std::string> expected = {"device:PresentFrame",
                                               "device:ClearFrameStats",
                                               "device:BeginFrame",
                                               "delayed:4",
                                               "b:fixed",
                                               "delayed:1",
                                               "b:update",
                                               "delayed:2",
                                               "b:late",
                                               "delayed:2",
                                               "p:late",
                                               "delayed:32",
                                               "device:EndFrame"};
    EXPECT_EQ(Frame(0.02), expected);
}

TEST_F(PlayerLoopTest, InputAxesMoveBeforeTheFrameStartCallsAndPerFrameInputEndsWithTheFrame)
{
    constexpr int kRight = 275;
    ScopedManager<InputManager> input(kInputManagerSlot);
    CallDelayed(&RecordHorizontal, m_Behaviour->GetInstanceID(), 0.0f, nullptr, -1.0f, nullptr, kRunStartupFrame);
    input->SetKeyState(kRight, true);
    input->SetMouseDelta(Vector3f(3.0f, 0.0f, 0.0f));
    input->AppendInputString("x");
    EXPECT_EQ(Count(Frame(0.02), "axis:moved"), 1);
    EXPECT_TRUE(input->GetKey(kRight));
    EXPECT_FALSE(input->GetKeyDown(kRight));
    EXPECT_EQ(input->GetMouseDelta().x, 0.0f);
    EXPECT_EQ(input->GetInputString(), "");

    // A text field that takes the focus during a frame resets all input state at its end, once.
    CallDelayed(&FocusTextField, m_Behaviour->GetInstanceID(), 0.0f, nullptr, 0.0f, nullptr, kRunDynamicFrameRate);
    Frame(0.02);
    EXPECT_TRUE(input->TextFieldHasFocus());
    EXPECT_FALSE(input->GetKey(kRight));
    EXPECT_EQ(input->GetAxis("Horizontal"), 0.0f);
    input->SetKeyState(kRight, true);
    EXPECT_EQ(Count(Frame(0.02), "axis:moved"), 1);
    EXPECT_TRUE(input->GetKey(kRight));
}

// The offscreen cameras render before the onscreen ones, after the behaviours and before the end-of-frame calls;
// batch mode renders none.
TEST_F(PlayerLoopTest, CamerasRenderOffscreenFirstAfterTheBehaviours)
{
    const DeviceCaps savedCaps = GetDeviceCaps();
    GetDeviceCaps().supportsRenderTextures = true;
    ScopedManager<RenderManager> manager(kRenderManagerSlot);
    auto* texture =
        static_cast<RenderTexture*>(Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemBaseObject, 0));
    texture->SetWidth(16);
    texture->SetHeight(16);
    texture->AwakeObject(kAwakeFromCode);
    for (const char* name : {"screen", "texture"})
    {
        GameObject* go = NewGameObject(name);
        go->MakeActive();
        go->AttachComponent(*NewObject<CameraTracer>());
        Camera* camera = NewObject<Camera>();
        camera->Reset();
        go->AttachComponent(*camera);
        if (name[0] == 't')
            camera->SetTargetTexture(texture);
    }
    RecordRunPoint(kEndOfFrame);
    Frame(0.02);

    const std::vector<std::string> events = Frame(0.02);
    const auto at = [&](const char* event) { return std::find(events.begin(), events.end(), event) - events.begin(); };
    EXPECT_LT(at("p:late"), at("camera:texture"));
    EXPECT_LT(at("camera:texture"), at("camera:screen"));
    EXPECT_LT(at("camera:screen"), at("delayed:32"));
    EXPECT_LT(at("delayed:32"), std::ptrdiff_t(events.size()));

    const std::vector<std::string> batch = Frame(0.02, true);
    EXPECT_EQ(Count(batch, "camera:texture") + Count(batch, "camera:screen"), 0);
    RenderTexture::SetActive(nullptr);
    GetDeviceCaps() = savedCaps;
}

TEST_F(PlayerLoopTest, FixedStepsFollowTheClockAndTheTimeScale)
{
    struct Case
    {
        float timeScale;
        std::vector<double> frameTimes;
        std::vector<int> fixedSteps; // FixedUpdate calls per frame
    };
    // Fixed timestep 0.02 s. The first frame stands still but takes the step at fixed time 0; the second moves by
    // the startup step; later frames follow the clock, a long one clamped to the maximum step (1/3 s). At scale 0
    // fixed time never advances.
    const Case cases[] = {
        {1.0f, {0.02, 0.02, 0.06, 0.02, 0.01, 0.01, 0.5}, {1, 1, 3, 1, 0, 1, 16}},
        {0.0f, {0.02, 0.02, 0.06, 0.5}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timeScale);
        m_Time->ChangeTimeScale(c.timeScale);
        m_Time->ResetTime();
        std::vector<int> fixedSteps;
        for (double seconds : c.frameTimes)
        {
            const std::vector<std::string> events = Frame(seconds);
            fixedSteps.push_back(Count(events, "b:fixed"));
            EXPECT_EQ(Count(events, "b:update"), 1);
        }
        EXPECT_EQ(fixedSteps, c.fixedSteps);
    }
}

TEST_F(PlayerLoopTest, ManagersHearTheFixedStepsAroundTheScriptsFixedCallbacks)
{
    ScopedManager<HookTracer> physics(kPhysicsManagerSlot);
    const auto stepEvents = [](const std::vector<std::string>& events)
    {
        std::vector<std::string> steps;
        for (const std::string& event : events)
            if (event.rfind("manager:", 0) == 0 || event == "b:fixed" || event == "b:update")
                steps.push_back(event);
        return steps;
    };
    Frame(0.02);
    Frame(0.02);
    // Two fixed steps: the poses are restored once before the first, each step follows the scripts' fixed-rate
    // callbacks, the smoothing follows the loop, and the frame's Update comes after all of it.
    EXPECT_EQ(stepEvents(Frame(0.04)),
              (std::vector<std::string>{"manager:BeforeFixedSteps", "b:fixed", "manager:FixedStep", "b:fixed",
                                        "manager:FixedStep", "manager:AfterFixedSteps", "b:update"}));
    // A frame without a fixed step still smooths; with time standing still the kit takes its zero step first.
    EXPECT_EQ(stepEvents(Frame(0.01)), (std::vector<std::string>{"manager:AfterFixedSteps", "b:update"}));
    m_Time->ChangeTimeScale(0.0f);
    EXPECT_EQ(stepEvents(Frame(0.02)),
              (std::vector<std::string>{"manager:ZeroTimeStep", "manager:AfterFixedSteps", "b:update"}));
}

// Animations that move with physics are stepped in each fixed step after the scripts' fixed callbacks and before
// the simulation; the others once per frame after the scripts' Update and before their LateUpdate.
TEST_F(PlayerLoopTest, AnimationsStepInsideEachFixedStepAndOncePerFrame)
{
    ScopedManager<HookTracer> physics(kPhysicsManagerSlot);
    ScopedManager<AnimationTracer> animations(kAnimationManagerSlot);
    const auto steps = [](const std::vector<std::string>& events)
    {
        std::vector<std::string> kept;
        for (const std::string& event : events)
            if (event.rfind("animation:", 0) == 0 || event == "manager:FixedStep" || event.rfind("b:", 0) == 0)
                kept.push_back(event);
        return kept;
    };
    Frame(0.02);
    Frame(0.02);
    EXPECT_EQ(steps(Frame(0.04)),
              (std::vector<std::string>{"b:fixed", "animation:fixed", "manager:FixedStep", "b:fixed", "animation:fixed",
                                        "manager:FixedStep", "b:update", "animation:frame", "b:late"}));
    EXPECT_EQ(steps(Frame(0.01)), (std::vector<std::string>{"b:update", "animation:frame", "b:late"}));
}

TEST_F(PlayerLoopTest, TheLimiterWaitCountsAsFrameTime)
{
    AssignTargetFrameRate(50);
    Frame(0.02);
    Frame(0.02);
    Frame(0.005);
    ASSERT_FALSE(m_Harness.Sleeps().empty());
    // The frame took 5 ms of work and waited for the rest of its 20 ms.
    EXPECT_NEAR(m_Time->GetDeltaTime(), 0.02f, 0.001f);
}

TEST_F(PlayerLoopTest, TargetFrameRateForTheLimiterIsCappedAt1000)
{
    const std::pair<int, int> cases[] = {{-1, 1000}, {0, 1000}, {60, 60}, {1000, 1000}, {5000, 1000}};
    for (const auto& [target, rate] : cases)
    {
        AssignTargetFrameRate(target);
        EXPECT_EQ(TargetFrameRateValue(), target);
        EXPECT_EQ(TargetFrameRateForLimiter(), rate) << target;
    }
}

TEST_F(PlayerLoopTest, EachFrameShowsThePreviousFramesImageFirst)
{
    // The first frame presents its own image at its end and renders one more, unpresented.
    const std::vector<std::string> first = Frame(0.02);
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first.front(), "device:BeginFrame");
    EXPECT_EQ(
        std::vector<std::string>(first.end() - 4, first.end()),
        (std::vector<std::string>{"device:EndFrame", "device:PresentFrame", "device:BeginFrame", "device:EndFrame"}));
    // Every later frame presents that image before it begins, and never at its end.
    for (int frame = 0; frame < 3; ++frame)
    {
        const std::vector<std::string> events = Frame(0.02);
        EXPECT_EQ(events.front(), "device:PresentFrame");
        EXPECT_EQ(events.back(), "device:EndFrame");
        EXPECT_EQ(Count(events, "device:PresentFrame"), 1);
        EXPECT_EQ(Count(events, "device:BeginFrame"), 1);
    }
}

TEST_F(PlayerLoopTest, EndOfFrameCallsRunWheneverTheFrameRendersEvenInBatchMode)
{
    RecordRunPoint(kEndOfFrame);
    Frame(0.02);
    struct Case
    {
        bool batchMode;
        bool render;
        bool endOfFrameCalls;
        bool presentsFirst;
    };
    const Case cases[] = {
        {false, true, true, true},
        {true, true, true, false},
        {false, false, false, true},
        {true, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "batch " << c.batchMode << " render " << c.render);
        const std::vector<std::string> events = Frame(0.02, c.batchMode, c.render);
        EXPECT_EQ(Count(events, "delayed:32"), c.endOfFrameCalls ? 1 : 0);
        // Batch mode has no window to show an image in; the frame statistics start afresh either way.
        EXPECT_EQ(Count(events, "device:PresentFrame"), c.presentsFirst ? 1 : 0);
        EXPECT_EQ(Count(events, "device:ClearFrameStats"), 1);
        EXPECT_EQ(Count(events, "b:update"), 1);
    }
}

// A requested screenshot reads the finished frame right before the device ends it, in batch mode too, and the
// request is used up by that frame whatever the read gave.
TEST_F(PlayerLoopTest, ARequestedScreenshotReadsTheFrameBeforeItEnds)
{
    ScopedManager<RenderManager> manager(kRenderManagerSlot);
    RecordRunPoint(kEndOfFrame);
    Frame(0.02);
    for (bool batchMode : {false, true})
    {
        SCOPED_TRACE(batchMode ? "batch mode" : "window");
        LogCapture log;
        RequestScreenshot(EngineString("/nonexistent/shot.png"), 0);
        const std::vector<std::string> events = Frame(0.02, batchMode);
        const auto at = [&](const char* event)
        { return std::find(events.begin(), events.end(), event) - events.begin(); };
        EXPECT_LT(at("delayed:32"), at("device:ReadScreen"));
        EXPECT_EQ(at("device:ReadScreen") + 1, at("device:EndFrame"));
        EXPECT_EQ(GetScreenshotRequest().path, nullptr);
        EXPECT_NE(log.Text().find("Failed to capture screen shot"), std::string::npos); // the device reads nothing
        EXPECT_EQ(Count(Frame(0.02, batchMode), "device:ReadScreen"), 0);
    }
}

TEST_F(PlayerLoopTest, ALostDeviceSkipsRenderingWithOneLogLinePerFrameAndScriptsStillRun)
{
    RecordRunPoint(kEndOfFrame);
    Frame(0.02);
    m_Device.m_Valid = false;
    LogCapture log;
    for (int frame = 1; frame <= 3; ++frame)
    {
        const std::vector<std::string> events = Frame(0.02);
        EXPECT_EQ(Count(events, "device:HandleInvalidState"), 1);
        EXPECT_EQ(Count(events, "delayed:32"), 0);
        EXPECT_EQ(Count(events, "b:update"), 1);
        EXPECT_EQ(Count(events, "b:late"), 1);
        EXPECT_EQ(log.Entries(), std::size_t(frame));
    }
    EXPECT_NE(log.Text().find("Skipped rendering frame because GfxDevice is in invalid state (device lost)"),
              std::string::npos);
    EXPECT_EQ(log.Text().find("Error"), std::string::npos);

    m_Device.m_Valid = true;
    EXPECT_EQ(Count(Frame(0.02), "delayed:32"), 1);
}

TEST_F(PlayerLoopTest, ARecursiveCallIsRefusedAndTheOuterFrameCompletes)
{
    Frame(0.02);
    bool innerResult = false;
    m_Behaviour->m_OnUpdate = [&]
    {
        Events().push_back("inner");
        innerResult = PlayerLoop(false, true);
    };
    LogCapture log;
    const UInt32 framesBefore = GetPlayerFrameCount();
    const std::vector<std::string> events = Frame(0.02);

    EXPECT_TRUE(innerResult);
    EXPECT_NE(log.Text().find("PlayerLoop called recursively!"), std::string::npos);
    EXPECT_EQ(log.Entries(), 1u);
    // Nothing of a second frame ran inside the first, and the first ran to its end.
    EXPECT_EQ(Count(events, "device:BeginFrame"), 1);
    EXPECT_EQ(Count(events, "b:update"), 1);
    EXPECT_EQ(Count(events, "b:late"), 1);
    EXPECT_EQ(events.back(), "device:EndFrame");
    EXPECT_EQ(GetPlayerFrameCount(), framesBefore + 1);

    // The guard is down again after the frame.
    m_Behaviour->m_OnUpdate = nullptr;
    Frame(0.02);
    EXPECT_EQ(GetPlayerFrameCount(), framesBefore + 2);
}

TEST_F(PlayerLoopTest, WrapperReleasesQueuedByFinalizersRunOncePerFrame)
{
    static int releases = 0;
    releases = 0;
    DeferWrapperRelease([](void*) { ++releases; }, nullptr);
    DeferWrapperRelease([](void*) { ++releases; }, nullptr);
    Frame(0.02);
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(PendingWrapperReleaseCount(), 0u);
}

TEST_F(PlayerLoopTest, FramesRunWithoutTimeOrDelayedCallManagers)
{
    m_Time.Reset();
    m_Calls.Reset();
    const std::vector<std::string> events = Frame(0.02);
    EXPECT_EQ(Count(events, "b:fixed"), 0);
    EXPECT_EQ(Count(events, "b:update"), 1);
    EXPECT_EQ(Count(events, "p:late"), 1);
}
} // namespace

namespace
{
class TracingScreenManager : public ScreenManager
{
public:
    bool SwitchResolutionNow(int width, int height, bool, int) override
    {
        Events().push_back("screen:" + std::to_string(width) + "x" + std::to_string(height));
        return true;
    }
};
} // namespace

TEST_F(PlayerLoopTest, ScreenRequestsAreAppliedOnceTheFrameIsPresented)
{
    TracingScreenManager screen;
    SetScreenManagerInstance(&screen);
    screen.SetResolution(800, 600, false, 0);
    const std::vector<std::string> first = Frame(0.02);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(first.end() - 3, first.end()),
              (std::vector<std::string>{"device:BeginFrame", "device:EndFrame", "screen:800x600"}));
    EXPECT_EQ(Count(Frame(0.02), "screen:800x600"), 0);
    SetScreenManagerInstance(nullptr);
}

// Queued GUI events go out in every frame; the repaint comes only with a rendered frame, where it clears the
// text-field focus that the GUI sets again while it draws.
TEST_F(PlayerLoopTest, QueuedGUIEventsGoOutEveryFrameAndTheRepaintWithTheCameras)
{
    struct QueueScope
    {
        QueueScope() { EventQueue::Create(); }
        ~QueueScope() { EventQueue::Destroy(); }
    } queue;
    ScopedManager<InputManager> input(kInputManagerSlot);
    // Past the first frame, whose extra image is a rendered one.
    Frame(0.02);
    Event click;
    click.type = kEventMouseDown;
    EventQueue::Instance()->QueueEvent(click);
    input->SetTextFieldHasFocus(true);

    Frame(0.02, true);
    EXPECT_TRUE(EventQueue::Instance()->GetQueuedEvents().empty());
    EXPECT_TRUE(input->TextFieldHasFocus());
    Frame(0.02);
    EXPECT_FALSE(input->TextFieldHasFocus());
}

// One-frame renderers queued for every camera go once a frame has rendered; through frames that render nothing only
// the last such frame's wait for the next rendered one.
TEST_F(PlayerLoopTest, TheScenesOneFrameRenderersGoAfterTheRenderedFrame)
{
    ScopedManager<TavixScene> scene(kSceneSlot);
    const auto queue = []
    {
        AddIntermediateRenderer(
            IntermediateRenderer::Create(Matrix4x4f::identity, nullptr, PPtr<Material>(), 0, true, true, 0), nullptr);
    };
    const auto queued = [&] { return scene->GetIntermediateRenderers().renderers.size(); };
    queue();
    Frame(0.02);
    EXPECT_EQ(queued(), 0u);

    m_Device.m_Valid = false;
    queue();
    Frame(0.02);
    EXPECT_EQ(queued(), 1u);
    queue();
    queue();
    Frame(0.02);
    EXPECT_EQ(queued(), 2u);
    queue();
    Frame(0.02, false, false);
    EXPECT_EQ(queued(), 1u);

    m_Device.m_Valid = true;
    Frame(0.02);
    EXPECT_EQ(queued(), 0u);
}
