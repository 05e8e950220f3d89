#pragma once
// AudioKitCaptureDevice: the microphones as the mixer kit sees them. The platform layer provides one (SDL2 audio
// capture on Linux); without one the kit has no record drivers.

#include "Runtime/Utilities/Types.h"

#include <string>

class AudioKitCaptureDevice
{
public:
    // Takes frames recorded samples of one channel; called on the device's own thread.
    using PushFunction = void (*)(void* user, const float* samples, UInt32 frames);

    virtual ~AudioKitCaptureDevice() = default;
    // The number of record drivers (microphones) present.
    virtual int GetDriverCount() = 0;
    // A driver's name as the system gives it (empty when it gives none).
    virtual std::string GetDriverName(int driver) = 0;
    // Starts recording one channel at the rate from a driver, pushing what it records; false when it will not open.
    virtual bool Open(int driver, int sampleRate, PushFunction push, void* user) = 0;
    // Stops a driver's recording; push is not called for it once this returns.
    virtual void Close(int driver) = 0;
};
