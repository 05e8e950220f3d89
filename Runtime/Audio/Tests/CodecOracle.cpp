/*
 * Decodes whole Ogg Vorbis and MPEG files with libvorbisfile and mpg123 into interleaved floats,
 * and finds Ogg page ends by walking the page headers directly. Both decoders hand the bytes to
 * their library through a stdio stream and append blocks until it reports the end or an error. A
 * file that cannot be opened gives zero channels and no samples, so callers have to check the
 * result. The functions share no state.
 */
#include "Runtime/Audio/Tests/CodecOracle.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cstring>

OracleDecode DecodeVorbisWithLibrary(const std::vector<UInt8>& file)
{
    OracleDecode out;
    // The library reads from a stdio stream over the bytes: its own seekable path, nothing of the kit's.
    FILE* stream = fmemopen(const_cast<UInt8*>(file.data()), file.size(), "rb");
    OggVorbis_File vorbis;
    // ov_open takes over the stream only when it succeeds; after a failure it is still ours to
    // close.
    if (stream == nullptr || ov_open(stream, &vorbis, nullptr, 0) != 0)
    {
        if (stream != nullptr)
            fclose(stream);
        return out;
    }
    out.channels = ov_info(&vorbis, -1)->channels;
    out.rate = int(ov_info(&vorbis, -1)->rate);
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const long got = ov_read_float(&vorbis, &pcm, 4096, &section);
        // A hole is a gap the decoder can go on from, while 0 is the end and other negative values
        // are errors.
        if (got == OV_HOLE)
            continue;
        if (got <= 0)
            break;
        for (long i = 0; i < got; ++i)
            for (int c = 0; c < out.channels; ++c)
                out.samples.push_back(pcm[c][i]);
    }
    ov_clear(&vorbis); // closes the stream
    return out;
}

OracleDecode DecodeMpegWithLibrary(const std::vector<UInt8>& file)
{
    OracleDecode out;
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr)
        return out;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // With every format cleared and only 32-bit float allowed again, the bytes read below can be
    // taken as floats.
    mpg123_format_none(handle);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // From a file through the library's own reader, nothing of the kit's.
    FILE* temporary = tmpfile();
    // mpg123 reads the descriptor, not the stdio buffer, so the rewind has to flush these bytes as
    // well as return to offset 0.
    const bool written = temporary != nullptr && fwrite(file.data(), 1, file.size(), temporary) == file.size();
    if (temporary != nullptr)
        rewind(temporary);
    if (!written || mpg123_open_fd(handle, fileno(temporary)) != MPG123_OK)
    {
        if (temporary != nullptr)
            fclose(temporary);
        mpg123_delete(handle);
        return out;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK)
    {
        out.channels = channels;
        out.rate = int(rate);
        std::vector<float> block(4096);
        for (;;)
        {
            std::size_t got = 0;
            const int status =
                mpg123_read(handle, reinterpret_cast<unsigned char*>(block.data()), block.size() * sizeof(float), &got);
            // Samples can come along with a status that ends the loop, so they are kept before it
            // is looked at.
            out.samples.insert(out.samples.end(), block.begin(), block.begin() + std::ptrdiff_t(got / sizeof(float)));
            if (status == MPG123_NEW_FORMAT)
                continue;
            if (status != MPG123_OK)
                break;
        }
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    // mpg123 does not close a descriptor it was handed.
    fclose(temporary);
    return out;
}

std::vector<OggPageEnd> ListOggPages(const std::vector<UInt8>& file)
{
    std::vector<OggPageEnd> pages;
    std::size_t at = 0;
    while (at + 27 <= file.size() && std::memcmp(file.data() + at, "OggS", 4) == 0)
    {
        const std::size_t segments = file[at + 26];
        if (at + 27 + segments > file.size())
            break;
        // The body's length is the sum of the segment table: two segments of 255 and 10 bytes end
        // the page at + 27 + 2 + 265.
        std::size_t body = 0;
        for (std::size_t s = 0; s < segments; ++s)
            body += file[at + 27 + s];
        const std::size_t end = at + 27 + segments + body;
        if (end > file.size())
            break;
        SInt64 granule = 0;
        // The granule is little-endian at bytes 6 to 13, so it is built from the highest byte
        // down.
        for (int b = 7; b >= 0; --b)
            granule = (granule << 8) | file[at + 6 + b];
        pages.push_back({end, granule});
        at = end;
    }
    return pages;
}
