/*
 * Produces complete sound files as byte vectors in memory. The WAV, AIFF and module writers lay
 * out their bytes by hand through the small helpers at the top, and compute the sizes first
 * because the headers precede the data. The Ogg and MP3 writers drive an encoder from setup to
 * final drain and collect what it emits; a refused setup gives an empty vector. Nothing is kept
 * between calls, so the functions can be used in any order.
 */
#include "Tools/DataForge/ForgeAudio.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
// Lowest byte first, and bits above the requested bytes are dropped: 0x1234 in 2 bytes gives 34
// 12. Dropping them is what lets a negative sample cast to UInt64 come out as two's complement of
// the right width.
void PutLE(std::vector<UInt8>& out, UInt64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(UInt8(value >> (8 * i)));
}
void PutBE(std::vector<UInt8>& out, UInt64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(UInt8(value >> (8 * i)));
}
// Copies exactly four characters and no terminator, so the tag must have at least four.
void PutTag(std::vector<UInt8>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}
// Scales by 2^(bits-1) and clamps again afterwards, because the positive side has one step fewer.
// At 16 bits 0.5 gives 16384, -1 gives -32768, and 1 would give 32768 but is held to 32767.
SInt64 Quantize(float v, int bits)
{
    double scale = double(SInt64(1) << (bits - 1));
    return std::clamp(SInt64(std::lround(double(std::clamp(v, -1.0f, 1.0f)) * scale)), SInt64(-scale),
                      SInt64(scale) - 1);
}
} // namespace

std::vector<float> ForgeSine(double frequency, float amplitude, int rate, int frames, int channels)
{
    // The phase is computed from the frame index rather than accumulated, so rounding errors do
    // not build up over a long tone.
    std::vector<float> out(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i) * channels + c] =
                amplitude * float(std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return out;
}

std::vector<UInt8> ForgeWave(const std::vector<float>& samples, int channels, int rate, int bits)
{
    bool isFloat = bits == -32;
    int width = isFloat ? 32 : bits;
    UInt32 dataBytes = UInt32(samples.size() * (width / 8));
    std::vector<UInt8> out;
    PutTag(out, "RIFF");
    // The size after this field: 4 for "WAVE", 24 for the fmt chunk, 8 for the data header, the
    // data and its pad byte. Three mono 8-bit samples give 36 + 3 + 1 = 40, in a file of 48 bytes.
    PutLE(out, 36 + dataBytes + (dataBytes & 1), 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLE(out, 16, 4);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    PutLE(out, isFloat ? 3 : 1, 2);
    PutLE(out, channels, 2);
    PutLE(out, rate, 4);
    PutLE(out, UInt32(rate) * channels * (width / 8), 4);
    PutLE(out, channels * (width / 8), 2);
    PutLE(out, width, 2);
    PutTag(out, "data");
    PutLE(out, dataBytes, 4);
    for (float v : samples)
    {
        // Floats are stored bit for bit, without clamping. Integers go through Quantize, and 8-bit
        // values are shifted by 128 into 0 to 255, which puts silence at 128.
        if (isFloat)
        {
            UInt32 raw;
            std::memcpy(&raw, &v, 4);
            PutLE(out, raw, 4);
        }
        else if (bits == 8)
            out.push_back(UInt8(Quantize(v, 8) + 128));
        else
            PutLE(out, UInt64(Quantize(v, bits)), bits / 8);
    }
    // RIFF chunks are aligned to two bytes. The pad byte counts in the RIFF size but not in the
    // data chunk's own size.
    if (dataBytes & 1)
        out.push_back(0);
    return out;
}

std::vector<UInt8> ForgeAIFF(const std::vector<float>& samples, int channels, int rate, int bits)
{
    UInt32 frames = UInt32(samples.size() / channels);
    UInt32 dataBytes = UInt32(samples.size() * (bits / 8));
    std::vector<UInt8> out;
    PutTag(out, "FORM");
    // 4 for "AIFF", 26 for the COMM chunk (8 + 18), and 16 for the SSND header with its two zero
    // fields.
    PutBE(out, 4 + 26 + 16 + dataBytes, 4);
    PutTag(out, "AIFF");
    PutTag(out, "COMM");
    PutBE(out, 18, 4);
    PutBE(out, channels, 2);
    PutBE(out, frames, 4);
    PutBE(out, bits, 2);
    // The rate as an 80-bit extended float: exponent, then the mantissa with its leading bit explicit.
    int exponent = 0;
    // Finds the position of the highest set bit. For 44100 it is 15, so the exponent field is
    // 16398 and the mantissa is 44100 shifted left by 48, which brings that bit to the top of the
    // 64.
    for (UInt32 r = UInt32(rate); r > 1; r >>= 1)
        ++exponent;
    PutBE(out, 16383 + exponent, 2);
    PutBE(out, UInt64(rate) << (63 - exponent), 8);
    PutTag(out, "SSND");
    PutBE(out, 8 + dataBytes, 4);
    // SSND's offset and block size: the samples start at once and are not block-aligned.
    PutBE(out, 0, 4);
    PutBE(out, 0, 4);
    for (float v : samples)
        PutBE(out, UInt64(Quantize(v, bits)), bits / 8);
    return out;
}

std::vector<UInt8> ForgeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality)
{
    std::vector<UInt8> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_page page;
    ogg_packet packet;
    auto writePage = [&]
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing here ends the header pages, since Vorbis requires the audio to begin on a new page.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage();
    const std::size_t frames = samples.size() / channels;
    std::size_t done = 0;
    bool end = false;
    while (!end)
    {
        // Feeds at most 1024 frames a round. Once none are left, a count of 0 tells the encoder
        // that the stream ends, and the loop below drains the last blocks. Empty input goes
        // straight to that step.
        std::size_t n = std::min<std::size_t>(frames - done, 1024);
        if (n == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            // The encoder wants one array per channel, so the interleaved samples are split here.
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * channels + c];
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    writePage();
                    if (ogg_page_eos(&page))
                        end = true;
                }
            }
        }
        if (n == 0)
            end = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage();
    // Torn down in reverse order of setup; the info goes last because the encoder state refers to
    // it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<UInt8> ForgeMp3(const std::vector<float>& samples, int channels, int rate)
{
    std::vector<UInt8> out;
    lame_global_flags* lame = lame_init();
    if (lame == nullptr)
        return out;
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 128);
    // Without this LAME would put an extra information frame at the start, which has to be filled
    // in after encoding.
    lame_set_bWriteVbrTag(lame, 0);
    if (lame_init_params(lame) < 0)
    {
        lame_close(lame);
        return out;
    }
    const int frames = int(samples.size() / channels);
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
    {
        left[i] = samples[std::size_t(i) * channels];
        // For mono this index equals the left one, so both inputs carry the same signal; for
        // stereo it is the second channel.
        right[i] = samples[std::size_t(i) * channels + (channels - 1)];
    }
    // LAME's worst case for one call is 1.25 times the frames plus 7200 bytes; the rest is extra
    // room.
    std::vector<unsigned char> buffer(std::size_t(frames) * 5 / 4 + 7200 + 16384);
    int written =
        lame_encode_buffer_ieee_float(lame, left.data(), right.data(), frames, buffer.data(), int(buffer.size()));
    if (written > 0)
        out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    // LAME holds back samples until a frame is full, so the tail comes out only here. The buffer
    // can be reused because its earlier contents are already in out.
    written = lame_encode_flush(lame, buffer.data(), int(buffer.size()));
    if (written > 0)
        out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    lame_close(lame);
    return out;
}

