/*
 * Turns audio data into a sound of the audio kit and starts the channels that play it. The data
 * comes from bytes in memory, a range of a resource file, a download, or script hooks that fill
 * the kit's buffers. CreateSound picks among these, Reload replaces the current sound with what
 * CreateSound returns, and CreateChannel plays it, making it first when it is absent or stale. A
 * streamed clip can hold several sounds so that plays may overlap. The fields describing the
 * source must be set before Reload runs, because the sound is built from them.
 */
#include "Runtime/Audio/AudioClip.h"

#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/StreamingBytes.h"
#include "Runtime/Serialize/ResourceImage.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

TAVIX_IMPLEMENT_OBJECT_CLASS(AudioClip, kConcreteClass)

namespace
{
constexpr TransferMetaFlags kClipFieldFlags = TransferMetaFlags(16);
const AudioClipScriptHooks* g_ScriptHooks = nullptr;

// Finds the clip through the user data that FillCreateInfo or InitWithSound attached to the sound.
// Gives null when the kit is closed or the query fails, so callers must check.
AudioClip* ClipOfSound(AudioKitSound* sound)
{
    void* clip = nullptr;
    if (GetAudioKit() == nullptr || GetAudioKit()->GetSoundUserData(sound, &clip) != kAudioKitOK)
        return nullptr;
    return static_cast<AudioClip*>(clip);
}

// The kit's PCM callbacks of a script-made clip: the script side fills the kit's buffer (float samples).
AudioKitResult ScriptPCMRead(AudioKitSound* sound, void* data, UInt32 bytes)
{
    float* samples = static_cast<float*>(data);
    const int count = int(bytes / sizeof(float));
    // Silence goes in first, so a missing clip or hook, or a hook that fills just part of the
    // buffer, leaves no stray values to be heard. The count is in floats, not frames: 4096 bytes
    // make 1024 floats, which is 512 stereo frames.
    std::fill(samples, samples + count, 0.0f);
    AudioClip* clip = ClipOfSound(sound);
    if (clip != nullptr && g_ScriptHooks != nullptr && g_ScriptHooks->ReadSamples != nullptr)
        g_ScriptHooks->ReadSamples(*clip, samples, count);
    return kAudioKitOK;
}

AudioKitResult ScriptPCMSetPosition(AudioKitSound* sound, int, UInt32 position, UInt32)
{
    AudioClip* clip = ClipOfSound(sound);
    if (clip != nullptr && g_ScriptHooks != nullptr && g_ScriptHooks->SetPosition != nullptr)
        g_ScriptHooks->SetPosition(*clip, int(position));
    return kAudioKitOK;
}

// Chooses how GetSoundMode opens a clip kept compressed in memory: a listed type is opened as a
// compressed sample, another type as a stream over the bytes.
bool IsCompressedSampleType(int type)
{
    switch (type)
    {
    case 2:
    case 9:
    case 10:
    case 12:
    case 13:
    case 17:
    case 20:
    case 21:
    case 22:
        return true;
    default:
        return false;
    }
}

// Appends the lowest byte first by shifting, so the result does not depend on the byte order of
// the machine. PutLE(out, 0x1234, 2) appends 0x34, then 0x12.
void PutLE(dynamic_array<UInt8>& out, UInt32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(UInt8(value >> (8 * i)));
}

// The channel count in the identification header of an Ogg Vorbis stream's first page, or 2 when the data does not
// begin with one.
int OggChannelCount(const dynamic_array<UInt8>& data)
{
    // Byte 39 is the last one read, hence the minimum of 40.
    if (data.size() < 40 || std::memcmp(data.data(), "OggS", 4) != 0 || data[4] != 0)
        return 2;
    // The first page of a stream has the "begins stream" flag (2) set, and neither "continued
    // packet" (1) nor "ends stream" (4).
    UInt8 headerType = data[5];
    if ((headerType & 2) == 0 || (headerType & (1 | 4)) != 0)
        return 2;
    // A page header takes 27 bytes plus a segment table, which has one entry here, so the packet
    // starts at 28: type 1, "vorbis" at 29 to 34, a four-byte version, then the channel count at
    // 39.
    if (data[28] != 1 || std::memcmp(data.data() + 29, "vorbis", 6) != 0)
        return 2;
    return data[39];
}
} // namespace

// Keeps the pointer and not a copy, so the table must stay alive while clips can use it. Null
// turns the hooks off.
void SetAudioClipScriptHooks(const AudioClipScriptHooks* hooks)
{
    g_ScriptHooks = hooks;
}

