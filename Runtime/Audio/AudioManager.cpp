/*
 * Starts, configures, updates and closes the kit handed in through SetAudioKit, and keeps the
 * lists of listeners, sources and reverb zones that it drives. Waking the manager applies the
 * settings, which starts the kit if needed; m_Started then guards the work that needs a running
 * kit. Scheduled sources move to the playing list at the start of Update, before the objects are
 * updated and the kit last. Changing the speaker mode, sample rate or buffer size closes the kit,
 * starts it again and reloads the objects that use it.
 */
#include "Runtime/Audio/AudioManager.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(AudioManager, kConcreteClass)

namespace
{
// Calls f on every live object of the class.
template <class T, class F> void ForEachObjectOfClass(F f)
{
    // The objects are collected before the first call, so f must not destroy one that is still to
    // be visited.
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfClass(T::kClassID, &objects, false);
    for (Object* object : objects)
        f(*static_cast<T*>(object));
}

// Held without ownership: nothing here deletes it. It must stay valid until the manager is
// destroyed or be set to null first, because the destructor closes it.
AudioKit* g_AudioKit = nullptr;
constexpr int kAudioChannels = 100;
constexpr UInt32 kStreamBufferBytes = 64000;
} // namespace

void SetAudioKit(AudioKit* kit)
{
    g_AudioKit = kit;
}

AudioKit* GetAudioKit()
{
    return g_AudioKit;
}

void LogAudioKitResult(const char* message, AudioKitResult result)
{
    ErrorString(FormatString("%s. result=%d (%s)", message, int(result), AudioKitErrorString(result)));
}

AudioManager::AudioManager(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode) {}

AudioManager::~AudioManager()
{
    CloseAudioSystem();
}

AudioManager* AudioManager::Instance()
{
    return static_cast<AudioManager*>(GetManagerSlot(kAudioManagerSlot));
}

template <class TransferFunction> void AudioManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The strings name the fields in the serialized data and follow no single style, so renaming a
    // member must leave its string alone.
    transfer.Transfer(m_Volume, "m_Volume", TransferMetaFlags(0x800));
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.Transfer(m_SpeedOfSound, "m_SpeedOfSound");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
    transfer.TransferAsInt(m_DSPBufferSize, "m_DSPBufferSize");
}

TAVIX_IMPLEMENT_TRANSFER(AudioManager)

void AudioManager::Reset()
{
    Super::Reset();
    m_Volume = 1.0f;
    m_RolloffScale = 1.0f;
    m_SpeedOfSound = 347.0f;
    m_DopplerFactor = 1.0f;
    m_DefaultSpeakerMode = kAudioKitSpeakerStereo;
    m_DSPBufferSize = 0;
}

void AudioManager::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    ApplySettings();
}

// Keeps the error for later queries, logs it and returns false whatever the severity, so a failing
// step can end with "return Fail(...)". A caller that can go on passes warning as true and ignores
// the result.
bool AudioManager::Fail(const char* message, AudioKitResult result, bool warning)
{
    m_LastError = result;
    m_LastErrorString = AudioKitErrorString(result);
    EngineString text = EngineString(message) + m_LastErrorString;
    if (warning)
        WarningString(text);
    else
        ErrorString(text);
    return false;
}

// The device must be initialised before the callbacks and groups are set up. m_Started becomes
// true only after the last step that can fail, so a failure on the way leaves it false.
bool AudioManager::InitAudioSystem()
{
    AudioKit* kit = GetAudioKit();
    // The kit object is the one the player handed over; without it there is nothing to start.
    if (kit == nullptr)
        return false;
    kit->SetDebugLevel(0);
    if (!InitDevice())
        return false;
    if (AudioKitResult r = kit->SetStreamBufferSize(kStreamBufferBytes); r != kAudioKitOK)
        return Fail("FMOD failed to initialize ... ", r);
    if (AudioKitResult r = kit->SetSystemCallback(&AudioManager::SystemCallback); r != kAudioKitOK)
        return Fail("FMOD failed to setup system callbacks ... ", r);
    if (AudioKitResult r = kit->Set3DRolloffCallback(&AudioSourceRolloffCallback); r != kAudioKitOK)
        return Fail("FMOD failed to setup channel callbacks ... ", r);
    if (AudioKitResult r = kit->GetMasterChannelGroup(&m_MasterGroup); r != kAudioKitOK)
        return Fail("FMOD failed to setup channel groups ... ", r);
    if (AudioKitResult r = kit->CreateChannelGroup(nullptr, &m_IgnoreListenerGroup); r != kAudioKitOK)
        return Fail("FMOD failed to setup channel groups ... ", r);
    kit->SetChannelGroupVolume(m_IgnoreListenerGroup, 1.0f);
    // This is the mode asked for, even if InitDevice settled on the driver's smaller one. Storing
    // the latter would make ApplySettings see a difference and reload on each call.
    m_InitialisedSpeakerMode = m_DefaultSpeakerMode;
    m_Started = true;
    return true;
}

