// The mixer kit's sounds: creation from callbacks, memory or files, and the operations on a made sound.

#include "Runtime/Audio/AudioKit/AudioKitDecoder.h"
#include "Runtime/Audio/AudioKit/AudioKitPCM.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioKit/MixerAudioKitObjects.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#define AUDIOKIT_LOCKED Mutex::AutoLock dspLock(m_DSPLock)
#define AUDIOKIT_REQUIRE(condition, result)                                                                            \
    if (!(condition))                                                                                                  \
        return result;

namespace
{
// A decoded sound larger than this is refused rather than allocated: about 12 minutes of 48 kHz 7.1 floats.
constexpr UInt64 kMaxDecodedSamples = UInt64(256) << 20;

// A user sound's frames, asked of its PCM callbacks in the sound's format.
class PCMCallbackSource : public AudioKitFrameSource
{
public:
    PCMCallbackSource(AudioKitSound* sound, const AudioKitCreateSoundInfo& info)
        : m_Sound(sound), m_Read(info.pcmReadCallback), m_SetPos(info.pcmSetPosCallback), m_Format(info.format),
          m_Channels(info.numChannels)
    {
    }
    UInt32 Read(float* out, UInt32 frames) override
    {
        std::size_t samples = std::size_t(frames) * m_Channels;
        m_Bytes.resize(samples * AudioKitFormatBytes(m_Format));
        std::fill(m_Bytes.begin(), m_Bytes.end(), UInt8(0));
        // The callback fills the whole request (a script's silence is zeros); an error ends the sound.
        if (m_Read(m_Sound, m_Bytes.data(), UInt32(m_Bytes.size())) != kAudioKitOK)
            return 0;
        AudioKitPCMToFloat(m_Bytes.data(), m_Format, out, samples);
        return frames;
    }
    bool Seek(UInt64 frame) override
    {
        return m_SetPos == nullptr ||
               m_SetPos(m_Sound, 0, UInt32(std::min<UInt64>(frame, 0xffffffffu)), kAudioKitTimeUnitPCM) == kAudioKitOK;
    }

private:
    AudioKitSound* m_Sound;
    AudioKitPCMReadCallback m_Read;
    AudioKitPCMSetPosCallback m_SetPos;
    int m_Format;
    int m_Channels;
    std::vector<UInt8> m_Bytes;
};

// The PCM frames of a WAV or raw file read through the caller's file callbacks as the kit needs them, so a sound
// plays while its file still arrives. A read that finds nothing new yet (not ready, or fewer bytes short of the end)
// comes back short and waiting: the mixer holds the sound in silence until its data arrives instead of ending it.
// A file still arriving refuses to seek; going back (a loop's start) opens it again and reads up to the frame.
class FileCallbackPCMSource : public AudioKitFrameSource
{
public:
    FileCallbackPCMSource(const char* name, const AudioKitCreateSoundInfo& info, void* handle, void* user,
                          const AudioKitWaveLayout& layout, std::vector<UInt8> pending)
        : m_Name(name), m_Info(info), m_Handle(handle), m_User(user), m_Layout(layout), m_Pending(std::move(pending)),
          m_FrameBytes(UInt32(AudioKitFormatBytes(layout.format) * layout.channels))
    {
    }
    ~FileCallbackPCMSource() override
    {
        if (m_Info.fileClose)
            m_Info.fileClose(m_Handle, m_User);
    }
    UInt32 Read(float* out, UInt32 frames) override
    {
        UInt64 left = m_Layout.dataSize > m_Consumed ? (m_Layout.dataSize - m_Consumed) / m_FrameBytes : 0;
        UInt32 want = UInt32(std::min<UInt64>(frames, left));
        std::size_t need = std::size_t(want) * m_FrameBytes;
        AudioKitResult result = kAudioKitOK;
        while (m_Pending.size() < need && result == kAudioKitOK)
        {
            std::size_t have = m_Pending.size();
            m_Pending.resize(need);
            UInt32 read = 0;
            result = m_Info.fileRead(m_Handle, m_Pending.data() + have, UInt32(need - have), &read, m_User);
            m_Pending.resize(have + std::min<std::size_t>(read, need - have));
            if (read == 0 && result == kAudioKitOK)
                result = kAudioKitErrNotReady;
        }
        UInt32 whole = UInt32(std::min(m_Pending.size(), need) / m_FrameBytes);
        std::size_t bytes = std::size_t(whole) * m_FrameBytes;
        if (m_Layout.unsigned8)
            for (std::size_t i = 0; i < bytes; ++i)
                m_Pending[i] ^= 0x80;
        AudioKitPCMToFloat(m_Pending.data(), m_Layout.format, out, std::size_t(whole) * m_Layout.channels);
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + std::ptrdiff_t(bytes));
        m_Consumed += bytes;
        m_Waiting = whole < want && (result == kAudioKitOK || result == kAudioKitErrNotReady);
        return whole;
    }
    bool IsWaiting() const override { return m_Waiting; }
    bool Seek(UInt64 frame) override
    {
        // Already there (a new play starts at 0): a file still arriving cannot seek, and need not.
        if (frame * m_FrameBytes == m_Consumed)
            return true;
        UInt64 position = m_Layout.dataOffset + frame * m_FrameBytes;
        if (position > 0xffffffffu)
            return false;
        const bool sought =
            m_Info.fileSeek != nullptr && m_Info.fileSeek(m_Handle, UInt32(position), m_User) == kAudioKitOK;
        if (!sought && (frame * m_FrameBytes > m_Consumed || !ReopenAt(position)))
            return false;
        m_Pending.clear();
        m_Consumed = frame * m_FrameBytes;
        m_Waiting = false;
        return true;
    }

private:
    // Opens the file again and reads up to position, which lies within what has been read already; the old handle
    // is closed only once the new one is there.
    bool ReopenAt(UInt64 position)
    {
        UInt32 size = 0;
        void* handle = nullptr;
        void* user = m_Info.userData;
        if (m_Info.fileOpen(m_Name.c_str(), 0, &size, &handle, &user) != kAudioKitOK)
            return false;
        std::vector<UInt8> skipped(std::size_t(std::min<UInt64>(position, 65536)));
        for (UInt64 left = position; left > 0;)
        {
            UInt32 read = 0;
            const UInt32 want = UInt32(std::min<UInt64>(left, skipped.size()));
            const AudioKitResult result = m_Info.fileRead(handle, skipped.data(), want, &read, user);
            if (read == 0 || (result != kAudioKitOK && result != kAudioKitErrFileEOF))
            {
                if (m_Info.fileClose)
                    m_Info.fileClose(handle, user);
                return false;
            }
            left -= std::min<UInt64>(read, left);
        }
        if (m_Info.fileClose)
            m_Info.fileClose(m_Handle, m_User);
        m_Handle = handle;
        m_User = user;
        return true;
    }

