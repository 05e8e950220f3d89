/*
 * Registers the audio classes in one fixed sequence by calling the registration function of each.
 */
#include "Runtime/Audio/AudioClasses.h"

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"

void RegisterAudioClasses()
{
    RegisterClass_AudioManager();
    RegisterClass_AudioClip();
    // Has to stay ahead of AudioSource and AudioListener, which build on it; AudioFilter likewise
    // comes before the specific filters below.
    RegisterClass_AudioBehaviour();
    RegisterClass_AudioSource();
    RegisterClass_AudioListener();
    RegisterClass_AudioReverbZone();
    RegisterClass_AudioFilter();
    RegisterClass_AudioChorusFilter();
    RegisterClass_AudioDistortionFilter();
    RegisterClass_AudioEchoFilter();
    RegisterClass_AudioHighPassFilter();
    RegisterClass_AudioLowPassFilter();
    RegisterClass_AudioReverbFilter();
}
