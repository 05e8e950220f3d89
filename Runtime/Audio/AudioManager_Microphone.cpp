// The audio manager's microphones: device names mapped to the kit's record drivers, and recordings into clips.
// The player grants scripts the microphone, so no authorisation is asked for here.

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <limits>

namespace
{
constexpr int kMaxDeviceNameLength = 256; // the kit gives at most 255 characters
} // namespace

int AudioManager::ChooseRecordFormat(int caps)
{
    if (caps & kAudioKitRecordCapsPCM16)
        return kAudioKitFormatPCM16;
    if (caps & kAudioKitRecordCapsPCM8)
        return kAudioKitFormatPCM8;
    if (caps & kAudioKitRecordCapsPCM24)
        return kAudioKitFormatPCM24;
    if (caps & kAudioKitRecordCapsPCM32)
        return kAudioKitFormatPCM32;
    if (caps & kAudioKitRecordCapsPCMFloat)
        return kAudioKitFormatPCMFloat;
    return kAudioKitFormatPCM16;
}

EngineVector<EngineString> AudioManager::GetRecordDevices()
{
    EngineVector<EngineString> names;
    // Emptied before the checks below, so a failed listing leaves no entries from an earlier one,
    // and GetMicrophoneDeviceID then asks for a new listing.
    m_RecordDevices.clear();
    AudioKit* kit = GetAudioKit();
    int count = 0;
    if (!m_Started || kit == nullptr || kit->GetRecordNumDrivers(&count) != kAudioKitOK)
        return names;
    for (int driver = 0; driver < count; ++driver)
    {
        // Zeroed anew for each driver, so a call that writes nothing gives an empty name and not
        // the name of the driver before it.
        char name[kMaxDeviceNameLength] = {};
        kit->GetRecordDriverInfo(driver, name, kMaxDeviceNameLength);
        EngineString unique = name;
        // The suffix is always put on the kit's own name, not on the last attempt: three drivers
        // called "Mic" become "Mic", "Mic 1" and "Mic 2", never "Mic 1 2".
        for (int suffix = 1; m_RecordDevices.count(unique) != 0; ++suffix)
            unique = FormatString("%s %i", name, suffix);
        m_RecordDevices[unique] = driver;
        names.push_back(unique);
    }
    return names;
}

int AudioManager::GetMicrophoneDeviceID(const EngineString& name)
{
    if (!m_Started)
        return -1;
    // The map is filled only while it is empty, so the numbers given out are those of the last
    // listing; with no devices, each call lists again.
    if (m_RecordDevices.empty())
        GetRecordDevices();
    // An empty name asks for the default device, the first one.
    if (name.empty())
        return 0;
    auto found = m_RecordDevices.find(name);
    if (found != m_RecordDevices.end())
        return found->second;
    // Recording from another device than the one named would pass for success.
    ErrorString(FormatString("There is no microphone named \"%s\".", name.c_str()));
    return -1;
}

AudioClip* AudioManager::StartRecord(int driver, bool loop, int lengthSeconds, int frequency)
{
    AudioKit* kit = GetAudioKit();
    // The -1 that GetMicrophoneDeviceID gives for an unknown name ends here without a second
    // message.
    if (!m_Started || kit == nullptr || driver < 0)
        return nullptr;
    if (lengthSeconds <= 0)
    {
        ErrorString("Length of the recording must be greater than zero (0)");
        return nullptr;
    }
    if (frequency <= 0)
    {
        ErrorString("Frequency must be greater than zero (0)");
        return nullptr;
    }
    int caps = 0;
    if (AudioKitResult result = kit->GetRecordDriverCaps(driver, &caps, nullptr, nullptr); result != kAudioKitOK)
    {
        LogAudioKitResult("Failed to get record driver caps", result);
        return nullptr;
    }
    AudioKitCreateSoundInfo info;
    info.numChannels = 1;
    info.format = ChooseRecordFormat(caps);
    info.defaultFrequency = frequency;
    // The sound's size in bytes must fit the creation record's 32 bits.
    const UInt64 bytes = UInt64(AudioKitFormatBytes(info.format)) * UInt64(lengthSeconds) * UInt64(frequency);
    // The product is formed in 64 bits because it can pass the range of int. Ten seconds of 16-bit
    // mono at 44100 Hz take 2 * 10 * 44100 = 882000 bytes; at that rate 48695 seconds still fit in
    // 32 bits and 48696 do not.
    if (bytes > std::numeric_limits<UInt32>::max())
    {
        ErrorString(FormatString("A recording of %d seconds at %d Hz is too long.", lengthSeconds, frequency));
        return nullptr;
    }
    info.length = UInt32(bytes);
    AudioKitSound* sound = nullptr;
    // With neither a name nor data to load, the sound is created from the record alone, with the
    // length, rate and format just set, for the driver to record into.
    if (kit->CreateSound(nullptr, kAudioKitModeSoftware | kAudioKitMode2D | kAudioKitModeOpenUser, &info, &sound) !=
        kAudioKitOK)
    {
        ErrorString("Failed to create sound clip for recording");
        return nullptr;
    }
    if (AudioKitResult result = kit->RecordStart(driver, sound, loop); result != kAudioKitOK)
    {
        LogAudioKitResult("Starting Microphone failed", result);
        // No clip has the sound yet, so it has to be released here or it would leak.
        kit->ReleaseSound(sound);
        return nullptr;
    }
    // The clip is made only once recording runs, so the failure paths above have no half-built
    // object to undo.
    AudioClip* clip = NewResetObject<AudioClip>(kMemAudio);
    clip->InitWithSound(sound);
    clip->SetName("Microphone");
    return clip;
}

void AudioManager::EndRecord(int driver)
{
    if (m_Started && GetAudioKit() != nullptr)
        GetAudioKit()->RecordStop(driver);
}

bool AudioManager::IsRecording(int driver) const
{
    bool recording = false;
    // With audio off the condition stops before the kit is asked, and the false set above is
    // returned.
    if (m_Started && GetAudioKit() != nullptr && GetAudioKit()->IsRecording(driver, &recording) != kAudioKitOK)
        return false;
    return recording;
}

int AudioManager::GetRecordPosition(int driver) const
{
    UInt32 position = 0;
    if (m_Started && GetAudioKit() != nullptr)
        GetAudioKit()->GetRecordPosition(driver, &position);
    return int(position);
}

void AudioManager::GetRecordDeviceCaps(int driver, int& minFrequency, int& maxFrequency) const
{
    if (!m_Started || GetAudioKit() == nullptr)
        return;
    // The capability bits are not wanted here, so null takes their place; StartRecord asks for
    // them and passes null for the rates.
    if (AudioKitResult result = GetAudioKit()->GetRecordDriverCaps(driver, nullptr, &minFrequency, &maxFrequency);
        result != kAudioKitOK)
        LogAudioKitResult("Failed to get record driver caps", result);
}
