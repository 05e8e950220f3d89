#pragma once
// The player's input entry points: the one input back end, chosen at start-up from the list in the preferences
// ("Input" under "Software\Tavix\Player", names separated by ";", default "RawInput"), and the window messages
// that carry input (mouse buttons and position with the mouse capture, typed characters, keys, raw input). The
// window procedure and the idle step drive it; without a back end every entry point skips the back end's part and
// the window messages still update the buttons, the characters and the capture. Main thread only.

#include "PlatformDependent/PlatformMessage.h"
#include "Runtime/Utilities/EngineString.h"

#include <vector>

class InputBackEnd;
struct PlatformWindow;

// The preferences key and value that list the back ends to try, and the list used without the value.
inline constexpr const char* kInputPreferencesKey = "Software\\Tavix\\Player";
inline constexpr const char* kInputBackEndListValue = "Input";
inline constexpr const char* kDefaultInputBackEndList = "RawInput";

// Creates the back end for the window unless one exists: the first name of the list that the player knows and
// whose back end initializes. Prints "<I> Input initialization failed." when none does.
void InitializeInput(PlatformWindow* window);
bool HasInputBackEnd();
// The back end, or null (for the shell's tests and the launcher).
InputBackEnd* GetInputBackEnd();
// Moves the back end to another window, drops what it gathered and ends the input frame.
void SetInputWindow(PlatformWindow* window);
// Tells the back end the window's mode, switching the system's mouse trails off while in full screen.
void SetFullscreenInputMode(bool fullscreen, PlatformWindow* window);
// The window gained or lost the focus.
void ActivateInput();
void DeactivateInput();
// Polls the back end; a paused player's input is dropped.
void PollInput();
// Drops what the back end gathered and zeroes the input manager's state.
void ResetInputAxes();
// The joysticks' names in the order of their numbers; empty without a back end.
void GetJoystickNames(std::vector<EngineString>& names);
// The input part of the window procedure: the answer for the message, with handled set when the window procedure
// must return it instead of going on.
PlatformResult ProcessInputMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                   PlatformLParam lParam, bool& handled);
// Appends one typed UTF-16 unit to the input manager's input string as UTF-8. A high surrogate waits for the low
// one that follows it; a surrogate without its partner adds U+FFFD.
void AppendInputCharacter(char16_t unit);
// Destroys the back end.
void ShutdownInput();

// The back-end names of a list value: split at ";", empty names dropped.
std::vector<EngineString> ParseInputBackEndList(const EngineString& value);
// The list as the preferences give it (the default without the value).
std::vector<EngineString> ReadInputBackEndList();

// The mouse capture as the button messages keep it: the window holding it and how many buttons hold it.
PlatformWindow* InputCaptureWindow();
int InputCaptureCount();

// The system's mouse-trail setting, which full screen switches off; replaceable for tests. Get answers false when
// the system has no such setting.
struct MouseTrailsAccess
{
    bool (*Get)(int* trails);
    bool (*Set)(int trails);
};
// Installs the access (null: the platform's again).
void SetMouseTrailsAccess(const MouseTrailsAccess* access);
// The mouse-trail value saved while in full screen; 0 when none is saved.
int SavedMouseTrails();
