#pragma once
// AudioManager: the global manager (slot 3) of the audio settings the game ships in its global settings, and the
// owner of the audio kit's start-up: the no-sound fallback without a driver, the speaker mode, the master group and
// the group of sources that ignore the listener volume. The player hands the kit over with SetAudioKit; without one
// (or after a failed start) audio is off and every operation returns at once. Kit failures during start-up are logged
// with the kit's error text; failures of sound creation are only stored (GetLastError). Main thread only.

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioClip;
class AudioKit;
class AudioListener;
class AudioReverbZone;
class AudioSource;

// Hands the kit to audio (null: no audio); the caller keeps ownership and leaves it set until the manager is gone.
void SetAudioKit(AudioKit* kit);
AudioKit* GetAudioKit();

// Logs "<message>. result=<code> (<kit text>)" as an error.
void LogAudioKitResult(const char* message, AudioKitResult result);

class AudioManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioManager, GlobalGameManager, kClassIDAudioManager)
    TAVIX_DECLARE_TRANSFER(AudioManager)
public:
    AudioManager(MemLabel label, SInt32 creationMode);

    // The manager in slot 3, or null.
    static AudioManager* Instance();

    // --- Object overrides ---
    // Applies the settings (ApplySettings).
    void AwakeObject(AwakeMode awakeMode) override;

    // --- The kit's life ---
    // Starts the kit; false, with the failure logged and stored, when a step fails (audio then stays off).
    bool InitAudioSystem();
    // Chooses the output driver (the no-sound output without one) and initialises the kit with 100 channels.
    bool InitDevice();
    // Starts audio when it is off, reloads it when the speaker mode changed, and pushes volume and 3D settings.
    void ApplySettings();
    // Stops everything and closes the kit (the kit object stays for a later start).
    void CloseAudioSystem();
    // Closes, starts again and reloads what plays.
    void ReloadAudioSystem();
    // Whether the kit runs.
    bool IsAudioOn() const { return m_Started; }

    // --- Settings ---
    int GetSpeakerMode() const { return m_DefaultSpeakerMode; }
    // Stores the mode and reloads when it differs from the mode the kit runs with.
    void SetSpeakerMode(int mode);
    float GetVolume() const { return m_ListenerVolume; }
    // The listener volume on the master group; nothing with audio off.
    void SetVolume(float volume);
    bool GetPause() const { return m_Paused; }
    void SetPause(bool pause);
    float GetRolloffScale() const { return m_RolloffScale; }
    int GetDriverCaps() const { return m_DriverCaps; }
    int GetDriverSpeakerMode() const { return m_DriverSpeakerMode; }
    // The kit's output rate (0 with audio off); setting another rate restarts the kit with it.
    int GetOutputSampleRate() const;
    void SetOutputSampleRate(int rate);
    // The kit's mixing block length and count; setting them restarts the kit.
    void GetDSPBufferSize(int& length, int& count) const;
    void SetDSPBufferSize(int length, int count);

    // --- The player loop ---
    // Once per frame, after the late behaviour callbacks.
    void Update();
    // Once per fixed step, before the fixed-rate behaviour callbacks.
    void UpdateSecondPass();

    // --- Used by the audio components ---
    AudioKitChannelGroup* GetMasterGroup() const { return m_MasterGroup; }
    AudioKitChannelGroup* GetListenerIndependentGroup() const { return m_IgnoreListenerGroup; }
    // Places the kit's listener.
    void SetListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward,
                               const Vector3f& up);
    // Makes a sound from a name or memory block; null with the kit's failure stored.
    AudioKitSound* CreateSound(const char* nameOrData, UInt32 mode, const AudioKitCreateSoundInfo& info);
    // Plays a sound on a free channel, paused; 0 with the failure stored.
    AudioKitChannel PlaySound(AudioKitSound* sound);
    // --- Registers ---
    // Puts the source in the playing list (out of the paused one).
    void AddPlayingSource(AudioSource& source);
    // Starts the source's paused channel at the next update, delay output samples after that update's DSP clock.
    void ScheduleSource(AudioSource& source, UInt64 delay);
    // Takes the source out of every list.
    void RemoveSource(AudioSource& source);
    void AddListener(AudioListener& listener);
    // The zones whose reverbs follow them each frame and are made again after a reload.
    void AddReverbZone(AudioReverbZone& zone);
    void RemoveReverbZone(AudioReverbZone& zone);
    void RemoveListener(AudioListener& listener);
    // The listener that joined last; the sources' distance curves measure from it.
    AudioListener* GetCurrentListener() const;
    // Starts every scheduled channel against one DSP clock reading, under the DSP lock.
    void StartScheduledSources();
    std::size_t GetPlayingSourceCount() const { return m_PlayingSources.Count(); }
    std::size_t GetScheduledSourceCount() const { return m_ScheduledSources.Count(); }

    // --- Microphones (AudioManager_Microphone.cpp); each does nothing with audio off ---
    // The record devices' names in driver order, a repeated name made unique with " 1", " 2", ...; the map from
    // name to driver is made again.
    EngineVector<EngineString> GetRecordDevices();
    // The driver of a device name, listing the devices first when none is known. An empty name is the first device;
    // a name no device has gives -1, with an error logged.
    int GetMicrophoneDeviceID(const EngineString& name);
    // Records from the driver into a new 2D clip named "Microphone", looping or not; null after the failure is
    // logged (nothing then records).
    AudioClip* StartRecord(int driver, bool loop, int lengthSeconds, int frequency);
    void EndRecord(int driver);
    bool IsRecording(int driver) const;
    // The frame the driver records next; 0 with audio off.
    int GetRecordPosition(int driver) const;
    // The driver's range of rates; a failure is logged and leaves them.
    void GetRecordDeviceCaps(int driver, int& minFrequency, int& maxFrequency) const;
    // The sample format a recording takes from a driver's capability bits: 16-bit when offered, else 8-bit, else
    // 24- or 32-bit (24 first), else float; 16-bit when none is offered.
    static int ChooseRecordFormat(int caps);

    // The kit's text and code of the last failure.
    const EngineString& GetLastErrorString() const { return m_LastErrorString; }
    int GetLastError() const { return m_LastError; }

    // The kit's system callback: a changed device list selects driver 0.
    static AudioKitResult SystemCallback(int type, void* data1, void* data2);

    void Reset() override;

