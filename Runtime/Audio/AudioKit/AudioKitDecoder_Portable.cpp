// The decoder choice of the portable build, which has no codec libraries: the PCM containers only.

#include "Runtime/Audio/AudioKit/AudioKitDecoder_Internal.h"

std::unique_ptr<AudioKitFrameSource> AudioKitOpenDecoder(std::vector<UInt8> bytes, int, AudioKitSourceFormat& format,
                                                         AudioKitResult& result)
{
    result = kAudioKitErrFormat;
    if (AudioKitLooksLikeWave(bytes))
        return AudioKitOpenWave(bytes, format, result);
    if (AudioKitLooksLikeAIFF(bytes))
        return AudioKitOpenAIFF(bytes, format, result);
    return nullptr;
}

std::unique_ptr<AudioKitFrameSource> AudioKitOpenArrivingStream(int, const char*, const AudioKitCreateSoundInfo&,
                                                                AudioKitSourceFormat&, AudioKitResult& result)
{
    result = kAudioKitErrFormat;
    return nullptr;
}
