#pragma once
// Joysticks and game pads as plain joysticks: axes, buttons and hats, plugged in and out at any time. Each device
// keeps one identifier for as long as it stays attached; a device plugged in again gets a new one. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

// An attached device.
struct PlatformJoystickInfo
{
    std::int32_t id = -1;
    std::string name;
    std::string guid; // the same for every device of the same model and connection
};

// A device's state when last read.
struct PlatformJoystickState
{
    std::vector<float> axes;        // -1..1
    std::vector<bool> buttons;      // held
    std::vector<std::uint8_t> hats; // PlatformHat bits
};

enum PlatformHat : std::uint8_t
{
    kPlatformHatUp = 1,
    kPlatformHatRight = 2,
    kPlatformHatDown = 4,
    kPlatformHatLeft = 8,
};

// Starts the joystick service; false (with nothing attached ever) when the system has none.
bool PlatformInitJoysticks();
// Closes every device and stops the service.
void PlatformShutdownJoysticks();
// Refreshes the attached devices and their states and lists them in the order they were attached. Empty before
// PlatformInitJoysticks.
std::vector<PlatformJoystickInfo> PlatformListJoysticks();
// The state of an attached device as of the last PlatformListJoysticks; false for an identifier not attached.
bool PlatformReadJoystick(std::int32_t id, PlatformJoystickState* state);
