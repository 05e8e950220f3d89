#pragma once
// Small services that the player shell and the platform code share: the start-up error path (errors collected
// with ReportError, shown with the last one by FatalError, which ends the process), the module handle and the
// dialogs-disabled switch that start-up sets, the operating-system version and one interpolation that terrain uses.
// SystemErrorText, the text of a system error number, lives with the file layer (Runtime/Utilities/SystemError.h).

#include "PlatformDependent/PlatformWindow.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/SystemError.h"

#include <cstdint>

// The player's module handle, kept by the entry point for the code that registers window classes and loads
// resources; opaque here.
void SetPlayerInstanceHandle(void* instance);
void* PlayerInstanceHandle();

// Whether error dialogs are switched off ("silent-crashes", "no-dialogs", batch mode).
void SetDialogsDisabled(bool disabled);
bool DialogsDisabled();

// The longest text one ReportError keeps, terminator included; longer text is cut.
constexpr int kReportErrorBufferSize = 2048;
// Formats the text, prints it to the log with a line break and appends it to the pending details (lines separated
// by CR LF). Returns the pending details.
EngineString ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every text reported so far.
EngineString PendingErrorDetails();
// Forgets the reported texts, for processes that start the engine again after a failed start (tests, fuzzing).
void ClearPendingErrorDetails();
// Ends the process with exit code 1. Unless dialogs are disabled it first shows the message with the pending
// details in the error dialog, captioned "Error".
[[noreturn]] void FatalError(const char* message);
// The error dialog: the message with the pending details, which the user may copy. Details that are not valid UTF-8
// are left out rather than shown garbled. Returns IDOK, or IDCANCEL when the dialog was closed without it.
int RunErrorDialog(const char* message);

// Registers one of the player's window classes with its procedure and class style. On failure logs "Failed to
// register window class <name>: <reason>" and returns 0.
std::uint16_t RegisterWindowClass(const char* className, PlatformWindowProc procedure, std::uint32_t style);
// Removes a class registered by RegisterWindowClass; false when it is unknown or windows of it remain.
bool UnregisterPlayerWindowClass(const char* className);
// Moves a window, its size unchanged, so that its centre lies on its parent's centre, or on the desktop's for a
// window without a parent; a window without a parent stays where it is when there is no display.
void CenterWindow(PlatformWindow* window);
// Where CenterWindow puts a window: its rectangle moved so that its centre lies on the reference's (integer
// halves, rounding toward zero).
PlatformRect CenteredWindowRect(const PlatformRect& window, const PlatformRect& reference);

// The Windows NT version as major x 10 + (minor mod 10); 0 on any other system, this one included, so the code
// paths for particular Windows versions stay off.
int WindowsVersionNumber();

// The value between from and to at t (clamped to [0, 1]) along the smooth step 3t^2 - 2t^3.
float SmoothStepInterpolate(float from, float to, float t);
