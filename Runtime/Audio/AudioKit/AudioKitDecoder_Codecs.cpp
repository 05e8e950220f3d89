// The decoders of compressed formats, over the system's codec libraries: Ogg Vorbis, MPEG audio and the tracker
// formats (IT, XM, S3M, MOD). Each reads from the sound's bytes in memory, or (Vorbis, MPEG) from a file that still
// arrives through the sound's file callbacks; damaged data ends the sound early or is refused, never read outside the
// bytes.

#include "Runtime/Audio/AudioKit/AudioKitDecoder_Internal.h"

#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// A read position over the sound's bytes, shared by the libraries' callbacks.
struct MemoryReader
{
    std::vector<UInt8> bytes;
    UInt64 position = 0;

    std::size_t Read(void* out, std::size_t size)
    {
        std::size_t count = std::size_t(std::min<UInt64>(size, bytes.size() - position));
        std::memcpy(out, bytes.data() + position, count);
        position += count;
        return count;
    }
    SInt64 Seek(SInt64 offset, int whence)
    {
        SInt64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? SInt64(position) : SInt64(bytes.size());
        SInt64 target = base + offset;
        if (target < 0 || UInt64(target) > bytes.size())
            return -1;
        position = UInt64(target);
        return target;
    }
};

// --- Ogg Vorbis ---
// Up to frames frames of the first channels (a chained stream may change its count) as floats; fewer at the end
// of what the reader gives.
UInt32 ReadVorbisFrames(OggVorbis_File& file, int channelCount, float* out, UInt32 frames)
{
    UInt32 done = 0;
    while (done < frames)
    {
        float** pcm = nullptr;
        int section = 0;
        long got = ov_read_float(&file, &pcm, int(std::min<UInt32>(frames - done, 4096)), &section);
        if (got == OV_HOLE)
            continue; // a gap in the stream: carry on after it
        if (got <= 0)
            break;
        int channels = std::min(channelCount, ov_info(&file, -1)->channels);
        for (long i = 0; i < got; ++i)
            for (int c = 0; c < channelCount; ++c)
                out[(done + i) * channelCount + c] = c < channels ? pcm[c][i] : 0.0f;
        done += UInt32(got);
    }
    return done;
}

// The opened stream's layout, frames long; false for one the kit cannot mix.
bool DescribeVorbis(OggVorbis_File& file, UInt64 frames, AudioKitSourceFormat& format)
{
    vorbis_info* info = ov_info(&file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 16 || info->rate <= 0 || frames == 0)
        return false;
    format.type = kAudioKitSoundOggVorbis;
    format.format = kAudioKitFormatPCM16;
    format.channels = info->channels;
    format.frequency = float(info->rate);
    format.frames = frames;
    return true;
}

class VorbisSource : public AudioKitFrameSource
{
public:
    explicit VorbisSource(std::vector<UInt8> bytes) { m_Reader.bytes = std::move(bytes); }
    ~VorbisSource() override
    {
        if (m_Open)
            ov_clear(&m_File);
    }
    bool Open(AudioKitSourceFormat& format)
    {
        ov_callbacks callbacks;
        callbacks.read_func = [](void* out, size_t size, size_t count, void* user) -> size_t
        { return size == 0 ? 0 : static_cast<MemoryReader*>(user)->Read(out, size * count) / size; };
        callbacks.seek_func = [](void* user, ogg_int64_t offset, int whence) -> int
        { return static_cast<MemoryReader*>(user)->Seek(offset, whence) < 0 ? -1 : 0; };
        callbacks.close_func = nullptr;
        callbacks.tell_func = [](void* user) -> long { return long(static_cast<MemoryReader*>(user)->position); };
        if (ov_open_callbacks(&m_Reader, &m_File, nullptr, 0, callbacks) != 0)
            return false;
        m_Open = true;
        const ogg_int64_t total = ov_pcm_total(&m_File, -1);
        if (total <= 0 || !DescribeVorbis(m_File, UInt64(total), format))
            return false;
        m_Channels = format.channels;
        return true;
    }
    UInt32 Read(float* out, UInt32 frames) override { return ReadVorbisFrames(m_File, m_Channels, out, frames); }
    bool Seek(UInt64 frame) override { return ov_pcm_seek(&m_File, ogg_int64_t(frame)) == 0; }

private:
    MemoryReader m_Reader;
    OggVorbis_File m_File{};
    bool m_Open = false;
    int m_Channels = 0;
};

