#pragma once
// AudioKitOutputDevice: a sound card as the mixer kit sees it. The platform layer provides one (SDL2 audio on Linux);
// without one the kit has no drivers and the engine falls back to the no-sound output.

#include "Runtime/Utilities/Types.h"

class AudioKitOutputDevice
{
public:
    // Fills frames interleaved float frames; called on the device's own thread.
    using RenderFunction = void (*)(void* user, float* out, UInt32 frames);

    virtual ~AudioKitOutputDevice() = default;
    // The number of output drivers (devices) present.
    virtual int GetDriverCount() = 0;
    // The speaker mode the system uses for a driver (AudioKitSpeakerMode; stereo when unknown).
    virtual int GetDriverSpeakerMode(int driver) = 0;
    // Opens a driver and starts pulling from render; false when it will not open with that format.
    virtual bool Open(int driver, int sampleRate, int channels, UInt32 bufferFrames, RenderFunction render,
                      void* user) = 0;
    // Stops pulling and closes; render is not called once this returns.
    virtual void Close() = 0;
};