// Chooses output, driver and speaker mode before Init, which comes last because it starts the kit
// with those choices. With no driver present the no-sound output is selected and the remaining
// steps still run.
bool AudioManager::InitDevice()
{
    AudioKit* kit = GetAudioKit();
    int drivers = 0;
    if (AudioKitResult r = kit->GetNumDrivers(&drivers); r != kAudioKitOK)
        return Fail("FMOD failed to getting number of drivers fails ... ", r);
    if (drivers == 0)
    {
        if (AudioKitResult r = kit->SetOutput(kAudioKitOutputNoSound); r != kAudioKitOK)
            return Fail("FMOD failed to initialize nosound device... ", r);
        LogString("No sound device found: audio uses the no-sound output");
    }
    int driver = 0;
    AudioKitResult r = kit->GetDriver(&driver);
    if (r == kAudioKitOK)
        r = kit->GetDriverCaps(driver, &m_DriverCaps, nullptr, nullptr, &m_DriverSpeakerMode);
    if (r != kAudioKitOK)
        return Fail("FMOD failed to get driver capabilities ... ", r);
    // A driver set up for fewer speakers than asked for wins, except for the matrix-encoded mode, which any stereo
    // output carries.
    int mode = m_DefaultSpeakerMode;
    if (m_DriverSpeakerMode < m_DefaultSpeakerMode && m_DefaultSpeakerMode != kAudioKitSpeakerProLogic)
        mode = m_DriverSpeakerMode;
    // A refused speaker mode is only a warning, and initialisation goes on.
    if (AudioKitResult refused = kit->SetSpeakerMode(mode); refused != kAudioKitOK)
        Fail("FMOD failed to set speaker mode ... ", refused, true);
    if (AudioKitResult failed = kit->Init(kAudioChannels, 0); failed != kAudioKitOK)
        return Fail("FMOD failed to initialize ... ", failed);
    return true;
}

