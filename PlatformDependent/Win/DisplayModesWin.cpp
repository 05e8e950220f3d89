/*
 * Picks display modes and applies them to the player window through the platform window layer. The
 * mode list, desktop mode and virtual screen are read on first use, and indexes into the sorted
 * list tie the choosing steps together. A switch runs from SwitchResolution through ApplyMode,
 * which decides on sizes and retries, to SetWindowMode, which makes the platform calls and records
 * the size and full-screen state only after they succeed. When every attempt fails,
 * SwitchResolution puts the recorded state back.
 */
#include "PlatformDependent/Win/DisplayModesWin.h"

#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace
{
// The limits are inclusive and are not swapped for portrait modes: 512x384 at 15 bits passes,
// while 480x800 is dropped for its width.
constexpr int kMinimumModeWidth = 512;
constexpr int kMinimumModeHeight = 384;
constexpr int kMinimumModeBits = 15;
// Windowed sizes that would cover the whole virtual screen shrink to this share of it (single precision, truncated).
constexpr float kWindowedScreenShare = 0.95f;

bool IsPortrait(const DisplayMode& mode)
{
    return mode.height > mode.width;
}

// Landscape and square modes first, then portrait ones; each group by width, then height.
bool ModeOrder(const DisplayMode& a, const DisplayMode& b)
{
    if (IsPortrait(a) != IsPortrait(b))
        return !IsPortrait(a);
    if (a.width != b.width)
        return a.width < b.width;
    // Equal sizes compare false both ways, which std::stable_sort needs from its ordering.
    return a.height < b.height;
}

// The frame the window wears: none in full screen or pop-up window mode, a fixed caption frame otherwise.
std::uint32_t WindowStyleFor(std::uint32_t style, bool fullscreen, bool popupWindow)
{
    // Both bits go in each mode, so the window has no sizing border or maximize box; bits not
    // named in this function pass through.
    style &= ~(WS_MAXIMIZEBOX | WS_THICKFRAME);
    if (!fullscreen && !popupWindow)
        return (style & ~WS_POPUP) | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    return (style & ~(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)) | WS_POPUP;
}

int ShrinkToScreen(int size, int screenSize)
{
    // An unknown screen size (zero or less) leaves the request alone. With a screen of 1920, 1919
    // stays 1919 while 1920 and 2500 both become 1824.
    if (screenSize <= 0 || size < screenSize)
        return size;
    return static_cast<int>(static_cast<float>(screenSize) * kWindowedScreenShare);
}
} // namespace

DisplayModesWin::~DisplayModesWin()
{
    RestoreDesktopMode();
}

void DisplayModesWin::EnumerateModes()
{
    if (m_ModesEnumerated)
        return;
    // Set before the reads, so a display that fails to answer is not asked again and the desktop
    // keeps its default values.
    m_ModesEnumerated = true;

    // The desktop comes first because both the virtual-screen fallback below and the one-mode
    // fallback in BuildModeList take their size from it.
    PlatformDisplayMode desktop;
    if (PlatformGetDesktopDisplayMode(&desktop))
        m_Desktop = desktop;
    PlatformRect virtualScreen;
    if (PlatformGetDesktopRect(&virtualScreen))
        m_Virtual = virtualScreen;
    else
        m_Virtual = {0, 0, m_Desktop.width, m_Desktop.height};

    std::vector<PlatformDisplayMode> modes;
    PlatformGetDisplayModes(&modes);
    BuildModeList(modes);
}

void DisplayModesWin::EnumerateModesForTests(const std::vector<PlatformDisplayMode>& systemModes,
                                             const PlatformDisplayMode& desktop, const PlatformRect& virtualScreen)
{
    // BuildModeList only appends, so an earlier list has to go first.
    m_Modes.clear();
    m_Desktop = desktop;
    m_Virtual = virtualScreen;
    m_ModesEnumerated = true;
    BuildModeList(systemModes);
}

// Gathers entries of one size into one mode, then sorts. The indexes FindOrAddMode returns are
// good only until the sort moves the modes.
void DisplayModesWin::BuildModeList(const std::vector<PlatformDisplayMode>& systemModes)
{
    for (const PlatformDisplayMode& mode : systemModes)
    {
        if (mode.width < kMinimumModeWidth || mode.height < kMinimumModeHeight || mode.bitsPerPixel < kMinimumModeBits)
            continue;
        const int index = FindOrAddMode(mode.width, mode.height);
        if (index >= 0)
            m_Modes[index].refreshRates.push_back({mode.refreshRate, mode.bitsPerPixel});
    }
    // A display that lists nothing, or nothing of an accepted ratio, still has the mode the desktop runs in.
    if (m_Modes.empty() && m_Desktop.width > 0 && m_Desktop.height > 0)
    {
        // This entry bypasses the size, depth and ratio checks, so the list stays empty only when
        // the desktop size is unknown too.
        DisplayMode only;
        only.width = m_Desktop.width;
        only.height = m_Desktop.height;
        only.refreshRates.push_back({m_Desktop.refreshRate, m_Desktop.bitsPerPixel});
        m_Modes.push_back(only);
    }
    std::stable_sort(m_Modes.begin(), m_Modes.end(), ModeOrder);

    LogString(FormatString("desktop: %ix%i %iHz; virtual: %ix%i at %i,%i\n", m_Desktop.width, m_Desktop.height,
                           m_Desktop.refreshRate, m_Virtual.Width(), m_Virtual.Height(), m_Virtual.left, m_Virtual.top)
                  .c_str());
}

