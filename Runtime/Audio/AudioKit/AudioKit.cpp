/*
 * Stateless lookups from the kit's plain integer codes to log text, channel counts and sample
 * sizes. Each switch has a default, so a value outside the enum still gets a defined answer,
 * though the fallback differs: a generic text, 2 channels, or 0 bytes.
 */
#include "Runtime/Audio/AudioKit/AudioKit.h"

// The texts are string literals, so a caller can keep the pointer and must not free it.
const char* AudioKitErrorString(int result)
{
    switch (result)
    {
    case kAudioKitOK:
        return "No errors.";
    case kAudioKitErrChannelAlloc:
        return "Error trying to allocate a channel.";
    case kAudioKitErrFileBad:
        return "Error loading file.";
    case kAudioKitErrFileCouldNotSeek:
        return "Couldn't perform seek operation.";
    case kAudioKitErrFileEOF:
        return "End of file unexpectedly reached while trying to read essential data.";
    case kAudioKitErrFormat:
        return "Unsupported file or audio format.";
    case kAudioKitErrInitialized:
        return "Cannot call this command after System::init.";
    case kAudioKitErrInvalidHandle:
        return "An invalid object handle was used.";
    case kAudioKitErrInvalidParam:
        return "An invalid parameter was passed to this function.";
    case kAudioKitErrMemory:
        return "Not enough memory or resources.";
    case kAudioKitErrNotReady:
        return "Operation could not be performed because specified sound is not ready.";
    case kAudioKitErrOutputInit:
        return "Error initializing output device.";
    case kAudioKitErrUnsupported:
        return "A command issued was not supported by this object.";
    default:
        return "Unknown error.";
    }
}

int AudioKitSpeakerModeChannels(int speakerMode)
{
    switch (speakerMode)
    {
    case kAudioKitSpeakerMono:
        return 1;
    case kAudioKitSpeakerQuad:
        return 4;
    case kAudioKitSpeakerSurround:
        return 5;
    // The low-frequency channel counts as a full one: 5 + 1 gives 6 here, 7 + 1 gives 8 below.
    case kAudioKitSpeaker5Point1:
        return 6;
    case kAudioKitSpeaker7Point1:
        return 8;
    default:
        return 2; // raw, stereo and Pro Logic (matrix-encoded stereo)
    }
}

// Size of one sample of one channel, so a 16-bit stereo frame takes 2 * 2 = 4 bytes. 0 means the
// format has no fixed sample size here; test for it before dividing, as AudioKitOpenRawPCM does.
int AudioKitFormatBytes(int format)
{
    switch (format)
    {
    case kAudioKitFormatPCM8:
        return 1;
    case kAudioKitFormatPCM16:
        return 2;
    case kAudioKitFormatPCM24:
        return 3;
    case kAudioKitFormatPCM32:
    case kAudioKitFormatPCMFloat:
        return 4;
    default:
        return 0;
    }
}