// A file read through the record's callbacks in order, as it arrives. waiting tells that the last read came back
// short because the rest has not arrived yet, not because the file ended.
struct CallbackReader
{
    std::string name;
    AudioKitCreateSoundInfo info;
    void* handle = nullptr;
    void* user = nullptr;
    bool waiting = false;

    AudioKitResult Open()
    {
        UInt32 size = 0;
        user = info.userData;
        return info.fileOpen(name.c_str(), 0, &size, &handle, &user);
    }
    void Close()
    {
        if (handle != nullptr && info.fileClose)
            info.fileClose(handle, user);
        handle = nullptr;
    }
    std::size_t Read(void* out, std::size_t size)
    {
        UInt32 read = 0;
        const UInt32 want = UInt32(std::min<std::size_t>(size, 1u << 20));
        const AudioKitResult result = info.fileRead(handle, out, want, &read, user);
        read = std::min(read, want);
        waiting = read < want && (result == kAudioKitOK || result == kAudioKitErrNotReady);
        return read;
    }
};

// A decoder over a file that arrives while it plays. The file is read in order and never sought, so the decoder takes
// up again where its data ran out once more has arrived; its length stays unknown. Going back to the start (a new
// play, a loop) opens the file again. Each codec gives its open, decode and close.
class ArrivingFileSource : public AudioKitFrameSource
{
public:
    ArrivingFileSource(const char* name, const AudioKitCreateSoundInfo& info)
    {
        m_Reader.name = name;
        m_Reader.info = info;
    }
    ~ArrivingFileSource() override { m_Reader.Close(); }

    // kAudioKitErrNotReady while the file has not brought what the codec needs to start.
    AudioKitResult Open(AudioKitSourceFormat& format)
    {
        if (AudioKitResult r = m_Reader.Open(); r != kAudioKitOK)
            return r;
        AudioKitResult result = OpenCodec(format);
        if (result == kAudioKitOK && (format.channels < 1 || format.channels > 16 || format.frequency <= 0.0f))
            result = kAudioKitErrFileBad;
        if (result != kAudioKitOK)
        {
            CloseCodec();
            m_Reader.Close();
            return result;
        }
        format.frames = ~UInt64(0);
        m_Channels = format.channels;
        m_Frequency = format.frequency;
        return kAudioKitOK;
    }
    UInt32 Read(float* out, UInt32 frames) final
    {
        const UInt32 done = m_Reader.handle != nullptr ? Decode(out, frames) : 0;
        m_Position += done;
        m_Waiting = done < frames && m_Reader.waiting;
        return done;
    }
    bool IsWaiting() const final { return m_Waiting; }
    bool Seek(UInt64 frame) final
    {
        if (frame == m_Position)
            return true;
        if (frame != 0)
            return false;
        CloseCodec();
        m_Reader.Close();
        AudioKitSourceFormat format;
        const int channels = m_Channels;
        const float frequency = m_Frequency;
        if (Open(format) != kAudioKitOK || format.channels != channels || format.frequency != frequency)
        {
            // The frames would come out in another layout: the sound ends instead.
            CloseCodec();
            m_Reader.Close();
            return false;
        }
        m_Position = 0;
        m_Waiting = false;
        return true;
    }

protected:
    // Starts the codec on the reader's first bytes; the result as for Open.
    virtual AudioKitResult OpenCodec(AudioKitSourceFormat& format) = 0;
    // Up to frames interleaved float frames of the stream's channel count.
    virtual UInt32 Decode(float* out, UInt32 frames) = 0;
    // Ends the codec; harmless when it is not open. A derived class calls it in its destructor too.
    virtual void CloseCodec() = 0;