    std::string m_Name;
    AudioKitCreateSoundInfo m_Info;
    void* m_Handle;
    void* m_User;
    AudioKitWaveLayout m_Layout;
    std::vector<UInt8> m_Pending; // bytes read but not yet made into frames
    UInt32 m_FrameBytes;
    UInt64 m_Consumed = 0; // sample bytes made into frames
    bool m_Waiting = false;
};

// Opens a WAV (or, with open-raw, headerless PCM) stream over the caller's file callbacks. Not ready while its header
// has not all arrived.
AudioKitResult OpenFileCallbackStream(const char* name, UInt32 mode, const AudioKitCreateSoundInfo& info,
                                      AudioKitSourceFormat& format, std::unique_ptr<AudioKitFrameSource>& source)
{
    UInt32 size = 0;
    void* handle = nullptr;
    void* user = info.userData;
    if (AudioKitResult r = info.fileOpen(name, 0, &size, &handle, &user); r != kAudioKitOK)
        return r;
    AudioKitWaveLayout layout;
    std::vector<UInt8> head;
    AudioKitResult result = kAudioKitOK;
    if (mode & kAudioKitModeOpenRaw)
    {
        layout.format = info.format;
        layout.channels = info.numChannels;
        layout.frequency = UInt32(info.defaultFrequency);
        layout.dataSize = size; // all bits set: not known yet
    }
    else
    {
        // Header bytes a little at a time; whatever follows the header is the first of the samples.
        while ((result = AudioKitParseWaveHeader(head, layout)) == kAudioKitErrNotReady)
        {
            std::size_t have = head.size();
            head.resize(have + 512);
            UInt32 read = 0;
            AudioKitResult r = info.fileRead(handle, head.data() + have, 512, &read, user);
            head.resize(have + std::min<UInt32>(read, 512));
            if (r == kAudioKitErrFileEOF && read == 0)
                result = kAudioKitErrFileBad;
            else if (read == 0)
                result = r == kAudioKitOK ? kAudioKitErrNotReady : r;
            if (read == 0)
                break;
        }
        if (result == kAudioKitOK)
            head.erase(head.begin(), head.begin() + std::ptrdiff_t(std::min<UInt64>(layout.dataOffset, head.size())));
    }
    if (result != kAudioKitOK)
    {
        if (info.fileClose)
            info.fileClose(handle, user);
        return result;
    }
    format.type = (mode & kAudioKitModeOpenRaw) ? kAudioKitSoundRaw : kAudioKitSoundWAV;
    format.format = layout.format;
    format.channels = layout.channels;
    format.frequency = float(layout.frequency);
    UInt64 frameBytes = UInt64(AudioKitFormatBytes(layout.format)) * layout.channels;
    format.frames = layout.dataSize == 0xffffffffu ? ~UInt64(0) : layout.dataSize / frameBytes;
    source = std::make_unique<FileCallbackPCMSource>(name, info, handle, user, layout, std::move(head));
    return kAudioKitOK;
}