protected:
    ~AudioManager() override;

private:
    // Stores the failure and logs "<message><kit text>" with the given kind; false.
    bool Fail(const char* message, AudioKitResult result, bool warning = false);

    float m_Volume = 1.0f;
    float m_ListenerVolume = 1.0f;
    float m_RolloffScale = 1.0f;
    bool m_Paused = false;
    float m_SpeedOfSound = 347.0f;
    float m_DopplerFactor = 1.0f;
    SInt32 m_DefaultSpeakerMode = kAudioKitSpeakerStereo;
    SInt32 m_InitialisedSpeakerMode = kAudioKitSpeakerStereo;
    int m_DriverCaps = 0;
    int m_DriverSpeakerMode = kAudioKitSpeakerStereo;
    SInt32 m_DSPBufferSize = 0;
    EngineString m_LastErrorString;
    int m_LastError = 0;
    EngineMap<EngineString, int> m_RecordDevices;
    bool m_Started = false;
    AudioKitChannelGroup* m_MasterGroup = nullptr;
    AudioKitChannelGroup* m_IgnoreListenerGroup = nullptr;
    List<AudioSource> m_PlayingSources;
    List<AudioSource> m_PausedSources;
    List<AudioSource> m_ScheduledSources;
    List<AudioListener> m_Listeners;
    List<AudioReverbZone> m_ReverbZones;
};

void RegisterClass_AudioManager();
