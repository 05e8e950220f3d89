#pragma once
// The audio kit's value types: result codes, mode bits, handles, and the records passed to the kit. Light: the
// engine's audio classes include it in their headers.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

// Every kit operation answers a result code; 0 is success. The numbers are the ones stored and logged by the engine.
enum AudioKitResult : int
{
    kAudioKitOK = 0,
    kAudioKitErrFileBad = 13,          // the data is not a sound of the format it claims
    kAudioKitErrFileEOF = 22,          // a read callback met the end of its data
    kAudioKitErrFileCouldNotSeek = 20, // a seek callback cannot move there
    kAudioKitErrFormat = 25,           // no decoder for the data
    kAudioKitErrInitialized = 30,      // the operation needs the system closed (or open)
    kAudioKitErrInvalidHandle = 36,    // the channel ended or never existed
    kAudioKitErrInvalidParam = 37,     // an argument is out of range
    kAudioKitErrMemory = 43,           // an allocation failed or a size is unreasonable
    kAudioKitErrNotReady = 54,         // a stream has no data yet
    kAudioKitErrOutputInit = 59,       // the output device would not open
    kAudioKitErrUnsupported = 68,      // the kit does not do this here
    kAudioKitErrChannelAlloc = 9,      // no free channel
};

// The kit's error text of a result code (never null).
const char* AudioKitErrorString(int result);

// Speaker modes: the number is also the stored "Default Speaker Mode".
enum AudioKitSpeakerMode
{
    kAudioKitSpeakerRaw = 0,
    kAudioKitSpeakerMono = 1,
    kAudioKitSpeakerStereo = 2,
    kAudioKitSpeakerQuad = 3,
    kAudioKitSpeakerSurround = 4,
    kAudioKitSpeaker5Point1 = 5,
    kAudioKitSpeaker7Point1 = 6,
    kAudioKitSpeakerProLogic = 7,
    kAudioKitSpeakerModeCount = 8,
};
// Output channels of a speaker mode (raw and Pro Logic mix to stereo).
int AudioKitSpeakerModeChannels(int speakerMode);

// Where the mixed signal goes.
enum AudioKitOutputType
{
    kAudioKitOutputAutodetect = 0, // the platform's audio device
    kAudioKitOutputNoSound = 1,    // nowhere; the clock advances with Update, or only by hand (SetManualClock)
};

// Sound mode bits (a subset of the engine's stored mode words).
enum AudioKitModeBits : UInt32
{
    kAudioKitModeDefault = 0x00000000,
    kAudioKitModeLoopOff = 0x00000001,
    kAudioKitModeLoopNormal = 0x00000002,
    kAudioKitModeLoopBidi = 0x00000004,
    kAudioKitMode2D = 0x00000008,
    kAudioKitMode3D = 0x00000010,
    kAudioKitModeHardware = 0x00000020,
    kAudioKitModeSoftware = 0x00000040,
    kAudioKitModeCreateStream = 0x00000080,     // decode while playing; one channel at a time
    kAudioKitModeCreateSample = 0x00000100,     // decode everything at creation
    kAudioKitModeCreateCompressed = 0x00000200, // kept compressed, decoded per channel while playing
    kAudioKitModeOpenUser = 0x00000400,         // PCM made by the creation record's callbacks
    kAudioKitModeOpenMemory = 0x00000800,       // the name is a memory block of the record's length
    kAudioKitModeOpenMemoryPoint = 0x10000000,  // as OpenMemory, but the block is not copied
    kAudioKitModeOpenRaw = 0x00001000,          // headerless PCM in the record's format
    kAudioKitModeOpenOnly = 0x00002000,
    kAudioKitModeAccurateTime = 0x00004000,
    kAudioKitModeMpegSearch = 0x00008000,
    kAudioKitModeNonBlocking = 0x00010000,
    kAudioKitModeUnique = 0x00020000,
    kAudioKitMode3DHeadRelative = 0x00040000,
    kAudioKitMode3DWorldRelative = 0x00080000,
    kAudioKitModeIgnoreTags = 0x02000000,
    kAudioKitModeLowMem = 0x08000000,
};

// Sample formats of sound data.
enum AudioKitFormat
{
    kAudioKitFormatNone = 0,
    kAudioKitFormatPCM8 = 1,
    kAudioKitFormatPCM16 = 2,
    kAudioKitFormatPCM24 = 3,
    kAudioKitFormatPCM32 = 4,
    kAudioKitFormatPCMFloat = 5,
};
// Capability bits of a record driver: the sample formats it records in.
enum AudioKitRecordCaps
{
    kAudioKitRecordCapsPCM8 = 0x04,
    kAudioKitRecordCapsPCM16 = 0x08,
    kAudioKitRecordCapsPCM24 = 0x10,
    kAudioKitRecordCapsPCM32 = 0x20,
    kAudioKitRecordCapsPCMFloat = 0x40,
};
// Bytes of one sample of a format (0 for none).
int AudioKitFormatBytes(int format);

// Container types a sound reports; the numbers are the ones clips store as their type.
enum AudioKitSoundType
{
    kAudioKitSoundUnknown = 0,
    kAudioKitSoundAIFF = 2,
    kAudioKitSoundGCADPCM = 9,
    kAudioKitSoundIT = 10,
    kAudioKitSoundMOD = 12,
    kAudioKitSoundMPEG = 13,
    kAudioKitSoundOggVorbis = 14,
    kAudioKitSoundRaw = 16,
    kAudioKitSoundS3M = 17,
    kAudioKitSoundUser = 19,
    kAudioKitSoundWAV = 20,
    kAudioKitSoundXM = 21,
    kAudioKitSoundXMA = 22,
};

