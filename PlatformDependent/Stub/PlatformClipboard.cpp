/*
 * Refuses text to store and reads back an empty string, so a set followed by a get loses the text.
 */
#include "PlatformDependent/PlatformClipboard.h"

bool PlatformSetClipboardText(const char*)
{
    return false;
}

std::string PlatformGetClipboardText()
{
    return {};
}