// Maps the file extension to a kit sound type, ignoring case; "music/Theme.OGG?x=1" is looked up
// as "ogg". Returns 0 for a null URL, a missing extension or one outside the table, which
// AttachStream takes as "type unknown".
int AudioTypeFromURL(const char* url)
{
    std::string path = url ? url : "";
    // The extension of the path, before any query.
    path = path.substr(0, path.find_first_of("?#"));
    std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "v1.2/theme" has no extension.
    std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return 0;
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    static const struct
    {
        const char* extension;
        int type;
    } kTypes[] = {{"ogg", kAudioKitSoundOggVorbis}, {"wav", kAudioKitSoundWAV}, {"it", kAudioKitSoundIT},
                  {"xm", kAudioKitSoundXM},         {"s3m", kAudioKitSoundS3M}, {"mod", kAudioKitSoundMOD}};
    for (const auto& entry : kTypes)
        if (extension == entry.extension)
            return entry.type;
    return 0;
}

AudioClip::AudioClip(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode), m_AudioData(kMemAudioData)
{
}

// The sound goes first, as its callbacks reach the clip through user data; then the script side is
// told to drop what it holds for a script-made clip.
AudioClip::~AudioClip()
{
    Cleanup();
    if (m_ScriptMade && g_ScriptHooks != nullptr && g_ScriptHooks->Forget != nullptr)
        g_ScriptHooks->Forget(*this);
}

// Sets up a clip whose samples come from the script hooks. The format is fixed to 32-bit float
// because ScriptPCMRead hands the hook a float buffer, and a negative length counts as 0. Reload
// comes last, since it builds the sound from the fields set above.
void AudioClip::Init_Internal(const char* name, int lengthSamples, int channels, int frequency, bool is3D, bool stream)
{
    Cleanup();
    m_ScriptLength = std::max(lengthSamples, 0);
    m_ScriptStreams = stream;
    m_Frequency = frequency;
    m_Channels = channels;
    m_3D = is3D;
    m_ScriptMade = true;
    m_Format = kAudioKitFormatPCMFloat;
    m_Bits = 32;
    m_Type = kAudioKitSoundUser;
    SetName(name);
    Reload();
}

void AudioClip::Reset()
{
    Super::Reset();
    m_3D = true;
    m_UseHardware = false;
    m_Stream = kAudioClipDecompressOnLoad;
}

// Reads or writes the clip's stored form. The order of the calls is the stored layout, so moving
// one breaks existing files. Versions up to 3 have layouts of their own and return early; the code
// after them handles the current one.
template <class TransferFunction> void AudioClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(4);
    // The kit sound still reflects the fields from before the read. The mark makes AwakeObject or
    // CreateChannel build it anew, whichever comes first.
    if constexpr (TransferFunction::IsReading())
        m_SoundStale = true;
    transfer.Transfer(m_Format, "m_Format", kClipFieldFlags);
    if (transfer.StoredVersionAtMost(2))
    {
        // Versions 1 and 2: m_Format held an old code naming the layout of bare PCM (or Ogg Vorbis).
        int code = m_Format;
        SInt32 frequency = 0;
        UInt32 size = 0;
        dynamic_array<UInt8> bytes(kMemAudioData);
        bool decompressOnLoad = false;
        transfer.Transfer(frequency, transfer.StoredVersionIs(2) ? "m_Frequency" : "m_Freq");
        transfer.TransferAsInt(size, "m_Size");
        transfer.TransferTypeless("audio data", bytes);
        transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
        // The old layouts had one flag where m_Stream now has several values, so a clip read from
        // them never becomes stream-from-disc.
        m_Stream = decompressOnLoad ? kAudioClipDecompressOnLoad : kAudioClipCompressedInMemory;
        // The typeless bytes arrive as stored, so ConvertLegacy is told whether the file's byte
        // order differs and swaps 16-bit samples itself.
        if (!ConvertLegacy(code, frequency, size, bytes, transfer.ConvertEndianess()))
            ErrorStringObject("The audio clip's stored data is damaged and cannot be read", this);
        return;
    }
    // Version 3 has no m_UseHardware, and its load flag follows the audio bytes instead of
    // preceding them.
    if (transfer.StoredVersionIs(3))
    {
        bool decompressOnLoad = false;
        transfer.Transfer(m_Type, "m_Type", kClipFieldFlags);
        transfer.Transfer(m_3D, "m_3D", kClipFieldFlags);
        transfer.Transfer(m_AudioData, "m_AudioData");
        transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
        m_Stream = decompressOnLoad ? kAudioClipDecompressOnLoad : kAudioClipCompressedInMemory;
        return;
    }
    transfer.Transfer(m_Type, "m_Type", kClipFieldFlags);
    transfer.Transfer(m_3D, "m_3D", kClipFieldFlags);
    transfer.Transfer(m_UseHardware, "m_UseHardware", kClipFieldFlags);
    // Pads after the flags so that m_Stream starts on an aligned position.
    transfer.Align();
    transfer.TransferAsInt(m_Stream, "m_Stream", kClipFieldFlags);
    if constexpr (requires(ResourceImageLocationInfo & info) { transfer.ReadStreamedResource(info); })
    {
        // A clip that streams from its file's streamed resource image keeps where its bytes are instead of the
        // bytes; an image held in memory (inside a bundle) has no file to stream from, so its bytes are copied.
        ResourceImageLocationInfo location;
        // A null image, for a clip that is not streamed or a file without such an image, skips the
        // located read below and leads to the plain read of m_AudioData at the end.
        ResourceImage* image = m_Stream == kAudioClipStreamFromDisc
                                   ? transfer.GetCache().GetResourceImage(ResourceImage::kResourceImageStreamed)
                                   : nullptr;
        // The image is active just for this one read and is cleared right after, whether or not
        // the read succeeds.
        transfer.GetCache().SetActiveResourceImage(image);
        const bool located = image != nullptr && transfer.ReadStreamedResource(location);
        transfer.GetCache().SetActiveResourceImage(nullptr);
        if (located)
        {
            // Both are emptied so that a clip read a second time does not keep its former bytes or
            // path. Which one gets filled decides the later mode: a path makes GetSoundMode stream
            // from the file, while bytes are opened from memory.
            m_AudioData.clear();
            m_ResourcePath.clear();
            if (location.data != nullptr)
                m_AudioData.assign(location.data, location.data + location.size);
            else if (!location.path.empty())
            {
                m_ResourceOffset = location.offset;
                m_ResourceSize = location.size;
                m_ResourcePath = location.path;
            }
            // Matches the Align that the writer does after the streamed bytes.
            transfer.Align();
            return;
        }
    }
    else if constexpr (std::is_same_v<TransferFunction, BinaryWrite>)
    {
        // The writer's twin: a streamed clip's bytes go to the streamed image when the file has one.
        if (m_Stream == kAudioClipStreamFromDisc &&
            transfer.GetResourceImage(ResourceImage::kResourceImageStreamed) != nullptr)
        {
            transfer.SetResourceImageActive(ResourceImage::kResourceImageStreamed);
            transfer.TransferTypeless("m_AudioData", m_AudioData);
            transfer.Align();
            return;
        }
    }
    transfer.Transfer(m_AudioData, "m_AudioData");
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(AudioClip)

