#include "PlatformDependent/Win/XInput.h"

#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cwchar>

namespace
{
// The joystick code runs on the main thread; atomics keep a stray caller from racing all the same.
std::atomic<int> s_SlotsHandedOut{0};
} // namespace

bool LoadXInput()
{
    // No XInput library exists on this system.
    ConsolePrintf("XInput not found.\n");
    return false;
}

void UnloadXInput()
{
    s_SlotsHandedOut = 0;
}

std::uint32_t XInputGetStateIfLoaded(std::uint32_t, XInputState*)
{
    return kXInputDeviceNotConnected;
}

bool IsXInputDevicePath(const wchar_t* path)
{
    return path != nullptr && std::wcsstr(path, L"IG_") != nullptr;
}

bool NextXInputSlot(int* userIndex)
{
    int slot = s_SlotsHandedOut.load();
    do
    {
        if (slot >= kXInputMaxControllers)
            return false;
    } while (!s_SlotsHandedOut.compare_exchange_weak(slot, slot + 1));
    *userIndex = slot;
    return true;
}
