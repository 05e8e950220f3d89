#pragma once
// A call that waits for something to finish: a download, a loading operation. From the next frame on, every pass of
// the mode mask asks isDone(subject); the first pass that finds it done calls callback(object, userData) once. When
// the wait ends, called or cancelled (the object's destruction cancels it), releaseSubject(subject) and then
// cleanup(userData) run, each once and always after the callback.
//
// Main thread only, like the delayed calls it rides on.

#include "Runtime/GameCode/CallDelayed.h"

struct WaitSubject
{
    // Whether the subject has finished.
    bool (*isDone)(void* subject);
    // Gives back the caller's reference to the subject, taken before the wait began.
    void (*release)(void* subject);
    void* subject;
};

// object is the instance ID the wait belongs to; it must name a live object.
void CallWhenDone(const WaitSubject& subject, DelayedCallback callback, SInt32 object, void* userData,
                  DelayedCallCleanup cleanup, SInt32 modeMask = kRunDynamicFrameRate | kWaitForNextFrame);
