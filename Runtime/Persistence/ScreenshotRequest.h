#pragma once
// ScreenshotRequest: the one pending screenshot that scripts ask for and the player loop's screenshot step takes
// at the end of the frame. Holds an owned absolute copy of the path (null when none is pending) and the super size
// (0..16). Main thread only, no lock. The image is written by ScreenshotWriterThread, one file at a time; engine
// shutdown waits for it.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class Thread;

struct ScreenshotRequest
{
    char* path = nullptr;
    SInt32 superSize = 0;
};

// The process-wide request.
ScreenshotRequest& GetScreenshotRequest();
// Records a request for the next screenshot step: the path made absolute, the super size clamped to 0..16. A
// pending request is replaced.
void RequestScreenshot(const EngineString& path, SInt32 superSize);
// Releases the pending path (the screenshot step calls it after each capture attempt); the super size stays.
void ReleaseScreenshotRequestPath();

// Copies a width x height block of 32-bit pixels into the sub-grid (columnOffset, rowOffset) of an image superSize
// times as wide and as high: source (x, y) goes to ((y * S + row) * (W * S) + x * S + column). The caller keeps
// 0 <= offsets < S and a destination of at least (W * S) * (H * S) values.
void CopyIntBlockStrided(const UInt32* source, SInt32 width, SInt32 height, UInt32* destination, SInt32 columnOffset,
                         SInt32 rowOffset, SInt32 superSize);

// The thread that writes captured images; started only by the screenshot step, after joining the previous writer.
Thread& GetScreenshotWriterThread();
// Waits until the file being written, if any, is done (engine shutdown).
void WaitForScreenshotThread();
