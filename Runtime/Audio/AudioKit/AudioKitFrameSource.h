#pragma once
// AudioKitFrameSource: where a streamed sound's frames come from (a decoder over a file or memory, or a user sound's
// PCM callbacks). The mixer pulls from it on its own thread, so a source is used by one channel at a time.

#include "Runtime/Utilities/Types.h"

class AudioKitFrameSource
{
public:
    virtual ~AudioKitFrameSource() = default;
    // Reads up to frames interleaved float frames into out; fewer only at the end of the data (0: the end), or when
    // the data has not all arrived yet (then IsWaiting).
    virtual UInt32 Read(float* out, UInt32 frames) = 0;
    // The last read came back short because the data is still arriving, not because it ended.
    virtual bool IsWaiting() const { return false; }
    // Moves to a frame; false when the data cannot seek there.
    virtual bool Seek(UInt64 frame) = 0;
};
