#pragma once
// A window on the video system's headless driver whose procedure records every message it is sent: real system
// windows and events, no display server. Tests push system events, pump the queue and look at what arrived.

#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/PlatformWindow.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace recordingwindow
{
struct Received
{
    PlatformWindow* window;
    std::uint32_t message;
    PlatformWParam wParam;
    PlatformLParam lParam;
};

inline std::vector<Received>& ReceivedMessages()
{
    static std::vector<Received> received;
    return received;
}

inline PlatformResult RecordingProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                    PlatformLParam lParam)
{
    ReceivedMessages().push_back({window, message, wParam, lParam});
    return PlatformDefWindowProc(window, message, wParam, lParam);
}

// The window is made from a class of the given name and style in SetUp and goes in TearDown.
class RecordingWindowTest : public testing::Test
{
protected:
    RecordingWindowTest(const char* className, std::uint32_t classStyle)
        : m_ClassName(className), m_ClassStyle(classStyle)
    {
    }
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ReceivedMessages().clear();
        ASSERT_NE(PlatformRegisterWindowClass(m_ClassName, RecordingProc, m_ClassStyle), 0);
        m_Window = PlatformCreateWindow(m_ClassName, "Recording", WS_CAPTION | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                        320, 240, nullptr, nullptr);
        ASSERT_NE(m_Window, nullptr) << PlatformWindowErrorText();
        m_System = static_cast<SDL_Window*>(PlatformSystemWindow(m_Window));
        ASSERT_NE(m_System, nullptr);
    }
    void TearDown() override
    {
        if (PlatformIsWindow(m_Window))
            PlatformDestroyWindow(m_Window);
        PlatformUnregisterWindowClass(m_ClassName);
        PlatformShutdownWindowing();
    }
    // Dispatches everything waiting and returns what the procedure saw of the given kinds.
    std::vector<Received> Pump(std::initializer_list<std::uint32_t> kinds)
    {
        ReceivedMessages().clear();
        PlatformMessage message;
        for (int i = 0; i < 1000 && PlatformPeekMessage(&message, PM_REMOVE); ++i)
            PlatformDispatchMessage(&message);
        std::vector<Received> kept;
        for (const Received& r : ReceivedMessages())
            if (std::find(kinds.begin(), kinds.end(), r.message) != kinds.end())
                kept.push_back(r);
        return kept;
    }

    const char* m_ClassName;
    std::uint32_t m_ClassStyle;
    PlatformWindow* m_Window = nullptr;
    SDL_Window* m_System = nullptr;
};
} // namespace recordingwindow
