#pragma once
// Whole files decoded straight through the codec libraries, as the reference that audio heard through the kit is
// held to: interleaved float frames, with the file's channel count.

#include "Runtime/Utilities/Types.h"

#include <vector>

struct OracleDecode
{
    int channels = 0;
    int rate = 0;
    std::vector<float> samples; // interleaved
};

OracleDecode DecodeVorbisWithLibrary(const std::vector<UInt8>& file);
OracleDecode DecodeMpegWithLibrary(const std::vector<UInt8>& file);

// The granule position of each complete Ogg page of the file, with the byte offset just past it.
struct OggPageEnd
{
    std::size_t end = 0;
    SInt64 granule = 0;
};
std::vector<OggPageEnd> ListOggPages(const std::vector<UInt8>& file);