bool AudioClip::ConvertLegacy(int code, int frequency, UInt32 size, dynamic_array<UInt8>& bytes, bool swapBytes)
{
    // Both tables are indexed by the old code; entry 0 goes unused because code 0 is rejected
    // below. Code 3, for example, gives format 1, type 16 and, further down, two channels.
    static const int kFormats[6] = {0, 1, 2, 1, 2, 2};
    static const int kTypes[6] = {0, 16, 16, 16, 16, 14};
    m_AudioData.clear();
    // Codes outside the table and a size larger than the bytes stored are damage, not data.
    if (code < 1 || code > 5 || size > bytes.size())
    {
        m_Format = 0;
        m_Type = 0;
        return false;
    }
    // Drops stored bytes beyond the declared size; the check above ensures that this never grows
    // the array.
    bytes.resize_zeroed(size);
    m_Format = kFormats[code];
    m_Type = kTypes[code];
    m_Frequency = frequency;
    // Swaps the two bytes of each 16-bit sample, 12 34 becoming 34 12. The bound i + 1 leaves an
    // odd last byte alone.
    if (swapBytes && m_Type != kAudioKitSoundOggVorbis && m_Format == kAudioKitFormatPCM16)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    m_Channels = (code == 1 || code == 2) ? 1 : 2;
    // Ogg Vorbis data carries its own header, so the bytes are kept as they are and just the
    // channel count is read from them. As with PCM, a mono clip becomes 3D.
    if (code == 5)
    {
        m_Channels = OggChannelCount(bytes);
        m_3D = m_Channels == 1;
        m_AudioData = bytes;
        return true;
    }
    m_3D = m_Channels == 1;
    // Bare PCM becomes a WAV file in memory. 8-bit data gets an 8-bit header, its signed samples made unsigned as
    // WAV stores them, so it plays as what it is rather than as 16-bit noise at half length.
    int bits = m_Format == kAudioKitFormatPCM8 ? 8 : 16;
    UInt32 dataSize = UInt32(bytes.size());
    PutLE(m_AudioData, 0x46464952, 4); // "RIFF"
    // The RIFF size leaves out its own 8-byte chunk header: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data chunk's header make 36. With 1000 bytes of samples the field holds
    // 1036.
    PutLE(m_AudioData, dataSize + 36, 4);
    PutLE(m_AudioData, 0x45564157, 4); // "WAVE"
    PutLE(m_AudioData, 0x20746d66, 4); // "fmt "
    PutLE(m_AudioData, 16, 4);
    PutLE(m_AudioData, 1, 2);
    PutLE(m_AudioData, UInt32(m_Channels), 2);
    PutLE(m_AudioData, UInt32(frequency), 4);
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 Hz gives 44100 * 2 * 2 =
    // 176400, and 4.
    PutLE(m_AudioData, UInt32(frequency) * m_Channels * (bits / 8), 4);
    PutLE(m_AudioData, UInt32(m_Channels * (bits / 8)), 2);
    PutLE(m_AudioData, UInt32(bits), 2);
    PutLE(m_AudioData, 0x61746164, 4); // "data"
    PutLE(m_AudioData, dataSize, 4);
    // Flipping the top bit adds 128 to a signed 8-bit sample: -128 (0x80) becomes 0x00, and 0
    // becomes 0x80, the midpoint of unsigned WAV data.
    for (UInt8 b : bytes)
        m_AudioData.push_back(bits == 8 ? UInt8(b ^ 0x80) : b);
    m_Format = bits == 8 ? kAudioKitFormatPCM8 : kAudioKitFormatPCM16;
    m_Type = kAudioKitSoundWAV;
    return true;
}

