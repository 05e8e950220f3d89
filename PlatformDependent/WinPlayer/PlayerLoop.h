#pragma once
// PlayerLoop: one frame of the running game, called by the shell's idle step whenever no window message waits. It
// fixes the order in which every engine service runs within a frame:
//
//   device begin-frame (after presenting the previous frame's image, see below)
//   frame-rate limiter, then the time manager's frame update
//   delayed calls of the frame start
//   while the time manager grants a fixed step: FixedUpdate behaviours, then the fixed-step delayed calls
//   Update behaviours, their delayed calls; LateUpdate behaviours, their delayed calls; the post-late list
//   rendering with the end-of-frame delayed calls (skipped, with a log line, while the device is lost)
//   device end-frame, the frame counter, wrapper releases queued by the collector's finalizers
//
// A service that this player does not contain takes no place in the frame; each one joins at its own place in the
// order when it is built. A missing time or delayed-call manager leaves its steps out.
//
// Presentation is deferred: the first frame presents its own image and renders one more, which the second frame
// presents at its start, before anything else; from then on the image of frame n is shown at the start of frame
// n + 1, so the CPU work of a frame overlaps the GPU finishing the previous one.
//
// Main thread only, and only with a current render device (the null device in batch mode). A recursive call (a
// script that runs a frame from inside a frame) is refused with an error and leaves the outer frame undisturbed.

#include "Runtime/Utilities/Types.h"

// One frame. batchMode: the process runs without a visible window; render: whether this frame may draw. Always
// returns true.
bool PlayerLoop(bool batchMode, bool render);

// Shows the previous frame's image (not in batch mode) and starts the frame statistics afresh.
void PresentPreviousFrame(bool batchMode);
// Renders one image outside a frame, presenting it when asked, and makes the next frame present its own image at
// its end.
void RenderFrameNow(bool present);
// Draws the GUI over what the cameras drew: the GUI event queue's repaint.
void SendGUIRepaint();

// The rate the frame limiter holds the player to: the target frame rate, 1000 when there is none, never above 1000.
int TargetFrameRateForLimiter();
// The target frame rate scripts set; -1 (the default) means none.
int TargetFrameRateValue();
void AssignTargetFrameRate(int framesPerSecond);

// The number of frames run so far; caches that age their entries by frame read it.
UInt32 GetPlayerFrameCount();
