#pragma once
// Sound files for data and tests: PCM computed by the caller, written as WAV, AIFF, Ogg Vorbis (through the Vorbis
// encoder) or MPEG layer III (through the MP3 encoder, for tests only), and a tiny tracker module assembled by hand.
// Samples are interleaved floats in [-1, 1]:
//
//     std::vector<float> tone = ForgeSine(440.0, 0.5f, 44100, 44100, 1);
//     std::vector<UInt8> wav = ForgeWave(tone, 1, 44100, 16);

#include "Runtime/Utilities/Types.h"

#include <vector>

// frames frames of a sine of the frequency and amplitude at the rate, the same in every channel.
std::vector<float> ForgeSine(double frequency, float amplitude, int rate, int frames, int channels);

// A RIFF WAVE file; bits 8 (stored unsigned), 16, 24 or 32 integer PCM, or bits -32 for 32-bit float.
std::vector<UInt8> ForgeWave(const std::vector<float>& samples, int channels, int rate, int bits);
// An AIFF file (big-endian integer PCM of 8, 16, 24 or 32 bits).
std::vector<UInt8> ForgeAIFF(const std::vector<float>& samples, int channels, int rate, int bits);
// An Ogg Vorbis file at a quality in [-0.1, 1]; empty when the encoder refuses the format.
std::vector<UInt8> ForgeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality);
// An MPEG layer III file at 128 kbit/s; empty when the encoder refuses the format.
std::vector<UInt8> ForgeMp3(const std::vector<float>& samples, int channels, int rate);
// A four-channel module with one looping square-wave sample played on row 0 of a single 64-row pattern.
std::vector<UInt8> ForgeModule();
