/*
 * Defines the null kit by expanding the shared operation list against the two macros below, so
 * each listed read or call becomes a body that returns kAudioKitOK and writes to no output.
 */
#include "Runtime/Audio/AudioKit/Tests/NullAudioKit.h"

#include <tuple>

// The arguments are only named, so that none warns of an unused parameter.
#define AUDIOKIT_NULL_ANSWER(Arguments)                                                                                \
    {                                                                                                                  \
        (void)std::forward_as_tuple Arguments;                                                                         \
        return kAudioKitOK;                                                                                            \
    }
// Arguments arrives with its own parentheses, so placing it after forward_as_tuple forms the call.
#define AUDIOKIT_READ(Name, Parameters, Arguments)                                                                     \
    AudioKitResult NullAudioKit::Name Parameters const AUDIOKIT_NULL_ANSWER(Arguments)
// Differs from AUDIOKIT_READ only by the missing const, which must match the declaration in the
// header.
#define AUDIOKIT_CALL(Name, Parameters, Arguments)                                                                     \
    AudioKitResult NullAudioKit::Name Parameters AUDIOKIT_NULL_ANSWER(Arguments)
#include "Runtime/Audio/AudioKit/AudioKitOperations.def"
