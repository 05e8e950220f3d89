#pragma once
// The key-code space and the key names. Every key, mouse button and joystick button has a code from 0 to 569; most
// codes also have a lower-case name ("left ctrl", "mouse 0", "joystick 1 button 3"), the vocabulary in which input
// settings store their buttons and scripts ask for keys. Also the default axes a new input manager starts with.
// Main thread only.

#include "Runtime/Utilities/EngineString.h"

#include <string_view>

class InputManager;

// Code 0 means "no key"; valid codes are 0..kKeyCodeCount-1.
inline constexpr int kKeyCodeCount = 570;
// Mouse button n (0..6) is kMouseButtonCode0 + n.
inline constexpr int kMouseButtonCode0 = 323;
inline constexpr int kMouseButtonNameCount = 7;
// Button b (0..19) of any joystick is kAnyJoystickButtonCode0 + b; button b of joystick j (1..11) is
// kAnyJoystickButtonCode0 + kJoystickButtonCount * j + b.
inline constexpr int kAnyJoystickButtonCode0 = 330;
inline constexpr int kJoystickButtonCount = 20;
inline constexpr int kJoystickCount = 11;
// The first code of joystick 1's buttons.
inline constexpr int kJoystickButtonCode0 = kAnyJoystickButtonCode0 + kJoystickButtonCount;

// Whether a code lies inside the code space.
inline constexpr bool IsValidKeyCode(int code)
{
    return code >= 0 && code < kKeyCodeCount;
}
// The code of button `button` (0..19) of joystick `joystick` (0 = any joystick, 1..11), or 0 when either is out of
// range.
int JoystickButtonKeyCode(int joystick, int button);

// The code of a key name (exact, case-sensitive); 0 for an empty name or one not in the table. No message.
int KeyCodeFromName(std::string_view name);
// The name of a code; empty for a code without one (or outside the code space).
EngineString KeyNameFromCode(int code);
// Fills the code-to-name and name-to-code tables; later calls do nothing. The input manager's constructor runs it,
// and the two lookups above build the tables themselves if nobody has yet.
void BuildKeyNameTable();

// Appends the 17 default axes (keyboard, mouse, window and joystick) to the manager's axes.
void InstallDefaultAxes(InputManager& manager);
