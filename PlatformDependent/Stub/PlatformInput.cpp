/*
 * Reports no key down, no mouse capture and no input context; requests to change any of them are
 * dropped, so a capture that was set reads back as null.
 */
#include "PlatformDependent/PlatformInput.h"

std::uint16_t PlatformGetAsyncKeyState(std::uint32_t)
{
    return 0;
}

PlatformWindow* PlatformSetCapture(PlatformWindow*)
{
    return nullptr;
}

bool PlatformReleaseCapture()
{
    return false;
}

PlatformWindow* PlatformGetCapture()
{
    return nullptr;
}

bool PlatformHasInputContext(PlatformWindow*)
{
    return false;
}

bool PlatformSetInputContext(PlatformWindow*, bool)
{
    return false;
}

// The text pointer must not be null, as it is used unchecked. Clearing it keeps a caller that
// ignores the result from reusing an earlier composition.
bool PlatformGetCompositionString(PlatformWindow*, std::uint32_t, std::u16string* text)
{
    text->clear();
    return false;
}

void PlatformCancelComposition(PlatformWindow*) {}

std::uint32_t PlatformGetConversionStatus(PlatformWindow*)
{
    return 0;
}

// The integer is left unwritten.
bool PlatformGetMouseTrails(int*)
{
    return false;
}

bool PlatformSetMouseTrails(int)
{
    return false;
}
