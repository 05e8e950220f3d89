#pragma once
// A private X server for a test that needs a real window: Xvfb started on a display number it picks itself (so
// parallel tests never collide), stopped when the object goes. Tests that can do without a window render headless
// instead; this is for the few that check what only a window has (window contexts, swaps).

#include <filesystem>
#include <string>
#include <string_view>

// The executable of that name on the search path; empty when it is not installed. Tests that drive the server with
// X tools (xdotool, xwininfo) find them here and skip without them.
std::filesystem::path FindProgram(std::string_view name);

class XvfbDisplay
{
public:
    // Whether Xvfb is installed (on the search path).
    static bool Available();

    // Starts the server and waits until it takes connections; Started() tells whether it did.
    XvfbDisplay();
    // Stops the server and waits for it.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Started() const { return !m_Name.empty(); }
    // The display name (":93"); empty when the server did not start.
    const std::string& Name() const { return m_Name; }
    // Points this process's DISPLAY at the server, so the windowing system started afterwards uses it, and tells
    // it that there is no session bus.
    void Export() const;

private:
    int m_Pid = -1;
    std::string m_Name;
};
