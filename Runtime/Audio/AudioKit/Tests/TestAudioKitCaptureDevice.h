#pragma once
// A capture device for tests of recording: the kit's record drivers without a sound card.

#include "Runtime/Audio/AudioKit/AudioKitCaptureDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Record drivers of the given names for tests: what a driver would record, the test pushes.
class TestAudioKitCaptureDevice : public AudioKitCaptureDevice
{
public:
    int GetDriverCount() override { return int(names.size()); }
    std::string GetDriverName(int driver) override { return names[driver]; }
    bool Open(int driver, int sampleRate, PushFunction function, void* user) override
    {
        openDriver = driver;
        openRate = sampleRate;
        m_Push = function;
        m_User = user;
        return true;
    }
    void Close(int) override
    {
        openDriver = -1;
        m_Push = nullptr;
    }
    void Push(const std::vector<float>& samples)
    {
        ASSERT_NE(m_Push, nullptr);
        m_Push(m_User, samples.data(), UInt32(samples.size()));
    }

    std::vector<std::string> names{"Microphone (USB)"};
    int openDriver = -1;
    int openRate = 0;

private:
    PushFunction m_Push = nullptr;
    void* m_User = nullptr;
};
