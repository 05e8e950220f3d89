#pragma once
// ScreenManager: the one process-wide object that answers every question about the screen and the window (size,
// full-screen state, resolutions, cursor visibility and lock, focus), and that holds the scripts' requests for a new
// resolution or full-screen state until the end of the frame, where ApplyPendingRequests carries them out. The base
// class keeps the requests and answers neutral values; the platform's screen manager (ScreenManagerWin) derives from
// it and works on the real window. Start-up installs one (InitScreenManager), shutdown removes it; Instance() gives
// it. Main thread only: scripts, the window procedure, start-up and the player loop all run there.
//
// Requests carry -1 for "none": a resolution request is pending while both its width and height are not -1, a
// full-screen toggle while it is not -1. A second request in the same frame replaces the first.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/Types.h"

// The player preferences that remember the screen between runs.
inline constexpr const char* kScreenWidthPreference = "Screenmanager Resolution Width";
inline constexpr const char* kScreenHeightPreference = "Screenmanager Resolution Height";
inline constexpr const char* kScreenFullscreenPreference = "Screenmanager Is Fullscreen mode";
// Stores a screen in those three preferences.
void StoreScreenPreferences(int width, int height, bool fullscreen);

// One display mode as scripts see it. Arrays of these go to scripts as they are, 16 bytes per element.
struct Resolution
{
    SInt32 width = 0;
    SInt32 height = 0;
    SInt32 refreshRate = 0; // Hz; 0 when not known or the default
    SInt32 reserved = 0;    // always 0
};
static_assert(sizeof(Resolution) == 16, "scripts read resolutions as four 32-bit fields");

using ResolutionList = EngineVector<Resolution>;

class ScreenManager
{
public:
    // The bits of the autorotation mask.
    enum
    {
        kAutorotateToPortrait = 1,
        kAutorotateToPortraitUpsideDown = 2,
        kAutorotateToLandscapeLeft = 4,
        kAutorotateToLandscapeRight = 8,
    };
    // Screen orientations (the current one starts as portrait).
    enum
    {
        kPortrait = 1,
    };

    ScreenManager() = default;
    virtual ~ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    // The global object; null before start-up and after shutdown.
    static ScreenManager* Instance();

    // --- Operations the platform's screen manager overrides ---
    // Switches to the pending resolution, then applies the pending full-screen toggle against the new state.
    virtual void ApplyPendingRequests();
    // Switches the screen now; false when nothing was switched (the base switches nothing).
    virtual bool SwitchResolutionNow(int width, int height, bool fullscreen, int refreshRate);
    // Replaces the list with the available resolutions (the base has none); the third argument is not used.
    virtual void GetResolutions(ResolutionList& out, int preferredRefreshRate, int unused);
    // The resolution in use: {GetWidth, GetHeight, 0, 0} in the base.
    virtual void CurrentResolution(Resolution& out);
    virtual bool IsCursorVisible() { return true; }
    virtual void SetCursorVisible(bool) {}
    virtual bool IsCursorLocked() { return false; }
    virtual void SetCursorLocked(bool) {}
    // How long the screen may stay on without input; -1: never sleeps (the only value on this platform).
    virtual int GetSleepTimeout() { return -1; }
    virtual void SetSleepTimeout(int) {}
    // Whether the player's window has the keyboard focus.
    virtual bool HasFocus() { return true; }
    virtual bool IsMouseOverWindow() { return m_MouseOverWindow; }
    // Stores the flag, then re-applies the cursor's visibility, which may depend on it.
    virtual void SetMouseOverWindow(bool over);
    virtual int GetWidth() { return m_Width; }
    virtual int GetHeight() { return m_Height; }
    virtual float GetDPI() { return 0.0f; }
    virtual bool IsFullScreen() { return m_IsFullscreen; }
    virtual int GetScreenOrientation() { return m_CurrentOrientation; }
    virtual void SetScreenOrientation(int orientation) { m_CurrentOrientation = orientation; }
    // Stores the size the base answers with (the platform's queries read the window instead).
    virtual void SetScreenSize(int width, int height);

    // --- Requests and immediate changes ---
    // Records a resolution request for the end of the frame, replacing an earlier one of the same frame.
    void SetResolution(int width, int height, bool fullscreen, int preferredRefreshRate);
    // Records a full-screen toggle for the end of the frame.
    void RequestFullscreen(bool fullscreen);
    // Applies a full-screen state now: windowed when the device cannot show full screen, nothing when it is already
    // in force, else a switch at the current size.
    void SetFullscreenNow(bool fullscreen);
    // Whether the cursor may be locked; clearing it also unlocks the cursor.
    void SetAllowCursorLock(bool allow);
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    // Sets or clears one bit of the autorotation mask (kAutorotateTo...); nothing on this platform reads it.
    void SetAutorotationFlag(int bit, bool enabled);
    bool GetAutorotationFlag(int bit) const { return (m_AutorotationMask & bit) != 0; }
    int GetRequestedOrientation() const { return m_RequestedOrientation; }
    void SetRequestedOrientation(int orientation) { m_RequestedOrientation = orientation; }

    // The index of the resolution nearest in |dw| + |dh| (the first of equals); -1 for an empty list.
    static int FindClosestResolution(const ResolutionList& resolutions, int width, int height);

    // The pending requests, for those that show them (-1 where none).
    int GetPendingWidth() const { return m_PendingWidth; }
    int GetPendingHeight() const { return m_PendingHeight; }
    int GetPendingFullscreenToggle() const { return m_PendingFullscreenToggle; }

protected:
    int m_PendingWidth = -1;
    int m_PendingHeight = -1;
    int m_PendingFullscreenToggle = -1; // -1 none, 0 windowed, 1 full screen
    int m_PendingRefreshRate = -1;
    bool m_PendingFullscreen = false; // read only together with a pending width and height
    bool m_AllowCursorLock = true;
    bool m_MouseOverWindow = false;
    bool m_IsFullscreen = false;
    int m_Width = 0;
    int m_Height = 0;
    int m_AutorotationMask = 0;
    int m_CurrentOrientation = kPortrait;
    int m_RequestedOrientation = 0;
};

// Installs the global object (start-up; tests) without taking ownership; null clears it.
void SetScreenManagerInstance(ScreenManager* manager);
