#pragma once
// What the script bindings ask of the player shell, which is built above them: running in the background, the
// target frame rate and the input back end's joysticks and reset. The shell registers the table at start-up. With
// nothing registered (or a null entry) a query answers the player's default (not running in the background, no
// target frame rate, no joysticks) and a change does nothing, except the input reset, which still resets the input
// manager. Main thread only.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

struct PlayerBindingHooks
{
    // Whether the player keeps running while its window is inactive.
    bool (*RunInBackground)();
    // Changes it; switching it on resumes a paused player.
    void (*AssignRunInBackground)(bool value);
    // The target frame rate; -1 for none.
    int (*TargetFrameRateValue)();
    void (*AssignTargetFrameRate)(int framesPerSecond);
    // The names of the open joysticks, in joystick order.
    void (*GetJoystickNames)(EngineVector<EngineString>& names);
    // Discards the input the back end has gathered, then resets the input manager's state.
    void (*ResetInputAxes)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetPlayerBindingHooks(const PlayerBindingHooks* hooks);

bool BindingRunInBackground();
void BindingAssignRunInBackground(bool value);
int BindingTargetFrameRate();
void BindingAssignTargetFrameRate(int framesPerSecond);
EngineVector<EngineString> BindingJoystickNames();
void BindingResetInputAxes();
