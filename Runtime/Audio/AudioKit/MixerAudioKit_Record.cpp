// Recording: a record driver's capture device pushes what it records into a one-channel sound under the DSP lock,
// from the sound's first frame on. Capture devices are opened and closed outside the lock, because closing one
// waits for its thread, which may be waiting for the lock to push.

#include "Runtime/Audio/AudioKit/AudioKitCaptureDevice.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioKit/MixerAudioKitObjects.h"

#include <algorithm>
#include <cstring>

// Records from capture drivers into sounds, with one MixerRecording per driver, made at its first
// start and reused after. RecordStart fills the record in before it opens the device, the device
// then calls PushFromCapture, and RecordStop empties the record before it closes the device. The
// record is also the callback's user pointer, so it sits behind a unique_ptr and stays put when
// m_Recordings grows. Its recording and open flags are separate because a full sound ends the
// recording while the device stays open.
#define AUDIOKIT_LOCKED Mutex::AutoLock dspLock(m_DSPLock)
#define AUDIOKIT_REQUIRE(condition, result)                                                                            \
    if (!(condition))                                                                                                  \
        return result;

namespace
{
constexpr int kMinRecordFrequency = 8000;
constexpr int kMaxRecordFrequency = 192000;
} // namespace

MixerRecording* MixerAudioKit::FindRecording(int driver) const
{
    // The caller must hold the DSP lock, since RecordStart can grow the vector. Null means no
    // start has made a record for the driver.
    for (const auto& recording : m_Recordings)
        if (recording->driver == driver)
            return recording.get();
    return nullptr;
}

void MixerAudioKit::PushFromCapture(void* user, const float* samples, UInt32 frames)
{
    auto* recording = static_cast<MixerRecording*>(user);
    Mutex::AutoLock dspLock(recording->kit->m_DSPLock);
    AudioKitSound* sound = recording->sound;
    // RecordStop and ReleaseSound clear these fields while the device may still be pushing; such
    // samples are dropped.
    if (!recording->recording || sound == nullptr || sound->frames == 0)
        return;
    for (UInt32 i = 0; i < frames; ++i)
    {
        // Wraps only when another sample arrives. A looping sound of 4 frames at position 3 that
        // gets 2 samples fills frame 3, then frame 0, and is left at position 1.
        if (recording->position >= sound->frames)
        {
            if (!recording->loop)
            {
                recording->recording = false;
                return;
            }
            recording->position = 0;
        }
        sound->samples[std::size_t(recording->position++)] = samples[i];
    }
    if (recording->position >= sound->frames && !recording->loop)
        recording->recording = false;
}

