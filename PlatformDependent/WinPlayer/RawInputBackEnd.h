#pragma once
// The player's input back end, "RawInput" in the back-end list: the keyboard and mouse base with the raw mouse
// motion of WM_INPUT (relative motion, one wheel step per wheel message) and the joysticks of the platform's
// joystick service. Joysticks are numbered in the order they appear; a number is never given to another device,
// and a device plugged in again gets its old number back. Only the first 11 joysticks have rows in the input
// manager's table; later ones are not read.

#include "PlatformDependent/WinPlayer/InputBackEnd.h"

#include <string>

class RawInputBackEnd : public InputBackEnd
{
public:
    // The joysticks that can have rows in the input manager's table (rows 1 to 11).
    static constexpr int kMaximumJoysticks = 11;

    RawInputBackEnd() = default;
    ~RawInputBackEnd() override;

    bool Initialize(PlatformWindow* window) override;
    void Shutdown() override;
    bool GetJoystickNames(std::vector<EngineString>& names) override;
    PlatformResult OnRawInput(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                              PlatformLParam lParam) override;
    // Devices are found by ReadDevices as they come and go; nothing to do here.
    PlatformResult OnDeviceChange(const EngineString& deviceName, bool arrived) override;
    bool ReadDevices() override;

private:
    struct Device
    {
        std::int32_t id = -1; // -1 while unplugged
        std::string name;
        std::string guid;
        std::shared_ptr<JoystickState> state;
        bool held[JoystickState::kButtonCount] = {};
    };

    // Opens the joysticks that appeared (logging them when announce is set) and lets go of those that went.
    void ScanDevices(bool announce);
    void Detach(Device& device);

    std::vector<Device> m_Devices; // by joystick number
    bool m_JoysticksStarted = false;
};

// A hat's direction bits (PlatformHat) as two axes: x right = 1, y up = 1.
void HatToAxes(std::uint8_t hat, float& x, float& y);
