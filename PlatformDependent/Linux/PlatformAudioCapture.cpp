/*
 * Records mono float samples from SDL capture devices and hands them to the caller's push
 * function. Opening a device creates a CaptureStream, which SDL's audio thread receives as
 * callback data, and g_Streams owns it until the device is closed. SDL audio is started on demand
 * by the queries and by opening.
 */
#include "PlatformDependent/PlatformAudioCapture.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <memory>

namespace
{
struct CaptureStream
{
    SDL_AudioDeviceID device = 0;
    PlatformAudioPush push = nullptr;
    void* user = nullptr;
};

// Open streams by device index; touched by the opening thread only (SDL's thread sees its own stream).
std::map<int, std::unique_ptr<CaptureStream>> g_Streams;

bool StartAudio()
{
    return SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void SDLCALL Push(void* userData, Uint8* stream, int bytes)
{
    auto* capture = static_cast<CaptureStream*>(userData);
    // Runs on SDL's audio thread. With one channel a sample is a frame: 4096 bytes are 1024
    // samples.
    capture->push(capture->user, reinterpret_cast<const float*>(stream), std::uint32_t(bytes) / sizeof(float));
}
} // namespace

int PlatformAudioCaptureDeviceCount()
{
    if (!StartAudio())
        return 0;
    return std::max(SDL_GetNumAudioDevices(1), 0);
}

std::string PlatformAudioCaptureDeviceName(int device)
{
    const char* name = StartAudio() ? SDL_GetAudioDeviceName(device, 1) : nullptr;
    return name != nullptr ? std::string(name) : std::string();
}

bool PlatformAudioCaptureOpen(int device, int sampleRate, PlatformAudioPush push, void* user)
{
    if (push == nullptr || g_Streams.count(device) != 0 || !StartAudio())
        return false;
    auto stream = std::make_unique<CaptureStream>();
    stream->push = push;
    stream->user = user;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &Push;
    want.userdata = stream.get();
    SDL_AudioSpec have{};
    // SDL converts from whatever the device records, so the kit always receives the format it asked for.
    const char* name = SDL_GetAudioDeviceName(device, 1);
    stream->device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (stream->device == 0)
        return false;
    SDL_PauseAudioDevice(stream->device, 0);
    // Moving the pointer leaves the CaptureStream at the same address, so the callback data SDL
    // already holds stays valid.
    g_Streams[device] = std::move(stream);
    return true;
}

void PlatformAudioCaptureClose(int device)
{
    auto found = g_Streams.find(device);
    if (found == g_Streams.end())
        return;
    // Closing comes first, because the callback may use the stream until SDL has closed the
    // device.
    SDL_CloseAudioDevice(found->second->device);
    g_Streams.erase(found);
}
