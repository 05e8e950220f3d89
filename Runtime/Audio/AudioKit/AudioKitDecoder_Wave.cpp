// Our own readers of the PCM containers: RIFF WAVE and AIFF/AIFF-C. Each checks every chunk size against the bytes
// that remain before it uses it, and hands the sample bytes to the raw PCM source in the kit's own (little-endian,
// signed) layout.

#include "Runtime/Audio/AudioKit/AudioKitDecoder.h"
#include "Runtime/Audio/AudioKit/AudioKitDecoder_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
UInt32 ReadLE32(const UInt8* p)
{
    // Each byte is widened before the shift: a plain int shifted left by 24 could run into its
    // sign bit.
    return UInt32(p[0]) | UInt32(p[1]) << 8 | UInt32(p[2]) << 16 | UInt32(p[3]) << 24;
}
UInt16 ReadLE16(const UInt8* p)
{
    return UInt16(p[0] | p[1] << 8);
}
UInt32 ReadBE32(const UInt8* p)
{
    return UInt32(p[3]) | UInt32(p[2]) << 8 | UInt32(p[1]) << 16 | UInt32(p[0]) << 24;
}
UInt16 ReadBE16(const UInt8* p)
{
    return UInt16(p[1] | p[0] << 8);
}

// Float samples are accepted at 32 bits only, and integer widths must match exactly; rounding odd
// widths up is left to the caller.
int FormatFromBits(int bits, bool isFloat)
{
    if (isFloat)
        return bits == 32 ? kAudioKitFormatPCMFloat : kAudioKitFormatNone;
    switch (bits)
    {
    case 8:
        return kAudioKitFormatPCM8;
    case 16:
        return kAudioKitFormatPCM16;
    case 24:
        return kAudioKitFormatPCM24;
    case 32:
        return kAudioKitFormatPCM32;
    default:
        return kAudioKitFormatNone;
    }
}

// The 80-bit extended float of an AIFF sample rate; 0 for values no sound card plays.
double ReadExtended(const UInt8* p)
{
    // The mask drops the sign bit, and 16383 is the exponent bias. The bytes 40 0E give 16398 -
    // 16383 = 15.
    int exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383;
    UInt64 mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | p[2 + i];
    if ((p[0] & 0x80) || exponent < 0 || exponent > 30)
        return 0.0;
    // The mantissa carries its integer bit at bit 63, hence the 63. For 44100 Hz it holds 44100 *
    // 2^48, and with exponent 15 the result is 44100 * 2^48 * 2^-48 = 44100.
    return std::ldexp(double(mantissa), exponent - 63);
}

// Last step of both openers: checks the format, copies out whole frames, converts them and fills
// out. dataOffset must not lie past the end of bytes, or the subtraction that limits dataSize
// would wrap. On failure out is left untouched.
std::unique_ptr<AudioKitFrameSource> Finish(const std::vector<UInt8>& bytes, UInt64 dataOffset, UInt64 dataSize,
                                            int type, int format, int channels, double rate, bool bigEndian,
                                            bool unsigned8, AudioKitSourceFormat& out, AudioKitResult& result)
{
    result = kAudioKitErrFileBad;
    int sampleBytes = AudioKitFormatBytes(format);
    // The rate test is a negated range so that NaN would fail as well; the 0 that ReadExtended
    // returns for an unusable rate is refused here.
    if (sampleBytes == 0 || channels < 1 || channels > 16 || !(rate >= 1000.0 && rate <= 192000.0))
        return nullptr;
    // A data chunk that claims more than the file holds is cut to what is there.
    dataSize = std::min<UInt64>(dataSize, bytes.size() - dataOffset);
    // The division drops a trailing partial frame: 10 bytes of 16-bit stereo, at 4 bytes a frame,
    // make 2 frames and leave 2 bytes out.
    UInt64 frames = dataSize / (UInt64(sampleBytes) * channels);
    if (frames == 0)
        return nullptr;
    std::vector<UInt8> pcm(bytes.begin() + dataOffset, bytes.begin() + dataOffset + frames * sampleBytes * channels);
    // Reverses the bytes within each sample, so 24-bit 12 34 56 becomes 56 34 12. Since pcm holds
    // whole samples, the last reversal ends exactly at its end.
    if (bigEndian && sampleBytes > 1)
        for (std::size_t i = 0; i < pcm.size(); i += sampleBytes)
            std::reverse(pcm.begin() + i, pcm.begin() + i + sampleBytes);
    // Flipping the top bit moves the midpoint from 128 to 0: 0x80 becomes 0, and 0x00 becomes -128
    // as a signed byte.
    if (unsigned8)
        for (UInt8& b : pcm)
            b ^= 0x80;
    out.type = type;
    out.format = format;
    out.channels = channels;
    out.frequency = float(rate);
    out.frames = frames;
    result = kAudioKitOK;
    return AudioKitOpenRawPCM(std::move(pcm), format, channels);
}
} // namespace

