#pragma once
// DisplayModesWin: the screen manager's view of the display and of the player window. It owns the mode list (the
// display's full-screen modes, or just the desktop mode when the display lists none), the desktop mode and the
// virtual screen box, the attached window with its current client size, and whether the window is full screen.
// The list and the desktop are read once, at the first query or switch, so nothing here touches the display before
// it is needed (batch mode never does). Every change of the window goes through the platform window layer.
// Main thread only.

#include "PlatformDependent/PlatformWindow.h"

#include <string>
#include <vector>

// One entry of the mode list: a size with the refresh rates and depths the display offers for it, in the order
// found (a rate may repeat with another depth).
struct DisplayMode
{
    struct Refresh
    {
        int refreshRate; // Hz; 0 = default
        int bitsPerPixel;
    };
    int width = 0;
    int height = 0;
    std::vector<Refresh> refreshRates;
};

class DisplayModesWin
{
public:
    DisplayModesWin() = default;
    // Leaves full screen when this object put the window there.
    ~DisplayModesWin();
    DisplayModesWin(const DisplayModesWin&) = delete;
    DisplayModesWin& operator=(const DisplayModesWin&) = delete;

    // Reads the desktop and fills the mode list: modes of at least 512 x 384 and 15 bits whose aspect ratio the
    // player settings accept, landscape and square ones before portrait ones, each group by width then height; the
    // desktop mode alone when none is left. Runs once; later calls return at once.
    void EnumerateModes();
    // The index of the mode with exactly this size; when missing, -1 if the player settings reject its aspect
    // ratio, else the index of a new mode with no rates.
    int FindOrAddMode(int width, int height);
    // The best mode for a request (|dw| + |dh|, worse above the desktop when full screen, much worse when not
    // strictly smaller than the desktop when windowed, worse still for portrait); -1 for an empty list.
    int FindClosestMode(int width, int height, bool fullscreen) const;
    // The preferred rate when the mode lists it; else 0 for a mode larger in area than the desktop; else the
    // highest listed rate not above the desktop's (0 when there is none or the desktop rate is unknown).
    int ChooseRefreshRate(int modeIndex, int preferredRate) const;
    // Every mode's size in list order (enumerates first).
    void GetModeSizes(std::vector<std::pair<int, int>>& sizes);

    // Takes the window, and its client size as the current size; null detaches it, leaving full screen first.
    void AttachWindow(PlatformWindow* window);
    // Leaves full screen when this object put the window there.
    void RestoreDesktopMode();

    // Shows the window at the size, full screen in the closest mode or windowed (at most 95% of the virtual screen,
    // centred). A full-screen mode the display refuses is reported and the next lower one tried; when every one is
    // refused the window is shown windowed at the last size tried. When even that fails, logs "All resolution
    // switches have failed", puts the window back as it was, keeps the current size and state, leaves the window
    // layer's reason in LastError() and answers false.
    bool SwitchResolution(int width, int height, bool fullscreen, int refreshRate);
    // Why the last switch failed.
    const std::string& LastError() const { return m_LastError; }
    // Pop-up window mode: the window has no frame when windowed either.
    void SetPopupWindow(bool popup) { m_PopupWindow = popup; }

    // For tests of the choosing rules: replaces the list and the desktop, as if enumerated.
    void SetModesForTests(const std::vector<DisplayMode>& modes, const PlatformDisplayMode& desktop,
                          const PlatformRect& virtualScreen);

    PlatformWindow* GetWindow() const { return m_Window; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    bool IsFullScreen() const { return m_Fullscreen; }
    const PlatformDisplayMode& GetDesktop() const { return m_Desktop; }
    const PlatformRect& GetVirtualScreen() const { return m_Virtual; }
    const std::vector<DisplayMode>& GetModes() const { return m_Modes; }

    // For tests of the enumeration rules: builds the list from these system modes and this desktop, as
    // EnumerateModes does from the display's.
    void EnumerateModesForTests(const std::vector<PlatformDisplayMode>& systemModes, const PlatformDisplayMode& desktop,
                                const PlatformRect& virtualScreen);

private:
    void BuildModeList(const std::vector<PlatformDisplayMode>& systemModes);
    bool ApplyMode(int width, int height, bool fullscreen, int refreshRate);
    bool SetWindowMode(bool fullscreen, int width, int height, int refreshRate);

    std::vector<DisplayMode> m_Modes;
    PlatformWindow* m_Window = nullptr;
    bool m_ModesEnumerated = false;
    PlatformDisplayMode m_Desktop;
    PlatformRect m_Virtual;
    int m_Width = 0;
    int m_Height = 0;
    bool m_Fullscreen = false;
    bool m_PopupWindow = false;
    std::string m_LastError;
};
