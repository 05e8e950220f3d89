/*
 * Holds the one shared flag set; a reset overwrites it in place.
 */
#include "PlatformDependent/WinPlayer/PlayerState.h"

namespace
{
PlayerState s_PlayerState;
}

PlayerState& GetPlayerState()
{
    return s_PlayerState;
}

void ResetPlayerState()
{
    s_PlayerState = PlayerState();
}