// Makes the sound unless awakeMode has bit value 2 set; in that case CreateChannel makes it when
// the clip is first played.
void AudioClip::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // A source that played the clip before its own awake call (objects of a scene read on the loading thread awake
    // in any order) already made its sound from these bytes; making it again would silence that play.
    if ((awakeMode & 2) == 0 && (m_Sound == nullptr || m_SoundStale))
        Reload();
}

// Derives the kit's mode flags from where the data lives. The order of the tests matters: an
// external source wins over a script-made clip, that over a resource path, and memory comes last.
// CreateSound must test in a matching order, as the flags say how the kit reads the pointer it is
// given.
UInt32 AudioClip::GetSoundMode() const
{
    UInt32 mode = kAudioKitModeSoftware | kAudioKitModeLoopNormal | kAudioKitModeMpegSearch |
                  (m_3D ? kAudioKitMode3D : kAudioKitMode2D);
    if (m_ExternalSource)
        return mode | kAudioKitModeCreateStream;
    if (m_ScriptMade)
        return mode | kAudioKitModeOpenUser | (m_ScriptStreams ? kAudioKitModeCreateStream : 0u);
    if (!m_ResourcePath.empty())
        return mode | kAudioKitModeCreateStream;
    mode |= kAudioKitModeOpenMemory;
    // Type 14, which legacy code 5 produces, is not in the compressed list, so such a clip is
    // streamed from memory when kept compressed. Other load types add no flag here.
    if (m_Stream == kAudioClipCompressedInMemory)
        mode |= IsCompressedSampleType(m_Type) ? kAudioKitModeCreateCompressed : kAudioKitModeCreateStream;
    return mode;
}

// Describes the source to the kit. The length starts as the size of the bytes in memory and is
// replaced for a script-made clip and again for one with a resource path.
void AudioClip::FillCreateInfo(AudioKitCreateSoundInfo& info) const
{
    info = AudioKitCreateSoundInfo();
    info.length = UInt32(m_AudioData.size());
    info.numChannels = m_Channels;
    info.defaultFrequency = m_Frequency;
    info.format = m_Format;
    info.suggestedSoundType = m_Type;
    info.userData = const_cast<AudioClip*>(this);
    if (m_ScriptMade)
    {
        // Length in bytes, 4 per float: 44100 samples of stereo make 352800. The product is formed
        // in 64 bits and capped, since a 32-bit one could wrap to a small length.
        info.length = UInt32(std::min<UInt64>(UInt64(m_Channels) * UInt64(m_ScriptLength) * 4, 0xffffffffu));
        info.pcmReadCallback = &ScriptPCMRead;
        info.pcmSetPosCallback = &ScriptPCMSetPosition;
    }
    if (!m_ResourcePath.empty())
    {
        info.fileOffset = m_ResourceOffset;
        info.length = m_ResourceSize;
    }
}

