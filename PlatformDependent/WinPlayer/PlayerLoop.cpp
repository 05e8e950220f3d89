#include "PlatformDependent/WinPlayer/PlayerLoop.h"

#include "PlatformDependent/PlatformRegistry.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/CaptureScreenshot.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GameCode/BehaviourUpdateList.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/WorldMatrixCache.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Utilities/CommandLine.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace
{
// Even a player with no target rate does not run more frames than this per second.
constexpr int kMaximumFrameRate = 1000;

bool s_InPlayerLoop = false;
// True until the first frame has presented its own image; from then on frames present the previous one.
bool s_PresentImmediately = true;
UInt32 s_FrameCount = 0;
int s_TargetFrameRate = -1;

void UpdateDelayedCalls(SInt32 modeMask)
{
    if (DelayedCallManager* calls = DelayedCallManager::Instance())
        calls->Update(modeMask);
}

// Calls a phase hook on every manager that is loaded, in slot order (physics is the one that uses these today).
void CallManagerHook(void (GameManager::*hook)())
{
    for (int slot = 0; slot < kManagerCount; ++slot)
        if (GameManager* manager = GetManagerSlot(slot))
            (manager->*hook)();
}

// The animation manager steps the list the time manager's phase selects (fixed step or frame).
void UpdateAnimations()
{
    if (AnimationManager* animations = AnimationManager::Instance())
        animations->Update();
}

void RunFixedSteps(TimeManager& time, bool playing)
{
    // While time stands still the kit still takes a zero step, so new contacts are found; their reports wait for
    // the next real step.
    if (std::fabs(time.GetTimeScale()) < 0.000001f)
        CallManagerHook(&GameManager::ZeroTimeStep);
    // The time manager grants at most the steps its maximum allowed timestep holds, whatever the time settings.
    // Steps are consumed even when nothing plays, so fixed time keeps up with frame time.
    bool first = true;
    while (time.NextFixedStep())
    {
        if (!playing)
            continue;
        if (first)
            CallManagerHook(&GameManager::BeforeFixedSteps);
        first = false;
        // Sounds that follow bodies take this step's velocities before the scripts' fixed callbacks move anything.
        if (AudioManager* audio = AudioManager::Instance())
            audio->UpdateSecondPass();
        // Scripts' fixed-rate callbacks come first, so they hear this step's contacts after their own callback.
        GetFixedUpdateBehaviourList().Run();
        // Animations that move with physics take their pose before the step simulates it.
        UpdateAnimations();
        CallManagerHook(&GameManager::FixedStep);
        UpdateDelayedCalls(kRunFixedFrameRate);
    }
    if (playing)
        CallManagerHook(&GameManager::AfterFixedSteps);
}

// The offscreen cameras, then the onscreen ones.
void DrawCameras(GfxDevice& device)
{
    RenderManager* manager = RenderManager::Instance();
    // Without an onscreen camera nothing would draw the back buffer: it is cleared, so no stale frame shows. The
    // last render of the previous frame may have left a render texture active.
    if (manager == nullptr || manager->GetOnscreenCameras().empty())
    {
        if (RenderTexture::GetActive() != nullptr)
            RenderTexture::SetActive(nullptr);
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        device.Clear(kGfxClearAll, black, 1.0f, 0);
    }
    if (manager == nullptr)
        return;
    manager->DrawOffscreenCameras();
    manager->DrawOnscreenCameras();
}

void RenderFrame(GfxDevice& device, bool batchMode, bool render)
{
    const bool valid = device.IsValidState();
    if (!batchMode && render && valid)
    {
        DrawCameras(device);
        // Every camera of the frame has drawn the one-frame renderers queued for all of them.
        if (TavixScene* scene = TavixScene::Instance())
            scene->ClearIntermediateRenderers();
        SendGUIRepaint();
        UpdateDelayedCalls(kEndOfFrame);
        return;
    }
    if (TavixScene* scene = TavixScene::Instance())
        scene->EndFrameWithoutRender();
    if (!valid)
    {
        LogString("Skipped rendering frame because GfxDevice is in invalid state (device lost)");
        device.HandleInvalidState();
    }
    else if (render)
    {
        // Batch mode has no cameras, but end-of-frame callbacks still run.
        UpdateDelayedCalls(kEndOfFrame);
    }
}
} // namespace

// The GUI is drawn over the cameras' image.
void SendGUIRepaint()
{
    if (EventQueue* events = EventQueue::Instance())
        events->SendRepaint();
}

