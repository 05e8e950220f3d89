/*
 * Turns window messages into player state changes, pause requests, repaints and the quit sequence.
 * Cases that break reach a common tail: input and GUI while the player runs, then the input
 * method, then the system's default; cases that return skip it. Activation sets windowActive,
 * which decides whether the message loop polls or waits.
 */
#include "PlatformDependent/WinPlayer/PlayerWindowProc.h"

#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/IMEMessages.h"
#include "PlatformDependent/WinPlayer/PlayerApplicationState.h"
#include "PlatformDependent/WinPlayer/PlayerMessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerState.h"
#include "PlatformDependent/WinPlayer/WindowMessageEvent.h"
#include "PlatformDependent/WinPlayer/WindowMessageInput.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/ScreenManager.h"

namespace
{
// A paused player runs no frames; the window's contents are drawn again only when the system asks.
void RepaintPausedFrame()
{
    if (!HasGfxDevice())
        return;
    GfxDevice& device = CurrentGfxDevice();
    device.BeginFrame();
    RenderManager* cameras = RenderManager::Instance();
    // With a lost device or no render manager only the drawing is left out; the frame is still
    // begun, ended and presented.
    if (cameras != nullptr && device.IsValidState())
    {
        cameras->DrawOffscreenCameras();
        cameras->DrawOnscreenCameras();
    }
    device.EndFrame();
    device.PresentFrame();
}

bool OpenGLDeviceInUse()
{
    return HasGfxDevice() && CurrentGfxDevice().GetRenderer() == kGfxBackendOpenGL;
}

void CloseWindowForQuit(PlatformWindow* window)
{
    PlayerState& state = GetPlayerState();
    // The context belongs to the window: the device goes first.
    if (OpenGLDeviceInUse())
        DestroyDeviceForQuit();
    PlatformDestroyWindow(window);
    // A window class can be unregistered only when no window of it is left, so this follows the
    // destruction.
    UnregisterPlayerWindowClass(kPlayerWindowClassName);
    if (window == state.mainWindow)
        state.mainWindow = nullptr;
}
} // namespace

PlatformResult PlayerWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                PlatformLParam lParam)
{
    PlayerState& state = GetPlayerState();
    switch (message)
    {
    case WM_DESTROY:
        // With quitting set, the idle step runs no more frames before the posted message ends the
        // loop.
        state.quitting = true;
        state.running = false;
        PlatformPostQuitMessage(0);
        break;
    case WM_ACTIVATE:
        if (PlatformLowWord(wParam) != WA_INACTIVE)
        {
            // Only a return from the inactive state resumes; a repeated activation leaves the
            // pause state alone.
            if (!state.windowActive)
            {
                SetPlayerPauseState(kPlayerRunning);
                if (ScreenManager* screen = ScreenManager::Instance())
                    screen->SetAllowCursorLock(true);
            }
            PlatformSetFocus(window);
            state.windowActive = true;
        }
        else
        {
            if (state.windowActive && !state.quitting)
            {
                // An inactive player must not keep the cursor locked away from the other windows.
                if (ScreenManager* screen = ScreenManager::Instance())
                    screen->SetAllowCursorLock(false);
                // Pausing rather than paused keeps the loop polling although the window is
                // inactive, so the idle step completes the pause and runs one last frame.
                if (!RunInBackground())
                    SetPlayerPauseState(kPlayerPausing);
            }
            state.windowActive = false;
        }
        break;
    case WM_SETFOCUS:
        ActivateInput();
        SendApplicationFocus(true);
        break;
    case WM_KILLFOCUS:
        SendApplicationFocus(false);
        DeactivateInput();
        break;
    case WM_PAINT:
        if (state.running && PlayerPauseState() == kPlayerPaused)
            RepaintPausedFrame();
        // Windows keeps sending WM_PAINT while part of the window is invalid, so this runs even
        // when nothing was drawn.
        PlatformValidateWindow(window);
        return 0;
    case WM_CLOSE:
        // A refused quit keeps the window.
        if (RequestQuitFromWindow(false))
            CloseWindowForQuit(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SYSCOMMAND:
        // The system uses the low four bits itself, so they are masked off: 0xF012 becomes 0xF010.
        switch (wParam & 0xFFF0)
        {
        case SC_KEYMENU:
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
            return 0;
        }
        break;
    }

    // Every message may carry input: the input back end and the GUI see it while the player runs, the input method
    // after them.
    if (state.running)
    {
        bool handled = false;
        const PlatformResult answer = ProcessInputMessage(window, message, wParam, lParam, handled);
        // Queued before handled is tested, so the GUI also gets messages the input back end has
        // consumed.
        QueueWindowMessageEvent(window, message, wParam, lParam);
        if (handled)
            return answer;
    }
    PlatformResult imeResult = 0;
    if (HandleIMEMessage(window, message, wParam, lParam, imeResult))
        return imeResult;
    return PlatformDefWindowProc(window, message, wParam, lParam);
}