// Makes a new sound without storing it, so the caller takes over its release. Returns null when
// there is no manager, a download is not ready or no bytes are held.
AudioKitSound* AudioClip::CreateSound()
{
    AudioManager* manager = AudioManager::Instance();
    if (manager == nullptr)
        return nullptr;
    AudioKitCreateSoundInfo info;
    FillCreateInfo(info);
    if (m_WebStream)
    {
        // A download that is not played while it arrives must be complete before it is opened.
        if (!m_WebStreamsWhileDownloading && m_WebStream->GetProgress() < 1.0f)
            return nullptr;
        UInt32 mode = kAudioKitModeSoftware | kAudioKitModeLoopNormal | (m_3D ? kAudioKitMode3D : kAudioKitMode2D) |
                      (m_WebStreamsWhileDownloading ? kAudioKitModeCreateStream : kAudioKitModeCreateSample) |
                      (m_Type == kAudioKitSoundMPEG ? kAudioKitModeMpegSearch : kAudioKitModeIgnoreTags) |
                      (m_Type == kAudioKitSoundRaw ? kAudioKitModeOpenRaw : 0u);
        // The bytes come through the file callbacks, so the length of m_AudioData set by
        // FillCreateInfo does not apply.
        info.length = 0;
        info.decodeBufferSize = 16384;
        m_WebStream->FillFileCallbacks(info);
        return manager->CreateSound(m_WebStream->GetURL().c_str(), mode, info);
    }
    if (m_ScriptMade)
        return manager->CreateSound(GetName(), GetSoundMode(), info);
    if (!m_ResourcePath.empty())
        return manager->CreateSound(m_ResourcePath.c_str(), GetSoundMode(), info);
    if (m_AudioData.empty())
        return nullptr;
    // The bytes stay with the clip (the kit copies them), so a reload of the audio system makes the sound again
    // without reading the file.
    return manager->CreateSound(reinterpret_cast<const char*>(m_AudioData.data()), GetSoundMode(), info);
}

// Takes over a ready-made sound, which a later Cleanup releases. Null leaves the clip without a
// sound. The user data is attached here because the sound did not go through this clip's
// FillCreateInfo.
void AudioClip::InitWithSound(AudioKitSound* sound)
{
    Cleanup();
    m_Sound = sound;
    m_SoundStale = false;
    m_LoadState = 0;
    if (m_Sound == nullptr)
        return;
    ReadSoundProperties();
    GetAudioKit()->SetSoundUserData(m_Sound, this);
}

// Copies the finished sound's properties into the clip. m_Type and m_Format are filled in just
// when they are 0, while channels, bits, frequency and 3D take the kit's values. Needs a valid
// m_Sound and an open kit.
void AudioClip::ReadSoundProperties()
{
    AudioKit* kit = GetAudioKit();
    int type = 0, format = 0, channels = 0, bits = 0;
    kit->GetSoundFormat(m_Sound, &type, &format, &channels, &bits);
    if (m_Type == 0)
        m_Type = type;
    if (m_Format == 0)
        m_Format = format;
    m_Channels = channels;
    m_Bits = bits;
    float frequency = 0.0f;
    kit->GetSoundDefaultFrequency(m_Sound, &frequency);
    m_Frequency = int(frequency);
    UInt32 mode = 0;
    kit->GetSoundMode(m_Sound, &mode);
    m_3D = (mode & kAudioKitMode3D) != 0;
}

// Releases the old sound before making the new one, so a failure leaves the clip with none. False
// may be temporary, as with an unfinished download, and StreamHasEnoughData tries again.
bool AudioClip::Reload()
{
    Cleanup();
    m_SoundStale = false;
    m_Sound = CreateSound();
    if (m_Sound == nullptr)
        return false;
    m_LoadState = 0;
    // The first sound also becomes the first stream instance, with channel 0 for "not played yet",
    // so that CreateChannel can hand it out.
    if (IsStreamed() && !m_UseHardware && !m_WebStream)
        m_StreamInstances.push_back({m_Sound, 0});
    ReadSoundProperties();
    return true;
}

void AudioClip::Cleanup()
{
    AudioKit* kit = GetAudioKit();
    if (kit == nullptr || AudioManager::Instance() == nullptr || !AudioManager::Instance()->IsAudioOn())
    {
        // The kit released everything when it closed.
        m_Sound = nullptr;
        m_StreamInstances.clear();
        return;
    }
    // With instances present, m_Sound is not released separately: Reload lists it among them, and
    // a second release would free it twice.
    if (m_StreamInstances.empty())
    {
        if (m_Sound)
            kit->ReleaseSound(m_Sound);
    }
    else
    {
        for (const StreamInstance& instance : m_StreamInstances)
        {
            // Stops the channel while its sound still exists.
            kit->StopChannel(instance.channel);
            kit->ReleaseSound(instance.sound);
        }
        m_StreamInstances.clear();
    }
    m_Sound = nullptr;
}

