/*
 * Keeps the window's input context in step with what the input manager wants, then moves text from
 * the input method editor into that manager. The context is settled before the message is looked
 * at, even for messages that are then passed on, so a change of mode or text-field focus takes
 * effect with the next message handed in. Text still being composed only replaces the manager's
 * composition string, while committed text is sent out as typed characters.
 */
#include "PlatformDependent/WinPlayer/IMEMessages.h"

#include "PlatformDependent/PlatformInput.h"
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/WinPlayer/WindowMessageEvent.h"
#include "PlatformDependent/WinPlayer/WindowMessageInput.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/TextEncoding.h"

#include <string>

namespace
{
// Each unit of committed text is typed as if it came as a character message.
void CommitUnits(PlatformWindow* window, const std::u16string& text)
{
    // A character outside the basic plane goes out as its two surrogates: U+1F600 is sent as
    // 0xD83D, then 0xDE00.
    for (const char16_t unit : text)
    {
        QueueWindowMessageEvent(window, WM_CHAR, unit, 0);
        AppendInputCharacter(unit);
    }
}

EngineString ToUtf8(const std::u16string& text)
{
    EngineVector<UTF16> units(text.begin(), text.end());
    EngineString utf8;
    ConvertUTF16ToUTF8String(units, utf8);
    return utf8;
}

bool ScreenIsFullScreen()
{
    ScreenManager* screen = ScreenManager::Instance();
    return screen != nullptr && screen->IsFullScreen();
}
} // namespace

bool HandleIMEMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam, PlatformLParam lParam,
                      PlatformResult& result)
{
    InputManager* manager = InputManager::Instance();
    if (manager == nullptr)
        return false;

    const SInt32 mode = manager->GetIMECompositionMode();
    // Mode 1 always wants the context, mode 0 only while a text field has the focus, and other
    // values never do.
    const bool wanted = mode == 1 || (mode == 0 && manager->TextFieldHasFocus());
    const bool hasContext = PlatformHasInputContext(window);
    if (wanted && !hasContext)
        PlatformSetInputContext(window, true);
    else if (!wanted && hasContext)
        PlatformSetInputContext(window, false);

    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    {
        // A click ends the composition: what was typed so far is committed, and the click goes on as usual.
        std::u16string pending;
        // The text is copied out before the cancel ends the composition; clearing the manager's
        // string then keeps it from showing as both typed and still composing.
        if (PlatformGetCompositionString(window, GCS_COMPSTR, &pending))
        {
            CommitUnits(window, pending);
            PlatformCancelComposition(window);
            manager->SetCompositionString("");
        }
        return false;
    }
    case WM_IME_STARTCOMPOSITION:
        // The player shows the composition itself: no system composition window.
        result = 0;
        return true;
    case WM_IME_ENDCOMPOSITION:
        manager->SetCompositionString("");
        return false;
    case WM_IME_COMPOSITION:
    {
        std::u16string text;
        if (PlatformGetCompositionString(window, GCS_COMPSTR, &text))
            manager->SetCompositionString(ToUtf8(text));
        // The result is read only when its flag is set, so unfinished text is not typed; this read
        // reuses the buffer, which the composition string no longer needs.
        if ((lParam & GCS_RESULTSTR) != 0 && PlatformGetCompositionString(window, GCS_RESULTSTR, &text))
            CommitUnits(window, text);
        result = 0;
        return true;
    }
    case WM_IME_NOTIFY:
        if (wParam == IMN_SETCONVERSIONMODE)
            manager->SetIMEIsSelected((PlatformGetConversionStatus(window) & IME_CMODE_NATIVE) != 0);
        // Full screen has no room for the system's candidate window.
        if (ScreenIsFullScreen() &&
            (wParam == IMN_CHANGECANDIDATE || wParam == IMN_CLOSECANDIDATE || wParam == IMN_OPENCANDIDATE))
        {
            result = 0;
            return true;
        }
        return false;
    case WM_IME_REQUEST:
    {
        if (wParam != IMR_QUERYCHARPOSITION || lParam == 0)
            return false;
        PlatformRect outer;
        PlatformGetWindowOuterRect(window, &outer);
        PlatformImeCharPosition& position = *reinterpret_cast<PlatformImeCharPosition*>(lParam);
        const Vector2f& cursor = manager->GetCompositionCursorPos();
        // With the cursor at (100, 200) and the window's outer corner at (50, 40), the answer is x
        // = 150 and y = 200 + 40 + 30 = 270.
        position.x = int(cursor.x) + outer.left;
        position.y = int(cursor.y) + outer.top + kCandidateWindowOffsetY;
        result = 1;
        return true;
    }
    default:
        return false;
    }
}
