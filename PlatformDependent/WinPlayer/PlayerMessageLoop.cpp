#include "PlatformDependent/WinPlayer/PlayerMessageLoop.h"

#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/WinPlayer/PlayerApplicationState.h"
#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"
#include "PlatformDependent/WinPlayer/PlayerLoop.h"
#include "PlatformDependent/WinPlayer/PlayerState.h"
#include "PlatformDependent/WinPlayer/WindowMessageInput.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Persistence/EngineInitialization.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// How long the idle step waits for a lost device before trying a frame again.
constexpr double kLostDeviceRetrySeconds = 0.1;

bool ShouldPoll()
{
    const PlayerState& state = GetPlayerState();
    return state.windowActive || (!state.quitting && RunInBackground()) || PlayerPauseState() == kPlayerPausing;
}

bool DeviceIsLost()
{
    if (!HasGfxDevice())
        return false;
    GfxDevice& device = CurrentGfxDevice();
    return device.GetRenderer() == kGfxBackendD3D9 && !device.IsValidState();
}
} // namespace

int PlayerMessageLoop()
{
    PlatformMessage message;
    PlatformPeekMessage(&message, PM_NOREMOVE);
    PlatformBeginTimerPeriod(1);
    message.message = WM_NULL;
    while (message.message != WM_QUIT)
    {
        bool taken;
        if (ShouldPoll())
            taken = PlatformPeekMessage(&message, PM_REMOVE);
        else
            taken = PlatformGetMessage(&message) > 0; // 0 is the quit message, -1 a failure: neither is dispatched
        if (taken)
        {
            PlatformTranslateMessage(&message);
            PlatformDispatchMessage(&message);
        }
        else
        {
            PlayerIdleStep();
        }
    }
    PlatformEndTimerPeriod(1);
    return int(message.wParam);
}

void PlayerIdleStep()
{
    PlayerState& state = GetPlayerState();
    if (state.quitting)
        return;
    if (DeviceIsLost())
        Thread::SleepSeconds(kLostDeviceRetrySeconds);

    // A quit asked for by a script is honoured here, between frames, never inside the frame that asked.
    if (IsQuitRequested())
    {
        if (state.deviceDestroyed || state.quitting)
            return;
        state.running = false;
        if (RequestPlayerQuit(true, false))
        {
            state.quitting = true;
            PlatformPostQuitMessage(0);
            return;
        }
        state.running = true;
    }

    if (PlayerPauseState() == kPlayerPaused)
        return;
    // The pause completes here, and this frame still runs once.
    if (PlayerPauseState() == kPlayerPausing)
        SetPlayerPauseState(kPlayerPaused);
    // Tells the back end whether this frame's input counts: a player that just paused drops it.
    PollInput();
    PlayerLoop(state.batchMode, true);
}

bool RequestPlayerQuit(bool shutdownEngine, bool force)
{
    ForcePlayerPauseState(kPlayerPaused);
    if (!SendApplicationQuit(force))
    {
        ForcePlayerPauseState(kPlayerRunning);
        return false;
    }
    DestroyPreloadManager();
    // The cache's scan thread ends with it.
    CachingManager::Destroy();
    if (shutdownEngine)
    {
        ShutdownEngine();
        ShutdownMonoRuntime();
    }
    ShutdownInput();
    DestroyPlayerPersistentManager();
    return true;
}

bool RequestQuitFromWindow(bool postQuitMessage)
{
    PlayerState& state = GetPlayerState();
    if (state.deviceDestroyed || state.quitting)
        return true;
    state.running = false;
    if (!RequestPlayerQuit(true, false))
    {
        state.running = true;
        return false;
    }
    state.quitting = true;
    if (postQuitMessage)
        PlatformPostQuitMessage(0);
    return true;
}

void DestroyDeviceForQuit()
{
    PlayerState& state = GetPlayerState();
    if (state.deviceDestroyed)
        return;
    DestroyGfxDevice();
    state.deviceDestroyed = true;
    state.running = false;
}
