/*
 * Turns sample bytes into floats and back, one sample at a time, with the format looked up for
 * each. Raw samples are moved with memcpy or byte by byte, so the raw side needs no alignment. An
 * unknown format reads as zeros and writes nothing.
 */
#include "Runtime/Audio/AudioKit/AudioKitPCM.h"

#include <algorithm>
#include <cstring>

namespace
{
float Clamp1(float v)
{
    return std::clamp(v, -1.0f, 1.0f); // NaN stays NaN: the comparisons below turn it into 0
}
// Rounds half away from zero, then clamps, because the positive side has one step less than the
// scale: with scale 32768, 1.0 gives 32768 and is held to 32767, while -1.0 gives -32768 as it is.
SInt32 ToInt(float v, float scale, SInt32 lo, SInt32 hi)
{
    float scaled = Clamp1(v) * scale;
    if (!(scaled == scaled))
        return 0;
    return std::clamp(SInt32(scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f), lo, hi);
}
} // namespace

void AudioKitPCMToFloat(const void* in, int format, float* out, std::size_t count)
{
    const UInt8* bytes = static_cast<const UInt8*>(in);
    for (std::size_t i = 0; i < count; ++i)
    {
        switch (format)
        {
        case kAudioKitFormatPCM8:
            out[i] = SInt8(bytes[i]) / 128.0f;
            break;
        case kAudioKitFormatPCM16:
        {
            SInt16 v;
            std::memcpy(&v, bytes + i * 2, 2);
            out[i] = v / 32768.0f;
            break;
        }
        case kAudioKitFormatPCM24:
        {
            const UInt8* b = bytes + i * 3;
            // The three little-endian bytes go into the top of the word, so the shift back by 8
            // also spreads the sign: FF FF FF becomes 0xFFFFFF00, which is -256, and ends as -1.
            SInt32 v = SInt32(UInt32(b[0]) << 8 | UInt32(b[1]) << 16 | UInt32(b[2]) << 24) >> 8;
            out[i] = v / 8388608.0f;
            break;
        }
        case kAudioKitFormatPCM32:
        {
            SInt32 v;
            std::memcpy(&v, bytes + i * 4, 4);
            out[i] = float(double(v) / 2147483648.0);
            break;
        }
        case kAudioKitFormatPCMFloat:
            std::memcpy(out + i, bytes + i * 4, 4);
            break;
        default:
            out[i] = 0.0f;
            break;
        }
    }
}

void AudioKitFloatToPCM(const float* in, int format, void* out, std::size_t count)
{
    UInt8* bytes = static_cast<UInt8*>(out);
    for (std::size_t i = 0; i < count; ++i)
    {
        switch (format)
        {
        case kAudioKitFormatPCM8:
            bytes[i] = UInt8(SInt8(ToInt(in[i], 128.0f, -128, 127)));
            break;
        case kAudioKitFormatPCM16:
        {
            SInt16 v = SInt16(ToInt(in[i], 32768.0f, -32768, 32767));
            std::memcpy(bytes + i * 2, &v, 2);
            break;
        }
        case kAudioKitFormatPCM24:
        {
            UInt32 v = UInt32(ToInt(in[i], 8388608.0f, -8388608, 8388607));
            bytes[i * 3] = UInt8(v);
            bytes[i * 3 + 1] = UInt8(v >> 8);
            bytes[i * 3 + 2] = UInt8(v >> 16);
            break;
        }
        case kAudioKitFormatPCM32:
        {
            // Scaled in double, because a float has 24 bits of precision: 2147483647 would round
            // up to 2147483648, which does not fit an SInt32.
            double scaled = std::clamp(double(in[i]), -1.0, 1.0) * 2147483647.0;
            SInt32 v = (in[i] == in[i]) ? SInt32(scaled) : 0;
            std::memcpy(bytes + i * 4, &v, 4);
            break;
        }
        case kAudioKitFormatPCMFloat:
            std::memcpy(bytes + i * 4, in + i, 4);
            break;
        default:
            break;
        }
    }
}