bool AudioKitLooksLikeWave(const std::vector<UInt8>& bytes)
{
    // The length test comes first so that the comparisons stay inside the buffer. The RIFF size at
    // offset 4 is not consulted.
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

bool AudioKitLooksLikeAIFF(const std::vector<UInt8>& bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "FORM", 4) == 0 &&
           (std::memcmp(bytes.data() + 8, "AIFF", 4) == 0 || std::memcmp(bytes.data() + 8, "AIFC", 4) == 0);
}

AudioKitResult AudioKitParseWaveHeader(const std::vector<UInt8>& bytes, AudioKitWaveLayout& layout)
{
    if (bytes.size() < 12)
        return kAudioKitErrNotReady;
    if (!AudioKitLooksLikeWave(bytes))
        return kAudioKitErrFormat;
    int formatTag = -1, channels = 0, bits = 0;
    UInt32 rate = 0;
    // The offset is 64-bit, so adding a 32-bit chunk size cannot wrap it. The condition guarantees
    // a readable 8-byte chunk header.
    for (UInt64 at = 12; at + 8 <= bytes.size();)
    {
        const UInt8* chunk = bytes.data() + at;
        UInt64 size = ReadLE32(chunk + 4);
        UInt64 body = at + 8;
        UInt64 available = bytes.size() - body;
        // Handled before the size check below, since the sample data need not have arrived. The
        // "fmt " chunk must come earlier; formatTag is still -1 if it did not.
        if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (formatTag < 0)
                return kAudioKitErrFileBad;
            if (formatTag != 1 && formatTag != 3)
                return kAudioKitErrFormat; // compressed WAV (ADPCM and the like) has no decoder here
            layout.format = FormatFromBits(bits, formatTag == 3);
            layout.channels = channels;
            layout.frequency = rate;
            // WAVE stores 8-bit samples unsigned and wider ones signed, so only this width needs
            // the flip in Finish.
            layout.unsigned8 = bits == 8;
            layout.dataOffset = body;
            layout.dataSize = size;
            int sampleBytes = AudioKitFormatBytes(layout.format);
            if (sampleBytes == 0 || channels < 1 || channels > 16 || rate < 1000 || rate > 192000)
                return kAudioKitErrFileBad;
            return kAudioKitOK;
        }
        if (size > available)
            return kAudioKitErrNotReady;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            // The fields read below end at byte 16 of the chunk body.
            if (size < 16)
                return kAudioKitErrFileBad;
            formatTag = ReadLE16(chunk + 8);
            channels = ReadLE16(chunk + 10);
            rate = ReadLE32(chunk + 12);
            bits = ReadLE16(chunk + 22);
            // The extensible header names the real format in its sub-format's first two bytes.
            if (formatTag == 0xfffe && size >= 40)
                formatTag = ReadLE16(chunk + 8 + 24);
        }
        // Chunks are padded to an even length that the size does not count: a body at 20 with size
        // 5 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    return kAudioKitErrNotReady;
}

