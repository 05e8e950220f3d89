#include "PlatformDependent/PlatformAudioOutput.h"

// The portable build has no sound card.
int PlatformAudioOutputDriverCount()
{
    return 0;
}

int PlatformAudioOutputDriverChannels(int)
{
    return 2;
}

bool PlatformAudioOutputOpen(int, int, int, std::uint32_t, PlatformAudioRender, void*)
{
    return false;
}

void PlatformAudioOutputClose() {}
