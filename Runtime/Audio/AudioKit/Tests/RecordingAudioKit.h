#pragma once
// RecordingAudioKit: the mixer kit that also writes down every operation that changes it (the AUDIOKIT_CALL entries
// of the kit's operation list), in order, with its arguments printed, and then carries it out. Tests assert what the
// engine sent and in which order while the sound still plays as it would. Reads are not recorded. Calls may come
// from any thread.

#include "Runtime/Audio/AudioKit/MixerAudioKit.h"

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

class RecordingAudioKit : public MixerAudioKit
{
public:
    using MixerAudioKit::MixerAudioKit;

    struct Call
    {
        std::string name;
        std::string arguments; // printed and joined with ", ": numbers as numbers, bool as true or false, vectors as
                               // (x, y, z), other pointers as ptr or null
        bool operator==(const Call&) const = default;
    };

    // Every recorded call since the last take, which empties the record.
    std::vector<Call> TakeCalls();
    // The arguments of the recorded calls of that name, in order.
    std::vector<std::string> ArgumentsOf(const char* name) const;

#define AUDIOKIT_READ(Name, Parameters, Arguments)
#define AUDIOKIT_CALL(Name, Parameters, Arguments)                                                                     \
    AudioKitResult Name Parameters override                                                                            \
    {                                                                                                                  \
        Record(#Name, PrintArguments(std::forward_as_tuple Arguments));                                                \
        return MixerAudioKit::Name Arguments;                                                                          \
    }
#include "Runtime/Audio/AudioKit/AudioKitOperations.def"

private:
    static std::string Print(bool value);
    static std::string Print(int value);
    static std::string Print(UInt32 value);
    static std::string Print(UInt64 value);
    static std::string Print(float value);
    static std::string Print(const Vector3f* value);
    template <class T> static std::string Print(T* pointer)
    {
        return pointer != nullptr ? "ptr" : "null";
    }
    template <class R, class... A> static std::string Print(R (*function)(A...))
    {
        return function != nullptr ? "ptr" : "null";
    }
    template <class Tuple> static std::string PrintArguments(const Tuple& arguments)
    {
        std::string printed;
        std::apply([&](const auto&... argument)
                   { ((printed += (printed.empty() ? "" : ", ") + Print(argument)), ...); },
                   arguments);
        return printed;
    }
    void Record(const char* name, std::string arguments);

    mutable std::mutex m_Lock;
    std::vector<Call> m_Calls;
};
