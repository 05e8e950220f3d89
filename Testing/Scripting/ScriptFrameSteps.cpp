/*
 * Plays a single frame by hand: the clock moves, the time manager takes the new time, and the
 * behaviour lists and delayed calls run in a fixed order around the caller's hooks.
 */
#include "Testing/Scripting/ScriptFrameSteps.h"

#include "Runtime/GameCode/BehaviourUpdateList.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/Player/FrameHarness.h"

void RunScriptFrame(FrameHarness& harness, double frameTime, TimeManager& time, DelayedCallManager& calls,
                    const ScriptFrameHooks& hooks)
{
    auto mark = [&hooks](const char* step)
    {
        if (hooks.mark)
            hooks.mark(step);
    };
    harness.Advance(frameTime);
    time.AdvanceFrameTime();
    calls.Update(kRunStartupFrame);
    // A frame may be granted no step, and then "fixed" is not marked at all.
    while (time.NextFixedStep())
    {
        mark("fixed");
        GetFixedUpdateBehaviourList().Run();
        calls.Update(kRunFixedFrameRate);
    }
    mark("update");
    GetUpdateBehaviourList().Run();
    if (hooks.afterUpdateList)
        hooks.afterUpdateList();
    // The same mask runs again after the late list, so dynamic-rate calls are served twice a
    // frame.
    calls.Update(kRunDynamicFrameRate);
    mark("late");
    GetLateUpdateBehaviourList().Run();
    calls.Update(kRunDynamicFrameRate);
    mark("end");
    calls.Update(kEndOfFrame);
    ProcessDeferredWrapperReleases();
}
