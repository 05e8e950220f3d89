#pragma once
// The desktop's clipboard, for copying text such as the error dialog's details. It needs a display: without one
// there is no clipboard to share text with.

#include <string>

// Puts UTF-8 text on the clipboard; false without a display or when the system refuses.
bool PlatformSetClipboardText(const char* text);
// The clipboard's text (UTF-8); empty without a display or when it holds none.
std::string PlatformGetClipboardText();
