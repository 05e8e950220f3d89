#pragma once
// ScreenManagerWin: the player's screen manager on a real window. It owns the display-mode object (mode list,
// desktop, the attached window with its size and full-screen state), switches resolutions through it, and keeps the
// cursor: what scripts asked for (visible or not), what was last given to the window layer's show/hide counter, and
// the lock, which holds the cursor at the window's centre. The counter moves by one at most per change of the
// effective state, so it stays balanced whatever scripts do; the lock's hide and show are its own pair.
//
// A switch that fails is logged and answered with false, with the previous mode kept: a game that asks for a mode
// the display refuses goes on as it was. Only start-up, which has no previous mode to keep, treats false as fatal.

#include "PlatformDependent/Win/DisplayModesWin.h"
#include "Runtime/Misc/ScreenManager.h"

class Rectf;

// How a switch tells the renderer, which lies above this library, the window's new size. The player registers it at
// start-up; with nothing registered a switch tells no one.
struct ScreenManagerWinHooks
{
    // Stores (0, 0, width, height) as the window rectangle that cameras measure their viewports against.
    void (*SetWindowRect)(const Rectf& rect);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetScreenManagerWinHooks(const ScreenManagerWinHooks* hooks);

class ScreenManagerWin : public ScreenManager
{
public:
    ScreenManagerWin() = default;
    // Leaves full screen and releases the mode list (through the display-mode object).
    ~ScreenManagerWin() override = default;

    // Gives the window to the display-mode object, which takes its client size; null detaches it and restores the
    // desktop mode. Returns true.
    bool AttachWindow(PlatformWindow* window);
    PlatformWindow* GetWindow() const { return m_DisplayModes.GetWindow(); }

    // Switches now and stores the new screen in the player preferences; false (logged, previous mode kept) when the
    // display or window refuses, or when the device cannot toggle full screen a second time.
    bool SwitchResolutionNow(int width, int height, bool fullscreen, int refreshRate) override;
    // One entry per display mode, in the list's order, with the rate ChooseRefreshRate gives for it.
    void GetResolutions(ResolutionList& out, int preferredRefreshRate, int unused) override;
    // Full screen: the window's size at the desktop's rate; windowed: the desktop's mode.
    void CurrentResolution(Resolution& out) override;
    bool IsCursorVisible() override { return m_CursorVisible; }
    // Stores the wish; the cursor is shown anyway while windowed and the mouse is outside the window.
    void SetCursorVisible(bool visible) override;
    bool IsCursorLocked() override { return m_CursorLocked; }
    // Locks (when allowed) at the centre of the window's outer rectangle, confined there and hidden; unlocking
    // frees and shows it.
    void SetCursorLocked(bool locked) override;
    // Whether the player window has the keyboard focus.
    bool HasFocus() override;
    int GetWidth() override { return m_DisplayModes.GetWidth(); }
    int GetHeight() override { return m_DisplayModes.GetHeight(); }
    bool IsFullScreen() override { return m_DisplayModes.IsFullScreen(); }

    DisplayModesWin& GetDisplayModes() { return m_DisplayModes; }
    bool HasSwitched() const { return m_HasSwitched; }

private:
    DisplayModesWin m_DisplayModes;
    bool m_HasSwitched = false;
    bool m_CursorVisible = true; // what scripts asked for
    bool m_CursorShown = true;   // what the window layer's counter was last told
    bool m_CursorLocked = false;
};

// Creates the player's screen manager and makes it the global one (engine start-up, before any window exists).
void InitScreenManager();
// Destroys it and clears the global (engine shutdown).
void DestroyScreenManager();
// The global screen manager as the platform's, or null.
ScreenManagerWin* GetScreenManagerWin();
