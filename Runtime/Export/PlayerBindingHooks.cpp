/*
 * Forwards player settings and input requests from scripts to a replaceable table of functions.
 * The table pointer is never null, since an empty table stands in, so each call tests only its own
 * entry; a missing entry gives a neutral answer or does nothing, except that the axis reset falls
 * back to the input manager.
 */
#include "Runtime/Export/PlayerBindingHooks.h"

#include "Runtime/Input/InputManager.h"

namespace
{
const PlayerBindingHooks kNoHooks = {};
const PlayerBindingHooks* s_Hooks = &kNoHooks;
} // namespace

void SetPlayerBindingHooks(const PlayerBindingHooks* hooks)
{
    // Only the pointer is kept, so the table must outlive its use; null restores the empty one.
    s_Hooks = hooks != nullptr ? hooks : &kNoHooks;
}

bool BindingRunInBackground()
{
    return s_Hooks->RunInBackground != nullptr && s_Hooks->RunInBackground();
}

void BindingAssignRunInBackground(bool value)
{
    if (s_Hooks->AssignRunInBackground != nullptr)
        s_Hooks->AssignRunInBackground(value);
}

int BindingTargetFrameRate()
{
    return s_Hooks->TargetFrameRateValue != nullptr ? s_Hooks->TargetFrameRateValue() : -1;
}

void BindingAssignTargetFrameRate(int framesPerSecond)
{
    if (s_Hooks->AssignTargetFrameRate != nullptr)
        s_Hooks->AssignTargetFrameRate(framesPerSecond);
}

EngineVector<EngineString> BindingJoystickNames()
{
    EngineVector<EngineString> names;
    if (s_Hooks->GetJoystickNames != nullptr)
        s_Hooks->GetJoystickNames(names);
    return names;
}

void BindingResetInputAxes()
{
    if (s_Hooks->ResetInputAxes != nullptr)
    {
        s_Hooks->ResetInputAxes();
        return;
    }
    // Without a back end there is nothing pending to discard, but the manager's state still resets.
    if (InputManager* input = InputManager::Instance())
        input->ResetState();
}