std::vector<UInt8> ForgeModule()
{
    const int sampleWords = 16; // 32 bytes: one period of the square wave
    // Layout: 20 bytes of title, 31 sample records of 30, 134 bytes of song data and tag, a
    // pattern of 1024 and 32 sample bytes, 2140 in all. The format has no chunk sizes, so each
    // part must keep its exact length.
    std::vector<UInt8> out(20, 0);
    std::memcpy(out.data(), "forged", 6);
    for (int s = 0; s < 31; ++s)
    {
        std::vector<UInt8> record(30, 0);
        if (s == 0)
        {
            std::memcpy(record.data(), "square", 6);
            record[22] = 0;
            record[23] = sampleWords; // length in words, big-endian
            record[25] = 64;          // volume
            record[29] = sampleWords; // loop over the whole sample
        }
        out.insert(out.end(), record.begin(), record.end());
    }
    out.push_back(1);              // song length: one position
    out.push_back(127);            // restart position
    out.insert(out.end(), 128, 0); // the order table: pattern 0
    PutTag(out, "M.K.");
    std::vector<UInt8> pattern(64 * 4 * 4, 0);
    const int period = 428; // C in the middle octave
    // A cell packs the sample number's high four bits with the period's high bits, then the
    // period's low byte, then the sample number's low four bits. Sample 1 at period 428 (0x1AC)
    // gives 01 AC 10.
    pattern[0] = UInt8((1 & 0xf0) | (period >> 8));
    pattern[1] = UInt8(period & 0xff);
    pattern[2] = UInt8((1 & 0x0f) << 4);
    out.insert(out.end(), pattern.begin(), pattern.end());
    // Signed 8-bit data: 16 bytes of 64, then 16 of -64. The word count serves as the half period
    // because a word is two bytes.
    for (int i = 0; i < sampleWords * 2; ++i)
        out.push_back(UInt8(i < sampleWords ? 64 : SInt8(-64)));
    return out;
}