    CallbackReader m_Reader;
    int m_Channels = 0;

private:
    float m_Frequency = 0.0f;
    UInt64 m_Position = 0;
    bool m_Waiting = false;
};

// Ogg Vorbis over a file that arrives: a page plays once it is all in.
class VorbisStreamSource final : public ArrivingFileSource
{
public:
    using ArrivingFileSource::ArrivingFileSource;
    ~VorbisStreamSource() override { CloseCodec(); }

protected:
    AudioKitResult OpenCodec(AudioKitSourceFormat& format) override
    {
        ov_callbacks callbacks;
        callbacks.read_func = [](void* out, size_t size, size_t count, void* user) -> size_t
        {
            const std::size_t read = size == 0 ? 0 : static_cast<CallbackReader*>(user)->Read(out, size * count) / size;
            // The decoder takes a short read with errno set for a failed one.
            errno = 0;
            return read;
        };
        callbacks.seek_func = nullptr;
        callbacks.close_func = nullptr;
        callbacks.tell_func = nullptr;
        // On failure the library clears the file itself.
        if (ov_open_callbacks(&m_Reader, &m_File, nullptr, 0, callbacks) != 0)
            return m_Reader.waiting ? kAudioKitErrNotReady : kAudioKitErrFormat;
        m_Open = true;
        return DescribeVorbis(m_File, ~UInt64(0), format) ? kAudioKitOK : kAudioKitErrFileBad;
    }
    UInt32 Decode(float* out, UInt32 frames) override { return ReadVorbisFrames(m_File, m_Channels, out, frames); }
    void CloseCodec() override
    {
        if (m_Open)
            ov_clear(&m_File);
        m_Open = false;
    }

private:
    OggVorbis_File m_File{};
    bool m_Open = false;
};

// --- MPEG audio ---
// A decoder that gives float samples at the standard rates, without printing to the console.
mpg123_handle* NewMpegDecoder()
{
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr)
        return nullptr;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(handle);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    return handle;
}

class MpegSource : public AudioKitFrameSource
{
public:
    explicit MpegSource(std::vector<UInt8> bytes) { m_Reader.bytes = std::move(bytes); }
    ~MpegSource() override
    {
        if (m_Handle)
        {
            mpg123_close(m_Handle);
            mpg123_delete(m_Handle);
        }
    }
    bool Open(AudioKitSourceFormat& format)
    {
        m_Handle = NewMpegDecoder();
        if (m_Handle == nullptr)
            return false;
        mpg123_replace_reader_handle(
            m_Handle,
            [](void* user, void* out, size_t size) -> ssize_t
            { return ssize_t(static_cast<MemoryReader*>(user)->Read(out, size)); },
            [](void* user, off_t offset, int whence) -> off_t
            { return off_t(static_cast<MemoryReader*>(user)->Seek(offset, whence)); },
            nullptr);
        if (mpg123_open_handle(m_Handle, &m_Reader) != MPG123_OK)
            return false;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m_Handle, &rate, &channels, &encoding) != MPG123_OK || channels < 1 || rate <= 0)
            return false;
        mpg123_scan(m_Handle);
        off_t length = mpg123_length(m_Handle);
        if (length <= 0)
            return false;
        m_Channels = channels;
        format.type = kAudioKitSoundMPEG;
        format.format = kAudioKitFormatPCM16;
        format.channels = channels;
        format.frequency = float(rate);
        format.frames = UInt64(length);
        return true;
    }
    UInt32 Read(float* out, UInt32 frames) override
    {
        std::size_t done = 0;
        std::size_t want = std::size_t(frames) * m_Channels * sizeof(float);
        while (done < want)
        {
            std::size_t got = 0;
            int status = mpg123_read(m_Handle, reinterpret_cast<unsigned char*>(out) + done, want - done, &got);
            done += got;
            if (status == MPG123_NEW_FORMAT)
                continue;
            if (status != MPG123_OK || got == 0)
                break;
        }
        return UInt32(done / (m_Channels * sizeof(float)));
    }
    bool Seek(UInt64 frame) override { return mpg123_seek(m_Handle, off_t(frame), SEEK_SET) >= 0; }

