/*
 * Plays the caller's float audio through a single SDL output device, whose state is kept in
 * globals. Once opened, SDL's audio thread calls Pull, which passes the buffer to the render
 * function to fill. A second open is refused until the first device is closed.
 */
#include "PlatformDependent/PlatformAudioOutput.h"

#include <SDL.h>

namespace
{
SDL_AudioDeviceID g_Device = 0;
PlatformAudioRender g_Render = nullptr;
void* g_User = nullptr;
int g_Channels = 2;

bool StartAudio()
{
    return SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void SDLCALL Pull(void*, Uint8* stream, int bytes)
{
    // Bytes become frames: 8192 bytes with 2 channels of 4-byte floats are 1024 frames.
    g_Render(g_User, reinterpret_cast<float*>(stream), std::uint32_t(bytes) / (sizeof(float) * g_Channels));
}
} // namespace

int PlatformAudioOutputDriverCount()
{
    if (!StartAudio())
        return 0;
    int count = SDL_GetNumAudioDevices(0);
    if (count > 0)
        return count;
    // The disk writer lists no device but opens its default one; any other driver without devices has none.
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver != nullptr && SDL_strcmp(driver, "disk") == 0 ? 1 : 0;
}

int PlatformAudioOutputDriverChannels(int driver)
{
    SDL_AudioSpec spec;
    if (StartAudio() && SDL_GetAudioDeviceSpec(driver, 0, &spec) == 0 && spec.channels > 0)
        return spec.channels;
    return 2;
}

bool PlatformAudioOutputOpen(int driver, int sampleRate, int channels, std::uint32_t bufferFrames,
                             PlatformAudioRender render, void* user)
{
    if (g_Device != 0 || render == nullptr || !StartAudio())
        return false;
    // Set before the device is opened, as Pull reads them from SDL's thread as soon as playback is
    // unpaused.
    g_Render = render;
    g_User = user;
    g_Channels = channels;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(channels);
    want.samples = Uint16(bufferFrames);
    want.callback = &Pull;
    SDL_AudioSpec have{};
    // SDL converts when the device wants another format, so the mixer always sees the one it asked for.
    const char* name = SDL_GetNumAudioDevices(0) > driver ? SDL_GetAudioDeviceName(driver, 0) : nullptr;
    // A null name selects the default device, which is how the disk writer opens. On failure
    // g_Device stays 0, so another open may be tried.
    g_Device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (g_Device == 0)
        return false;
    SDL_PauseAudioDevice(g_Device, 0);
    return true;
}

void PlatformAudioOutputClose()
{
    if (g_Device == 0)
        return;
    SDL_CloseAudioDevice(g_Device);
    g_Device = 0;
}
