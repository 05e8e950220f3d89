/*
 * Turns call arguments into text and keeps the record of calls behind one mutex. The overrides in
 * the header print their arguments, pass them to Record and only then run the mixer, so the lock
 * is not held while the mixer works.
 */
#include "Runtime/Audio/AudioKit/Tests/RecordingAudioKit.h"

#include <cstdio>
#include <utility>

std::string RecordingAudioKit::Print(bool value)
{
    return value ? "true" : "false";
}

std::string RecordingAudioKit::Print(int value)
{
    return std::to_string(value);
}

std::string RecordingAudioKit::Print(UInt32 value)
{
    return std::to_string(value);
}

std::string RecordingAudioKit::Print(UInt64 value)
{
    return std::to_string(value);
}

// %g keeps six significant digits: 0.5f prints as 0.5 and 1.0f as 1, and floats that differ only
// beyond that print alike.
std::string RecordingAudioKit::Print(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

std::string RecordingAudioKit::Print(const Vector3f* value)
{
    if (value == nullptr)
        return "null";
    return "(" + Print(value->x) + ", " + Print(value->y) + ", " + Print(value->z) + ")";
}

void RecordingAudioKit::Record(const char* name, std::string arguments)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Calls.push_back({name, std::move(arguments)});
}

// The swap under the lock means a concurrent call lands either in this result or in the next one.
std::vector<RecordingAudioKit::Call> RecordingAudioKit::TakeCalls()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return std::exchange(m_Calls, {});
}

std::vector<std::string> RecordingAudioKit::ArgumentsOf(const char* name) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<std::string> found;
    for (const Call& call : m_Calls)
        if (call.name == name)
            found.push_back(call.arguments);
    return found;
}
