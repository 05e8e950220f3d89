#pragma once
// The shell's input tests: an input manager in its slot, a screen of known height, a hidden window whose procedure
// runs the input parts of the main window procedure, and a key state the test holds keys in.

#include "PlatformDependent/PlatformInput.h"
#include "PlatformDependent/PlatformMessageKeys.h"
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/WinPlayer/IMEMessages.h"
#include "PlatformDependent/WinPlayer/InputBackEnd.h"
#include "PlatformDependent/WinPlayer/Tests/PlayerShellTestFixture.h"
#include "PlatformDependent/WinPlayer/WindowMessageEvent.h"
#include "PlatformDependent/WinPlayer/WindowMessageInput.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/ScreenManager.h"

#include <memory>
#include <set>
#include <vector>

namespace playerinput
{
// The keys the test holds; the back end reads its side lookups and modifiers from here.
inline std::set<std::uint32_t>& HeldKeys()
{
    static std::set<std::uint32_t> keys;
    return keys;
}

inline std::uint16_t HeldKeyState(std::uint32_t virtualKey)
{
    return HeldKeys().count(virtualKey) != 0 ? 0x8000 : 0;
}

class TestScreen : public ScreenManager
{
public:
    TestScreen(int width, int height, bool fullscreen)
    {
        m_Width = width;
        m_Height = height;
        m_IsFullscreen = fullscreen;
    }
};

// What the main window procedure does with input, without the rest of the player.
inline PlatformResult InputWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                      PlatformLParam lParam)
{
    bool handled = false;
    const PlatformResult answer = ProcessInputMessage(window, message, wParam, lParam, handled);
    QueueWindowMessageEvent(window, message, wParam, lParam);
    if (handled)
        return answer;
    PlatformResult imeResult = 0;
    if (HandleIMEMessage(window, message, wParam, lParam, imeResult))
        return imeResult;
    return PlatformDefWindowProc(window, message, wParam, lParam);
}

class PlayerInputTest : public PlayerShellTest
{
protected:
    static constexpr const char* kClassName = "Test.Input";
    static constexpr int kLeft = 100, kTop = 50, kWidth = 320, kHeight = 240;

    void SetUp() override
    {
        PlayerShellTest::SetUp();
        HeldKeys().clear();
        static const InputKeyStateHooks kHeldKeys = {&HeldKeyState};
        SetInputKeyStateHooks(&kHeldKeys);
        SetLastMouseEventPosition(Vector2f(0.0f, 0.0f));
        m_Input.Make(kInputManagerSlot);
        ASSERT_NE(m_Input.Get(), nullptr);
        m_Screen = std::make_unique<TestScreen>(kWidth, kHeight, false);
        SetScreenManagerInstance(m_Screen.get());
        ASSERT_NE(PlatformRegisterWindowClass(kClassName, &InputWindowProc, CS_DBLCLKS), 0);
        m_Window = MakeWindow();
        ASSERT_NE(m_Window, nullptr);
    }
    void TearDown() override
    {
        ShutdownInput();
        // The capture and its count are process-wide: leave neither to the next test.
        PlatformReleaseCapture();
        bool handled = false;
        ProcessInputMessage(nullptr, WM_CAPTURECHANGED, 0, 0, handled);
        for (PlatformWindow* window : m_Windows)
            if (PlatformIsWindow(window))
                PlatformDestroyWindow(window);
        PlatformUnregisterWindowClass(kClassName);
        SetScreenManagerInstance(nullptr);
        SetInputKeyStateHooks(nullptr);
        m_Input.Reset();
        PlayerShellTest::TearDown();
    }
    void RegisterMoreClasses() override
    {
        PlayerShellTest::RegisterMoreClasses();
        RegisterClass_InputManager();
    }
    // A hidden window: no display needed.
    PlatformWindow* MakeWindow()
    {
        PlatformWindow* window =
            PlatformCreateWindow(kClassName, "Input", WS_CAPTION, kLeft, kTop, kWidth, kHeight, nullptr, nullptr);
        m_Windows.push_back(window);
        return window;
    }

    InputManager& Input() { return *m_Input.Get(); }

    ScopedManager<InputManager> m_Input;
    std::unique_ptr<TestScreen> m_Screen;
    PlatformWindow* m_Window = nullptr;
    std::vector<PlatformWindow*> m_Windows;
};
} // namespace playerinput