// Starts a play of the clip and returns its channel, or 0 when audio is off or no sound can be
// made. A clip that is not streamed plays its one sound again; a streamed clip needs a sound for
// each overlapping play.
AudioKitChannel AudioClip::CreateChannel()
{
    AudioManager* manager = AudioManager::Instance();
    AudioKit* kit = GetAudioKit();
    if (manager == nullptr || kit == nullptr || !manager->IsAudioOn())
        return 0;
    // Played before its awake call: the sound is made now.
    if (m_Sound == nullptr || m_SoundStale)
        Reload();
    if (m_Sound == nullptr)
        return 0;
    AudioKitChannel channel = 0;
    if (!IsStreamed())
        channel = manager->PlaySound(m_Sound);
    else if (m_WebStream && m_WebStreamsWhileDownloading)
    {
        // A download read as it arrives cannot seek back, so each play reads it anew from its start.
        Cleanup();
        m_Sound = CreateSound();
        if (m_Sound == nullptr)
            return 0;
        channel = manager->PlaySound(m_Sound);
    }
    else
    {
        // The first instance that no channel plays (or holds paused) takes the new play; all busy makes another.
        for (StreamInstance& instance : m_StreamInstances)
        {
            bool playing = false;
            kit->IsChannelPlaying(instance.channel, &playing);
            if (playing)
                continue;
            instance.channel = manager->PlaySound(instance.sound);
            channel = instance.channel;
            break;
        }
        // Three overlapping plays end up with three instances. The new one joins the list so that
        // later plays can reuse it and Cleanup releases it.
        if (channel == 0)
        {
            AudioKitSound* sound = CreateSound();
            if (sound == nullptr)
                return 0;
            channel = manager->PlaySound(sound);
            m_StreamInstances.push_back({sound, channel});
        }
    }
    // The mode is set on the channel from m_3D, whatever mode the sound was made with.
    if (channel != 0)
        kit->SetChannelMode(channel, m_3D ? kAudioKitMode3D : kAudioKitMode2D);
    return channel;
}

// Makes a download the clip's source and shares its ownership. Type 0 means "work it out from the
// URL"; if that fails, the clip is left unchanged and the result is false. True does not promise a
// sound, as Reload may still lack bytes, and a null download also gives true without changing
// anything.
bool AudioClip::AttachStream(std::shared_ptr<StreamingBytes> download, bool streamsWhileDownloading, int type,
                             const PCMLayout* rawLayout)
{
    if (download)
    {
        if (type == 0)
            type = AudioTypeFromURL(download->GetURL().c_str());
        if (type == 0)
        {
            ErrorString(FormatString("Unable to determine the audio type from the URL (%s) . Please specify the type.",
                                     download->GetURL().c_str()));
            return false;
        }
        m_Type = type;
        if (type == kAudioKitSoundRaw)
        {
            // The kit opens raw bytes in the layout the clip hands it; without one it could not make the sound.
            PCMLayout layout = kDefaultRawLayout;
            // The caller's layout comes first, then the clip's own fields if they form a usable
            // layout, and last the default.
            if (rawLayout != nullptr)
                layout = *rawLayout;
            else if (m_Channels > 0 && m_Frequency > 0 && AudioKitFormatBytes(m_Format) != 0)
                layout = {m_Channels, m_Frequency, m_Format};
            m_Channels = layout.channels;
            m_Frequency = layout.frequency;
            m_Format = layout.format;
            m_Bits = AudioKitFormatBytes(m_Format) * 8;
        }
        m_WebStream = std::move(download);
        m_WebStreamsWhileDownloading = streamsWhileDownloading;
        m_ExternalSource = true;
        Reload();
    }
    return true;
}

// Tries to make the sound while a download is pending. A failure sets the load state to 3, so the
// next call tries again; state 0 means there is nothing left to wait for.
bool AudioClip::StreamHasEnoughData()
{
    if (!m_WebStream || m_LoadState == 0)
        return true;
    if (!Reload())
    {
        m_LoadState = 3;
        return false;
    }
    m_LoadState = 0;
    return true;
}

// Copies the bytes, so the caller may free its buffer afterwards. A type or format of 0 is filled
// in from the finished sound by ReadSoundProperties.
void AudioClip::InitWithData(const UInt8* bytes, std::size_t size, bool is3D, bool useHardware, int loadType, int type,
                             int format)
{
    m_AudioData.assign(bytes, bytes + size);
    m_3D = is3D;
    m_UseHardware = useHardware;
    m_Stream = loadType;
    m_Type = type;
    m_Format = format;
    Reload();
}

// Seconds, worked out from the kit's whole milliseconds: 1500 gives 1.5. A clip without a sound
// has length 0.
float AudioClip::GetLength() const
{
    UInt32 ms = 0;
    if (m_Sound == nullptr || GetAudioKit()->GetSoundLength(m_Sound, &ms, kAudioKitTimeUnitMS) != kAudioKitOK)
        return 0.0f;
    return float(ms) / 1000.0f;
}

