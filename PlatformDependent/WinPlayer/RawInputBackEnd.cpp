/*
 * Gathers relative mouse motion from WM_INPUT messages and joystick state from the platform's
 * joystick service, ready for the base class to hand to the input manager. OnRawInput adds to the
 * pending motion as messages arrive, while ReadDevices scans for joysticks that came or went and
 * then reads the attached ones. m_Devices keeps an entry for each numbered joystick, plugged in or
 * not, and m_Joysticks holds the rows now in use; both point to the same JoystickState, so what is
 * read through one is seen through the other.
 */
#include "PlatformDependent/WinPlayer/RawInputBackEnd.h"

#include "PlatformDependent/PlatformJoystick.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>

// With opposite bits set together, right wins over left and up over down. Right with down gives
// (1, -1), and no bits give (0, 0).
void HatToAxes(std::uint8_t hat, float& x, float& y)
{
    x = (hat & kPlatformHatRight) != 0 ? 1.0f : (hat & kPlatformHatLeft) != 0 ? -1.0f : 0.0f;
    y = (hat & kPlatformHatUp) != 0 ? 1.0f : (hat & kPlatformHatDown) != 0 ? -1.0f : 0.0f;
}

RawInputBackEnd::~RawInputBackEnd()
{
    Shutdown();
}

bool RawInputBackEnd::Initialize(PlatformWindow* window)
{
    // A repeated call starts afresh: the old devices are forgotten, numbering begins at 0 again
    // and a running joystick service is stopped before it is started once more.
    Shutdown();
    InputBackEnd::Initialize(window);
    // A system without joysticks still has a keyboard and a mouse.
    m_JoysticksStarted = PlatformInitJoysticks();
    // The joysticks there at the start are not news.
    ScanDevices(false);
    ConsolePrintf("<RI> Input initialized.\r\n");
    return true;
}

void RawInputBackEnd::Shutdown()
{
    m_Joysticks.clear();
    m_Devices.clear();
    if (m_JoysticksStarted)
        PlatformShutdownJoysticks();
    // Cleared so that a second call, such as the destructor's after an explicit Shutdown, does not
    // stop the joystick service twice.
    m_JoysticksStarted = false;
    InputBackEnd::Shutdown();
}

bool RawInputBackEnd::GetJoystickNames(std::vector<EngineString>& names)
{
    names.clear();
    // Unplugged devices are left out: with device 0 unplugged and device 1 attached, the list
    // holds one name, that of device 1.
    for (const Device& device : m_Devices)
        if (device.id >= 0)
            names.push_back(EngineString(device.name.c_str()));
    return true;
}

PlatformResult RawInputBackEnd::OnRawInput(PlatformWindow*, std::uint32_t, PlatformWParam wParam, PlatformLParam lParam)
{
    if (PlatformLowWord(wParam) != RIM_TYPEMOUSE)
        return 0;
    // The two halves of lParam are signed 16-bit motions. They are summed because several messages
    // may arrive between two polls.
    m_MouseDelta[0] += float(PlatformSignedLowWord(lParam));
    m_MouseDelta[1] += float(PlatformSignedHighWord(lParam));
    // One step per wheel message, whatever its size.
    const int wheel = std::int16_t(PlatformHighWord(wParam));
    // Sizes of 120 and 240 both add 1, and -120 adds -1; the 16-bit cast above is what keeps the
    // sign.
    if (wheel != 0)
        m_MouseDelta[2] += wheel > 0 ? 1.0f : -1.0f;
    return 0;
}

PlatformResult RawInputBackEnd::OnDeviceChange(const EngineString&, bool)
{
    return 0;
}

void RawInputBackEnd::Detach(Device& device)
{
    // The joystick's row goes back to rest and its held buttons are released at this poll; the row itself is
    // dropped at the next.
    JoystickState& state = *device.state;
    std::fill(std::begin(state.axes), std::end(state.axes), 0.0f);
    for (int b = 0; b < JoystickState::kButtonCount; ++b)
        if (device.held[b])
            state.buttonEvents.push_back({b, false});
    std::fill(std::begin(device.held), std::end(device.held), false);
    // The name, guid and state stay in the entry, so ScanDevices can recognise the device later
    // and give it the same number.
    device.id = -1;
    WarningString(FormatString("Joystick disconnected (\"%s\").", device.name.c_str()));
}

