/*
 * Pairs each PCM container's signature test with its opener. The test must pass first, because the
 * AIFF opener reads the form type without checking the length; a failed open returns null with the
 * reason in result.
 */
#pragma once
// The decoders AudioKitOpenDecoder chooses among; each takes the whole stored sound.

#include "Runtime/Audio/AudioKit/AudioKitDecoder.h"

bool AudioKitLooksLikeWave(const std::vector<UInt8>& bytes);
bool AudioKitLooksLikeAIFF(const std::vector<UInt8>& bytes);
std::unique_ptr<AudioKitFrameSource> AudioKitOpenWave(const std::vector<UInt8>& bytes, AudioKitSourceFormat& out,
                                                      AudioKitResult& result);
std::unique_ptr<AudioKitFrameSource> AudioKitOpenAIFF(const std::vector<UInt8>& bytes, AudioKitSourceFormat& out,
                                                      AudioKitResult& result);
