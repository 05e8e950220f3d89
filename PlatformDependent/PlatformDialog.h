#pragma once
// Message boxes of the player shell. The text always goes to standard error, where a player started without a
// display is read; with a display it is also shown in a message box, which a headless player never opens.

// Answers of a dialog: its OK button, or the box closed without it.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Shows an error with its caption, message and details text and returns once it has been dismissed. On a display
// the box offers "OK" and "Copy details", which puts the details on the clipboard and keeps the box open. Returns
// IDOK (also when standard error was the only place to show it), or IDCANCEL when the box was closed otherwise or
// could not be opened.
int PlatformShowErrorDialog(const char* caption, const char* message, const char* details);