void RawInputBackEnd::ScanDevices(bool announce)
{
    if (!m_JoysticksStarted)
        return;
    // Departures are handled before arrivals, so a device that comes back under a new id between
    // two scans is detached first and can then reclaim its entry in the same pass.
    const std::vector<PlatformJoystickInfo> attached = PlatformListJoysticks();
    for (Device& device : m_Devices)
    {
        if (device.id < 0)
            continue;
        const bool present = std::any_of(attached.begin(), attached.end(),
                                         [&](const PlatformJoystickInfo& info) { return info.id == device.id; });
        if (!present)
            Detach(device);
    }
    for (const PlatformJoystickInfo& info : attached)
    {
        auto known = std::find_if(m_Devices.begin(), m_Devices.end(), [&](const Device& d) { return d.id == info.id; });
        if (known != m_Devices.end())
            continue;
        // A device plugged in again takes its old number.
        auto returning =
            std::find_if(m_Devices.begin(), m_Devices.end(),
                         [&](const Device& d) { return d.id < 0 && d.guid == info.guid && d.name == info.name; });
        // Of two unplugged devices with the same guid and name, the one with the lower number is
        // taken first.
        const bool reconnected = returning != m_Devices.end();
        if (!reconnected)
        {
            // Unplugged entries count too, since their numbers stay reserved. With 11 entries an
            // unknown device is passed over.
            if (int(m_Devices.size()) >= kMaximumJoysticks)
                continue;
            Device device;
            device.state = std::make_shared<JoystickState>(int(m_Devices.size()));
            m_Devices.push_back(device);
            returning = m_Devices.end() - 1;
        }
        returning->id = info.id;
        returning->name = info.name;
        returning->guid = info.guid;
        // Puts back the row that ReadDevices may have erased after the device was unplugged.
        m_Joysticks[returning->state->number] = returning->state;
        if (announce)
            LogString(FormatString(reconnected ? "Joystick reconnected (\"%s\")." : "Joystick connected (\"%s\").",
                                   info.name.c_str()));
    }
}

bool RawInputBackEnd::ReadDevices()
{
    // Rows of joysticks detached at the last poll have been handed over at rest: drop them now.
    for (const Device& device : m_Devices)
        if (device.id < 0)
            m_Joysticks.erase(device.state->number);
    // Having no joystick service is not a failed read: returning false would make the poll fail
    // for mouse and keyboard as well.
    if (!m_JoysticksStarted)
        return true;
    ScanDevices(true);

    PlatformJoystickState reading;
    for (Device& device : m_Devices)
    {
        // A failed read leaves the axes and held buttons as they were.
        if (device.id < 0 || !PlatformReadJoystick(device.id, &reading))
            continue;
        JoystickState& state = *device.state;
        // The device's axes, then two for each hat, as far as the row reaches.
        int axis = 0;
        // A device with two axes and one hat fills entries 0 and 1, then 2 and 3 with the hat's x
        // and y.
        for (float value : reading.axes)
            if (axis < JoystickState::kAxisCount)
                state.axes[axis++] = value;
        for (std::uint8_t hat : reading.hats)
        {
            float x = 0.0f, y = 0.0f;
            HatToAxes(hat, x, y);
            if (axis < JoystickState::kAxisCount)
                state.axes[axis++] = x;
            if (axis < JoystickState::kAxisCount)
                state.axes[axis++] = y;
        }
        const int buttons = std::min(int(reading.buttons.size()), JoystickState::kButtonCount);
        for (int b = 0; b < buttons; ++b)
        {
            // Buttons travel as changes, so one held over many polls makes a single press event.
            // The held array remembers what was last reported, and Detach uses it for the
            // releases.
            if (reading.buttons[b] == device.held[b])
                continue;
            device.held[b] = reading.buttons[b];
            state.buttonEvents.push_back({b, device.held[b]});
        }
    }
    return true;
}
