#pragma once
// One frame of the player loop's script steps, for tests that run scripts without the player loop: the frame's time
// on the harness's clock, the delayed calls at the frame start, each fixed step ("fixed": FixedUpdate list, delayed
// calls), "update" (Update list, delayed calls), "late" (LateUpdate list, delayed calls), "end" (end-of-frame
// delayed calls), then the wrapper releases that finalizers queued.

#include <functional>

class DelayedCallManager;
class FrameHarness;
class TimeManager;

struct ScriptFrameHooks
{
    std::function<void(const char* step)> mark; // before each named step
    std::function<void()> afterUpdateList;      // inside "update", after the Update list (as a script's Update)
};

void RunScriptFrame(FrameHarness& harness, double frameTime, TimeManager& time, DelayedCallManager& calls,
                    const ScriptFrameHooks& hooks = {});
