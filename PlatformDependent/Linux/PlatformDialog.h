#pragma once
// Message boxes of the player shell. Until a windowing layer shows them on screen they go to standard error, which
// is where a player started without a display is read.

// Shows an error with its caption, message and details text and returns once it has been shown.
void PlatformShowErrorDialog(const char* caption, const char* message, const char* details);
