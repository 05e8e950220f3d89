#pragma once
// AudioClip: the sound asset. It holds the stored file bytes (or raw PCM), decides from how it is stored which kind of
// kit sound it becomes (a decoded sample, a compressed sample or a stream), owns that sound, and hands sources paused
// channels of it. A stream has one read position, so a streamed clip keeps one kit sound per simultaneous play (its
// stream instances). Scripts read and write the samples of clips that are not streamed. Main thread only.

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <memory>

class StreamingBytes;

// Load types ("m_Stream").
enum AudioClipLoadType
{
    kAudioClipDecompressOnLoad = 0,
    kAudioClipCompressedInMemory = 1,
    kAudioClipStreamFromDisc = 2,
};

// The sound type of a download from its URL's file extension ("ogg", "wav", "it", "xm", "s3m", "mod"); 0 for any
// other, MP3 included.
int AudioTypeFromURL(const char* url);

class AudioClip;

// The scripting side of clips whose samples a script makes, registered by the script bindings. Both run on whichever
// thread the kit reads the clip on.
struct AudioClipScriptHooks
{
    // Fills count floats from the clip's script; false when the script failed (the data is then silence).
    bool (*ReadSamples)(AudioClip& clip, float* data, int count);
    // Tells the clip's script the frame the kit moves to.
    void (*SetPosition)(AudioClip& clip, int position);
    // The clip is going: the scripting side forgets it.
    void (*Forget)(AudioClip& clip);
};
void SetAudioClipScriptHooks(const AudioClipScriptHooks* hooks);

class AudioClip : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioClip, NamedObject, kClassIDAudioClip)
    TAVIX_DECLARE_TRANSFER(AudioClip)
public:
    AudioClip(MemLabel label, SInt32 creationMode);

    // --- Object overrides ---
    // Makes the sound, unless the awake mode holds 2.
    void AwakeObject(AwakeMode awakeMode) override;

    // --- The kit sound ---
    // The kit's mode bits for this clip.
    UInt32 GetSoundMode() const;
    // The creation record for this clip.
    void FillCreateInfo(AudioKitCreateSoundInfo& info) const;
    // A new kit sound for the clip, or null.
    AudioKitSound* CreateSound();
    // Releases the sound(s) and makes the sound again; false without one.
    bool Reload();
    // Releases the sound and every stream instance.
    void Cleanup();
    // A paused channel for a source to play, or 0.
    AudioKitChannel CreateChannel();
    AudioKitSound* GetSound() const { return m_Sound; }
    bool IsStreamed() const { return (GetSoundMode() & kAudioKitModeCreateStream) != 0; }
    // Whether a clip that fills from outside has enough to play, making its sound when it now can; clips of stored or
    // script-made data always have.
    bool StreamHasEnoughData();
    // Makes the clip play a file as it downloads: type is the kit's sound type, or 0 to take it from the URL's
    // extension. Unless streamsWhileDownloading, the sound is made only once the whole file is in. False (and an
    // error logged) when the type cannot be told. Headerless PCM (type 16) does not tell its layout: the clip takes
    // the one given, else keeps its own when it has one, else plays kDefaultRawLayout.
    struct PCMLayout
    {
        int channels;
        int frequency;
        int format; // the kit's sample format
    };
    static constexpr PCMLayout kDefaultRawLayout = {2, 44100, kAudioKitFormatPCM16};
    bool AttachStream(std::shared_ptr<StreamingBytes> download, bool streamsWhileDownloading, int type,
                      const PCMLayout* rawLayout = nullptr);
    // 0 when the clip has its sound, 3 while its download has not given enough to make it.
    int GetLoadState() const { return m_LoadState; }
    std::size_t GetStreamInstanceCount() const { return m_StreamInstances.size(); }
    // Takes the bytes of a stored sound and makes it: a downloaded file, say.
    void InitWithData(const UInt8* bytes, std::size_t size, bool is3D, bool useHardware, int loadType, int type,
                      int format);

    // Makes the clip play a sound the kit already made (a recording): the clip reads its channels, rate, format and
    // mode back and becomes its user data.
    void InitWithSound(AudioKitSound* sound);

    // --- Script side ---
    // Length in seconds / in samples (frames); 0 without a sound.
    float GetLength() const;
    UInt32 GetSamples() const;
    int GetChannelCount() const { return m_Channels; }
    int GetFrequency() const { return m_Frequency; }
    int GetBits() const { return m_Bits; }
    int GetType() const { return m_Type; }
    int GetFormat() const { return m_Format; }
    int GetLoadType() const { return m_Stream; }
    bool Is3D() const { return m_3D; }
    void Set3D(bool value) { m_3D = value; }
    const dynamic_array<UInt8>& GetAudioData() const { return m_AudioData; }
    // count frames of interleaved floats from / into the samples from frame offset on; streamed clips refuse.
    void GetData(float* data, int count, int offset) const;
    void SetData(const float* data, int count, int offset);

    // Makes the clip one whose samples the script side makes: lengthSamples frames of float samples, streamed or read
    // whole at once.
    void Init_Internal(const char* name, int lengthSamples, int channels, int frequency, bool is3D, bool stream);
    bool IsScriptMade() const { return m_ScriptMade; }

    // The memory the clip's sound holds at run time.
    std::size_t GetRuntimeMemorySize() const;

    void Reset() override;

    // Releases / makes again the sounds of every clip (the audio system's close and reload).
    static void CleanupAll();
    static void ReloadAll();

protected:
    ~AudioClip() override;

private:
    // Converts the fields of a stored clip of versions 1 and 2 (old format code, bare PCM) into the current form.
    bool ConvertLegacy(int code, int frequency, UInt32 size, dynamic_array<UInt8>& bytes, bool swapBytes);
    // Reads the properties of the made sound back into the fields.
    void ReadSoundProperties();

    struct StreamInstance
    {
        AudioKitSound* sound;
        AudioKitChannel channel;
    };

    SInt32 m_Frequency = 0;
    SInt32 m_Type = 0;
    SInt32 m_Format = 0;
    SInt32 m_Channels = 0;
    bool m_3D = true;
    bool m_UseHardware = false;
    SInt32 m_Bits = 0;
    dynamic_array<UInt8> m_AudioData;
    SInt32 m_Stream = kAudioClipDecompressOnLoad;
    bool m_ScriptMade = false;
    SInt32 m_ScriptLength = 0;
    bool m_ScriptStreams = true;
    UInt32 m_ResourceOffset = 0;
    UInt32 m_ResourceSize = 0;
    EngineString m_ResourcePath;
    AudioKitSound* m_Sound = nullptr;
    // Set when the stored fields were read since the sound was made: the next awake or play makes it again.
    bool m_SoundStale = true;
    EngineVector<StreamInstance> m_StreamInstances;
    // A download the samples come from, held while attached.
    std::shared_ptr<StreamingBytes> m_WebStream;
    bool m_WebStreamsWhileDownloading = false;
    bool m_ExternalSource = false;
    int m_LoadState = 3;
};

void RegisterClass_AudioClip();
