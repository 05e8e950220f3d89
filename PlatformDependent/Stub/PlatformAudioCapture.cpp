/*
 * Reports zero capture devices and refuses each open, so the push callback passed to
 * PlatformAudioCaptureOpen is never called.
 */
#include "PlatformDependent/PlatformAudioCapture.h"

// The portable build has no microphone.
int PlatformAudioCaptureDeviceCount()
{
    return 0;
}

std::string PlatformAudioCaptureDeviceName(int)
{
    return std::string();
}

bool PlatformAudioCaptureOpen(int, int, PlatformAudioPush, void*)
{
    return false;
}

void PlatformAudioCaptureClose(int) {}
