#pragma once
// The platform's microphones as the mixer kit's capture device.

#include "Runtime/Audio/AudioKit/AudioKitCaptureDevice.h"

class PlatformAudioKitCaptureDevice : public AudioKitCaptureDevice
{
public:
    int GetDriverCount() override;
    std::string GetDriverName(int driver) override;
    bool Open(int driver, int sampleRate, PushFunction push, void* user) override;
    void Close(int driver) override;
};