UInt32 AudioClip::GetSamples() const
{
    UInt32 samples = 0;
    if (m_Sound == nullptr || GetAudioKit()->GetSoundLength(m_Sound, &samples, kAudioKitTimeUnitPCM) != kAudioKitOK)
        return 0;
    return samples;
}

// Copies samples out as floats. Count and offset are in frames, so data must have room for count *
// channels values. For 16-bit stereo a frame is 4 bytes: offset 100 starts at byte 400, and 50
// frames yield 100 floats.
void AudioClip::GetData(float* data, int count, int offset) const
{
    if (IsStreamed())
    {
        ErrorStringObject("Cannot get data from streamed sample", this);
        return;
    }
    if (m_Sound == nullptr || count <= 0 || offset < 0)
        return;
    AudioKit* kit = GetAudioKit();
    const UInt64 frameBytes = UInt64(m_Channels) * m_Bits / 8;
    const UInt64 sampleBytes = UInt64(m_Bits / 8);
    // The kit takes a 32-bit byte offset, so one that does not fit is refused instead of being cut
    // short.
    if (frameBytes == 0 || UInt64(offset) * frameBytes > 0xffffffffu)
        return;
    void *first = nullptr, *second = nullptr;
    UInt32 firstLength = 0, secondLength = 0;
    UInt32 want = UInt32(std::min<UInt64>(UInt64(count) * frameBytes, 0xffffffffu));
    if (AudioKitResult r =
            kit->LockSound(m_Sound, UInt32(offset * frameBytes), want, &first, &second, &firstLength, &secondLength);
        r != kAudioKitOK)
    {
        ErrorString(AudioKitErrorString(r));
        return;
    }
    // More bytes locked than asked for would overrun the caller's array, so nothing is copied in
    // that case.
    if (UInt64(firstLength) + secondLength > UInt64(count) * frameBytes)
    {
        WarningString(FormatString("Array can not hold the number of samples (%d)",
                                   int(UInt64(firstLength) + secondLength - UInt64(count) * frameBytes)));
    }
    else
    {
        float* out = data;
        // The kit can return the range in two pieces; out runs on from the first into the second.
        for (auto [region, length] : {std::pair{first, firstLength}, std::pair{second, secondLength}})
        {
            const UInt8* in = static_cast<const UInt8*>(region);
            std::size_t values = length / sampleBytes;
            for (std::size_t i = 0; i < values; ++i, ++out)
            {
                const UInt8* p = in + i * sampleBytes;
                switch (m_Format)
                {
                case kAudioKitFormatPCM8:
                    *out = SInt8(*p) / 128.0f;
                    break;
                case kAudioKitFormatPCM16:
                {
                    // Copied with memcpy because p need not be aligned for the wider type.
                    SInt16 v;
                    std::memcpy(&v, p, 2);
                    *out = v / 32768.0f;
                    break;
                }
                // The three bytes go into the top of a 32-bit word, and the shift back by 8
                // carries the sign down: FF FF FF becomes -256, then -1.
                case kAudioKitFormatPCM24:
                    *out = float(SInt32(UInt32(p[0]) << 8 | UInt32(p[1]) << 16 | UInt32(p[2]) << 24) >> 8) / 8388608.0f;
                    break;
                case kAudioKitFormatPCM32:
                {
                    SInt32 v;
                    std::memcpy(&v, p, 4);
                    *out = float(v / 2147483648.0);
                    break;
                }
                case kAudioKitFormatPCMFloat:
                    std::memcpy(out, p, 4);
                    break;
                default:
                    ErrorString("Conversion from this format NOT supported");
                    // This exit skips the common unlock at the end, so it has to release the lock
                    // itself.
                    kit->UnlockSound(m_Sound, first, second, firstLength, secondLength);
                    return;
                }
            }
        }
    }
    if (AudioKitResult r = kit->UnlockSound(m_Sound, first, second, firstLength, secondLength); r != kAudioKitOK)
        ErrorString(AudioKitErrorString(r));
}

