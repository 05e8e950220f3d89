#pragma once
// Microphones: capture streams of one channel that push float samples to a function on the system's audio thread.
// Without a usable audio system there are no devices.

#include <cstdint>
#include <string>

using PlatformAudioPush = void (*)(void* user, const float* samples, std::uint32_t frames);

// The number of capture devices (0 when the system's audio does not start).
int PlatformAudioCaptureDeviceCount();
// A capture device's name (empty when the system gives none).
std::string PlatformAudioCaptureDeviceName(int device);
// Opens a device for one channel at the rate and starts pushing what it records; false when it will not open or
// is open already.
bool PlatformAudioCaptureOpen(int device, int sampleRate, PlatformAudioPush push, void* user);
// Stops and closes the device's stream; push is not called for it once this returns.
void PlatformAudioCaptureClose(int device);
