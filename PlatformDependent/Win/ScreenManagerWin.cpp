/*
 * Runs the player's screen manager over a display-mode object and keeps one global instance
 * between InitScreenManager and DestroyScreenManager. A resolution switch checks the device's
 * limits, switches the window, then brings the device, the registered window-rectangle hook, the
 * cursor and the stored preferences in line with the size actually obtained. Cursor wishes are
 * kept apart from the state last applied, so they can be applied again after a switch.
 */
#include "PlatformDependent/Win/ScreenManagerWin.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
ScreenManagerWin* s_ScreenManagerWin = nullptr;
const ScreenManagerWinHooks* s_Hooks = nullptr;
} // namespace

void SetScreenManagerWinHooks(const ScreenManagerWinHooks* hooks)
{
    s_Hooks = hooks;
}

bool ScreenManagerWin::AttachWindow(PlatformWindow* window)
{
    m_DisplayModes.AttachWindow(window);
    return true;
}

bool ScreenManagerWin::SwitchResolutionNow(int width, int height, bool fullscreen, int refreshRate)
{
    GfxDevice* device = HasGfxDevice() ? &CurrentGfxDevice() : nullptr;
    // Without a device (tools, tests) the window is switched as for OpenGL.
    const GfxBackendKind kind = device != nullptr ? device->GetRenderer() : kGfxBackendOpenGL;
    const DeviceCaps& caps = GetDeviceCaps();
    // Such a device gets one switch, and m_HasSwitched is set before the outcome is known, so a
    // failed first attempt counts too.
    if (kind == kGfxBackendOpenGL && caps.noFullscreenToggle && m_HasSwitched)
        return false;
    if (caps.noFullscreen)
        fullscreen = false;

    const bool wasFullscreen = IsFullScreen();
    const int previousHeight = GetHeight();
    // The device takes the requested height up front; a failure puts the previous one back, and a
    // success replaces it with the height really obtained, which may differ when another mode was
    // chosen.
    if (device != nullptr)
        device->SetRenderTargetStateAndDefault(height);
    m_HasSwitched = true;

    bool switched = true;
    switch (kind)
    {
    case kGfxBackendOpenGL:
    case kGfxBackendD3D9:
    case kGfxBackendD3D11:
        switched = m_DisplayModes.SwitchResolution(width, height, fullscreen, refreshRate);
        break;
    case kGfxBackendGLES:
    case kGfxBackendGLES20:
        // These kinds always run in a window.
        switched = m_DisplayModes.SwitchResolution(width, height, false, refreshRate);
        break;
    // No window is touched, yet the switch counts as done and the steps after it run with the
    // current size.
    case kGfxBackendNull:
        break;
    default:
        ErrorString("Unknown graphics device?");
        switched = false;
        break;
    }
    if (!switched)
    {
        if (device != nullptr)
            device->SetRenderTargetStateAndDefault(previousHeight);
        ErrorString(FormatString("Screen: could not switch resolution (%ix%i fs=%i hz=%i)", width, height,
                                 fullscreen ? 1 : 0, refreshRate)
                        .c_str());
        if (!m_DisplayModes.LastError().empty())
            LogString(m_DisplayModes.LastError().c_str());
        return false;
    }

    // Focus is requested only when full screen was entered or left and the window lacks it.
    PlatformWindow* window = GetWindow();
    if (IsFullScreen() != wasFullscreen && window != nullptr && PlatformGetFocus() != window)
        PlatformSetFocus(window);
    if (device != nullptr)
        device->InvalidateState();
    if (s_Hooks != nullptr && s_Hooks->SetWindowRect != nullptr)
        s_Hooks->SetWindowRect(Rectf(0.0f, 0.0f, float(GetWidth()), float(GetHeight())));
    if (device != nullptr)
    {
        device->SetFlipProjectionY(false);
        device->SetRenderTargetStateAndDefault(GetHeight());
    }
    // A window that changed its mode may have a cursor of its own again.
    SetCursorVisible(m_CursorVisible);
    StoreScreenPreferences(GetWidth(), GetHeight(), IsFullScreen());
    return true;
}

void ScreenManagerWin::GetResolutions(ResolutionList& out, int preferredRefreshRate, int)
{
    out.clear();
    m_DisplayModes.EnumerateModes();
    const std::vector<DisplayMode>& modes = m_DisplayModes.GetModes();
    for (std::size_t i = 0; i < modes.size(); ++i)
    {
        Resolution resolution;
        resolution.width = modes[i].width;
        resolution.height = modes[i].height;
        resolution.refreshRate = m_DisplayModes.ChooseRefreshRate(static_cast<int>(i), preferredRefreshRate);
        out.push_back(resolution);
    }
}

void ScreenManagerWin::CurrentResolution(Resolution& out)
{
    // The desktop mode is unread until the modes are enumerated.
    m_DisplayModes.EnumerateModes();
    const PlatformDisplayMode& desktop = m_DisplayModes.GetDesktop();
    out = Resolution{};
    out.width = IsFullScreen() ? GetWidth() : desktop.width;
    out.height = IsFullScreen() ? GetHeight() : desktop.height;
    out.refreshRate = desktop.refreshRate;
}

void ScreenManagerWin::SetCursorVisible(bool visible)
{
    m_CursorVisible = visible;
    // A windowed player does not take the cursor away from the rest of the desktop.
    const bool shown = visible || (!IsFullScreen() && !IsMouseOverWindow());
    // Repeating a call would move the counter by two, and one later call the other way would not
    // undo it.
    if (shown == m_CursorShown)
        return;
    PlatformShowCursor(shown);
    m_CursorShown = shown;
}

void ScreenManagerWin::SetCursorLocked(bool locked)
{
    // When locking is not allowed a lock request acts as an unlock, releasing a lock still held.
    const bool lock = locked && m_AllowCursorLock;
    if (lock == m_CursorLocked)
        return;
    m_CursorLocked = lock;
    if (lock)
    {
        PlatformRect outer;
        if (GetWindow() != nullptr && PlatformGetWindowOuterRect(GetWindow(), &outer))
        {
            // Integer halves truncate toward zero, as the system's own centring does.
            const int x = (outer.left + outer.right) / 2;
            const int y = (outer.top + outer.bottom) / 2;
            PlatformSetCursorPos(x, y);
            // A box with no extent pins the cursor: for an outer rectangle from (100, 50) to (900,
            // 650) it is the single point (500, 350).
            const PlatformRect centre = {x, y, x, y};
            PlatformClipCursor(&centre);
        }
        PlatformShowCursor(false);
    }
    else
    {
        PlatformClipCursor(nullptr);
        PlatformShowCursor(true);
    }
}

bool ScreenManagerWin::HasFocus()
{
    return GetWindow() != nullptr && PlatformGetFocus() == GetWindow();
}

void InitScreenManager()
{
    // A repeated call keeps the existing manager.
    if (s_ScreenManagerWin != nullptr)
        return;
    s_ScreenManagerWin = TAVIX_NEW(ScreenManagerWin, kMemDefault)();
    SetScreenManagerInstance(s_ScreenManagerWin);
}

void DestroyScreenManager()
{
    // The global is cleared before the object goes, and only if it still points to this one, so
    // another manager set meanwhile stays.
    if (ScreenManager::Instance() == s_ScreenManagerWin)
        SetScreenManagerInstance(nullptr);
    TAVIX_DELETE(s_ScreenManagerWin, kMemDefault);
    s_ScreenManagerWin = nullptr;
}

ScreenManagerWin* GetScreenManagerWin()
{
    return s_ScreenManagerWin;
}
