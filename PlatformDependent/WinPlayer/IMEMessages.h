#pragma once
// The input method editor's part of the main window procedure, for the messages the procedure does not handle
// itself: it gives the window an input context or takes it away by the input manager's composition mode, copies
// the composition string and the committed text into the input manager (committed characters also become GUI
// character events), places the candidate window at the script's cursor position and keeps the system's own
// composition window away. Main thread only.

#include "PlatformDependent/PlatformMessage.h"

struct PlatformWindow;

// The pixels between the script's cursor position and the top of the candidate window.
inline constexpr int kCandidateWindowOffsetY = 30;

// True when the message is handled and the window procedure returns result; false when it goes on (result
// untouched).
bool HandleIMEMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam, PlatformLParam lParam,
                      PlatformResult& result);
