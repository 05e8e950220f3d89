#pragma once
// Conversions between the kit's sample formats and floats in [-1, 1]. Writing clamps, so a float outside the range
// saturates instead of wrapping around, and
// integer samples survive a round trip through floats unchanged (one scale, 2^(bits-1), both ways). 8-bit samples are
// signed here; containers that store them unsigned convert on reading.

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"

#include <cstddef>

// count samples of format at in to floats.
void AudioKitPCMToFloat(const void* in, int format, float* out, std::size_t count);
// count floats to samples of format, clamped to the format's range.
void AudioKitFloatToPCM(const float* in, int format, void* out, std::size_t count);
