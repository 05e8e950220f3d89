#pragma once
// The platform's sound card as the mixer kit's output device.

#include "Runtime/Audio/AudioKit/AudioKitOutputDevice.h"

class PlatformAudioKitOutputDevice : public AudioKitOutputDevice
{
public:
    int GetDriverCount() override;
    int GetDriverSpeakerMode(int driver) override;
    bool Open(int driver, int sampleRate, int channels, UInt32 bufferFrames, RenderFunction render,
              void* user) override;
    void Close() override;
};