private:
    MemoryReader m_Reader;
    mpg123_handle* m_Handle = nullptr;
    int m_Channels = 0;
};

// MPEG audio over a file that arrives, through the decoder's feed mode: a frame plays once it is all in.
class MpegStreamSource final : public ArrivingFileSource
{
public:
    using ArrivingFileSource::ArrivingFileSource;
    ~MpegStreamSource() override { CloseCodec(); }

protected:
    AudioKitResult OpenCodec(AudioKitSourceFormat& format) override
    {
        m_Handle = NewMpegDecoder();
        if (m_Handle == nullptr || mpg123_open_feed(m_Handle) != MPG123_OK)
            return kAudioKitErrMemory;
        long rate = 0;
        int channels = 0, encoding = 0;
        int status = MPG123_NEED_MORE;
        while ((status = mpg123_getformat(m_Handle, &rate, &channels, &encoding)) == MPG123_NEED_MORE)
            if (!Feed())
                return m_Reader.waiting ? kAudioKitErrNotReady : kAudioKitErrFormat;
        if (status != MPG123_OK)
            return kAudioKitErrFormat;
        format.type = kAudioKitSoundMPEG;
        format.format = kAudioKitFormatPCM16;
        format.channels = channels;
        format.frequency = float(rate);
        return kAudioKitOK;
    }
    UInt32 Decode(float* out, UInt32 frames) override
    {
        // The decoder hands out whole frames of samples, so what it gives stays aligned to them.
        const std::size_t frameBytes = std::size_t(m_Channels) * sizeof(float);
        const std::size_t want = std::size_t(frames) * frameBytes;
        std::size_t done = 0;
        while (done < want)
        {
            std::size_t got = 0;
            const int status = mpg123_read(m_Handle, reinterpret_cast<unsigned char*>(out) + done, want - done, &got);
            done += got;
            if (status == MPG123_NEED_MORE)
            {
                if (!Feed())
                    break;
            }
            else if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
                break;
        }
        return UInt32(done / frameBytes);
    }
    void CloseCodec() override
    {
        if (m_Handle != nullptr)
        {
            mpg123_close(m_Handle);
            mpg123_delete(m_Handle);
        }
        m_Handle = nullptr;
    }

private:
    // Hands the decoder what has arrived next; false when nothing has (yet, or at all).
    bool Feed()
    {
        UInt8 chunk[16384];
        const std::size_t read = m_Reader.Read(chunk, sizeof(chunk));
        return read > 0 && mpg123_feed(m_Handle, chunk, read) == MPG123_OK;
    }

    mpg123_handle* m_Handle = nullptr;
};

// --- Tracker modules ---
class ModuleSource : public AudioKitFrameSource
{
public:
    static constexpr int kRate = 44100;

    ~ModuleSource() override
    {
        if (m_Module)
            openmpt_module_destroy(m_Module);
    }
    bool Open(const std::vector<UInt8>& bytes, AudioKitSourceFormat& format, AudioKitResult& result)
    {
        m_Module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), &openmpt_log_func_silent, nullptr,
                                                      &openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
        if (m_Module == nullptr)
            return false;
        // Only the four tracker formats are sounds here; the library's other formats take the unsupported path.
        const char* type = openmpt_module_get_metadata(m_Module, "type");
        std::string name = type ? type : "";
        openmpt_free_string(type);
        static const struct
        {
            const char* name;
            int type;
        } kTypes[] = {
            {"it", kAudioKitSoundIT}, {"xm", kAudioKitSoundXM}, {"s3m", kAudioKitSoundS3M}, {"mod", kAudioKitSoundMOD}};
        auto known = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return name == t.name; });
        if (known == std::end(kTypes))
        {
            result = kAudioKitErrFormat;
            return false;
        }
        double seconds = openmpt_module_get_duration_seconds(m_Module);
        if (!(seconds > 0.0 && seconds < 24.0 * 3600.0))
            return false;
        format.type = known->type;
        format.format = kAudioKitFormatPCM16;
        format.channels = 2;
        format.frequency = float(kRate);
        format.frames = UInt64(seconds * kRate);
        return format.frames > 0;
    }
    UInt32 Read(float* out, UInt32 frames) override
    {
        return UInt32(openmpt_module_read_interleaved_float_stereo(m_Module, kRate, frames, out));
    }
    bool Seek(UInt64 frame) override
    {
        openmpt_module_set_position_seconds(m_Module, double(frame) / kRate);
        return true;
    }

