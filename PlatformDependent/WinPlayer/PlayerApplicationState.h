#pragma once
// The application-level states that window messages and scripts drive, and the messages scripts receive about
// them: the pause state ("OnApplicationPause"), focus ("OnApplicationFocus", only for content newer than 2.6.1f3),
// run-in-background, and the quit request ("OnApplicationQuit"), which a script may cancel. Main thread only.
//
// Pause state machine: running (0) --deactivated, not running in the background--> pausing (1) --next idle step-->
// paused (2) --activated, or run-in-background switched on--> running. A request to pause while paused is ignored.

enum PlayerPauseStates
{
    kPlayerRunning = 0,
    kPlayerPausing = 1,
    kPlayerPaused = 2,
};

// Moves the pause state: the time manager is told the next frame follows a pause, the input axes reset on resuming,
// and "OnApplicationPause" goes out on entering running (false) or paused (true). Nothing happens before the build
// settings are loaded, for the current state, or for pausing while paused.
void SetPlayerPauseState(int state);
int PlayerPauseState();
// Sets the state without side effects or messages (the quit sequence holds the player still while it asks).
void ForcePlayerPauseState(int state);

// Whether the player keeps running while its window is not active: the player settings' "runInBackground" (false
// before they are loaded).
bool RunInBackground();
// Changes the player settings' value (nothing without them); switching it on while paused or pausing resumes at once.
void AssignRunInBackground(bool value);

// Sends "OnApplicationFocus" with the flag, when the managers are loaded and the content is new enough for it.
void SendApplicationFocus(bool focused);
// After the first level: "OnApplicationPause" with (state == paused), then the focus message with the window's
// focus.
void SendInitialApplicationState();

// The quit request flag that scripts set to quit and clear to cancel a quit in "OnApplicationQuit". The input
// manager holds it; without one (the shell alone) the shell keeps it.
void SetQuitRequested(bool requested);
bool IsQuitRequested();
// Asks the scripts: sets the quit request and sends "OnApplicationQuit". Unless forced, false when a script
// cancelled. Once accepted, waits for the outstanding asynchronous work. True at once when the managers are not
// loaded.
bool SendApplicationQuit(bool force);

// Back to the values of a fresh process (tests).
void ResetPlayerApplicationState();