// The bytes of a named sound: from the caller's file callbacks when given, else from the file system. Bytes that have
// not arrived yet make the sound not ready.
AudioKitResult ReadNamedBytes(const char* name, const AudioKitCreateSoundInfo& info, std::vector<UInt8>& bytes)
{
    if (info.fileOpen && info.fileRead)
    {
        UInt32 size = 0;
        void* handle = nullptr;
        void* user = info.userData;
        if (AudioKitResult r = info.fileOpen(name, 0, &size, &handle, &user); r != kAudioKitOK)
            return r;
        AudioKitResult result = kAudioKitOK;
        if (info.fileSeek && info.fileOffset != 0)
            result = info.fileSeek(handle, info.fileOffset, user);
        // Without a length the size is only an estimate (all bits set when unknown) that may fall short of the file,
        // so the bytes grow until the callbacks answer end of file: a decoder given a file cut short might take it.
        const UInt64 want = info.length != 0 ? info.length : ~UInt64(0);
        UInt64 got = 0;
        while (result == kAudioKitOK && got < want)
        {
            UInt32 chunk = UInt32(std::min<UInt64>(want - got, 65536));
            bytes.resize(std::size_t(got + chunk));
            UInt32 read = 0;
            result = info.fileRead(handle, bytes.data() + got, chunk, &read, user);
            got += std::min<UInt32>(read, chunk);
            if (read == 0 && result == kAudioKitOK)
                result = kAudioKitErrNotReady;
        }
        if (info.fileClose)
            info.fileClose(handle, user);
        bytes.resize(std::size_t(got));
        return result == kAudioKitErrFileEOF || result == kAudioKitOK ? kAudioKitOK : result;
    }
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return kAudioKitErrFileBad;
    file.seekg(0, std::ios::end);
    UInt64 size = UInt64(std::streamoff(file.tellg()));
    if (info.fileOffset > size)
        return kAudioKitErrFileBad;
    UInt64 want = size - info.fileOffset;
    if (info.length != 0)
        want = std::min<UInt64>(want, info.length);
    bytes.resize(std::size_t(want));
    file.seekg(std::streamoff(info.fileOffset));
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(want));
    return file ? kAudioKitOK : kAudioKitErrFileBad;
}
} // namespace

