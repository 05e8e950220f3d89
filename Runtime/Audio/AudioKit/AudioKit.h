#pragma once
// AudioKit: the audio back end the engine's audio classes drive, in the shape of a sound system with sounds, channels,
// channel groups and DSP units. Its operations are listed once, in AudioKitOperations.def, with a comment each; the
// interface below, the mixer kit and the test kits are all made from that list, so adding an operation costs its
// line there and its definition in MixerAudioKit, nothing else. For example the line
//     // Pan from -1 (left) to 1 (right).
//     AUDIOKIT_CALL(SetChannelPan, (AudioKitChannel channel, float pan), (channel, pan))
// makes the pure virtual `AudioKitResult SetChannelPan(AudioKitChannel channel, float pan)` here.
//
// Every operation answers a result code (kAudioKitOK on success) whose text AudioKitErrorString gives; the engine
// logs that text. Objects are handed out as opaque pointers (sounds, groups, units) or handle values (channels).

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"

class AudioKit
{
public:
    virtual ~AudioKit() = default;

#define AUDIOKIT_READ(Name, Parameters, Arguments) virtual AudioKitResult Name Parameters const = 0;
#define AUDIOKIT_CALL(Name, Parameters, Arguments) virtual AudioKitResult Name Parameters = 0;
#include "Runtime/Audio/AudioKit/AudioKitOperations.def"
};

// A DSP clock value from the kit's two words.
inline UInt64 AudioKitJoinClock(UInt32 high, UInt32 low)
{
    return (UInt64(high) << 32) | low;
}
