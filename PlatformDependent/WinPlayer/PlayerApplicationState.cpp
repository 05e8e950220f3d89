#include "PlatformDependent/WinPlayer/PlayerApplicationState.h"

#include "PlatformDependent/WinPlayer/PlayerState.h"
#include "PlatformDependent/WinPlayer/WindowMessageInput.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BroadcastMessage.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
int s_PauseState = kPlayerRunning;
// The quit request when there is no input manager to hold it (the shell alone, before the managers load).
bool s_QuitRequested = false;
// -1 until first asked, then 0 or 1.
int s_FocusMessagesWanted = -1;

// The last version whose content never received focus messages.
constexpr const char* kLastVersionWithoutFocusMessages = "2.6.1f3";

void SendApplicationPause(bool paused)
{
    MessageArgument argument = MessageArgument::Bool(paused);
    SendMessageToAllObjects(kOnApplicationPause, argument);
}

void NotifyTimeOfPause()
{
    if (TimeManager* time = TimeManager::Instance())
        time->NotifyPause();
}

bool FocusMessagesWanted()
{
    if (s_FocusMessagesWanted < 0)
    {
        const UInt32 contentVersion = BuildSettings::Instance()->GetNumericVersion();
        s_FocusMessagesWanted = contentVersion > VersionStringToNumber(kLastVersionWithoutFocusMessages) ? 1 : 0;
    }
    return s_FocusMessagesWanted == 1;
}
} // namespace

void SetPlayerPauseState(int state)
{
    if (state == s_PauseState || (s_PauseState == kPlayerPaused && state == kPlayerPausing))
        return;
    if (BuildSettings::Instance() == nullptr)
        return;
    NotifyTimeOfPause();
    ScreenManager* screen = ScreenManager::Instance();
    if (state == kPlayerPaused && screen != nullptr)
    {
        screen->SetMouseOverWindow(false);
        screen->SetAllowCursorLock(false);
    }
    // Keys held when the player paused must not count as held when it runs again.
    if (state == kPlayerRunning)
        ResetInputAxes();
    s_PauseState = state;
    if (AudioManager* audio = AudioManager::Instance())
        audio->SetPause(state != kPlayerRunning);
    if (state == kPlayerRunning || state == kPlayerPaused)
        SendApplicationPause(state == kPlayerPaused);
}

int PlayerPauseState()
{
    return s_PauseState;
}

void ForcePlayerPauseState(int state)
{
    s_PauseState = state;
}

bool RunInBackground()
{
    const PlayerSettings* settings = PlayerSettings::Instance();
    return settings != nullptr && settings->runInBackground;
}

void AssignRunInBackground(bool value)
{
    PlayerSettings* settings = PlayerSettings::Instance();
    if (settings == nullptr || value == settings->runInBackground)
        return;
    settings->runInBackground = value;
    if (value && s_PauseState != kPlayerRunning && BuildSettings::Instance() != nullptr)
    {
        NotifyTimeOfPause();
        ResetInputAxes();
        s_PauseState = kPlayerRunning;
        if (AudioManager* audio = AudioManager::Instance())
            audio->SetPause(false);
        SendApplicationPause(false);
    }
}

void SendApplicationFocus(bool focused)
{
    if (BuildSettings::Instance() == nullptr || !FocusMessagesWanted())
        return;
    MessageArgument argument = MessageArgument::Bool(focused);
    SendMessageToAllObjects(kOnApplicationFocus, argument);
}

void SendInitialApplicationState()
{
    SendApplicationPause(s_PauseState == kPlayerPaused);
    SendApplicationFocus(GetPlayerState().windowActive);
}

// The input manager holds the request, so a script's quit and cancel (which write it there) and the shell's own
// requests are one flag.
void SetQuitRequested(bool requested)
{
    if (InputManager* input = InputManager::Instance())
        input->SetQuitRequested(requested);
    else
        s_QuitRequested = requested;
}

bool IsQuitRequested()
{
    const InputManager* input = InputManager::Instance();
    return input != nullptr ? input->GetQuitRequested() : s_QuitRequested;
}

bool SendApplicationQuit(bool force)
{
    // The build settings stand for the global managers: without them nothing can receive the message.
    if (BuildSettings::Instance() == nullptr)
        return true;
    SetQuitRequested(true);
    MessageArgument none;
    SendMessageToAllObjects(kOnApplicationQuit, none);
    if (!force && !IsQuitRequested())
        return false;
    // Managers that hold outside resources (the network's connections) let go of them now.
    for (int slot = 0; slot < kManagerCount; ++slot)
        if (GameManager* manager = GetManagerSlot(slot))
            manager->ApplicationQuit();
    // Scene loads and other queued work finish before the engine goes down.
    WaitForAllAsyncOperations();
    return true;
}

void ResetPlayerApplicationState()
{
    s_PauseState = kPlayerRunning;
    s_QuitRequested = false;
    s_FocusMessagesWanted = -1;
}