std::unique_ptr<AudioKitFrameSource> AudioKitOpenWave(const std::vector<UInt8>& bytes, AudioKitSourceFormat& out,
                                                      AudioKitResult& result)
{
    AudioKitWaveLayout layout;
    result = AudioKitParseWaveHeader(bytes, layout);
    // The whole file is here: a header that wants more bytes is a damaged one.
    if (result == kAudioKitErrNotReady)
        result = kAudioKitErrFileBad;
    if (result != kAudioKitOK)
        return nullptr;
    return Finish(bytes, layout.dataOffset, layout.dataSize, kAudioKitSoundWAV, layout.format, layout.channels,
                  layout.frequency, false, layout.unsigned8, out, result);
}

// Unlike the WAVE parser, accepts COMM and SSND in either order: the loop only records what it
// finds, and the samples are converted after it. The caller must have checked the signature, as
// the form type at offset 8 is read at once.
std::unique_ptr<AudioKitFrameSource> AudioKitOpenAIFF(const std::vector<UInt8>& bytes, AudioKitSourceFormat& out,
                                                      AudioKitResult& result)
{
    // Set up front so that the bare null returns below report a damaged file; an unknown
    // compression type overrides it.
    result = kAudioKitErrFileBad;
    bool aifc = std::memcmp(bytes.data() + 8, "AIFC", 4) == 0;
    int channels = 0, bits = 0;
    double rate = 0.0;
    bool haveCommon = false, haveData = false, littleEndian = false, isFloat = false;
    UInt64 dataOffset = 0, dataSize = 0;
    for (UInt64 at = 12; at + 8 <= bytes.size();)
    {
        const UInt8* chunk = bytes.data() + at;
        UInt64 size = ReadBE32(chunk + 4);
        UInt64 body = at + 8;
        UInt64 available = bytes.size() - body;
        if (size > available)
        {
            if (std::memcmp(chunk, "SSND", 4) != 0)
                return nullptr;
            size = available; // a sound chunk cut short keeps what it holds
        }
        if (std::memcmp(chunk, "COMM", 4) == 0)
        {
            // The sample rate ends at byte 18 of the body, and AIFF-C adds a four-byte compression
            // type after it.
            if (size < 18 || (aifc && size < 22))
                return nullptr;
            // The frame count stored between channels and bits is skipped, because Finish derives
            // the frames from the data size.
            channels = ReadBE16(chunk + 8);
            bits = ReadBE16(chunk + 14);
            rate = ReadExtended(chunk + 16);
            if (aifc)
            {
                const UInt8* compression = chunk + 26;
                if (std::memcmp(compression, "sowt", 4) == 0)
                    littleEndian = true;
                else if (std::memcmp(compression, "fl32", 4) == 0 || std::memcmp(compression, "FL32", 4) == 0)
                    isFloat = true;
                else if (std::memcmp(compression, "NONE", 4) != 0)
                {
                    result = kAudioKitErrFormat;
                    return nullptr;
                }
            }
            haveCommon = true;
        }
        else if (std::memcmp(chunk, "SSND", 4) == 0)
        {
            // The body opens with two 32-bit fields, offset and block size. Checking for them
            // first keeps size - 8 from wrapping in the next test.
            if (size < 8)
                return nullptr;
            UInt64 offset = ReadBE32(chunk + 8);
            if (offset > size - 8)
                return nullptr;
            // The samples start offset bytes after those fields: with size 108 and offset 4 they
            // begin at body + 12 and span 96 bytes.
            dataOffset = body + 8 + offset;
            dataSize = size - 8 - offset;
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    if (!haveCommon || !haveData)
        return nullptr;
    // Stored sample widths round up to whole bytes (12-bit data sits in 16-bit words).
    int storedBits = (bits + 7) / 8 * 8;
    // AIFF samples are big-endian unless the type was "sowt", and 8-bit ones are already signed,
    // so no sign flip is requested.
    return Finish(bytes, dataOffset, dataSize, kAudioKitSoundAIFF, FormatFromBits(storedBits, isFloat), channels, rate,
                  !littleEndian, false, out, result);
}
