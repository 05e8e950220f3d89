#pragma once
// The decoders behind the kit's sounds: each turns stored bytes into an AudioKitFrameSource of float frames.

#include "Runtime/Audio/AudioKit/AudioKitFrameSource.h"
#include "Runtime/Audio/AudioKit/AudioKitTypes.h"

#include <memory>
#include <vector>

// What a source yields.
struct AudioKitSourceFormat
{
    int type = kAudioKitSoundUnknown;  // container (AudioKitSoundType)
    int format = kAudioKitFormatPCM16; // sample format of the stored data
    int channels = 0;
    float frequency = 0.0f;
    UInt64 frames = 0;
};

// A source over headerless PCM in the given format; null when the format or channel count is not one the kit mixes.
std::unique_ptr<AudioKitFrameSource> AudioKitOpenRawPCM(std::vector<UInt8> bytes, int format, int channels);

// A decoder for the bytes of a stored sound, trying the suggested type first; null with the kit's result when no
// decoder takes them (kAudioKitErrFormat) or the data is damaged (kAudioKitErrFileBad).
std::unique_ptr<AudioKitFrameSource> AudioKitOpenDecoder(std::vector<UInt8> bytes, int suggestedType,
                                                         AudioKitSourceFormat& format, AudioKitResult& result);

// An Ogg Vorbis or MPEG stream (type) read through the record's file callbacks as its file arrives: it opens once the
// codec has what it needs to start (kAudioKitErrNotReady before), its length stays unknown, and a read that finds
// nothing new yet comes back short and waiting. Null with the kit's result for another type, bytes of another
// format, or a build without the codec.
std::unique_ptr<AudioKitFrameSource> AudioKitOpenArrivingStream(int type, const char* name,
                                                                const AudioKitCreateSoundInfo& info,
                                                                AudioKitSourceFormat& format, AudioKitResult& result);

// Where the samples of a RIFF WAVE file are and how they are laid out.
struct AudioKitWaveLayout
{
    int format = kAudioKitFormatNone;
    int channels = 0;
    UInt32 frequency = 0;
    bool unsigned8 = false; // 8-bit WAV samples are stored unsigned
    UInt64 dataOffset = 0;
    UInt64 dataSize = 0; // as the header says; a file still arriving may hold less
};

// Reads the header of a WAV file from its first bytes: kAudioKitErrNotReady while they end before the data chunk,
// kAudioKitErrFormat for another container or a compressed WAV, kAudioKitErrFileBad for a damaged header.
AudioKitResult AudioKitParseWaveHeader(const std::vector<UInt8>& bytes, AudioKitWaveLayout& layout);
