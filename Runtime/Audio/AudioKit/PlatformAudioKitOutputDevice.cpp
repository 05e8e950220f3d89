/*
 * Forwards output calls to the platform's audio functions and keeps no state. Only the speaker
 * mode needs translating, from a driver's channel count to the kit's constants.
 */
#include "Runtime/Audio/AudioKit/PlatformAudioKitOutputDevice.h"

#include "PlatformDependent/PlatformAudioOutput.h"
#include "Runtime/Audio/AudioKit/AudioKitTypes.h"

int PlatformAudioKitOutputDevice::GetDriverCount()
{
    return PlatformAudioOutputDriverCount();
}

int PlatformAudioKitOutputDevice::GetDriverSpeakerMode(int driver)
{
    // Counts without a case of their own become stereo: 2 as expected, but also 3, 7 or 0, so
    // callers always get a usable mode.
    switch (PlatformAudioOutputDriverChannels(driver))
    {
    case 1:
        return kAudioKitSpeakerMono;
    case 4:
        return kAudioKitSpeakerQuad;
    case 5:
        return kAudioKitSpeakerSurround;
    case 6:
        return kAudioKitSpeaker5Point1;
    case 8:
        return kAudioKitSpeaker7Point1;
    default:
        return kAudioKitSpeakerStereo;
    }
}

bool PlatformAudioKitOutputDevice::Open(int driver, int sampleRate, int channels, UInt32 bufferFrames,
                                        RenderFunction render, void* user)
{
    return PlatformAudioOutputOpen(driver, sampleRate, channels, bufferFrames, render, user);
}

void PlatformAudioKitOutputDevice::Close()
{
    PlatformAudioOutputClose();
}
