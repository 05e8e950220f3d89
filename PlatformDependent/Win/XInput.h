#pragma once
// Game-controller slots of the HID joystick code. Controllers that the XInput layer serves are recognised by the
// "IG_" tag in their device path and get one of four user slots, handed out in request order since the last unload.
// This system has no XInput library: LoadXInput reports it missing, and the state query answers "not connected", so
// such controllers are read as the plain HID joysticks they also are.

#include <cstdint>

// The controller state record of the XInput interface, field for field.
struct XInputState
{
    std::uint32_t packetNumber;
    std::uint16_t buttons;
    std::uint8_t leftTrigger;
    std::uint8_t rightTrigger;
    std::int16_t thumbLX;
    std::int16_t thumbLY;
    std::int16_t thumbRX;
    std::int16_t thumbRY;
};

constexpr int kXInputMaxControllers = 4;
// The answer for a controller that cannot be read.
constexpr std::uint32_t kXInputDeviceNotConnected = 1167;

// Loads the XInput library; false (with "XInput not found.\n" in the log) when it or its state entry is missing.
bool LoadXInput();
// Forgets the handed-out slots and releases the library.
void UnloadXInput();
// The state of controller userIndex through the loaded library; kXInputDeviceNotConnected when none is loaded.
std::uint32_t XInputGetStateIfLoaded(std::uint32_t userIndex, XInputState* state);
// True when the wide device path holds "IG_" (case-sensitive).
bool IsXInputDevicePath(const wchar_t* path);
// Hands out the next user slot (0 to 3); false once all four are taken.
bool NextXInputSlot(int* userIndex);
