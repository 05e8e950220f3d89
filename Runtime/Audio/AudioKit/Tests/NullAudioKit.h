#pragma once
// NullAudioKit: an AudioKit in which every operation succeeds, changes nothing and leaves its outputs untouched.
// Test kits derive from it and implement only what they model, so an operation added to the kit's list has an
// answer here without editing them.

#include "Runtime/Audio/AudioKit/AudioKit.h"

class NullAudioKit : public AudioKit
{
public:
#define AUDIOKIT_READ(Name, Parameters, Arguments) AudioKitResult Name Parameters const override;
#define AUDIOKIT_CALL(Name, Parameters, Arguments) AudioKitResult Name Parameters override;
#include "Runtime/Audio/AudioKit/AudioKitOperations.def"
};