// Looks for the size before asking the player settings, so a listed mode is found even if its
// ratio is not accepted. A new mode goes at the end, whatever its place in the sort order.
int DisplayModesWin::FindOrAddMode(int width, int height)
{
    for (std::size_t i = 0; i < m_Modes.size(); ++i)
    {
        if (m_Modes[i].width == width && m_Modes[i].height == height)
            return static_cast<int>(i);
    }
    const PlayerSettings* settings = PlayerSettings::Instance();
    if (settings != nullptr && !settings->IsSupportedAspectRatio(width, height))
        return -1;
    DisplayMode mode;
    mode.width = width;
    mode.height = height;
    m_Modes.push_back(mode);
    return static_cast<int>(m_Modes.size() - 1);
}

// Scores every mode and returns the lowest; on a tie the earlier one wins. In full screen on a
// 1920x1080 desktop, a request for 2000x1130 scores 1920x1080 at 80 + 50 = 130 and 2048x1152 at
// (48 + 22) * 8 = 560, so the smaller one is chosen.
int DisplayModesWin::FindClosestMode(int width, int height, bool fullscreen) const
{
    if (m_Modes.empty())
        return -1;
    int best = 0;
    // 64-bit scores: the weights multiply distances that come from script input.
    long long bestScore = LLONG_MAX;
    for (std::size_t i = 0; i < m_Modes.size(); ++i)
    {
        const DisplayMode& mode = m_Modes[i];
        long long score = std::llabs(static_cast<long long>(width) - mode.width) +
                          std::llabs(static_cast<long long>(height) - mode.height);
        if (fullscreen)
        {
            if (mode.width > m_Desktop.width || mode.height > m_Desktop.height)
                score *= 8;
        }
        else if (!(mode.width < m_Desktop.width && mode.height < m_Desktop.height))
        {
            // Added rather than multiplied, so that even an exact match, whose distance is 0,
            // ranks behind ordinary smaller modes.
            score += 0x100000;
        }
        // The shift multiplies by sixteen: for a 700x800 full-screen request 600x800 goes from 100
        // to 1600 and loses to 1024x768 at 356.
        if (IsPortrait(mode))
            score <<= 4;
        if (score < bestScore)
        {
            bestScore = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int DisplayModesWin::ChooseRefreshRate(int modeIndex, int preferredRate) const
{
    if (modeIndex < 0 || modeIndex >= static_cast<int>(m_Modes.size()))
        return 0;
    const DisplayMode& mode = m_Modes[modeIndex];
    // A listed preference is honoured before the area and desktop-rate limits below, so it may
    // exceed the desktop's rate.
    if (preferredRate != 0)
    {
        for (const DisplayMode::Refresh& refresh : mode.refreshRates)
        {
            if (refresh.refreshRate == preferredRate)
                return preferredRate;
        }
    }
    if (static_cast<long long>(mode.width) * mode.height > static_cast<long long>(m_Desktop.width) * m_Desktop.height)
        return 0;
    int best = 0;
    for (const DisplayMode::Refresh& refresh : mode.refreshRates)
    {
        // With a 60 Hz desktop and rates 60, 75 and 85 this ends at 60; with a desktop rate of 0
        // no rate qualifies and best stays 0.
        if (refresh.refreshRate != 0 && refresh.refreshRate <= m_Desktop.refreshRate && refresh.refreshRate > best)
            best = refresh.refreshRate;
    }
    return best;
}

void DisplayModesWin::GetModeSizes(std::vector<std::pair<int, int>>& sizes)
{
    EnumerateModes();
    sizes.clear();
    for (const DisplayMode& mode : m_Modes)
        sizes.emplace_back(mode.width, mode.height);
}

void DisplayModesWin::AttachWindow(PlatformWindow* window)
{
    if (window == nullptr)
    {
        // Must precede clearing m_Window, which RestoreDesktopMode needs to reach the window.
        RestoreDesktopMode();
        m_Window = nullptr;
        return;
    }
    m_Window = window;
    PlatformRect client;
    if (PlatformGetWindowRect(window, &client))
    {
        m_Width = client.Width();
        m_Height = client.Height();
    }
}

void DisplayModesWin::RestoreDesktopMode()
{
    if (!m_Fullscreen)
        return;
    // Leaving full screen gives the display its desktop mode back.
    if (m_Window != nullptr)
        PlatformSetWindowFullscreen(m_Window, false, nullptr);
    m_Fullscreen = false;
}

void DisplayModesWin::SetModesForTests(const std::vector<DisplayMode>& modes, const PlatformDisplayMode& desktop,
                                       const PlatformRect& virtualScreen)
{
    m_Modes = modes;
    std::stable_sort(m_Modes.begin(), m_Modes.end(), ModeOrder);
    m_Desktop = desktop;
    m_Virtual = virtualScreen;
    m_ModesEnumerated = true;
}

bool DisplayModesWin::SwitchResolution(int width, int height, bool fullscreen, int refreshRate)
{
    EnumerateModes();
    m_LastError.clear();
    // Saved now because the rollback below goes through SetWindowMode, which overwrites these
    // fields.
    const int previousWidth = m_Width;
    const int previousHeight = m_Height;
    const bool previousFullscreen = m_Fullscreen;
    if (ApplyMode(width, height, fullscreen, refreshRate))
        return true;

    // A failed switch keeps the mode the player had: the window goes back to it.
    m_LastError = m_Window == nullptr ? std::string("No window is attached.") : PlatformWindowErrorText();
    if (m_Window != nullptr && previousWidth > 0 && previousHeight > 0)
        SetWindowMode(previousFullscreen, previousWidth, previousHeight, 0);
    // Set again after the rollback, since SetWindowMode may have stored a client size that
    // differs.
    m_Width = previousWidth;
    m_Height = previousHeight;
    m_Fullscreen = previousFullscreen;
    return false;
}

bool DisplayModesWin::ApplyMode(int width, int height, bool fullscreen, int refreshRate)
{
    if (m_Window == nullptr)
        return false;
    if (!fullscreen)
    {
        width = ShrinkToScreen(width, m_Virtual.Width());
        height = ShrinkToScreen(height, m_Virtual.Height());
        return SetWindowMode(false, width, height, 0);
    }
    const int start = FindClosestMode(width, height, true);
    if (start < 0)
        return SetWindowMode(true, width, height, 0);
    // A mode the display refuses is reported, and the next lower one is tried.
    for (int index = start; index >= 0; --index)
    {
        // The walk follows list order: with 800x600, 1280x720, 1280x1024, 600x800, a refused
        // 600x800 is followed by 1280x1024.
        width = m_Modes[index].width;
        height = m_Modes[index].height;
        if (SetWindowMode(true, width, height, ChooseRefreshRate(index, refreshRate)))
            return true;
        ReportError("Switching to resolution %dx%d failed, trying lower one", width, height);
    }
    // No full-screen mode at all: one windowed attempt at the last size tried.
    if (SetWindowMode(false, ShrinkToScreen(width, m_Virtual.Width()), ShrinkToScreen(height, m_Virtual.Height()), 0))
        return true;
    ErrorString("All resolution switches have failed");
    return false;
}

// Applies one mode and returns false when the full-screen or size call is refused, with the
// recorded size and state untouched. Callers make sure that m_Window is set.
bool DisplayModesWin::SetWindowMode(bool fullscreen, int width, int height, int refreshRate)
{
    PlatformSetWindowStyle(m_Window, WindowStyleFor(PlatformGetWindowStyle(m_Window), fullscreen, m_PopupWindow));
    if (fullscreen)
    {
        PlatformDisplayMode mode;
        mode.width = width;
        mode.height = height;
        mode.refreshRate = refreshRate;
        if (!PlatformSetWindowFullscreen(m_Window, true, &mode))
            return false;
    }
    else
    {
        if (m_Fullscreen && !PlatformSetWindowFullscreen(m_Window, false, nullptr))
            return false;
        if (!PlatformSetWindowSize(m_Window, width, height))
            return false;
        // Centred on the primary screen, or on the virtual screen when the window is larger than the desktop.
        const bool larger = m_Desktop.width > 0 && (width > m_Desktop.width || height > m_Desktop.height);
        // On a 1920x1080 desktop a 1280x720 window lands at (320, 180). A window 2560 wide, on a
        // virtual screen 3840 wide that starts at -1920, gets x = -1920 + 640 = -1280. With an
        // unknown desktop the position is left alone.
        if (larger)
            PlatformSetWindowPosition(m_Window, m_Virtual.left + (m_Virtual.Width() - width) / 2,
                                      m_Virtual.top + (m_Virtual.Height() - height) / 2);
        else if (m_Desktop.width > 0)
            PlatformSetWindowPosition(m_Window, (m_Desktop.width - width) / 2, (m_Desktop.height - height) / 2);
    }
    m_Fullscreen = fullscreen;
    PlatformRect client;
    // The size is read back because the window may have ended up with another one than requested.
    if (PlatformGetWindowRect(m_Window, &client))
    {
        m_Width = client.Width();
        m_Height = client.Height();
    }
    else
    {
        m_Width = width;
        m_Height = height;
    }
    // The window takes the foreground; without a display this has nothing to do.
    PlatformSetForegroundWindow(m_Window);
    return true;
}
