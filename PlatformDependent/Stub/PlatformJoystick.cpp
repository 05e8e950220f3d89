/*
 * Fails to initialise and lists no joysticks; a read answers false and leaves the caller's state
 * record as it was.
 */
#include "PlatformDependent/PlatformJoystick.h"

bool PlatformInitJoysticks()
{
    return false;
}

void PlatformShutdownJoysticks() {}

std::vector<PlatformJoystickInfo> PlatformListJoysticks()
{
    return {};
}

bool PlatformReadJoystick(std::int32_t, PlatformJoystickState*)
{
    return false;
}