// Starts the system if it is not running, restarts it if the requested speaker mode has changed,
// then sends volume and 3D settings. If the kit cannot start, it returns before touching the
// groups.
void AudioManager::ApplySettings()
{
    if (!m_Started)
    {
        InitAudioSystem();
        m_Paused = false;
        if (!m_Started)
            return;
    }
    if (m_InitialisedSpeakerMode != m_DefaultSpeakerMode)
    {
        ReloadAudioSystem();
        if (!m_Started)
            return;
    }
    // The serialized volume replaces whatever SetVolume had set at run time.
    m_ListenerVolume = m_Volume;
    GetAudioKit()->SetChannelGroupVolume(m_MasterGroup, m_ListenerVolume);
    GetAudioKit()->Set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

// Sources, listeners, filters, zones and clips let go of what they hold before the kit closes,
// since their handles mean nothing afterwards. When the system is not started this returns at
// once, so a reload after an explicit close does not clean up twice.
void AudioManager::CloseAudioSystem()
{
    if (!m_Started || GetAudioKit() == nullptr)
        return;
    ForEachObjectOfClass<AudioSource>([](AudioSource& source) { source.Cleanup(); });
    ForEachObjectOfClass<AudioListener>([](AudioListener& listener) { listener.Cleanup(); });
    ForEachObjectOfClass<AudioFilter>([](AudioFilter& filter) { filter.Cleanup(); });
    ForgetScriptFilterDSPs();
    ForEachObjectOfClass<AudioReverbZone>([](AudioReverbZone& zone) { zone.Cleanup(); });
    AudioClip::CleanupAll();
    GetAudioKit()->Close();
    // Both groups belonged to the closed kit; InitAudioSystem fetches new ones.
    m_MasterGroup = nullptr;
    m_IgnoreListenerGroup = nullptr;
    m_Started = false;
}

// Also starts a system that was not running, because closing is then skipped and initialisation
// still happens. If the start fails, clips, sources, filters and zones are not reloaded.
void AudioManager::ReloadAudioSystem()
{
    CloseAudioSystem();
    InitAudioSystem();
    if (m_Started)
    {
        // m_ListenerVolume rather than m_Volume, so a volume set at run time survives the restart.
        GetAudioKit()->SetChannelGroupVolume(m_MasterGroup, m_ListenerVolume);
        GetAudioKit()->Set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
    }
    if (!m_Started)
        return;
    // Clips come before the sources that play them, and the filters are chained again because the
    // master group is a new one.
    AudioClip::ReloadAll();
    ForEachObjectOfClass<AudioSource>([](AudioSource& source) { source.AwakeObject(kAwakeLoadFinished); });
    for (AudioListener& listener : m_Listeners)
        listener.ApplyFilters();
    for (AudioReverbZone& zone : m_ReverbZones)
        zone.Init();
}

void AudioManager::AddReverbZone(AudioReverbZone& zone)
{
    m_ReverbZones.Append(zone.m_Node);
}

void AudioManager::RemoveReverbZone(AudioReverbZone& zone)
{
    zone.m_Node.Unlink();
}

// The mode is stored before the comparison, as the reload reads it from m_DefaultSpeakerMode.
void AudioManager::SetSpeakerMode(int mode)
{
    m_DefaultSpeakerMode = mode;
    if (mode != m_InitialisedSpeakerMode)
        ReloadAudioSystem();
}

// Changes the running volume only: m_Volume keeps the serialized value, and a call before the
// system has started is dropped.
void AudioManager::SetVolume(float volume)
{
    if (!m_Started)
        return;
    GetAudioKit()->SetChannelGroupVolume(m_MasterGroup, volume);
    m_ListenerVolume = volume;
}

void AudioManager::SetPause(bool pause)
{
    m_Paused = pause;
    if (!m_Started)
        return;
    if (pause)
    {
        // Sources that are playing move to the paused list, out of reach of Update and
        // UpdateSecondPass, which walk the playing list. The paused list thus tells a later resume
        // which sources to play again.
        for (AudioSource& source : m_PlayingSources)
        {
            if (source.IsPlaying())
            {
                source.Pause();
                m_PausedSources.Append(source.m_Node);
            }
            source.SetOneShotsPaused(true);
        }
        return;
    }
    for (AudioSource& source : m_PausedSources)
        source.Play(0);
    for (AudioSource& source : m_PlayingSources)
        source.SetOneShotsPaused(false);
}

// Gives 0 while the system is not started.
int AudioManager::GetOutputSampleRate() const
{
    int rate = 0;
    if (m_Started)
        GetAudioKit()->GetSoftwareFormat(&rate, nullptr, nullptr);
    return rate;
}

// The format is set between closing the kit and the Init inside the reload. A refused rate is
// logged and the system still starts again. The same rate returns early, which spares a full
// restart.
void AudioManager::SetOutputSampleRate(int rate)
{
    if (!m_Started || rate == GetOutputSampleRate())
        return;
    CloseAudioSystem();
    AudioKit* kit = GetAudioKit();
    int inputs = 0;
    kit->GetSoftwareFormat(nullptr, nullptr, &inputs);
    if (kit->SetSoftwareFormat(rate, kAudioKitFormatPCM16, AudioKitSpeakerModeChannels(m_DefaultSpeakerMode), 6, 1) !=
        kAudioKitOK)
        ErrorString(FormatString("%dHz is an invalid output samplerate for this platform", rate));
    ReloadAudioSystem();
}

// Both outputs are zeroed first, so without a kit they read 0 and 0.
void AudioManager::GetDSPBufferSize(int& length, int& count) const
{
    UInt32 blockLength = 0;
    length = 0;
    count = 0;
    if (GetAudioKit() != nullptr && GetAudioKit()->GetDSPBufferSize(&blockLength, &count) == kAudioKitOK)
        length = int(blockLength);
}

void AudioManager::SetDSPBufferSize(int length, int count)
{
    if (GetAudioKit() == nullptr)
        return;
    CloseAudioSystem();
    // The sign is tested before the conversion, which would turn -1 into 4294967295.
    if (length < 0 || GetAudioKit()->SetDSPBufferSize(UInt32(length), count) != kAudioKitOK)
        ErrorString(FormatString("DSP ringbuffer of %d samples (x %d) is invalid for this platform", length, count));
    ReloadAudioSystem();
}

// Scheduled sources start first, so they are on the playing list and get their Update in the same
// frame. The kit is updated last, after the objects have sent their changes.
void AudioManager::Update()
{
    if (!m_Started)
        return;
    StartScheduledSources();
    for (AudioListener& listener : m_Listeners)
        listener.Update();
    for (AudioSource& source : m_PlayingSources)
        source.Update();
    for (AudioReverbZone& zone : m_ReverbZones)
        zone.Update();
    GetAudioKit()->Update();
}

void AudioManager::UpdateSecondPass()
{
    if (!m_Started)
        return;
    for (AudioListener& listener : m_Listeners)
        listener.FixedUpdate();
    for (AudioSource& source : m_PlayingSources)
        source.FixedUpdate();
}

void AudioManager::AddPlayingSource(AudioSource& source)
{
    m_PlayingSources.Append(source.m_Node);
}

// Takes the source off the list its m_Node is on until StartScheduledSources moves it to the
// playing list. The delay is added to the DSP clock, so it counts in that clock's units; 0 means
// no delay.
void AudioManager::ScheduleSource(AudioSource& source, UInt64 delay)
{
    source.m_Node.Unlink();
    source.SetStartDelay(delay);
    m_ScheduledSources.Append(source.m_ScheduledNode);
}

// A source has two nodes, one for the playing or paused list and one for the scheduled list, and
// both must be unlinked.
void AudioManager::RemoveSource(AudioSource& source)
{
    source.m_Node.Unlink();
    source.m_ScheduledNode.Unlink();
}

void AudioManager::AddListener(AudioListener& listener)
{
    m_Listeners.Append(listener.m_Node);
}

void AudioManager::RemoveListener(AudioListener& listener)
{
    listener.m_Node.Unlink();
}

// Listeners are appended as they join, so the last node is the newest one. Null when the list is
// empty.
AudioListener* AudioManager::GetCurrentListener() const
{
    IntrusiveListNode* last = m_Listeners.Last();
    return last ? static_cast<ListNode<AudioListener>*>(last)->GetOwner() : nullptr;
}

void AudioManager::StartScheduledSources()
{
    if (!m_Started || m_ScheduledSources.empty())
        return;
    AudioKit* kit = GetAudioKit();
    // One clock reading for every source of the frame, and no mixing until all of them are placed.
    kit->LockDSP();
    UInt32 high = 0, low = 0;
    kit->GetDSPClock(&high, &low);
    for (AudioSource& source : m_ScheduledSources)
    {
        if (UInt64 delay = source.GetStartDelay(); delay != 0)
        {
            // The low words are added and their carry goes into the high word.
            UInt32 startLow = low + UInt32(delay);
            // An unsigned sum that wrapped is smaller than either operand. With low 0xFFFFFF00 and
            // delay 0x200, startLow is 0x100, which is below low, so 1 is carried into the high
            // word.
            UInt32 startHigh = high + UInt32(delay >> 32) + (startLow < low ? 1u : 0u);
            kit->SetChannelDelay(source.GetChannel(), startHigh, startLow);
        }
        // PlaySound leaves channels paused, so this is where the sound begins, unless the source
        // itself is flagged as paused.
        kit->SetChannelPaused(source.GetChannel(), source.GetPausedFlag());
        m_PlayingSources.Append(source.m_Node);
    }
    kit->UnlockDSP();
    // Cleared after the loop, which leaves the scheduled nodes linked while it walks them;
    // otherwise the same sources would be started again next frame.
    m_ScheduledSources.Clear();
}

void AudioManager::SetListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward,
                                         const Vector3f& up)
{
    if (m_Started)
        GetAudioKit()->Set3DListenerAttributes(0, &position, &velocity, &forward, &up);
}

