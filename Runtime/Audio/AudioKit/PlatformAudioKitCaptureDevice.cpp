/*
 * Passes every capture call straight to the platform's audio capture functions and holds no state
 * of its own, so driver indices, the push callback and its user pointer go through unchanged.
 */
#include "Runtime/Audio/AudioKit/PlatformAudioKitCaptureDevice.h"

#include "PlatformDependent/PlatformAudioCapture.h"

int PlatformAudioKitCaptureDevice::GetDriverCount()
{
    return PlatformAudioCaptureDeviceCount();
}

std::string PlatformAudioKitCaptureDevice::GetDriverName(int driver)
{
    return PlatformAudioCaptureDeviceName(driver);
}

bool PlatformAudioKitCaptureDevice::Open(int driver, int sampleRate, PushFunction push, void* user)
{
    return PlatformAudioCaptureOpen(driver, sampleRate, push, user);
}

void PlatformAudioKitCaptureDevice::Close(int driver)
{
    PlatformAudioCaptureClose(driver);
}
