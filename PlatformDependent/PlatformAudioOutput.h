#pragma once
// The sound card: one output stream that pulls interleaved float frames from a render function on the system's
// audio thread. Without a usable audio device there are no drivers, and callers fall back to mixing into nothing.

#include <cstdint>

using PlatformAudioRender = void (*)(void* user, float* out, std::uint32_t frames);

// The number of output devices (0 when the system's audio does not start).
int PlatformAudioOutputDriverCount();
// Speaker channels the system reports for a device (2 when it does not say).
int PlatformAudioOutputDriverChannels(int driver);
// Opens a device with the format and starts pulling from render; false when it will not open. One stream at a time.
bool PlatformAudioOutputOpen(int driver, int sampleRate, int channels, std::uint32_t bufferFrames,
                             PlatformAudioRender render, void* user);
// Stops and closes the stream; render is not called once this returns.
void PlatformAudioOutputClose();