// Units of lengths and positions.
enum AudioKitTimeUnit : UInt32
{
    kAudioKitTimeUnitMS = 0x1,
    kAudioKitTimeUnitPCM = 0x2,
    kAudioKitTimeUnitPCMBytes = 0x4,
};

// Spectrum windows.
enum AudioKitWindow
{
    kAudioKitWindowRect = 0,
    kAudioKitWindowTriangle = 1,
    kAudioKitWindowHamming = 2,
    kAudioKitWindowHanning = 3,
    kAudioKitWindowBlackman = 4,
    kAudioKitWindowBlackmanHarris = 5,
};

// Kinds of built-in DSP units; the numbers are the ones the engine's filters ask for.
enum AudioKitDSPType
{
    kAudioKitDSPUnknown = 0,
    kAudioKitDSPMixer = 1, // passes its input on
    kAudioKitDSPLowPass = 3,
    kAudioKitDSPHighPass = 5,
    kAudioKitDSPEcho = 6,
    kAudioKitDSPDistortion = 8,
    kAudioKitDSPChorus = 12,
    kAudioKitDSPSfxReverb = 17,
};

// Opaque kit objects. Sounds, groups and DSP units live until released; a channel is a handle that turns invalid
// when its sound ends or it is stopped, so callers hold its value and the kit answers kAudioKitErrInvalidHandle.
struct AudioKitSound;
struct AudioKitChannelGroup;
struct AudioKitDSP;
struct AudioKitReverb;
using AudioKitChannel = UInt64; // 0: no channel

// Kit callbacks. The system callback is told of device-list changes (type 0); the roll-off callback gives a 3D
// channel's distance gain in [0, 1] and runs on the mixer thread.
using AudioKitSystemCallback = AudioKitResult (*)(int type, void* data1, void* data2);
using AudioKit3DRolloffCallback = float (*)(AudioKitChannel channel, float distance);

// Sound data callbacks. PCM callbacks make the samples of a user sound (bytes in the record's format); file
// callbacks read a named sound through the caller (a download, say) instead of the file system.
using AudioKitPCMReadCallback = AudioKitResult (*)(AudioKitSound* sound, void* data, UInt32 bytes);
using AudioKitPCMSetPosCallback = AudioKitResult (*)(AudioKitSound* sound, int subsound, UInt32 position, UInt32 unit);
using AudioKitFileOpenCallback = AudioKitResult (*)(const char* name, int unicode, UInt32* fileSize, void** handle,
                                                    void** userData);
using AudioKitFileCloseCallback = AudioKitResult (*)(void* handle, void* userData);
using AudioKitFileReadCallback = AudioKitResult (*)(void* handle, void* buffer, UInt32 size, UInt32* read,
                                                    void* userData);
using AudioKitFileSeekCallback = AudioKitResult (*)(void* handle, UInt32 position, void* userData);

// The record that completes a sound's creation; zeroed fields take the data's own values.
struct AudioKitCreateSoundInfo
{
    UInt32 length = 0;           // bytes of a memory block; PCM bytes of a user sound
    UInt32 fileOffset = 0;       // where the sound starts in the file or block
    int numChannels = 0;         // raw and user sounds
    int defaultFrequency = 0;    // raw and user sounds
    int format = 0;              // AudioKitFormat of raw and user sounds
    UInt32 decodeBufferSize = 0; // frames a stream decodes at a time (0: the kit's choice)
    int suggestedSoundType = 0;  // AudioKitSoundType to try first
    AudioKitPCMReadCallback pcmReadCallback = nullptr;
    AudioKitPCMSetPosCallback pcmSetPosCallback = nullptr;
    AudioKitFileOpenCallback fileOpen = nullptr;
    AudioKitFileCloseCallback fileClose = nullptr;
    AudioKitFileReadCallback fileRead = nullptr;
    AudioKitFileSeekCallback fileSeek = nullptr;
    void* userData = nullptr; // the sound's user data, given to its callbacks
};

// A DSP unit made from a description: its read callback turns length frames of input into output on the mixer
// thread (in and out may not alias; channels as given).
using AudioKitDSPReadCallback = AudioKitResult (*)(AudioKitDSP* dsp, const float* in, float* out, UInt32 length,
                                                   int inChannels, int outChannels);
struct AudioKitDSPDescription
{
    char name[32] = {};
    int channels = 0; // 0: the output's channel count
    AudioKitDSPReadCallback read = nullptr;
    void* userData = nullptr;
};

// A reverb's properties: the 80-byte record of the kit's 3D reverbs and of its standard presets. Levels are in
// millibels, times in seconds, references in Hz, diffusion and density in percent.
struct AudioKitReverbProperties
{
    int instance;
    int environment; // -1: none of the standard environments
    float environmentSize;
    int room, roomHF, roomLF;
    float decayTime, decayHFRatio, decayLFRatio;
    int reflections;
    float reflectionsDelay;
    int reverb;
    float reverbDelay;
    float modulationTime, modulationDepth;
    float hfReference, lfReference;
    float diffusion, density;
    UInt32 flags;
};
static_assert(sizeof(AudioKitReverbProperties) == 80);

// The standard presets: 0 switches the reverb off, 1..26 are the environments 0..25 (generic, padded cell, room,
// bathroom, living room, stone room, auditorium, concert hall, cave, arena, hangar, carpeted hallway, hallway, stone
// corridor, alley, forest, city, mountains, quarry, plain, parking lot, sewer pipe, underwater, drugged, dizzy,
// psychotic).
inline constexpr int kAudioKitReverbPresetCount = 27;
// The preset of an index in 0..26; null outside.
const AudioKitReverbProperties* AudioKitReverbPreset(int index);