AudioKitResult MixerAudioKit::CreateSound(const char* nameOrData, UInt32 mode, const AudioKitCreateSoundInfo* info,
                                          AudioKitSound** sound)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(sound != nullptr, kAudioKitErrInvalidParam);
    *sound = nullptr;
    AUDIOKIT_REQUIRE(m_Initialized, kAudioKitErrInitialized);
    AudioKitCreateSoundInfo none;
    const AudioKitCreateSoundInfo& record = info ? *info : none;
    auto made = std::make_unique<AudioKitSound>();
    made->mode = mode;
    made->userData = record.userData;

    std::unique_ptr<AudioKitFrameSource> source;
    AudioKitSourceFormat format;
    bool userSound = (mode & kAudioKitModeOpenUser) != 0;
    if (userSound || (mode & kAudioKitModeOpenRaw))
    {
        // The record gives the format of user and raw sounds.
        int bytes = AudioKitFormatBytes(record.format);
        AUDIOKIT_REQUIRE(bytes != 0 && record.numChannels >= 1 && record.numChannels <= 16 &&
                             record.defaultFrequency > 0 && record.defaultFrequency <= 192000,
                         kAudioKitErrInvalidParam);
        format.type = userSound ? kAudioKitSoundUser : kAudioKitSoundRaw;
        format.format = record.format;
        format.channels = record.numChannels;
        format.frequency = float(record.defaultFrequency);
    }
    if (userSound)
    {
        // Without a read callback the sound is a silent sample of that length that a recording fills.
        AUDIOKIT_REQUIRE(record.length > 0, kAudioKitErrInvalidParam);
        AUDIOKIT_REQUIRE(record.pcmReadCallback != nullptr || !(mode & kAudioKitModeCreateStream),
                         kAudioKitErrInvalidParam);
        format.frames = record.length / (UInt64(AudioKitFormatBytes(record.format)) * record.numChannels);
        AUDIOKIT_REQUIRE(format.frames > 0, kAudioKitErrInvalidParam);
        if (record.pcmReadCallback != nullptr)
            source = std::make_unique<PCMCallbackSource>(made.get(), record);
    }
    else
    {
        AUDIOKIT_REQUIRE(nameOrData != nullptr, kAudioKitErrInvalidParam);
        std::vector<UInt8> bytes;
        const bool fromMemory = (mode & (kAudioKitModeOpenMemory | kAudioKitModeOpenMemoryPoint)) != 0;
        const bool callbacks = record.fileOpen != nullptr && record.fileRead != nullptr;
        const bool streamsFromCallbacks = !fromMemory && callbacks && (mode & kAudioKitModeCreateStream);
        if (streamsFromCallbacks && ((mode & kAudioKitModeOpenRaw) || record.suggestedSoundType == kAudioKitSoundWAV))
        {
            // PCM, Vorbis and MPEG stream from the callbacks as they arrive; the other decoders take the whole file.
            if (AudioKitResult r = OpenFileCallbackStream(nameOrData, mode, record, format, source); r != kAudioKitOK)
                return r;
        }
        else if (streamsFromCallbacks && (record.suggestedSoundType == kAudioKitSoundOggVorbis ||
                                          record.suggestedSoundType == kAudioKitSoundMPEG))
        {
            AudioKitResult result = kAudioKitErrFormat;
            source = AudioKitOpenArrivingStream(record.suggestedSoundType, nameOrData, record, format, result);
            if (!source)
                return result;
        }
        else if (fromMemory)
        {
            AUDIOKIT_REQUIRE(record.length > 0, kAudioKitErrInvalidParam);
            const UInt8* data = reinterpret_cast<const UInt8*>(nameOrData) + record.fileOffset;
            bytes.assign(data, data + record.length);
        }
        else if (AudioKitResult r = ReadNamedBytes(nameOrData, record, bytes); r != kAudioKitOK)
            return r;
        if (source == nullptr && (mode & kAudioKitModeOpenRaw))
        {
            format.frames = bytes.size() / (UInt64(AudioKitFormatBytes(record.format)) * record.numChannels);
            source = AudioKitOpenRawPCM(std::move(bytes), record.format, record.numChannels);
        }
        else if (source == nullptr)
        {
            AudioKitResult result = kAudioKitErrFormat;
            source = AudioKitOpenDecoder(std::move(bytes), record.suggestedSoundType, format, result);
            if (!source)
                return result;
        }
        AUDIOKIT_REQUIRE(source != nullptr && format.frames > 0, kAudioKitErrFileBad);
    }
    made->type = format.type;
    made->format = format.format;
    made->channels = format.channels;
    made->frequency = format.frequency;
    made->frames = format.frames;

    const UInt64 samples = made->frames * UInt64(made->channels);
    AUDIOKIT_REQUIRE((mode & kAudioKitModeCreateStream) || samples <= kMaxDecodedSamples, kAudioKitErrMemory);
    // Known from here on, so that the callbacks of a user sound can ask for its user data while it is read.
    AudioKitSound* raw = made.get();
    m_Sounds.push_back(std::move(made));
    made.reset();
    if (mode & kAudioKitModeCreateStream)
        raw->stream = std::move(source);
    else
    {
        // A sample (and a compressed sample, which this kit keeps decoded) is read whole now.
        AudioKitSound* made = raw;
        made->samples.assign(std::size_t(samples), 0.0f);
        UInt64 done = source != nullptr ? 0 : made->frames;
        while (done < made->frames)
        {
            UInt32 want = UInt32(std::min<UInt64>(made->frames - done, 65536));
            UInt32 got = source->Read(made->samples.data() + done * made->channels, want);
            if (got == 0)
                break;
            done += got;
        }
        // A decoder whose header promised more than its data holds keeps what it gave.
        made->frames = std::max<UInt64>(done, 1);
        made->samples.resize(std::size_t(made->frames * made->channels));
    }
    *sound = raw;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::ReleaseSound(AudioKitSound* sound)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound), kAudioKitErrInvalidParam);
    for (MixerChannel& channel : m_Channels)
        if (channel.active && channel.sound == sound)
            EndChannel(channel);
    // A driver recording into the sound records into nothing until it is stopped.
    for (auto& recording : m_Recordings)
        if (recording->sound == sound)
        {
            recording->sound = nullptr;
            recording->recording = false;
        }
    m_Sounds.erase(std::find_if(m_Sounds.begin(), m_Sounds.end(), [sound](const auto& s) { return s.get() == sound; }));
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetSoundLength(AudioKitSound* sound, UInt32* length, UInt32 unit) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound) && length != nullptr, kAudioKitErrInvalidParam);
    UInt64 value = 0;
    switch (unit)
    {
    case kAudioKitTimeUnitPCM:
        value = sound->frames;
        break;
    case kAudioKitTimeUnitMS:
        value = UInt64(double(sound->frames) * 1000.0 / sound->frequency);
        break;
    case kAudioKitTimeUnitPCMBytes:
        value = sound->frames * UInt64(AudioKitFormatBytes(sound->format)) * UInt64(sound->channels);
        break;
    default:
        return kAudioKitErrInvalidParam;
    }
    *length = UInt32(std::min<UInt64>(value, 0xffffffffu));
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetSoundFormat(AudioKitSound* sound, int* type, int* format, int* channels,
                                             int* bits) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound), kAudioKitErrInvalidParam);
    if (type)
        *type = sound->type;
    if (format)
        *format = sound->format;
    if (channels)
        *channels = sound->channels;
    if (bits)
        *bits = AudioKitFormatBytes(sound->format) * 8;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetSoundDefaultFrequency(AudioKitSound* sound, float* frequency) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound) && frequency != nullptr, kAudioKitErrInvalidParam);
    *frequency = sound->frequency;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetSoundMode(AudioKitSound* sound, UInt32 mode)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound), kAudioKitErrInvalidParam);
    UInt32 settable =
        kAudioKitModeLoopOff | kAudioKitModeLoopNormal | kAudioKitModeLoopBidi | kAudioKitMode2D | kAudioKitMode3D;
    if (mode & (kAudioKitModeLoopOff | kAudioKitModeLoopNormal | kAudioKitModeLoopBidi))
        sound->mode &= ~(kAudioKitModeLoopOff | kAudioKitModeLoopNormal | kAudioKitModeLoopBidi);
    if (mode & (kAudioKitMode2D | kAudioKitMode3D))
        sound->mode &= ~(kAudioKitMode2D | kAudioKitMode3D);
    sound->mode |= mode & settable;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetSoundMode(AudioKitSound* sound, UInt32* mode) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound) && mode != nullptr, kAudioKitErrInvalidParam);
    *mode = sound->mode;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetSoundUserData(AudioKitSound* sound, void* userData)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound), kAudioKitErrInvalidParam);
    sound->userData = userData;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetSoundUserData(AudioKitSound* sound, void** userData) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound) && userData != nullptr, kAudioKitErrInvalidParam);
    *userData = sound->userData;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::LockSound(AudioKitSound* sound, UInt32 offset, UInt32 length, void** first, void** second,
                                        UInt32* firstLength, UInt32* secondLength)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound) && first && second && firstLength && secondLength, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(!sound->IsStream() && !sound->locked, kAudioKitErrUnsupported);
    UInt64 sampleBytes = UInt64(AudioKitFormatBytes(sound->format));
    UInt64 total = UInt64(sound->samples.size()) * sampleBytes;
    AUDIOKIT_REQUIRE(offset % sampleBytes == 0 && UInt64(offset) <= total, kAudioKitErrInvalidParam);
    // A length past the end is cut to the data, as a caller filling "the rest" expects.
    UInt64 count = std::min<UInt64>(length, total - offset) / sampleBytes;
    sound->lockBuffer.resize(std::size_t(count * sampleBytes));
    AudioKitFloatToPCM(sound->samples.data() + offset / sampleBytes, sound->format, sound->lockBuffer.data(),
                       std::size_t(count));
    sound->lockOffset = offset;
    sound->locked = true;
    *first = sound->lockBuffer.data();
    *firstLength = UInt32(sound->lockBuffer.size());
    *second = nullptr;
    *secondLength = 0;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::UnlockSound(AudioKitSound* sound, void* first, void*, UInt32 firstLength, UInt32)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound) && sound->locked, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(first == sound->lockBuffer.data() && firstLength <= sound->lockBuffer.size(),
                     kAudioKitErrInvalidParam);
    UInt32 sampleBytes = UInt32(AudioKitFormatBytes(sound->format));
    AudioKitPCMToFloat(sound->lockBuffer.data(), sound->format, sound->samples.data() + sound->lockOffset / sampleBytes,
                       firstLength / sampleBytes);
    sound->lockBuffer = {};
    sound->locked = false;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetSoundMemoryUsed(AudioKitSound* sound, UInt32* bytes) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsSound(sound) && bytes != nullptr, kAudioKitErrInvalidParam);
    UInt64 used = sizeof(AudioKitSound) + UInt64(sound->samples.size()) * sizeof(float);
    if (sound->IsStream())
        used += UInt64(MixerChannel::kStreamWindowFrames) * sound->channels * sizeof(float);
    *bytes = UInt32(std::min<UInt64>(used, 0xffffffffu));
    return kAudioKitOK;
}
