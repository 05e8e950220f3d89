/*
 * Collects start-up errors, shows them and ends the process, and adds a few window and
 * interpolation helpers. ReportError logs each text and appends it to one pending string, which
 * RunErrorDialog copies for the dialog; FatalError runs that dialog unless dialogs are off, then
 * exits. A mutex guards the string and callers receive copies made under it, while the instance
 * handle and the dialog switch are atomics and need no lock.
 */
#include "PlatformDependent/Win/WinUtils.h"

#include "PlatformDependent/PlatformDialog.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextEncoding.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
std::atomic<void*> s_InstanceHandle{nullptr};
std::atomic<bool> s_DialogsDisabled{false};

// Errors may be reported from the loading thread while start-up fails on the main thread.
Mutex s_DetailsLock;
// Callers must hold s_DetailsLock for as long as they use the reference.
EngineString& PendingDetails()
{
    static EngineString details;
    return details;
}
} // namespace

void SetPlayerInstanceHandle(void* instance)
{
    s_InstanceHandle = instance;
}

void* PlayerInstanceHandle()
{
    return s_InstanceHandle;
}

void SetDialogsDisabled(bool disabled)
{
    s_DialogsDisabled = disabled;
}

bool DialogsDisabled()
{
    return s_DialogsDisabled;
}

EngineString ReportError(const char* format, ...)
{
    char text[kReportErrorBufferSize];
    va_list arguments;
    va_start(arguments, format);
    // Writes at most 2047 characters plus the terminator, so longer text is cut.
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    ConsolePrintf("%s\n", text);

    // Taken only after formatting and logging, so other reporting threads don't wait for the log
    // output.
    Mutex::AutoLock lock(s_DetailsLock);
    EngineString& details = PendingDetails();
    if (!details.empty())
        details += "\r\n";
    details += text;
    // The copy is made before the lock is released.
    return details;
}

EngineString PendingErrorDetails()
{
    Mutex::AutoLock lock(s_DetailsLock);
    return PendingDetails();
}

void ClearPendingErrorDetails()
{
    Mutex::AutoLock lock(s_DetailsLock);
    PendingDetails().clear();
}

int RunErrorDialog(const char* message)
{
    // Works on a copy, so the lock is not held while the dialog is open.
    EngineString details = PendingErrorDetails();
    // Serves only to test the conversion. One invalid byte drops the whole copy, but the pending
    // string stays as it was.
    EngineVector<UTF16> checked;
    if (!ConvertUTF8ToUTF16Vector(details, checked))
        details.clear();
    return PlatformShowErrorDialog("Error", message, details.c_str());
}

void FatalError(const char* message)
{
    if (!DialogsDisabled())
        RunErrorDialog(message);
    // At once, as the failing start-up stands: other threads may still run, so no static destructors.
    std::fflush(nullptr);
    // _Exit does not promise to flush stdio buffers, so the flush has to come first or buffered
    // output could be lost.
    std::_Exit(1);
}

std::uint16_t RegisterWindowClass(const char* className, PlatformWindowProc procedure, std::uint32_t style)
{
    const std::uint16_t atom = PlatformRegisterWindowClass(className, procedure, style);
    if (atom == 0)
        ConsolePrintf("Failed to register window class %s: %s\n", className != nullptr ? className : "",
                      PlatformWindowErrorText().c_str());
    return atom;
}

bool UnregisterPlayerWindowClass(const char* className)
{
    return PlatformUnregisterWindowClass(className);
}

PlatformRect CenteredWindowRect(const PlatformRect& window, const PlatformRect& reference)
{
    // Division rounds toward zero: a window 3 wider than its reference is shifted by -1, not -2.
    const int left = reference.left + (reference.Width() - window.Width()) / 2;
    const int top = reference.top + (reference.Height() - window.Height()) / 2;
    return {left, top, left + window.Width(), top + window.Height()};
}

void CenterWindow(PlatformWindow* window)
{
    PlatformRect rect;
    if (!PlatformGetWindowRect(window, &rect))
        return;
    PlatformRect reference;
    PlatformWindow* parent = PlatformGetParent(window);
    const bool known =
        parent != nullptr ? PlatformGetWindowRect(parent, &reference) : PlatformGetDesktopRect(&reference);
    // With no reference rectangle the window keeps its position.
    if (!known)
        return;
    const PlatformRect centered = CenteredWindowRect(rect, reference);
    PlatformSetWindowPosition(window, centered.left, centered.top);
}

int WindowsVersionNumber()
{
    return 0;
}

float SmoothStepInterpolate(float from, float to, float t)
{
    // Outside [0, 1] the curve would turn back, so t is clamped first.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float s = t * t * (3.0f - 2.0f * t);
    // Weighting both ends gives exactly from at s = 0 and to at s = 1 for finite values.
    return (1.0f - s) * from + s * to;
}
