#include "PlatformDependent/PlatformClipboard.h"

#include "PlatformDependent/PlatformWindow.h"

#include <SDL2/SDL.h>

namespace
{
// The clipboard belongs to the video system; a headless one still keeps text for this process alone, which is
// what tests without a display see.
bool ClipboardAvailable()
{
    return PlatformHasDisplay() || SDL_WasInit(SDL_INIT_VIDEO) != 0;
}
} // namespace

bool PlatformSetClipboardText(const char* text)
{
    if (text == nullptr || !ClipboardAvailable())
        return false;
    return SDL_SetClipboardText(text) == 0;
}

std::string PlatformGetClipboardText()
{
    if (!ClipboardAvailable() || SDL_HasClipboardText() != SDL_TRUE)
        return std::string();
    char* text = SDL_GetClipboardText();
    std::string copy = text != nullptr ? text : "";
    SDL_free(text);
    return copy;
}