AudioKitResult MixerAudioKit::GetRecordNumDrivers(int* count) const
{
    // No capture backend counts as no drivers, so the range checks made with this count also keep
    // their methods from using a null m_Capture.
    AUDIOKIT_REQUIRE(count != nullptr, kAudioKitErrInvalidParam);
    *count = m_Capture != nullptr ? std::max(m_Capture->GetDriverCount(), 0) : 0;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetRecordDriverInfo(int driver, char* name, int length) const
{
    int count = 0;
    GetRecordNumDrivers(&count);
    AUDIOKIT_REQUIRE(driver >= 0 && driver < count && name != nullptr && length > 0, kAudioKitErrInvalidParam);
    const std::string found = m_Capture->GetDriverName(driver);
    // One byte is kept for the terminator: a length of 8 leaves at most 7 bytes of the name.
    const std::size_t size = std::min(found.size(), std::size_t(length - 1));
    std::memcpy(name, found.data(), size);
    name[size] = '\0';
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetRecordDriverCaps(int driver, int* caps, int* minFrequency, int* maxFrequency) const
{
    int count = 0;
    GetRecordNumDrivers(&count);
    AUDIOKIT_REQUIRE(driver >= 0 && driver < count, kAudioKitErrInvalidParam);
    // The device delivers floats and a recording sound keeps them as such, so every format can be recorded in.
    if (caps)
        *caps = kAudioKitRecordCapsPCM8 | kAudioKitRecordCapsPCM16 | kAudioKitRecordCapsPCM24 |
                kAudioKitRecordCapsPCM32 | kAudioKitRecordCapsPCMFloat;
    if (minFrequency)
        *minFrequency = kMinRecordFrequency;
    if (maxFrequency)
        *maxFrequency = kMaxRecordFrequency;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::RecordStart(int driver, AudioKitSound* sound, bool loop)
{
    int count = 0;
    GetRecordNumDrivers(&count);
    AUDIOKIT_REQUIRE(driver >= 0 && driver < count, kAudioKitErrInvalidParam);
    {
        AUDIOKIT_LOCKED;
        const MixerRecording* running = FindRecording(driver);
        AUDIOKIT_REQUIRE(running == nullptr || !running->recording, kAudioKitErrInitialized);
    }
    // A recording that ran to its end without looping still has its device open.
    RecordStop(driver);
    MixerRecording* recording = nullptr;
    int rate = 0;
    {
        AUDIOKIT_LOCKED;
        // Ownership is tested before the pointer is read. PushFromCapture stores one float per
        // frame straight into samples, so a stream or a sound with more channels cannot take it.
        AUDIOKIT_REQUIRE(OwnsSound(sound) && sound->channels == 1 && !sound->IsStream() && sound->frames > 0,
                         kAudioKitErrInvalidParam);
        rate = int(sound->frequency);
        AUDIOKIT_REQUIRE(rate >= kMinRecordFrequency && rate <= kMaxRecordFrequency, kAudioKitErrInvalidParam);
        recording = FindRecording(driver);
        if (recording == nullptr)
        {
            m_Recordings.push_back(std::make_unique<MixerRecording>());
            recording = m_Recordings.back().get();
            recording->kit = this;
            recording->driver = driver;
        }
        recording->sound = sound;
        recording->loop = loop;
        recording->position = 0;
        // Set before Open, because the device may push as soon as it runs, and a push that finds
        // this false is dropped.
        recording->recording = true;
        recording->open = true;
    }
    if (m_Capture->Open(driver, rate, &PushFromCapture, recording))
        return kAudioKitOK;
    // The device did not open, so open must be false again or a later RecordStop would close it.
    AUDIOKIT_LOCKED;
    recording->sound = nullptr;
    recording->recording = false;
    recording->open = false;
    return kAudioKitErrOutputInit;
}

AudioKitResult MixerAudioKit::RecordStop(int driver)
{
    bool close = false;
    {
        AUDIOKIT_LOCKED;
        MixerRecording* recording = FindRecording(driver);
        if (recording == nullptr)
            return kAudioKitOK;
        recording->recording = false;
        recording->sound = nullptr;
        // Read and cleared under one lock, so that of two stops only one closes the device.
        close = recording->open;
        recording->open = false;
    }
    if (close && m_Capture != nullptr)
        m_Capture->Close(driver);
    return kAudioKitOK;
}

void MixerAudioKit::StopAllRecordings()
{
    std::vector<int> drivers;
    {
        AUDIOKIT_LOCKED;
        // The numbers are copied because RecordStop takes the lock itself and has to close outside
        // it.
        for (const auto& recording : m_Recordings)
            drivers.push_back(recording->driver);
    }
    for (int driver : drivers)
        RecordStop(driver);
}

AudioKitResult MixerAudioKit::GetRecordPosition(int driver, UInt32* position) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(position != nullptr, kAudioKitErrInvalidParam);
    // The position outlives a stop: it keeps its last value until RecordStart sets it to 0.
    const MixerRecording* recording = FindRecording(driver);
    *position = recording != nullptr ? UInt32(recording->position) : 0;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::IsRecording(int driver, bool* recording) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(recording != nullptr, kAudioKitErrInvalidParam);
    const MixerRecording* found = FindRecording(driver);
    *recording = found != nullptr && found->recording;
    return kAudioKitOK;
}