// Writes floats into the kit's sound, with count and offset in frames as in GetData. m_AudioData
// is not touched, so a clip made from those bytes loses the change at the next Reload.
void AudioClip::SetData(const float* data, int count, int offset)
{
    if (IsStreamed())
    {
        ErrorStringObject("Cannot set data on streamed sample", this);
        return;
    }
    if (m_Sound == nullptr || count <= 0 || offset < 0)
        return;
    AudioKit* kit = GetAudioKit();
    const UInt64 frameBytes = UInt64(m_Channels) * m_Bits / 8;
    const UInt64 sampleBytes = UInt64(m_Bits / 8);
    if (frameBytes == 0 || UInt64(offset) * frameBytes > 0xffffffffu)
        return;
    void *first = nullptr, *second = nullptr;
    UInt32 firstLength = 0, secondLength = 0;
    const UInt64 wanted = UInt64(count) * frameBytes;
    if (AudioKitResult r =
            kit->LockSound(m_Sound, UInt32(offset * frameBytes), UInt32(std::min<UInt64>(wanted, 0xffffffffu)), &first,
                           &second, &firstLength, &secondLength);
        r != kAudioKitOK)
    {
        ErrorString(AudioKitErrorString(r));
        return;
    }
    // Only what the locked regions hold is written; the rest is reported, never written past the sound.
    if (UInt64(firstLength) + secondLength < wanted)
        WarningString(FormatString("Data too long to fit the audioclip. %i bytes discarded",
                                   int(wanted - firstLength - secondLength)));
    // If 400 bytes are wanted and the regions hold 300, a 16-bit clip takes the first 150 floats
    // and 100 bytes are reported as discarded.
    const float* in = data;
    for (auto [region, length] : {std::pair{first, firstLength}, std::pair{second, secondLength}})
    {
        UInt8* out = static_cast<UInt8*>(region);
        std::size_t values = length / sampleBytes;
        for (std::size_t i = 0; i < values; ++i, ++in)
        {
            // Clamped first: 1.0 would otherwise wrap to the most negative sample, and a float outside an integer's
            // range does not convert at all.
            double v = std::isnan(*in) ? 0.0 : std::clamp(double(*in), -1.0, 1.0);
            UInt8* p = out + i * sampleBytes;
            switch (m_Format)
            {
            // 0.5 becomes 64 and -1.0 becomes -128, while 1.0 would give 128 and is held at 127.
            // The wider integer formats follow the same pattern.
            case kAudioKitFormatPCM8:
                *p = UInt8(SInt8(std::min(v * 128.0, 127.0)));
                break;
            case kAudioKitFormatPCM16:
            {
                SInt16 s = SInt16(std::min(v * 32768.0, 32767.0));
                std::memcpy(p, &s, 2);
                break;
            }
            case kAudioKitFormatPCM32:
            {
                // Needs the double: a float cannot hold 2147483647 and would round it up, out of
                // range.
                SInt32 s = SInt32(std::min(v * 2147483648.0, 2147483647.0));
                std::memcpy(p, &s, 4);
                break;
            }
            case kAudioKitFormatPCMFloat:
            {
                float f = float(v);
                std::memcpy(p, &f, 4);
                break;
            }
            default:
                break; // 24-bit and other formats: nothing is written
            }
        }
    }
    if (AudioKitResult r = kit->UnlockSound(m_Sound, first, second, firstLength, secondLength); r != kAudioKitOK)
        ErrorString(AudioKitErrorString(r));
}

// Estimates memory by load type. The kit's own figure leaves out the clip's copy of the bytes,
// which is added for Ogg Vorbis kept compressed. A clip streamed from disc reports a flat figure,
// even without a sound.
std::size_t AudioClip::GetRuntimeMemorySize() const
{
    UInt32 used = 0;
    if (m_Sound != nullptr && GetAudioKit() != nullptr)
        GetAudioKit()->GetSoundMemoryUsed(m_Sound, &used);
    switch (m_Stream)
    {
    case kAudioClipDecompressOnLoad:
        return used;
    case kAudioClipCompressedInMemory:
        if (m_Type == kAudioKitSoundGCADPCM || m_Type == kAudioKitSoundXMA)
            return m_AudioData.capacity();
        if (m_Type == kAudioKitSoundOggVorbis)
            return used + m_AudioData.capacity();
        return used;
    case kAudioClipStreamFromDisc:
        return 64000;
    default:
        return 0;
    }
}

// Has to run while audio is still on; after that, Cleanup just forgets its pointers without
// releasing anything.
void AudioClip::CleanupAll()
{
    dynamic_array<Object*> clips(kMemTempAlloc);
    Object::FindObjectsOfClass(kClassIDAudioClip, &clips, false);
    for (Object* clip : clips)
        static_cast<AudioClip*>(clip)->Cleanup();
}

// The counterpart of CleanupAll once audio is back on: sounds are made again from the bytes,
// paths, downloads or hooks the clips still hold.
void AudioClip::ReloadAll()
{
    dynamic_array<Object*> clips(kMemTempAlloc);
    Object::FindObjectsOfClass(kClassIDAudioClip, &clips, false);
    for (Object* clip : clips)
        static_cast<AudioClip*>(clip)->Reload();
}
