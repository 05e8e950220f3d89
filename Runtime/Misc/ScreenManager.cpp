/*
 * Collects screen requests in pending fields and carries them out in one later step, through
 * virtual calls that a derived class can answer. SetResolution and RequestFullscreen only record;
 * ApplyPendingRequests hands the values to SwitchResolutionNow and SetFullscreenNow and clears
 * them. SetFullscreenNow and SetAllowCursorLock act at once. The global pointer is a plain
 * variable without a lock.
 */
#include "Runtime/Misc/ScreenManager.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Misc/PlayerPrefs.h"

#include <climits>
#include <cstdlib>

namespace
{
ScreenManager* s_ScreenManager = nullptr;
}

ScreenManager* ScreenManager::Instance()
{
    return s_ScreenManager;
}

void SetScreenManagerInstance(ScreenManager* manager)
{
    s_ScreenManager = manager;
}

void ScreenManager::ApplyPendingRequests()
{
    if (m_PendingWidth != -1 && m_PendingHeight != -1)
    {
        SwitchResolutionNow(m_PendingWidth, m_PendingHeight, m_PendingFullscreen, m_PendingRefreshRate);
        // The rate and flag stay: they are only read together with a new size.
        m_PendingWidth = -1;
        m_PendingHeight = -1;
    }
    // After the resolution, so the toggle is measured against the state that switch produced.
    if (m_PendingFullscreenToggle != -1)
    {
        const bool fullscreen = m_PendingFullscreenToggle != 0;
        // Cleared before the switch, so a toggle requested while the switch runs stays pending for
        // the next call.
        m_PendingFullscreenToggle = -1;
        SetFullscreenNow(fullscreen);
    }
}

bool ScreenManager::SwitchResolutionNow(int, int, bool, int)
{
    return false;
}

void ScreenManager::GetResolutions(ResolutionList& out, int, int)
{
    out.clear();
}

void ScreenManager::CurrentResolution(Resolution& out)
{
    out = Resolution{};
    out.width = GetWidth();
    out.height = GetHeight();
}

void ScreenManager::SetMouseOverWindow(bool over)
{
    m_MouseOverWindow = over;
    SetCursorVisible(IsCursorVisible());
}

void ScreenManager::SetScreenSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

void ScreenManager::SetResolution(int width, int height, bool fullscreen, int preferredRefreshRate)
{
    m_PendingWidth = width;
    m_PendingHeight = height;
    m_PendingFullscreen = fullscreen;
    m_PendingRefreshRate = preferredRefreshRate;
}

void ScreenManager::RequestFullscreen(bool fullscreen)
{
    m_PendingFullscreenToggle = fullscreen ? 1 : 0;
}

void ScreenManager::SetFullscreenNow(bool fullscreen)
{
    // The device limit is applied before the comparison, so asking for full screen while windowed
    // on such a device ends as no switch at all.
    if (GetDeviceCaps().noFullscreen)
        fullscreen = false;
    if (fullscreen == IsFullScreen())
        return;
    SwitchResolutionNow(GetWidth(), GetHeight(), fullscreen, 0);
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
    // Allowing the lock again does not relock the cursor; only withdrawing it changes the cursor's
    // state.
    m_AllowCursorLock = allow;
    if (!allow)
        SetCursorLocked(false);
}

void ScreenManager::SetAutorotationFlag(int bit, bool enabled)
{
    // The argument is a mask value, not a bit position: with the mask at 5, setting 8 gives 13 and
    // clearing 4 leaves 1.
    if (enabled)
        m_AutorotationMask |= bit;
    else
        m_AutorotationMask &= ~bit;
}

void StoreScreenPreferences(int width, int height, bool fullscreen)
{
    PlayerPrefs::SetInt(kScreenWidthPreference, width);
    PlayerPrefs::SetInt(kScreenHeightPreference, height);
    PlayerPrefs::SetInt(kScreenFullscreenPreference, fullscreen ? 1 : 0);
}

int ScreenManager::FindClosestResolution(const ResolutionList& resolutions, int width, int height)
{
    if (resolutions.empty())
        return -1;
    int best = 0;
    // 64-bit distances: sizes from scripts may be anything, and their sum must not wrap.
    long long bestDistance = LLONG_MAX;
    // For a request of 900x700 against 640x480, 800x600 and 1024x768 the distances are 480, 200
    // and 192, so index 2 is returned. The strict comparison below keeps the earlier entry on a
    // tie.
    for (std::size_t i = 0; i < resolutions.size(); ++i)
    {
        const long long distance = std::llabs(static_cast<long long>(width) - resolutions[i].width) +
                                   std::llabs(static_cast<long long>(height) - resolutions[i].height);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}
