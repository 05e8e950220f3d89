/*
 * Reports an error on stderr and, when there is a display, in an SDL message box as well. The text
 * is written and flushed first, so it is out before the box blocks.
 */
#include "PlatformDependent/PlatformDialog.h"

#include "PlatformDependent/PlatformClipboard.h"
#include "PlatformDependent/PlatformWindow.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

namespace
{
constexpr int kCopyDetailsButton = 3;

int ShowErrorBox(const char* caption, const std::string& text, bool hasDetails, const char* details)
{
    SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"},
        {0, kCopyDetailsButton, "Copy details"},
    };
    // Passing a count of 1 hides the copy button when there are no details.
    const SDL_MessageBoxData box = {SDL_MESSAGEBOX_ERROR, nullptr, caption, text.c_str(),
                                    hasDetails ? 2 : 1,   buttons, nullptr};
    for (;;)
    {
        // Stays -1 or is set so when the box is closed without a button, which counts as cancel.
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) != 0)
            return IDCANCEL;
        if (pressed != kCopyDetailsButton)
            return pressed == IDOK ? IDOK : IDCANCEL;
        // Copying does not answer the dialog, so the loop shows it again.
        PlatformSetClipboardText(details);
    }
}
} // namespace

int PlatformShowErrorDialog(const char* caption, const char* message, const char* details)
{
    const bool hasDetails = details != nullptr && details[0] != '\0';
    std::fprintf(stderr, "%s: %s\n", caption, message);
    if (hasDetails)
        std::fprintf(stderr, "Details:\n%s\n", details);
    std::fflush(stderr);
    if (!PlatformHasDisplay())
        return IDOK;

    std::string text = message;
    if (hasDetails)
        text += std::string("\n\nDetails:\n") + details;
    return ShowErrorBox(caption, text, hasDetails, details);
}