bool PlayerLoop(bool batchMode, bool render)
{
    if (s_InPlayerLoop)
    {
        ErrorString("PlayerLoop called recursively!");
        return true;
    }
    s_InPlayerLoop = true;

    GfxDevice& device = CurrentGfxDevice();
    if (!s_PresentImmediately)
        PresentPreviousFrame(batchMode);
    device.BeginFrame();
    const bool playing = IsGamePlaying();

    // The limiter runs before the time update, so the measured frame time includes its wait.
    TimeManager* time = TimeManager::Instance();
    if (time != nullptr)
    {
        time->LimitFrameRate(TargetFrameRateForLimiter());
        time->AdvanceFrameTime();
    }
    // Streams that arrive list the files of the levels decoded since the last frame.
    TavixWebStream::UpdateAllWebStreams();
    // Loaded objects are integrated within the frame's budget, or the frame waits for a load that must block it.
    PreloadManager::Instance().UpdateOrBlock();
    // Renderers no camera saw for a frame hear that they became invisible.
    if (TavixScene* scene = TavixScene::Instance())
        scene->NotifyBecameInvisible();
    // Temporary render textures nobody asked for in the last frames are given back to the device.
    if (RenderBufferManager* pool = RenderBufferManager::Instance())
        pool->GarbageCollect();
    // GUI texts not drawn or measured for a few frames give back their meshes.
    TextMeshGenerator2::GarbageCollect();

    // Axes are updated from the input gathered since the last frame before anything reads them.
    InputManager* input = InputManager::Instance();
    if (playing && input != nullptr)
        input->UpdateAxes();

    UpdateDelayedCalls(kRunStartupFrame);
    if (time != nullptr)
        RunFixedSteps(*time, playing);

    // Giving a text field the focus during this frame resets the input state at its end.
    const bool textFieldHadFocus = input != nullptr && input->TextFieldHasFocus();

    // The GUI events queued since the last frame reach the scripts before their Update.
    if (EventQueue* events = EventQueue::Instance())
        events->DispatchQueued();

    GetUpdateBehaviourList().Run();
    UpdateDelayedCalls(kRunDynamicFrameRate);
    // After the scripts' Update, so what they started plays this frame, and before their LateUpdate sees the pose.
    if (playing)
    {
        UpdateAnimations();
        // Character controllers' Transforms follow what the scripts' moves did this frame.
        CallManagerHook(&GameManager::AfterUpdate);
        // Received packets and remote calls, then the network views' state at the send rate. Only the network
        // manager's: the time manager takes the same hook for its own frame step.
        if (NetworkManager* network = NetworkManager::Instance())
            network->NetworkUpdate();
    }
    GetLateUpdateBehaviourList().Run();
    UpdateDelayedCalls(kRunDynamicFrameRate);
    // What moves in a frame has moved: the world matrices that changed are refilled in one ordered pass, so the
    // renderers' bounds and the cameras read them from the cache. Nothing moved, nothing but the flags is read.
    GetWorldMatrixCache().RefreshChangedMatrices();
    // After every script of the frame had its say: scheduled starts, listener and source attributes, the kit.
    if (AudioManager* audio = AudioManager::Instance())
        audio->Update();
    // Particles step where the scripts left their emitters this frame, and hand their bounds to their renderers
    // before the queued renderers are refreshed.
    ParticleSystem::UpdateAll();
    ParticleEmitter::UpdateAllParticleSystems();
    // Cloth that follows a skin steps once per drawn frame, on the pose the frame ends with.
    if (playing && render && device.IsValidState())
        CallManagerHook(&GameManager::BeforeRendering);
    // Renderers enabled or shown this frame get their scene nodes before skinning and the cameras see them.
    UpdateQueuedRenderers();
    // The visible skinned renderers in one batch of jobs, with the bones where animation and scripts left them.
    SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kFrameGroup);
    GetPostLateUpdateBehaviourList().Run();

    RenderFrame(device, batchMode, render);
    // The frame is complete but not yet ended: a requested screenshot reads it now, also in batch mode.
    CaptureScreenshot();

    device.EndFrame();
    if (s_PresentImmediately)
    {
        device.PresentFrame();
        RenderFrameNow(false);
        s_PresentImmediately = false;
    }
    // Screen changes asked for during the frame happen once it is presented.
    if (ScreenManager* screen = ScreenManager::Instance())
        screen->ApplyPendingRequests();

    input = InputManager::Instance();
    if (input != nullptr)
        input->EndFrame();
    ++s_FrameCount;
    if (input != nullptr && input->TextFieldHasFocus() && !textFieldHadFocus)
        input->ResetState();
    ProcessDeferredWrapperReleases();
    // Preferences changed during the frame (the screen change above stores some) reach the disk once per frame.
    PlatformFlushRegistry();

    s_InPlayerLoop = false;
    return true;
}

void PresentPreviousFrame(bool batchMode)
{
    GfxDevice& device = CurrentGfxDevice();
    if (!batchMode)
        device.PresentFrame();
    device.ClearFrameStats();
}

void RenderFrameNow(bool present)
{
    GfxDevice& device = CurrentGfxDevice();
    device.BeginFrame();
    // Batch mode renders nothing, also not the extra image of the first frame.
    if (!InBatchMode() && device.IsValidState())
    {
        DrawCameras(device);
        SendGUIRepaint();
    }
    device.EndFrame();
    if (present)
        device.PresentFrame();
    s_PresentImmediately = true;
}

int TargetFrameRateForLimiter()
{
    const int rate = s_TargetFrameRate;
    if (rate <= 0 || rate > kMaximumFrameRate)
        return kMaximumFrameRate;
    return rate;
}

int TargetFrameRateValue()
{
    return s_TargetFrameRate;
}

void AssignTargetFrameRate(int framesPerSecond)
{
    s_TargetFrameRate = framesPerSecond;
}

UInt32 GetPlayerFrameCount()
{
    return s_FrameCount;
}