private:
    openmpt_module* m_Module = nullptr;
};

bool LooksLikeModule(const std::vector<UInt8>& b)
{
    auto at = [&](std::size_t offset, const char* tag)
    {
        std::size_t n = std::strlen(tag);
        return b.size() >= offset + n && std::memcmp(b.data() + offset, tag, n) == 0;
    };
    if (at(0, "IMPM") || at(0, "Extended Module: ") || at(44, "SCRM"))
        return true;
    for (const char* tag : {"M.K.", "M!K!", "FLT4", "FLT8", "4CHN", "6CHN", "8CHN", "CD81", "OKTA"})
        if (at(1080, tag))
            return true;
    return false;
}

bool LooksLikeMpeg(const std::vector<UInt8>& b)
{
    if (b.size() >= 3 && std::memcmp(b.data(), "ID3", 3) == 0)
        return true;
    return b.size() >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0;
}
} // namespace

std::unique_ptr<AudioKitFrameSource> AudioKitOpenDecoder(std::vector<UInt8> bytes, int suggestedType,
                                                         AudioKitSourceFormat& format, AudioKitResult& result)
{
    result = kAudioKitErrFormat;
    if (AudioKitLooksLikeWave(bytes))
        return AudioKitOpenWave(bytes, format, result);
    if (AudioKitLooksLikeAIFF(bytes))
        return AudioKitOpenAIFF(bytes, format, result);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0)
    {
        auto source = std::make_unique<VorbisSource>(std::move(bytes));
        result = kAudioKitErrFileBad;
        if (!source->Open(format))
            return nullptr;
        result = kAudioKitOK;
        return source;
    }
    if (LooksLikeModule(bytes) || suggestedType == kAudioKitSoundIT || suggestedType == kAudioKitSoundXM ||
        suggestedType == kAudioKitSoundS3M || suggestedType == kAudioKitSoundMOD)
    {
        auto source = std::make_unique<ModuleSource>();
        result = kAudioKitErrFileBad;
        if (!source->Open(bytes, format, result))
            return nullptr;
        result = kAudioKitOK;
        return source;
    }
    if (LooksLikeMpeg(bytes) || suggestedType == kAudioKitSoundMPEG)
    {
        auto source = std::make_unique<MpegSource>(std::move(bytes));
        result = kAudioKitErrFileBad;
        if (!source->Open(format))
            return nullptr;
        result = kAudioKitOK;
        return source;
    }
    return nullptr;
}

std::unique_ptr<AudioKitFrameSource> AudioKitOpenArrivingStream(int type, const char* name,
                                                                const AudioKitCreateSoundInfo& info,
                                                                AudioKitSourceFormat& format, AudioKitResult& result)
{
    std::unique_ptr<ArrivingFileSource> source;
    if (type == kAudioKitSoundOggVorbis)
        source = std::make_unique<VorbisStreamSource>(name, info);
    else if (type == kAudioKitSoundMPEG)
        source = std::make_unique<MpegStreamSource>(name, info);
    result = source ? source->Open(format) : kAudioKitErrFormat;
    if (result != kAudioKitOK)
        return nullptr;
    return source;
}
