// Joysticks through the video system's joystick service; devices are opened when they appear and closed when
// they go.

#include "PlatformDependent/PlatformJoystick.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <map>

namespace
{
// Makes start and stop repeatable: a second start does nothing, and one shutdown ends the service
// however many starts came before.
bool s_Started = false;
// Open devices by their identifier; identifiers grow, so the map's order is the order of attachment.
std::map<SDL_JoystickID, SDL_Joystick*> s_Open;

std::string GuidText(SDL_Joystick* joystick)
{
    // The GUID's text is 32 hex digits plus the terminator.
    char text[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), text, sizeof(text));
    return text;
}
} // namespace

bool PlatformInitJoysticks()
{
    if (s_Started)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    s_Started = true;
    return true;
}

void PlatformShutdownJoysticks()
{
    if (!s_Started)
        return;
    // Devices are closed while the subsystem still runs, as their pointers are no use after it
    // quits.
    for (const auto& entry : s_Open)
        SDL_JoystickClose(entry.second);
    s_Open.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    s_Started = false;
}

// Listing is also what opens and closes devices, so PlatformReadJoystick knows a new joystick only
// after a call to this.
std::vector<PlatformJoystickInfo> PlatformListJoysticks()
{
    std::vector<PlatformJoystickInfo> list;
    if (!s_Started)
        return list;
    // Refreshes the attachment state that the loop below tests.
    SDL_JoystickUpdate();
    for (auto it = s_Open.begin(); it != s_Open.end();)
    {
        if (SDL_JoystickGetAttached(it->second))
        {
            ++it;
            continue;
        }
        SDL_JoystickClose(it->second);
        it = s_Open.erase(it);
    }
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index)
    {
        // Device indices shift as joysticks come and go, so the map is keyed by the instance
        // identifier, which stays with a device while it is attached.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (id < 0 || s_Open.count(id) != 0)
            continue;
        // A device that cannot be opened is left out and tried again at the next listing.
        if (SDL_Joystick* joystick = SDL_JoystickOpen(index))
            s_Open[SDL_JoystickInstanceID(joystick)] = joystick;
    }
    for (const auto& entry : s_Open)
    {
        const char* name = SDL_JoystickName(entry.second);
        list.push_back({entry.first, name != nullptr ? name : "", GuidText(entry.second)});
    }
    return list;
}

bool PlatformReadJoystick(std::int32_t id, PlatformJoystickState* state)
{
    const auto it = s_Open.find(id);
    if (it == s_Open.end())
        return false;
    SDL_Joystick* joystick = it->second;
    // A negative count signals an error and becomes an empty list.
    state->axes.resize(std::size_t(std::max(0, SDL_JoystickNumAxes(joystick))));
    // Raw values run from -32768 to 32767; -32768 / 32767 falls just below -1, so the clamp brings
    // it back.
    for (std::size_t i = 0; i < state->axes.size(); ++i)
        state->axes[i] = std::clamp(SDL_JoystickGetAxis(joystick, int(i)) / 32767.0f, -1.0f, 1.0f);
    state->buttons.resize(std::size_t(std::max(0, SDL_JoystickNumButtons(joystick))));
    for (std::size_t i = 0; i < state->buttons.size(); ++i)
        state->buttons[i] = SDL_JoystickGetButton(joystick, int(i)) != 0;
    state->hats.resize(std::size_t(std::max(0, SDL_JoystickNumHats(joystick))));
    for (std::size_t i = 0; i < state->hats.size(); ++i)
        state->hats[i] = SDL_JoystickGetHat(joystick, int(i)); // the service's hat bits are ours
    return true;
}