// Null means not started or refused by the kit. A refusal is kept in m_LastError and not logged
// here, so reporting it is up to the caller.
AudioKitSound* AudioManager::CreateSound(const char* nameOrData, UInt32 mode, const AudioKitCreateSoundInfo& info)
{
    if (!m_Started)
        return nullptr;
    AudioKitSound* sound = nullptr;
    if (AudioKitResult r = GetAudioKit()->CreateSound(nameOrData, mode, &info, &sound); r != kAudioKitOK)
    {
        m_LastError = r;
        m_LastErrorString = AudioKitErrorString(r);
        return nullptr;
    }
    // Channels switch looping per source.
    GetAudioKit()->SetSoundMode(sound, kAudioKitModeLoopOff);
    return sound;
}

// The channel starts paused so that it can be set up before it is heard. 0 stands for no channel:
// not started, no sound or a refusal by the kit.
AudioKitChannel AudioManager::PlaySound(AudioKitSound* sound)
{
    if (!m_Started || sound == nullptr)
        return 0;
    AudioKitChannel channel = 0;
    if (AudioKitResult r = GetAudioKit()->PlaySound(sound, true, &channel); r != kAudioKitOK)
    {
        m_LastError = r;
        m_LastErrorString = AudioKitErrorString(r);
        return 0;
    }
    return channel;
}

// Static, as the kit takes a plain function, so it reaches the kit through GetAudioKit. Only type
// 0 is handled. If there are no drivers, the successful result is returned and the driver is left
// as it is; otherwise driver 0 is selected.
AudioKitResult AudioManager::SystemCallback(int type, void*, void*)
{
    if (type != 0)
        return kAudioKitOK;
    AudioKit* kit = GetAudioKit();
    int drivers = 0;
    AudioKitResult r = kit->GetNumDrivers(&drivers);
    if (r != kAudioKitOK || drivers == 0)
        return r;
    r = kit->SetDriver(0);
    if (r != kAudioKitOK)
        ErrorString(FormatString("FMOD failed to initialize default device...(%s)", AudioKitErrorString(r)));
    return r;
}
